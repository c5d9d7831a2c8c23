#include "MainWindow.h"

#include "AboutBox.h"
#include "ArticleCheck.h"
#include "BatchNzb.h"
#include "DialogueTexts.h"
#include "ErrorLog.h"
#include "FileIconDelegate.h"
#include "FileListView.h"
#include "Gauge.h"
#include "UserFolders.h"
#include "Help.h"
#include "LogCategories.h"
#include "LogonAdvice.h"
#include "AccountDialog.h"
#include "PostGlyph.h"
#include "PostingEngine.h"
#include "ProgressDisplay.h"
#include "ProgressEstimate.h"
#include "RegistryDataError.h"
#include "RegistryKey.h"
#include "NewsgroupDialog.h"
#include "SocketErrors.h"
#include "SortHeader.h"
#include "SourceFile.h"
#include "UserPrompts.h"
#include "WindowSettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {

// The skinned title and menu bar of the original design took the top of the
// client area; here the system draws the title and the menu bar sits above,
// so every control keeps its place relative to the others, moved up by this.
constexpr int SkinBarHeight = 60;

// A screen above 96 dots per inch selects the large-fonts layout.
constexpr int DesignDpi = 96;

// Sizes of the file list's columns and the Post glyph in design pixels.
constexpr int NameColumnWidth = 310;
constexpr int SizeColumnWidth = 85;
constexpr int GlyphSide = 16;

// The gauges' right edge in design pixels; the time line ends there too.
constexpr int GaugeLeft = 8;
constexpr int GaugeWidth = 417;
// The widest time line the window expects (the estimate stays below 100 hours).
const char WidestTimeLine[] = "00:00:00 / 00:00:00";
// Red rows alone do not say why a batch is back at start; the line does, and
// goes with the next Post or "Clear All" like a failure's.
const char UnfinishedBatchText[] =
    "This batch was cut off before it was posted whole: Post continues it, Clear All gives it up.";
// The first start: nothing can be posted before an account exists.
const char FirstStepsText[] =
    "No news account is set up yet. First <a href=\"accounts\">set up your account</a>: "
    "your name, e-mail address and the news server.";

// "1 file", "3 files".
QString Counted(qint64 count, const char *one, const char *many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

// A screen reader names a field after its label: "&Subject:" reads "Subject".
QString AccessibleNameOf(QString labelText)
{
    labelText.remove(QLatin1Char('&'));
    while (labelText.endsWith(QLatin1Char(':')) || labelText.endsWith(QLatin1Char(' ')))
        labelText.chop(1);
    return labelText.trimmed();
}

} // namespace

const QString MainWindow::FileFilter = QStringLiteral(
    "All files (*.*)|*.*|Images/Icons|*.JPG;*.JPEG;*.JPE;*.GIF;*.TIF;*.TIFF;*.PNG;*.BMP;*.PSD;"
    "*.ICO|Sound/Music|*.WAV;*.MP3;*.OGG;*.WMA;*.AIF;*.AIFF;*.MP2;*.MPA;*.MIDI;*.MID|Text/"
    "E-Books|*.PDF;*.DOC;*.RTF;*.TXT|HTML|*.HTM;*.HTML;*.CSS|Programs|*.EXE|Videos|*.AVI;*.WMV;"
    "*.MOV;*.MPG;*.MPEG;*.ASF|Archives|*.ZIP;*.RAR;*.ACE;*.BZ2;*.TAR;*.TGZ;*.7Z;*.GZ;*.SIT;*.SEA;"
    "*.Z;*.TZ;*.HQX;*.ARC;*.ARJ");

MainWindow::MainWindow(UserPrompts &prompts, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      Prompts(prompts), ErrorHandler(
                            prompts, [this](const QString &message) { LogError(message); },
                            [this] { PostEngine->AbortPosting(); })
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ProgressDisplay::IdleCaption());

    const UserFolders system;
    VistaOrLater = system.IsVistaOrLater();
    ProgramDataFolder = VistaOrLater ? system.DataFolder()
                                     : QDir(QCoreApplication::applicationDirPath()).absolutePath() +
                                           QLatin1Char('/');

    // The toolkit usually scales the whole window for a high resolution
    // (device pixel ratio above 1) and keeps 96 logical dots per inch; where
    // it only enlarges the fonts, the design's places are scaled here.
    const qreal logicalDpi = screen() ? screen()->logicalDotsPerInchY() : DesignDpi;
    const qreal pixelRatio = screen() ? screen()->devicePixelRatio() : 1.0;
    LargeFontsFlag = qRound(logicalDpi * pixelRatio) > DesignDpi;
    Scale = qMax<qreal>(1.0, logicalDpi / DesignDpi);

    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setPointSize(8);
    setFont(windowFont);

    Files.SetIconLookup([this](const QString &path) { return Icons.IndexOf(path); });
    PostEngine = std::make_unique<PostingEngine>(*this);
    BatchList = std::make_unique<BatchNzb>(*PostEngine, *this);
    connect(PostEngine.get(), &PostingEngine::ListRedChanged, this, &MainWindow::SetListRed);
    connect(PostEngine.get(), &PostingEngine::PostingStateEntered, this,
            &MainWindow::EnterPostingState);
    connect(PostEngine.get(), &PostingEngine::PostingFinished, this, &MainWindow::FinishPosting);
    connect(PostEngine.get(), &PostingEngine::RunFinished, this, &MainWindow::RunFinished);
    PostEngine->SetJournal(&Journal);
    connect(PostEngine.get(), &PostingEngine::BatchBegun, this, &MainWindow::WindowBatchBegun);
    connect(PostEngine.get(), &PostingEngine::ArticleAccepted, this, &MainWindow::CountAccepted);
    FolderOpener = [](const QUrl &folder) { return QDesktopServices::openUrl(folder); };

    CreateControls();
    CreateMenus();
    connect(&BatchList->Check(), &ArticleCheck::Finished, this, &MainWindow::CheckFinished);
    ApplyLayout();
    // A fixed-size window: the window manager is told min = max, so it offers
    // neither resizing nor maximising.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    LoadWindowSettings();
    // The timing thread starts paused; the first article of a batch runs it.
    ProgressView = std::make_unique<ProgressDisplay>(
        Label1, Label3, CGauge1, CGauge2,
        [this](const QString &caption) { setWindowTitle(caption); });
    // The engine's progress moves the gauges, the status and time lines and the caption.
    ProgressDisplay *progress = ProgressView.get();
    connect(PostEngine.get(), &PostingEngine::BatchProgressShown, progress,
            &ProgressDisplay::ShowBatchProgress);
    connect(PostEngine.get(), &PostingEngine::BatchMaximumChanged, progress,
            &ProgressDisplay::SetBatchMaximum);
    connect(PostEngine.get(), &PostingEngine::StatusTextChanged, progress,
            &ProgressDisplay::SetStatusText);
    connect(PostEngine.get(), &PostingEngine::ArticleProgressBegun, progress,
            &ProgressDisplay::BeginArticleProgress);
    connect(PostEngine.get(), &PostingEngine::ProgressClockStarted, progress,
            &ProgressDisplay::StartProgressClock);
    connect(PostEngine.get(), &PostingEngine::BytesSent, progress, &ProgressDisplay::AddBytesSent);
    connect(&BatchList->Check(), &ArticleCheck::Progress, progress,
            &ProgressDisplay::SetStatusText);

    SetAcceptDrops(true);
    RegistryKey key;
    WriteWindowId(key, qint32(WinIdValue()));
}

MainWindow::~MainWindow()
{
    // The engine's socket and timers go first: nothing may call back into a
    // window that is half gone. The timing thread goes next, before the
    // labels and gauges it refreshes.
    BatchList.reset();
    PostEngine.reset();
    ProgressView.reset();
}

void MainWindow::CreateControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(Scaled(ClientWidth), Scaled(ClientHeight - SkinBarHeight));
    setCentralWidget(client);

    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    auto line = [&](const char *name) {
        auto *frame = named(new QFrame(client), name);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    };
    Bevel1 = line("Bevel1");
    Bevel2 = line("Bevel2");
    Bevel3 = line("Bevel3");

    suiButton4 = named(new QPushButton(QStringLiteral("&Newsgroups:"), client), "suiButton4");
    suiEdit1 = named(new QLineEdit(client), "suiEdit1");

    GroupBox1 = named(new QGroupBox(QStringLiteral(" Post description "), client), "GroupBox1");
    // The frame line runs through the middle of the title, as the design has
    // it: "Subject:" sits just below the line, right of the title.
    GroupBox1->setStyleSheet(
        QStringLiteral("QGroupBox#GroupBox1 { border: 1px solid palette(mid); border-radius: 2px;"
                       " margin-top: %1px; }"
                       "QGroupBox#GroupBox1::title { subcontrol-origin: margin;"
                       " subcontrol-position: top left; left: %2px; padding: 0px; }")
            .arg(GroupBox1->fontMetrics().height() / 2)
            .arg(Scaled(6)));
    suiButton5 = named(new QPushButton(QStringLiteral("Clear A&ll"), GroupBox1), "suiButton5");
    // The group box's title font is not the buttons': the button keeps theirs.
    suiButton5->setFont(font());
    Label2 = named(new QLabel(QStringLiteral("&Subject:"), GroupBox1), "Label2");
    suiEdit2 = named(new QLineEdit(GroupBox1), "suiEdit2");
    Label4 =
        named(new QLabel(QStringLiteral("&Detailed description (optional):"), GroupBox1), "Label4");
    suiMemo1 = named(new QPlainTextEdit(GroupBox1), "suiMemo1");
    Label2->setBuddy(suiEdit2);
    Label4->setBuddy(suiMemo1);
    // The newsgroups field's label is its button.
    suiEdit1->setAccessibleName(AccessibleNameOf(suiButton4->text()));
    suiEdit2->setAccessibleName(AccessibleNameOf(Label2->text()));
    suiMemo1->setAccessibleName(AccessibleNameOf(Label4->text()));
    suiMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    suiMemo1->setTabChangesFocus(true);

    ListView1 = named(new FileListView(client), "ListView1");
    ListView1->setModel(&Files);
    ListView1->setItemDelegate(new FileIconDelegate(Files, Icons, ListView1));
    ListView1->setIconSize(QSize(Scaled(GlyphSide), Scaled(GlyphSide)));
    ListView1->Header()->SetScale(Scale);
    ListView1->setColumnWidth(FileListModel::NameColumn, Scaled(NameColumnWidth));
    ListView1->setColumnWidth(FileListModel::SizeColumn, Scaled(SizeColumnWidth));
    ListView1->verticalHeader()->setDefaultSectionSize(
        qMax(ListView1->fontMetrics().height(), Scaled(GlyphSide)) + Scaled(3));

    ListView1->setAccessibleName(QStringLiteral("Files"));
    suiButton1 = named(new QPushButton(QStringLiteral("&Add Files"), client), "suiButton1");
    suiButton2 = named(new QPushButton(QStringLiteral("&Remove Files"), client), "suiButton2");
    suiButton3 = named(new QPushButton(QStringLiteral("&Post"), client), "suiButton3");
    suiButton3->setIcon(PostGlyph::Icon(PostGlyph::Kind::Post));
    suiButton3->setIconSize(QSize(Scaled(GlyphSide), Scaled(GlyphSide)));

    Label1 = named(new QLabel(client), "Label1");
    Label3 = named(new QLabel(client), "Label3");
    // The time line grows to the left, so it always ends with the gauges.
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CGauge1 = named(new Gauge(client), "CGauge1");
    CGauge2 = named(new Gauge(client), "CGauge2");
    // The first-steps line links to the account dialog.
    connect(Label1, &QLabel::linkActivated, this, &MainWindow::OpenAccountDialog);
    for (QWidget *idleHidden : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label3),
                                static_cast<QWidget *>(CGauge1), static_cast<QWidget *>(CGauge2)})
        idleHidden->hide();

    connect(suiButton1, &QPushButton::clicked, this, &MainWindow::AddFilesByDialog);
    connect(suiButton2, &QPushButton::clicked, this, &MainWindow::RemoveSelectedFiles);
    connect(suiButton3, &QPushButton::clicked, this, &MainWindow::suiButton3Click);
    connect(suiButton4, &QPushButton::clicked, this, &MainWindow::suiButton4Click);
    connect(suiButton5, &QPushButton::clicked, this, &MainWindow::suiButton5Click);
    connect(ListView1, &FileListView::FilesDropped, this, &MainWindow::AddDroppedFiles);
    connect(ListView1, &FileListView::DeletePressed, this, &MainWindow::RemoveSelectedFiles);
    connect(ListView1->Header(), &QHeaderView::sectionClicked, this, &MainWindow::SortByColumn);
}

void MainWindow::CreateMenus()
{
    auto item = [this](QMenu *menu, const QString &text, const char *name, auto slot) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    AddFilesItem =
        item(file, QStringLiteral("&Add Files"), "AddFilesItem", &MainWindow::AddFilesByDialog);
    file->addSeparator();
    PostAllItem = item(file, QStringLiteral("&Post All"), "PostAllItem", &MainWindow::StartPosting);
    StopPostingItem = item(file, QStringLiteral("&Stop Posting"), "StopPostingItem", [this] {
        if (Checking())
            BatchList->Check().Cancel();
        else
            PostEngine->CancelPosting();
    });
    StopPostingItem->setEnabled(false);
    file->addSeparator();
    SaveNzbItem = item(file, QStringLiteral("Save &NZB..."), "SaveNzbItem", &MainWindow::SaveNzb);
    SaveNzbItem->setEnabled(false);
    CheckItem = item(file, QStringLiteral("&Check posted articles"), "CheckItem",
                     &MainWindow::CheckPostedArticles);
    CheckItem->setEnabled(false);
    file->addSeparator();
    ExitItem = item(file, QStringLiteral("E&xit"), "ExitItem", &QWidget::close);

    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("OptionsMenu"));
    AccountsItem =
        item(options, QStringLiteral("A&ccounts"), "AccountsItem", &MainWindow::OpenAccountDialog);
    StayOnTopItem =
        item(options, QStringLiteral("S&tay on top"), "StayOnTopItem", &MainWindow::StayOnTopClick);
    StayOnTopItem->setCheckable(true);
    StayOnTopItem->setChecked(false);
    // Only the check mark changes here; the error log reads it for every entry.
    LogErrorsItem = options->addAction(QStringLiteral("Lo&g errors"));
    LogErrorsItem->setObjectName(QStringLiteral("LogErrorsItem"));
    LogErrorsItem->setCheckable(true);
    LogErrorsItem->setChecked(true);
    WriteNzbItem = item(options, QStringLiteral("&Write an NZB file next to each batch"),
                        "WriteNzbItem", &MainWindow::WriteNzbClick);
    WriteNzbItem->setCheckable(true);
    WriteNzbItem->setChecked(false);
    ErrorLogItem =
        item(options, QStringLiteral("Error &Log..."), "ErrorLogItem", &MainWindow::OpenErrorLog);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    HelpItem = item(help, QStringLiteral("H&elp!"), "HelpItem", &MainWindow::OpenHelp);
    AboutItem = item(help, QStringLiteral("A&bout"), "AboutItem", &MainWindow::ShowAboutBox);
}

int MainWindow::Scaled(int value) const
{
    return qRound(value * Scale);
}

QRect MainWindow::Scaled(int left, int top, int width, int height) const
{
    return QRect(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

// The design's places; controls on the client area are moved up by the
// skin bar, those in the group box are placed relative to it.
void MainWindow::ApplyLayout()
{
    const int top = -SkinBarHeight;
    const int labelHeight = qMax(Label2->fontMetrics().height() + 2, Scaled(15));
    Bevel1->setGeometry(Scaled(0, 64 + top - 1, ClientWidth, 2));
    Bevel2->setGeometry(Scaled(0, 440 + top - 1, ClientWidth, 2));
    Bevel3->setGeometry(Scaled(0, 480 + top - 1, ClientWidth, 2));

    if (LargeFontsFlag) {
        suiButton4->setGeometry(Scaled(4, 68 + top, 111, 27));
        suiEdit1->setGeometry(Scaled(120, 72 + top, 305, 19));
        suiButton5->setGeometry(Scaled(8, 24, 97, 27));
        Label2->setGeometry(QRect(Scaled(112), Scaled(10), Scaled(297), labelHeight));
        suiEdit2->setGeometry(Scaled(112, 28, 297, 19));
        Label4->setGeometry(QRect(Scaled(112), Scaled(51), Scaled(297), labelHeight));
        suiMemo1->setGeometry(Scaled(112, 69, 297, 57));
    } else {
        suiButton4->setGeometry(Scaled(8, 68 + top, 97, 27));
        suiEdit1->setGeometry(Scaled(112, 72 + top, 313, 19));
        suiButton5->setGeometry(Scaled(8, 24, 89, 27));
        Label2->setGeometry(QRect(Scaled(104), Scaled(10), Scaled(305), labelHeight));
        suiEdit2->setGeometry(Scaled(104, 28, 305, 19));
        Label4->setGeometry(QRect(Scaled(104), Scaled(51), Scaled(305), labelHeight));
        suiMemo1->setGeometry(Scaled(104, 69, 305, 57));
    }
    GroupBox1->setGeometry(Scaled(8, 99 + top, 417, 134));
    ListView1->setGeometry(Scaled(8, 240 + top, 417, 193));
    suiButton1->setGeometry(Scaled(8, 448 + top, 97, 27));
    suiButton2->setGeometry(Scaled(112, 448 + top, 97, 27));
    suiButton3->setGeometry(Scaled(320, 446 + top, 105, 27));
    // The design's time line (328, width 101) does not hold the text in every
    // font; it keeps its right edge at the gauges' and the status line ends
    // where it begins.
    const int gaugeRight = Scaled(GaugeLeft + GaugeWidth);
    const int timeWidth =
        qMax(Scaled(97),
             Label3->fontMetrics().horizontalAdvance(QLatin1String(WidestTimeLine)) + Scaled(2));
    Label3->setGeometry(QRect(gaugeRight - timeWidth, Scaled(487 + top), timeWidth, labelHeight));
    if (AfterRunLineShown()) {
        // After a run the time line and the gauges are hidden: the failure
        // text may take their place, wrapped.
        Label1->setGeometry(QRect(Scaled(11), Scaled(487 + top), gaugeRight - Scaled(11),
                                  Scaled(536 + 17) - Scaled(487)));
    } else {
        Label1->setGeometry(QRect(Scaled(11), Scaled(487 + top),
                                  gaugeRight - timeWidth - Scaled(4) - Scaled(11), labelHeight));
    }
    CGauge1->setGeometry(Scaled(GaugeLeft, 512 + top, GaugeWidth, 17));
    CGauge2->setGeometry(Scaled(GaugeLeft, 536 + top, GaugeWidth, 17));
    if (PostingActive())
        suiButton3->setText(LargeFontsFlag ? QStringLiteral("&Stop")
                                           : QStringLiteral("&Stop Posting"));
}

void MainWindow::showEvent(QShowEvent *event)
{
    // A saved place may lie beyond the screens there are now (a monitor was
    // removed): the window comes back into the work area at every showing.
    if (CentreOnFirstShow) {
        CentreOnFirstShow = false;
        CentreOnScreen(*this);
    }
    KeepOnScreen(*this);
    ApplyLayout();
    QMainWindow::showEvent(event);
    // The first start: an empty window says what to do first.
    if (Accounts)
        ShowFirstSteps();
}

// On every close, whatever started it, in this order: the engine stops (its
// timers, the connection, the prepared parts), dropped files are refused, the
// window stops being topmost, the timing thread ends, and the settings are
// saved, which also removes WinID.
void MainWindow::closeEvent(QCloseEvent *event)
{
    PostEngine->Shutdown();
    BatchList->Check().Cancel();
    SetAcceptDrops(false);
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changed in place: the widget's own flag change would hide the
        // window and show it again in the middle of closing.
        overrideWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
        if (QWindow *handle = windowHandle())
            handle->setFlags(windowFlags());
    }
    ProgressView->EndClock();
    SaveWindowSettings();
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Window settings and the second start's handshake: the running window's
// handle is kept under the program's key while the window exists.

void MainWindow::LoadWindowSettings()
{
    RegistryKey key;
    const LoadedWindowSettings settings = ::LoadWindowSettings(key);
    LogErrorsItem->setChecked(settings.LogErrors);
    WriteNzbItem->setChecked(settings.WriteNzb);
    if (settings.Centre) {
        CentreOnFirstShow = true;
    } else {
        RestorePosition(*this, settings.Position);
    }
    // A value of the wrong type is an error the window cannot show yet: it
    // reaches the handler once the event loop runs, over the shown window.
    if (!settings.Error.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, error = settings.Error] { HandleUnexpectedError(error); },
            Qt::QueuedConnection);
    }
}

void MainWindow::SaveWindowSettings()
{
    RegistryKey key;
    ::SaveWindowSettings(key, StoredPosition(*this), LogErrorsItem->isChecked());
}

quint32 MainWindow::WinIdValue() const
{
    const quint32 id = quint32(const_cast<MainWindow *>(this)->winId());
    return id != 0 ? id : 1;
}

void MainWindow::BringToFront()
{
    const bool wasMinimised = isMinimized();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    qCDebug(LogWindow) << "Brought to front; was minimised:" << wasMinimised
                       << "now minimised:" << isMinimized();
}

// ---------------------------------------------------------------------------
// The current account and the batch's texts

Account MainWindow::CurrentAccount() const
{
    return Accounts ? Accounts->CurrentAccount() : Account();
}

int MainWindow::CurrentAccountNumber() const
{
    return Accounts ? Accounts->CurrentAccountNumber() : 1;
}

void MainWindow::StartNewBatch()
{
    PostEngine->ClearDescriptionPosted();
    SetListRed(false);
}

void MainWindow::SetNewsgroupsText(const QString &text)
{
    suiEdit1->setText(text);
}

void MainWindow::EnableNewsgroupsButton()
{
    suiButton4->setEnabled(true);
}

QString MainWindow::NewsgroupsText() const
{
    return suiEdit1->text();
}

QString MainWindow::SubjectText() const
{
    return suiEdit2->text();
}

QString MainWindow::DescriptionText() const
{
    return suiMemo1->toPlainText();
}

void MainWindow::LogError(const QString &message)
{
    // The last failure of a run is the one that ended it; it is shown after
    // the run whether "Lo&g errors" is checked or not.
    LastRunError = message;
    ErrorLog(ProgramDataFolder, LogErrorsItem && LogErrorsItem->isChecked()).Append(message);
}

void MainWindow::HandleUnexpectedError(const std::exception_ptr &error)
{
    HandleUnexpectedError(UnexpectedErrorHandler::MessageOf(error));
}

void MainWindow::HandleUnexpectedError(const QString &message)
{
    ErrorHandler.Handle(message);
}

// ---------------------------------------------------------------------------
// The file list

void MainWindow::ClearSortGlyphs()
{
    ListView1->Header()->SetGlyph(FileListModel::NameColumn, SortHeader::NoGlyph);
    ListView1->Header()->SetGlyph(FileListModel::SizeColumn, SortHeader::NoGlyph);
}

void MainWindow::AddFilesByDialog()
{
    FileChoiceRequest request;
    request.Filter = FileFilter;
    request.Multiple = true;
    const QStringList paths = Prompts.ChooseFiles(request);
    if (paths.isEmpty())
        return;
    ListView1->setUpdatesEnabled(false);
    Files.AddFiles(paths);
    // New rows go to the end: the list is no longer in sorted order.
    ClearSortGlyphs();
    ListView1->setUpdatesEnabled(true);
}

void MainWindow::AddDroppedFiles(const QStringList &paths)
{
    if (PostingActive() || !ListView1->acceptDrops())
        return;
    ListView1->setUpdatesEnabled(false);
    Files.AddFiles(paths);
    ClearSortGlyphs();
    ListView1->setUpdatesEnabled(true);
}

void MainWindow::RemoveSelectedFiles()
{
    const QList<int> rows = ListView1->SelectedRows();
    if (rows.isEmpty())
        return;
    Files.RemoveRows(rows);
}

void MainWindow::SortByColumn(int column)
{
    if (SortIsLocked ||
        (column != FileListModel::NameColumn && column != FileListModel::SizeColumn))
        return;
    ListView1->setUpdatesEnabled(false);
    SortColumnIndex = column;
    ClearSortGlyphs();
    // The mark follows the name direction for both columns; the two
    // directions always change together, so they agree.
    ListView1->Header()->SetGlyph(column,
                                  NameAscendingFlag ? SortHeader::UpGlyph : SortHeader::DownGlyph);
    const bool ascending =
        column == FileListModel::NameColumn ? NameAscendingFlag : SizeAscendingFlag;
    Files.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    NameAscendingFlag = !NameAscendingFlag;
    SizeAscendingFlag = !SizeAscendingFlag;
    ListView1->setUpdatesEnabled(true);
}

void MainWindow::SetAcceptDrops(bool accept)
{
    ListView1->setAcceptDrops(accept);
    ListView1->viewport()->setAcceptDrops(accept);
}

void MainWindow::SetListRed(bool red)
{
    ListIsRed = red;
    QPalette colours = ListView1->palette();
    colours.setColor(QPalette::Active, QPalette::Text, red ? Qt::red : Qt::black);
    colours.setColor(QPalette::Inactive, QPalette::Text, red ? Qt::red : Qt::black);
    ListView1->setPalette(colours);
}

// ---------------------------------------------------------------------------
// Posting controls

bool MainWindow::PostingActive() const
{
    return PostEngine && PostEngine->PostingActive();
}

void MainWindow::StartPosting()
{
    // The check posts lost articles again over a session of its own.
    if (Checking())
        return;
    ClearAfterRunLine();
    const StartResult result = PostEngine->StartPosting();
    if (result != StartResult::NotConfigured && result != StartResult::MissingNewsgroups)
        return;
    PromptRequest request;
    request.Title = StartResultTitle(result);
    request.Text = StartResultText(result);
    request.Icon = PromptIcon::Error;
    request.Buttons = PromptButtons::Ok;
    Prompts.Ask(request);
    if (result == StartResult::NotConfigured)
        ShowFirstSteps();
}

void MainWindow::suiButton3Click()
{
    if (PostingActive())
        PostEngine->CancelPosting();
    else
        StartPosting();
}

void MainWindow::EnterPostingState()
{
    suiButton1->setEnabled(false);
    suiButton2->setEnabled(false);
    suiButton3->setText(LargeFontsFlag ? QStringLiteral("&Stop") : QStringLiteral("&Stop Posting"));
    suiButton3->setIcon(PostGlyph::Icon(PostGlyph::Kind::Stop));
    AddFilesItem->setEnabled(false);
    PostAllItem->setEnabled(false);
    for (QWidget *input : {static_cast<QWidget *>(suiButton4), static_cast<QWidget *>(suiButton5),
                           static_cast<QWidget *>(suiEdit1), static_cast<QWidget *>(suiEdit2),
                           static_cast<QWidget *>(suiMemo1), static_cast<QWidget *>(ListView1)})
        input->setEnabled(false);
    AccountsItem->setEnabled(false);
    StopPostingItem->setEnabled(true);
    SetAcceptDrops(false);
    SortIsLocked = true;
    LastRunError.clear();
    FilesPosted.clear();
    ArticlesPosted = 0;
    RunClock.start();
    BatchList->BeginRun(SubjectText(), Files.IsEmpty() ? QString() : Files.First().Path,
                        CurrentAccount());
    SaveNzbItem->setEnabled(false);
    CheckItem->setEnabled(false);
}

void MainWindow::LeavePostingState()
{
    suiButton1->setEnabled(true);
    suiButton2->setEnabled(true);
    suiButton3->setText(QStringLiteral("&Post"));
    suiButton3->setIcon(PostGlyph::Icon(PostGlyph::Kind::Post));
    AddFilesItem->setEnabled(true);
    PostAllItem->setEnabled(true);
    for (QWidget *input : {static_cast<QWidget *>(suiButton4), static_cast<QWidget *>(suiButton5),
                           static_cast<QWidget *>(suiEdit1), static_cast<QWidget *>(suiEdit2),
                           static_cast<QWidget *>(suiMemo1), static_cast<QWidget *>(ListView1)})
        input->setEnabled(true);
    AccountsItem->setEnabled(true);
    StopPostingItem->setEnabled(false);
    SetAcceptDrops(true);
    SortIsLocked = false;
}

void MainWindow::FinishPosting()
{
    StopProgress();
    ProgressView->ClearProgress();
    LeavePostingState();
}

// The engine is idle again (the connection may still be closing).
void MainWindow::RunFinished(RunOutcome outcome)
{
    if (outcome == RunOutcome::Done)
        ForgetJournal();
    if (outcome == RunOutcome::Failed)
        ShowAfterRun(AfterRunKind::Failure, FailureForUser(StripTrailingLineBreak(LastRunError)));
    UpdateNzbItems();
    QString nzbPath;
    if (WriteNzbItem->isChecked() && BatchList->RunAccepted() > 0) {
        // A resumed run writes the same file again: its earlier parts are kept.
        const QString path = BatchList->NextToBatchPath();
        QString error;
        if (BatchList->SaveTo(path, &error))
            nzbPath = path;
        else
            ReportNzbFailure(path, error, true);
    }
    // An emptied list alone does not say that the batch went out.
    if (outcome == RunOutcome::Done && ArticlesPosted > 0)
        ShowAfterRun(AfterRunKind::Success, PostedSummary(nzbPath));
}

void MainWindow::CountAccepted(const ArticleRecord &article)
{
    ++ArticlesPosted;
    if (!article.FilePath.isEmpty())
        FilesPosted.insert(article.FilePath);
}

QString MainWindow::PostedSummary(const QString &nzbPath) const
{
    const qsizetype groups = NewsgroupsText().split(QLatin1Char(','), Qt::SkipEmptyParts).size();
    QString text =
        QStringLiteral("Posted %1 (%2) to %3 in %4.")
            .arg(Counted(FilesPosted.size(), "file", "files"),
                 Counted(ArticlesPosted, "article", "articles"), Counted(groups, "group", "groups"),
                 FormatLongTime(RunClock.isValid() ? RunClock.elapsed() / 1000 : 0));
    if (!nzbPath.isEmpty())
        text += QStringLiteral("\nNZB: ") + QDir::toNativeSeparators(nzbPath);
    return text;
}

QString MainWindow::FailureForUser(const QString &logged) const
{
    QString shown = WithSocketErrorAdvice(logged);
    // The logon's refusals quote the server's reply code right after the
    // program's text; what the user can do depends on it.
    for (const char *refusal : {UnexpectedOrAuthText, AuthenticationFailedText}) {
        const QLatin1String prefix(refusal);
        if (!logged.startsWith(prefix))
            continue;
        const QString advice =
            LogonAdvice(logged.mid(prefix.size(), 3).toLatin1(), CurrentAccount().Logon);
        if (!advice.isEmpty())
            shown += QLatin1Char('\n') + advice;
        break;
    }
    return shown;
}

bool MainWindow::AccountConfigured() const
{
    // What Post checks before it starts a run.
    const Account account = CurrentAccount();
    return !account.Name.isEmpty() && !account.Email.isEmpty() && !account.Server.isEmpty();
}

// ---------------------------------------------------------------------------
// NZB files of posted batches

void MainWindow::UpdateNzbItems()
{
    const bool ready = BatchList->HasArticles() && !PostingActive() && !Checking();
    SaveNzbItem->setEnabled(ready);
    CheckItem->setEnabled(ready);
}

bool MainWindow::Checking() const
{
    return BatchList && BatchList->Check().Running();
}

// While the check runs the engine must not post: Post and the account stay
// off, and "&Stop Posting" stops the check.
void MainWindow::SetCheckingState(bool checking)
{
    suiButton3->setEnabled(!checking);
    PostAllItem->setEnabled(!checking);
    AccountsItem->setEnabled(!checking);
    StopPostingItem->setEnabled(checking);
    ShowAfterRunLine();
    Label1->setVisible(checking || AfterRunLineShown());
    if (!checking && !AfterRunLineShown())
        Label1->clear();
    UpdateNzbItems();
}

// ---------------------------------------------------------------------------
// The failure line: after a failed run the red list is not the only sign; the
// reason stays in the status line's place until the next Post or "Clear All".

bool MainWindow::AfterRunLineShown() const
{
    return !AfterRunText.isEmpty() && !PostingActive() && !Checking();
}

void MainWindow::ShowAfterRun(AfterRunKind kind, const QString &text)
{
    AfterRunShown = kind;
    AfterRunText = text;
    ShowAfterRunLine();
}

void MainWindow::ShowFirstSteps()
{
    if (AccountConfigured() || AfterRunLineShown())
        return;
    ShowAfterRun(AfterRunKind::FirstSteps, QString::fromLatin1(FirstStepsText));
}

void MainWindow::ShowAfterRunLine()
{
    const bool shown = AfterRunLineShown();
    const bool failure = shown && AfterRunShown == AfterRunKind::Failure;
    Label1->setWordWrap(shown);
    Label1->setAlignment(Qt::AlignLeft | (shown ? Qt::AlignTop : Qt::AlignVCenter));
    // Only the first-steps line is ours to mark up; a failure may quote
    // anything a server sent, "<" included.
    Label1->setTextFormat(shown && AfterRunShown == AfterRunKind::FirstSteps ? Qt::RichText
                                                                             : Qt::PlainText);
    QPalette colours = palette();
    if (failure)
        colours.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(colours);
    // A long path or reply that does not wrap is whole in the tool tip.
    Label1->setToolTip(shown && AfterRunShown != AfterRunKind::FirstSteps ? AfterRunText
                                                                          : QString());
    ApplyLayout();
    if (shown) {
        Label1->setText(AfterRunText);
        Label1->show();
    }
}

void MainWindow::ClearAfterRunLine()
{
    if (AfterRunText.isEmpty())
        return;
    AfterRunText.clear();
    ShowAfterRunLine();
    if (!PostingActive() && !Checking()) {
        Label1->clear();
        Label1->hide();
    }
}

void MainWindow::CheckPostedArticles()
{
    if (!BatchList->HasArticles() || PostingActive() || Checking())
        return;
    BatchList->Check().Start();
    SetCheckingState(true);
}

void MainWindow::CheckFinished()
{
    SetCheckingState(false);
    const ArticleCheck &check = BatchList->Check();
    PromptRequest request;
    request.Title = QStringLiteral("Check posted articles");
    request.Buttons = PromptButtons::Ok;
    QStringList lines;
    bool reposted = false;
    for (const CheckedFile &file : check.Results()) {
        const QString line = file.Name + QStringLiteral(": ") + file.Text();
        lines += line;
        reposted = reposted || file.Reposted > 0;
        // The check logs the files with parts missing itself.
        if (file.AllFound())
            LogError(line);
    }
    switch (check.Outcome()) {
    case CheckOutcome::Cancelled:
        return;
    case CheckOutcome::Failed:
        request.Icon = PromptIcon::Error;
        request.Text = QStringLiteral("The check of the posted articles could not finish.\n\n") +
                       check.FailureText();
        break;
    case CheckOutcome::AllFound:
        request.Icon = PromptIcon::Information;
        request.Text = QStringLiteral("The server has every article of the batch.\n\n") +
                       lines.join(QLatin1Char('\n'));
        break;
    case CheckOutcome::Missing:
        request.Icon = PromptIcon::Warning;
        request.Text = QStringLiteral("The server is still missing articles of the batch.\n\n") +
                       lines.join(QLatin1Char('\n'));
        break;
    }
    // Articles posted again may carry new Message-IDs: the file next to the
    // batch must name them.
    if (reposted && WriteNzbItem->isChecked()) {
        const QString path = BatchList->NextToBatchPath();
        QString error;
        if (!BatchList->SaveTo(path, &error))
            ReportNzbFailure(path, error, true);
    }
    // Not from inside the check's own socket handling.
    QMetaObject::invokeMethod(
        this, [this, request] { Prompts.Ask(request); }, Qt::QueuedConnection);
}

void MainWindow::SaveNzb()
{
    if (!BatchList->HasArticles() || PostingActive())
        return;
    SaveFileRequest request;
    request.Title = QStringLiteral("Save NZB");
    request.Filter = QStringLiteral("NZB files|*.nzb");
    request.DefaultPath = BatchList->NextToBatchPath();
    request.DefaultSuffix = QStringLiteral("nzb");
    QString path = Prompts.SaveFile(request);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".nzb"), Qt::CaseInsensitive))
        path += QLatin1String(".nzb");
    QString error;
    if (!BatchList->SaveTo(path, &error))
        ReportNzbFailure(path, error, false);
}

void MainWindow::ReportNzbFailure(const QString &path, const QString &error, bool later)
{
    LogError(QStringLiteral("The NZB file could not be written: ") + path + QStringLiteral(": ") +
             error);
    PromptRequest request;
    request.Title = QStringLiteral("Save NZB");
    request.Text = QStringLiteral("The NZB file could not be written.\n\n") + path +
                   QStringLiteral("\n") + error;
    request.Icon = PromptIcon::Error;
    request.Buttons = PromptButtons::Ok;
    if (!later) {
        Prompts.Ask(request);
        return;
    }
    // Not from inside the engine's end of a run: a modal box there would run
    // the event loop under it.
    QMetaObject::invokeMethod(
        this, [this, request] { Prompts.Ask(request); }, Qt::QueuedConnection);
}

void MainWindow::WriteNzbClick()
{
    RegistryKey key;
    if (!SaveWriteNzb(key, WriteNzbItem->isChecked()))
        LogError(QStringLiteral("The setting \"WriteNzb\" could not be saved."));
}

// ---------------------------------------------------------------------------
// Progress display: the engine's byte counts and the timing thread's clock
// move the gauges, the status and time lines and the caption.

void MainWindow::StopProgress()
{
    ProgressView->StopProgress();
}

// ---------------------------------------------------------------------------
// Buttons and menu items

void MainWindow::suiButton4Click()
{
    // The newsgroup dialog is modal; the button stays off while it is shown.
    suiButton4->setEnabled(false);
    OpenNewsgroupDialog();
    suiButton4->setEnabled(true);
}

void MainWindow::suiButton5Click()
{
    suiEdit2->clear();
    suiMemo1->clear();
    ClearAfterRunLine();
    // The batch offered at the start is given up before it was posted on,
    // or the one that could not be continued.
    if (JournalKept) {
        JournalKept = false;
        Journal.Remove();
        QFile::remove(JournalPath());
    }
    if (JournalContinues) {
        ForgetJournal();
        PostEngine->ClearDescriptionPosted();
        SetListRed(false);
    }
}

void MainWindow::StayOnTopClick()
{
    SetStayOnTop(*this, StayOnTopItem->isChecked());
}

void MainWindow::OpenAccountDialog()
{
    if (!Accounts)
        return;
    Accounts->exec();
    if (AfterRunShown == AfterRunKind::FirstSteps && AfterRunLineShown() && AccountConfigured())
        ClearAfterRunLine();
}

void MainWindow::OpenErrorLog()
{
    if (!ErrorLogDialog) {
        ErrorLogDialog = new ErrorLogView(
            ErrorLog(ProgramDataFolder, true).FilePath(),
            [this](const QUrl &folder) { return FolderOpener && FolderOpener(folder); }, this);
    }
    ErrorLogDialog->show();
    ErrorLogDialog->raise();
    ErrorLogDialog->activateWindow();
}

void MainWindow::OpenNewsgroupDialog()
{
    if (Newsgroups)
        Newsgroups->exec();
}

// A desktop with no program for the help document would leave "H&elp!"
// without a word: the user is told where the document is.
void MainWindow::OpenHelp()
{
    const QString path = HelpFilePath();
    if (::OpenHelp(path) != HelpResult::NoViewer)
        return;
    PromptRequest request;
    request.Title = QStringLiteral("Help");
    request.Text = QStringLiteral("No program on this desktop shows the help file. Open it "
                                  "yourself:\n") +
                   QDir::toNativeSeparators(path);
    request.Icon = PromptIcon::Information;
    request.Buttons = PromptButtons::Ok;
    Prompts.Ask(request);
}

// The box does not block the main window; it centres itself over it each
// time it is shown.
void MainWindow::ShowAboutBox()
{
    if (!About)
        return;
    About->show();
    About->raise();
    About->activateWindow();
}

// ---------------------------------------------------------------------------
// The journal of the window's batch

QString MainWindow::JournalPath() const
{
    return ProgramDataFolder + QStringLiteral("journals/window.journal");
}

void MainWindow::ForgetJournal()
{
    if (JournalContinues)
        PostEngine->DropContinuation();
    JournalContinues = false;
    Journal.Remove();
    QFile::remove(JournalPath());
}

// A batch begins: its journal is written before its first article.
void MainWindow::WindowBatchBegun()
{
    // A new batch is the user's decision about one that could not go on.
    JournalKept = false;
    if (JournalContinues) {
        JournalContinues = false;
        return;
    }
    JournalHeader header = JournalHeaderOf(PostEngine->Snapshot(), CurrentAccountNumber());
    header.IdSalt = BatchJournal::NewIdSalt();
    QString error;
    if (!Journal.Create(JournalPath(), header, &error))
        LogError(QStringLiteral("The batch journal %1 cannot be written (%2); a batch cut short "
                                "will not be offered again.")
                     .arg(JournalPath(), error));
}

bool MainWindow::OfferUnfinishedBatch()
{
    const QString path = JournalPath();
    QString error;
    const std::optional<JournalContents> contents = BatchJournal::Load(path, &error);
    const auto giveUp = [&](const QString &why) {
        LogError(
            QStringLiteral("The unfinished batch in %1 cannot be continued: %2.").arg(path, why));
        QFile::remove(path);
        return false;
    };
    if (!contents && !error.isEmpty()) {
        // Kept, never deleted on a guess; named where the user looks.
        QString why;
        const QString kept = BatchJournal::SetAside(path, &why);
        const QString text = kept.isEmpty() ? QStringLiteral("The unfinished batch in %1 cannot "
                                                             "be read (%2) and stays where it is "
                                                             "(%3).")
                                                  .arg(path, error, why)
                                            : QStringLiteral("The unfinished batch in %1 cannot "
                                                             "be read (%2); it was kept as %3.")
                                                  .arg(path, error, kept);
        LogError(text);
        ShowAfterRun(AfterRunKind::Failure, text);
        return false;
    }
    if (!contents)
        return false;
    const JournalHeader &header = contents->Header;
    std::vector<qint64> accepted(std::size_t(header.Files.size()), 0);
    for (const JournalAccepted &article : contents->Accepted) {
        if (article.File >= 0)
            ++accepted[std::size_t(article.File)];
    }
    qsizetype first = -1;
    for (qsizetype i = 0; i < header.Files.size(); ++i) {
        const JournalFile &file = header.Files.at(i);
        if (const QString why = SourceFile::ChangeAt(file.Path, file.Size, file.ModifiedMs);
            !why.isEmpty()) {
            // A file gone or changed is the user's to judge (it may be back
            // once a disk is mounted): the journal stays until Clear All or
            // the next batch, and the window says so once.
            const QString text =
                QStringLiteral("The unfinished batch cannot be continued: %1 changed since it "
                               "was posted (%2).")
                    .arg(QDir::toNativeSeparators(file.Path), why);
            LogError(text);
            JournalKept = true;
            ShowAfterRun(AfterRunKind::Failure,
                         text + QStringLiteral(" Clear All gives the batch up."));
            return false;
        }
        if (first < 0 && accepted[std::size_t(i)] < header.PartsOf(file))
            first = i;
    }
    if (first < 0) {
        // Posted whole; the window was gone before it could say so.
        QFile::remove(path);
        return false;
    }
    QStringList paths;
    for (qsizetype i = first; i < header.Files.size(); ++i)
        paths << header.Files.at(i).Path;
    Files.Clear();
    const QList<AddFileResult> added = Files.AddFiles(paths);
    if (std::any_of(added.cbegin(), added.cend(),
                    [](AddFileResult result) { return result != AddFileResult::Added; })) {
        Files.Clear();
        return giveUp(QStringLiteral("its files cannot all be listed again"));
    }
    suiEdit1->setText(header.Newsgroups);
    suiEdit2->setText(header.Subject);
    suiMemo1->setPlainText(header.Description);
    if (!Journal.Continue(path, *contents, &error)) {
        Files.Clear();
        return giveUp(error);
    }
    PostEngine->ContinueFrom(*contents);
    JournalContinues = true;
    SetListRed(true);
    ShowAfterRun(AfterRunKind::Failure, QString::fromLatin1(UnfinishedBatchText));
    return true;
}
