#include "NewsgroupDialog.h"

#include "GroupDialogueHost.h"
#include "NewsgroupCache.h"
#include "NewsgroupsField.h"
#include "NewsgroupDialogHost.h"
#include "UserPrompts.h"

#include <algorithm>
#include <array>
#include <functional>

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTreeView>

namespace {

const QString Caption = QStringLiteral("Select Newsgroups");
// The skinned title bar of the original design took the top 32 pixels of the
// client area; a real title bar sits above it now, so every control moves up
// by as much and the dialog is that much lower.
constexpr int SkinBarHeight = 32;
// Below the design's status lines the dialog keeps room for two more lines:
// after a failure the lower line says what to check, which takes up to three.
constexpr int AdviceRoom = 28;
constexpr QSize ClientSize(511, 315 - SkinBarHeight + AdviceRoom);
constexpr int MaxFilterLength = 40;
// A list's column never grows past this, as the list view allows.
constexpr int MaxColumnWidth = 600;
// Room a fitted column keeps beside its widest name.
constexpr int ColumnMargin = 8;

// Label tops for normal and for large fonts, whose taller text needs them
// higher up.
struct LabelTops
{
    int Label1, Label2, Label3, Label4;
};
constexpr LabelTops NormalFontTops{40, 64, 280, 296};
constexpr LabelTops LargeFontTops{36, 60, 276, 292};

const QString AskDownloadTitle = QStringLiteral("List Empty");
const QString AskDownloadText = QStringLiteral("Do you want to download list of newsgroups?");
const QString AskReloadTitle = QStringLiteral("Confirm reload.");
const QString AskReloadText = QStringLiteral("Previous list will be overwritten. Proceed?");
const QString FloodAlertTitle = QStringLiteral("Flood Alert");
const QString FloodAlertText =
    QStringLiteral(" newsgroups at a time please.\nWe do not support massive crossposting.");

QLabel *MakeLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton *MakeButton(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    // Enter is OK's, whichever button has the focus.
    button->setAutoDefault(false);
    return button;
}

// A list with one column and no header, rows selected whole, several at a
// time, nothing editable. Rows all have one height, so a list of a million
// names is laid out without asking for each.
QTreeView *MakeList(QWidget *parent, QAbstractItemModel *model, const QRect &geometry)
{
    auto *list = new QTreeView(parent);
    list->setGeometry(geometry);
    list->setModel(model);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->header()->setStretchLastSection(false);
    list->header()->setMaximumSectionSize(MaxColumnWidth);
    list->setColumnWidth(0, 197);
    return list;
}

// Text widths of group names without shaping each name: a name is ASCII
// almost always, and then its width is the sum of its characters' advances.
// Kerning is left off in the list, so that sum is what the list draws.
class NameWidths
{
public:
    explicit NameWidths(const QFont &font) : Metrics(font)
    {
        for (int c = 0; c < 128; ++c)
            Advances[std::size_t(c)] = Metrics.horizontalAdvance(QChar(c));
    }

    int operator()(QByteArrayView name) const
    {
        qreal width = 0;
        for (const char byte : name) {
            if (uchar(byte) >= 128)
                return qRound(Metrics.horizontalAdvance(QString::fromLocal8Bit(name)));
            width += Advances[uchar(byte)];
        }
        return qRound(width);
    }

private:
    QFontMetricsF Metrics;
    std::array<qreal, 128> Advances{};
};

// A screen above 96 dots per inch counts as large fonts.
constexpr qreal DesignDpi = 96.0;

} // namespace

QPoint PlaceOverMainWindow(const QRect &mainWindow, const QSize &dialog, const QRect &workArea)
{
    int top = mainWindow.top() + (mainWindow.height() - dialog.height()) / 2;
    int left = mainWindow.left() - (dialog.width() - mainWindow.width()) / 2;
    if (left < workArea.left())
        left = workArea.left();
    if (top < workArea.top())
        top = workArea.top();
    if (left + dialog.width() > workArea.left() + workArea.width())
        left = workArea.left() + workArea.width() - dialog.width();
    if (top + dialog.height() > workArea.top() + workArea.height())
        top = workArea.top() + workArea.height() - dialog.height();
    return {left, top};
}

NewsgroupDialog::NewsgroupDialog(NewsgroupDialogHost &mainWindow, GroupDialogueHost &dialogueHost,
                                 LastUpdateDayRecord &lastUpdate, UserPrompts &prompts,
                                 QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      MainWindow(mainWindow), DialogueHost(dialogueHost), LastUpdate(lastUpdate), Prompts(prompts),
      List(dialogueHost), Update(dialogueHost)
{
    setWindowTitle(Caption);
    // The main window's rule for large fonts: where the toolkit does not
    // scale the window itself (96 logical dots per inch then), the design's
    // places grow with the fonts.
    if (const QScreen *shown = screen())
        Scale = std::max<qreal>(1.0, shown->logicalDotsPerInchY() / DesignDpi);
    setFixedSize(Scaled(QRect(QPoint(), ClientSize)).size());

    Label1 =
        MakeLabel(this, QStringLiteral("Type name or select from list:"), Scaled(8), Scaled(40));
    suiEdit1 = new QLineEdit(this);
    suiEdit1->setGeometry(Scaled(QRect(8, 56, 201, 19)));
    suiEdit1->setMaxLength(MaxFilterLength);
    ListView1 = MakeList(this, &GroupList, Scaled(QRect(8, 80, 201, 153)));
    QFont listFont = ListView1->font();
    listFont.setKerning(false);
    ListView1->setFont(listFont);
    Label5 = MakeLabel(this, QStringLiteral("Filter"), Scaled(8), Scaled(244));
    ComboBox1 = new QComboBox(this);
    ComboBox1->addItems({QStringLiteral("All groups"), QStringLiteral("Binary groups"),
                         QStringLiteral("Test groups")});
    ComboBox1->setGeometry(Scaled(40), Scaled(240), Scaled(169), ComboBox1->sizeHint().height());
    suiButton1 = MakeButton(this, QStringLiteral("Add"), Scaled(QRect(214, 80, 84, 27)));
    suiButton2 = MakeButton(this, QStringLiteral("Remove"), Scaled(QRect(214, 112, 84, 27)));
    suiButton5 = MakeButton(this, QStringLiteral("(Re)Load List"), Scaled(QRect(214, 144, 84, 27)));
    Label2 = MakeLabel(this, QStringLiteral("Newsgroups to post to:"), Scaled(304), Scaled(64));
    ListView2 = MakeList(this, &Chosen, Scaled(QRect(304, 80, 201, 153)));
    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(Scaled(8), Scaled(272), Scaled(497), 2);
    Label3 = MakeLabel(this, QString(), Scaled(8), Scaled(280));
    Label3->hide();
    Label4 = MakeLabel(this, QString(), Scaled(8), Scaled(296));
    suiButton3 = MakeButton(this, QStringLiteral("OK"), Scaled(QRect(336, 280, 80, 27)));
    suiButton3->setDefault(true);
    suiButton4 = MakeButton(this, QStringLiteral("Cancel"), Scaled(QRect(424, 280, 80, 27)));
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->move(child->x(), child->y() - Scaled(SkinBarHeight));
    // The status lines end where the OK button begins.
    Label3->setFixedWidth(suiButton3->x() - Label3->x() - Scaled(4));
    Label4->setFixedWidth(suiButton3->x() - Label4->x() - Scaled(4));
    Label4->setWordWrap(true);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label4->setFixedHeight(height() - Label4->y() - Scaled(4));
    for (QTreeView *list : {ListView1, ListView2})
        list->setColumnWidth(0, Scaled(list->columnWidth(0)));

    connect(suiButton1, &QPushButton::clicked, this, &NewsgroupDialog::suiButton1Click);
    connect(suiButton2, &QPushButton::clicked, this, &NewsgroupDialog::suiButton2Click);
    connect(suiButton3, &QPushButton::clicked, this, &NewsgroupDialog::suiButton3Click);
    connect(suiButton4, &QPushButton::clicked, this, &NewsgroupDialog::suiButton4Click);
    connect(suiButton5, &QPushButton::clicked, this, &NewsgroupDialog::suiButton5Click);
    connect(suiEdit1, &QLineEdit::textChanged, this, &NewsgroupDialog::suiEdit1Change);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &NewsgroupDialog::ComboBox1Change);

    connect(&StatusLines, &GroupStatusLines::UpperChanged, this,
            [this](const QString &text, bool shown) {
                Label3->setText(text);
                Label3->setVisible(shown);
            });
    connect(&StatusLines, &GroupStatusLines::LowerChanged, Label4, &QLabel::setText);
    for (GroupDialogue *dialogue :
         {static_cast<GroupDialogue *>(&List), static_cast<GroupDialogue *>(&Update)}) {
        ConnectStatusLines(*dialogue, StatusLines);
        connect(dialogue, &GroupDialogue::LoadCachedListRequested, this,
                &NewsgroupDialog::LoadCachedList);
    }
}

NewsgroupDialog::~NewsgroupDialog() = default;

void NewsgroupDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!Open && !event->spontaneous())
        FormShow();
}

void NewsgroupDialog::FormShow()
{
    const QRect mainWindow = MainWindow.MainWindowGeometry();
    const QScreen *screen = QGuiApplication::screenAt(mainWindow.center());
    if (screen == nullptr)
        screen = this->screen();
    move(PlaceOverMainWindow(mainWindow, frameGeometry().size(), screen->availableGeometry()));

    const LabelTops &tops = MainWindow.LargeFonts() ? LargeFontTops : NormalFontTops;
    const auto setTop = [this](QLabel *label, int designTop) {
        label->move(label->x(), Scaled(designTop - SkinBarHeight));
    };
    setTop(Label1, tops.Label1);
    setTop(Label2, tops.Label2);
    setTop(Label3, tops.Label3);
    setTop(Label4, tops.Label4);

    StatusLines.Reset();
    StatusLines.ShowCount(QString());
    {
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->setCurrentIndex(GroupListModel::AllCategories);
    }
    GroupList.Clear();
    Open = true;
    LoadCachedList();
    ChooseFieldNames();
    OfferDownloadIfEmpty();
    if (UpdateDue(DialogueHost.CurrentAccountNumber(), QDate::currentDate(), LastUpdate))
        Update.StartGroupUpdate();
}

void NewsgroupDialog::done(int result)
{
    const bool wasOpen = Open;
    QDialog::done(result);
    if (wasOpen)
        FormClose();
}

void NewsgroupDialog::FormClose()
{
    // Both connections end here, while the dialog counts as closed: their
    // close steps may still write the cache, but ask the lists for nothing.
    Open = false;
    List.Close();
    Update.Close();
    GroupList.Clear();
    Chosen.Clear();
    MainWindow.EnableNewsgroupsButton();
}

void NewsgroupDialog::LoadCachedList()
{
    if (!Open)
        return;
    Chosen.Clear();
    FitChosenColumn();
    {
        const QSignalBlocker blocker(suiEdit1);
        suiEdit1->clear();
    }
    StatusLines.ClearUnlessFailure();
    QString error;
    const QString path =
        CacheFilePath(DialogueHost.DataFolder(), DialogueHost.CurrentAccountNumber());
    if (!GroupList.LoadCachedList(path, &error)) {
        if (!error.isEmpty())
            DialogueHost.LogError(
                QStringLiteral("Unable to read the newsgroup cache %1: %2").arg(path, error));
        return;
    }
    ShowGroupColumnWidth();
}

int NewsgroupDialog::Scaled(int value) const
{
    return qRound(value * Scale);
}

QRect NewsgroupDialog::Scaled(const QRect &design) const
{
    return {Scaled(design.left()), Scaled(design.top()), Scaled(design.width()),
            Scaled(design.height())};
}

// The dialog opens with the names the field holds chosen, so that OK keeps
// them: the same names, at most MaxChosenGroups of them, taken in the field's
// order. Neither a comma nor white space can be part of a name.
void NewsgroupDialog::ChooseFieldNames()
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList names = MainWindow.NewsgroupsText().split(separators, Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (Chosen.Add(name) == ChosenGroupsModel::AddResult::Full)
            break;
    }
    FitChosenColumn();
}

void NewsgroupDialog::OfferDownloadIfEmpty()
{
    if (GroupList.rowCount() > 0)
        return;
    const PromptAnswer answer = Prompts.Ask({.Title = AskDownloadTitle,
                                             .Text = AskDownloadText,
                                             .Icon = PromptIcon::Question,
                                             .Buttons = PromptButtons::YesNo,
                                             .DefaultAnswer = {}});
    if (answer == PromptAnswer::Yes)
        StartListDownload();
}

void NewsgroupDialog::StartListDownload()
{
    {
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->setCurrentIndex(GroupListModel::AllCategories);
    }
    GroupList.Clear();
    Chosen.Clear();
    ShowGroupColumnWidth();
    FitChosenColumn();
    List.StartListDownload();
}

void NewsgroupDialog::ApplyFilter()
{
    GroupList.ApplyFilter(suiEdit1->text(), ComboBox1->currentIndex());
    ShowGroupColumnWidth();
}

void NewsgroupDialog::ShowGroupColumnWidth()
{
    const NameWidths widths(ListView1->font());
    ListView1->setColumnWidth(0, GroupList.GroupColumnWidth(std::cref(widths)));
}

void NewsgroupDialog::FitChosenColumn()
{
    const QFontMetrics metrics = ListView2->fontMetrics();
    int widest = 0;
    for (const QString &name : Chosen.Chosen())
        widest = std::max(widest, metrics.horizontalAdvance(name));
    ListView2->setColumnWidth(0, std::min(widest + ColumnMargin, MaxColumnWidth));
}

void NewsgroupDialog::suiEdit1Change()
{
    ApplyFilter();
}

void NewsgroupDialog::ComboBox1Change()
{
    ApplyFilter();
}

// Every selected row is taken, in row order, also when the selection has
// gaps; names already chosen are passed over. At the limit the user is told
// once and the rest of the selection stays out.
void NewsgroupDialog::suiButton1Click()
{
    QItemSelection selection = ListView1->selectionModel()->selection();
    if (selection.isEmpty())
        return;
    std::sort(selection.begin(), selection.end(),
              [](const QItemSelectionRange &a, const QItemSelectionRange &b) {
                  return a.top() < b.top();
              });
    int previous = -1;
    for (const QItemSelectionRange &range : std::as_const(selection)) {
        for (int row = std::max(range.top(), previous + 1); row <= range.bottom(); ++row) {
            previous = row;
            const QString name = QString::fromLocal8Bit(GroupList.ShownGroup(row));
            if (Chosen.Add(name) != ChosenGroupsModel::AddResult::Full)
                continue;
            Prompts.Ask({.Title = FloodAlertTitle,
                         .Text = QString::number(MaxChosenGroups) + FloodAlertText,
                         .Icon = PromptIcon::Warning,
                         .Buttons = PromptButtons::Ok,
                         .DefaultAnswer = {}});
            FitChosenColumn();
            return;
        }
    }
    FitChosenColumn();
}

void NewsgroupDialog::suiButton2Click()
{
    const QModelIndexList selected = ListView2->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    QList<int> rows;
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    Chosen.Remove(rows);
    FitChosenColumn();
}

// The field gets the chosen list as it stands now: ending a download still
// running reloads the lists, which would empty it.
void NewsgroupDialog::suiButton3Click()
{
    const QString newsgroups = Chosen.Joined();
    if (List.Connected())
        List.Close();
    MainWindow.SetNewsgroupsText(newsgroups);
    accept();
}

void NewsgroupDialog::suiButton4Click()
{
    // A list cut off here replaces nothing: only a whole reply is written.
    if (List.Connected())
        List.Close();
    reject();
}

void NewsgroupDialog::suiButton5Click()
{
    if (GroupList.rowCount() > 0) {
        const PromptAnswer answer = Prompts.Ask({.Title = AskReloadTitle,
                                                 .Text = AskReloadText,
                                                 .Icon = PromptIcon::Warning,
                                                 .Buttons = PromptButtons::YesNo,
                                                 .DefaultAnswer = PromptAnswer::No});
        if (answer != PromptAnswer::Yes)
            return;
    }
    StartListDownload();
}
