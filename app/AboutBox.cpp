#include "AboutBox.h"

#include <algorithm>

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>

#include "QuilletVersion.h"
#include "WindowSettings.h"

namespace {

// The controls' places are those of a skinned form whose own title bar took
// the top 32 pixels of the client area; here the system draws the title bar,
// and the places keep a margin from every edge instead.
constexpr int SkinTitleHeight = 32;
constexpr int Margin = 8;
constexpr int ClientHeight = 137 - SkinTitleHeight + Margin;
// Outer widths as designed; the fixed dialog border takes 3 pixels a side.
constexpr int DialogBorder = 3;
constexpr int NormalWidth = 334;
constexpr int LargeFontsWidth = 382;
// The links' places after "Contact: " and "Web site:", normal and large fonts.
constexpr int ContactLeft = 144;
constexpr int LargeFontsContactLeft = 152;
constexpr int WebLeft = 152;
constexpr int LargeFontsWebLeft = 160;

QPoint Place(int left, int top)
{
    return {Margin + left, Margin + top - SkinTitleHeight};
}

// The program's picture: a quill over a sheet, drawn rather than shipped.
QPixmap ProgramPicture()
{
    QPixmap picture(97, 97);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(10, 36, 106), 2));
    painter.setBrush(QColor(232, 236, 247));
    painter.drawRoundedRect(QRectF(14, 12, 58, 74), 4, 4);
    painter.setPen(QPen(QColor(140, 150, 180), 1.5));
    for (int y = 30; y <= 70; y += 10)
        painter.drawLine(QPointF(24, y), QPointF(62, y));
    QPainterPath quill;
    quill.moveTo(44, 74);
    quill.cubicTo(52, 50, 70, 22, 88, 8);
    quill.cubicTo(84, 30, 70, 54, 44, 74);
    painter.setPen(QPen(QColor(10, 36, 106), 1.5));
    painter.setBrush(QColor(10, 36, 106));
    painter.drawPath(quill);
    return picture;
}

QLabel *MakeLabel(QWidget *parent, const QString &text, QPoint place)
{
    auto *label = new QLabel(text, parent);
    label->move(place);
    label->adjustSize();
    return label;
}

} // namespace

AboutBox::AboutBox(QWidget *mainWindow, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      MainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("About"));
    // The places were made for a narrow system font: a condensed face keeps
    // the captions before the links that follow them on the same line.
    QFont small = font();
    small.setPointSize(8);
    small.setStretch(QFont::Condensed);
    setFont(small);

    suiImagePanel1 = new QLabel(this);
    suiImagePanel1->setGeometry(QRect(Place(0, 32), QSize(97, 97)));
    suiImagePanel1->setPixmap(ProgramPicture());

    Label1 = new QLabel(QString::fromLatin1(ProgramTitle), this);
    QFont title = font();
    title.setBold(true);
    title.setPointSize(12); // 16 pixels at 96 dots per inch
    Label1->setFont(title);
    Label1->move(Place(104, 32));
    Label1->adjustSize();

    Label2 = MakeLabel(this, QStringLiteral("Idea, programming: ") + QStringLiteral("A. Author"),
                       Place(104, 56));
    Label3 = MakeLabel(
        this, QStringLiteral("Additional concept, promotion: ") + QStringLiteral("B. Promoter"),
        Place(104, 72));
    Label4 = MakeLabel(this, QStringLiteral("Contact: "), Place(104, 88));

    Label5 = MakeLabel(this, QStringLiteral("  ") + ContactAddress(), Place(ContactLeft, 88));
    QFont bold = font();
    bold.setBold(true);
    Label5->setFont(bold);
    Label5->adjustSize();
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->installEventFilter(this);

    Label6 = MakeLabel(this, QStringLiteral("Web site:"), Place(104, 104));

    Label7 = MakeLabel(this, WebAddress(), Place(WebLeft, 104));
    QFont link = font();
    link.setUnderline(true);
    Label7->setFont(link);
    QPalette navy = Label7->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label7->setPalette(navy);
    Label7->adjustSize();
    Label7->setCursor(Qt::PointingHandCursor);
    Label7->installEventFilter(this);

    Label8 = MakeLabel(this, QStringLiteral("License: GNU GPL 3 or later"), Place(104, 120));

    setFixedSize(NormalWidth - 2 * DialogBorder, ClientHeight);
}

QString AboutBox::ContactAddress()
{
    return QStringLiteral("quillet@example.org");
}

QString AboutBox::WebAddress()
{
    return QStringLiteral("https://www.example.org/quillet/");
}

QUrl AboutBox::ContactUrl()
{
    return QUrl(QStringLiteral("mailto:") + ContactAddress() + QStringLiteral("?SUBJECT=Quillet"));
}

QPoint AboutBox::CentredOver(const QRect &main, const QSize &box)
{
    return {main.left() + (main.width() - box.width()) / 2,
            main.top() + (main.height() - box.height()) / 2};
}

void AboutBox::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Large fonts (above 96 dots per inch) need the wider box and the two links
// further right, after the wider "Contact: " and "Web site:". Where the fonts
// at hand are wider still, a link moves right of its caption and the box
// grows, so that nothing is cut; the margin stays on every side.
void AboutBox::FormShow()
{
    const bool largeFonts = LargeFonts(*this);
    const int contactLeft = std::max(Place(largeFonts ? LargeFontsContactLeft : ContactLeft, 0).x(),
                                     Label4->x() + Label4->sizeHint().width());
    const int webLeft = std::max(Place(largeFonts ? LargeFontsWebLeft : WebLeft, 0).x(),
                                 Label6->x() + Label6->sizeHint().width() +
                                     Label6->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    Label5->move(contactLeft, Label5->y());
    Label7->move(webLeft, Label7->y());
    // Each line keeps its place unless the line above, in a taller font,
    // reaches into it.
    const std::pair<QLabel *, QLabel *> lines[] = {{Label1, nullptr}, {Label2, nullptr},
                                                   {Label3, nullptr}, {Label4, Label5},
                                                   {Label6, Label7},  {Label8, nullptr}};
    const int designTops[] = {32, 56, 72, 88, 104, 120};
    int below = 0;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const auto [caption, link] = lines[i];
        const int top = std::max(Place(0, designTops[i]).y(), below);
        caption->move(caption->x(), top);
        int height = caption->sizeHint().height();
        if (link) {
            link->move(link->x(), top);
            height = std::max(height, link->sizeHint().height());
        }
        below = top + height;
    }
    int width = (largeFonts ? LargeFontsWidth : NormalWidth) - 2 * DialogBorder;
    int height = ClientHeight;
    for (QLabel *label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8}) {
        label->adjustSize();
        width = std::max(width, label->x() + label->width() + Margin);
        height = std::max(height, label->y() + label->height() + Margin);
    }
    setFixedSize(width, height);
    if (MainWindow) {
        const QSize frame = frameGeometry().size().expandedTo(size());
        move(CentredOver(MainWindow->frameGeometry(), frame));
    }
}

bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == Label5) {
            Label5Click();
            return true;
        }
        if (watched == Label7) {
            Label7Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool AboutBox::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG" && SnapMovingMessage(Snap, message)) {
        *result = 1;
        return true;
    }
#endif
    return QDialog::nativeEvent(eventType, message, result);
}

void AboutBox::Label5Click()
{
    QDesktopServices::openUrl(ContactUrl());
}

void AboutBox::Label7Click()
{
    QDesktopServices::openUrl(QUrl(WebAddress()));
}
