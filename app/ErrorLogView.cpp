#include "ErrorLogView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("Error Log");
const QString EmptyText = QStringLiteral("No errors have been logged.");
const QString UnreadableText = QStringLiteral("The error log cannot be read: %1");
const QString CutText = QStringLiteral("(earlier entries are in the file)\n");
const QString NoFileManagerText =
    QStringLiteral("No program on this desktop opens the folder. It is:\n%1");

// Room for about this many characters by this many lines of the log.
constexpr int ShownColumns = 90;
constexpr int ShownLines = 20;

} // namespace

ErrorLogView::ErrorLogView(QString logPath, FolderOpener openFolder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      LogPath(std::move(logPath)), OpenFolderWith(std::move(openFolder))
{
    setObjectName(QStringLiteral("ErrorLogView"));
    setWindowTitle(Caption);

    PathLabel = new QLabel(QDir::toNativeSeparators(LogPath), this);
    PathLabel->setObjectName(QStringLiteral("PathLabel"));
    PathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PathLabel->setWordWrap(true);

    LogText = new QPlainTextEdit(this);
    LogText->setObjectName(QStringLiteral("LogText"));
    LogText->setReadOnly(true);
    // A failure quoting a server's reply runs long: it wraps rather than
    // hiding its end past a scroll bar.
    LogText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    LogText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    LogText->setAccessibleName(Caption);
    const QFontMetrics metrics(LogText->font());
    LogText->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * ShownColumns,
                            metrics.lineSpacing() * ShownLines);

    OpenFolderButton = new QPushButton(QStringLiteral("Open &Folder"), this);
    OpenFolderButton->setObjectName(QStringLiteral("OpenFolderButton"));
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(OpenFolderButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PathLabel);
    layout->addWidget(LogText);
    layout->addLayout(buttons);

    connect(OpenFolderButton, &QPushButton::clicked, this, &ErrorLogView::OpenFolder);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

ErrorLogView::~ErrorLogView() = default;

void ErrorLogView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Reload();
}

void ErrorLogView::Reload()
{
    QFile file(LogPath);
    if (!file.exists()) {
        LogText->setPlainText(EmptyText);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LogText->setPlainText(UnreadableText.arg(file.errorString()));
        return;
    }
    const qint64 size = file.size();
    QString prefix;
    if (size > ShownBytes) {
        file.seek(size - ShownBytes);
        // The first line is likely cut; the view starts at the next.
        static_cast<void>(file.readLine());
        prefix = CutText;
    }
    // The log is written in the system's 8-bit encoding, one entry per line
    // ending in CR LF.
    QString text = QString::fromLocal8Bit(file.readAll());
    text.remove(QLatin1Char('\r'));
    LogText->setPlainText(text.isEmpty() ? EmptyText : prefix + text);
    // The newest entry is the one a user came for.
    LogText->verticalScrollBar()->setValue(LogText->verticalScrollBar()->maximum());
}

void ErrorLogView::OpenFolder()
{
    const QString folder = QFileInfo(LogPath).absolutePath();
    if (OpenFolderWith && OpenFolderWith(QUrl::fromLocalFile(folder)))
        return;
    PathLabel->setText(NoFileManagerText.arg(QDir::toNativeSeparators(folder)));
}
