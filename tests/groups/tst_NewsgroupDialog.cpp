/*
 * Drives the newsgroup selection dialog end to end. Each test writes a cache of group names into a
 * temporary folder and points the account at a local scripted NNTP server. It then opens the
 * dialog with stub objects for the main window, the last-update record and the prompts, clicks its
 * buttons, and checks the two lists, the labels, the prompts asked and the text written back to
 * the main window's newsgroups field. init builds a fresh set of these objects before every test.
 * cleanup destroys the dialog first and then fails the test if the server recorded any mismatch
 * with its script.
 */
#include "NewsgroupDialog.h"

#include "GroupDialogueFixture.h"
#include "NewsgroupCache.h"
#include "ScriptedPrompts.h"
#include "NewsgroupDialogHost.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

namespace {

// Stands in for the main window. It returns a settable geometry and font flag, keeps the
// newsgroups field as a plain string, and counts the calls that re-enable the newsgroups button.
class MainWindowStub final : public NewsgroupDialogHost
{
public:
    QRect MainWindowGeometry() const override { return Geometry; }
    bool LargeFonts() const override { return Large; }
    QString NewsgroupsText() const override { return Field; }
    void SetNewsgroupsText(const QString &text) override { Field = text; }
    void EnableNewsgroupsButton() override { ++ButtonEnabled; }

    QRect Geometry{100, 100, 700, 500};
    bool Large = false;
    QString Field;
    // A counter rather than a flag, so a close that re-enabled the button twice would show as 2
    // and fail the closing checks.
    int ButtonEnabled = 0;
};

// Remembers one day per test; "last" is what the registry held before.
class LastUpdateStub final : public LastUpdateDayRecord
{
public:
    // Returns the stored day and stores the new one in a single step. The account number is
    // ignored, so every account shares this one day.
    qint64 Exchange(int, qint64 day) override { return std::exchange(Last, day); }
    // Starts at today, so an opened dialog sees the daily update as already done and connects
    // nowhere. Tests that need the update set this back one day.
    qint64 Last = DayNumber(QDate::currentDate());
};

// Scripts expect the probe command right after the greeting. Answering it with NoSuchGroup lets
// the exchange go straight on to the next command, while a 480 answer leads into the logon.
const QByteArray Greeting = "S:200 news.example ready";
const QByteArray Probe = "C:GROUP varnox.rulez";
const QByteArray NoSuchGroup = "S:411 no such group";

// Builds the cache file body the way the tests compare it: each name is followed by CR LF, so the
// last line ends in CR LF too.
QByteArray CacheText(const QByteArrayList &names)
{
    QByteArray text;
    for (const QByteArray &name : names)
        text += name + "\r\n";
    return text;
}

} // namespace

// The newsgroup dialog on a cache file in a temporary folder, against a
// scripted server, with scripted message boxes.
class TestNewsgroupDialog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before and cleanup after every test function. Each _data slot fills the
    // rows its partner then runs once per row.
    void init();
    void cleanup();
    void placement_data();
    void placement();
    void opensOnTheCachedList_data();
    void opensOnTheCachedList();
    void filter_data();
    void filter();
    void addStopsAtTheLimit();
    void addTakesEverySelectedRow();
    void addTwiceKeepsEachNameOnce();
    void closing_data();
    void closing();
    void reopeningKeepsTheChosenNames();
    void opensWithTheFieldsNames_data();
    void opensWithTheFieldsNames();
    void removeTakesTheSelectedRows();
    void reloadAsksOnlyWithRowsShown_data();
    void reloadAsksOnlyWithRowsShown();
    void emptyCacheOffersTheDownload();
    void failedDownloadSaysWhatToCheck_data();
    void failedDownloadSaysWhatToCheck();
    void okDuringADownloadWritesTheChosenList();
    void closingEndsBothConnections();
    void dailyUpdateMergesNewGroups();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    void WriteCache(const QByteArrayList &names);
    void Open();
    QByteArrayList Rows(QTreeView *list) const;
    void Select(QTreeView *list, const QList<int> &rows);
    int WidestPlus8(const QByteArrayList &names) const;

    // Recreated in init, so every test starts with an empty folder and no cache file unless it
    // writes one.
    std::unique_ptr<QTemporaryDir> Folder;
    std::unique_ptr<FakeNntpServer> Server;
    TestHost Host;
    MainWindowStub Main;
    LastUpdateStub LastUpdate;
    ScriptedPrompts Prompts;
    // Built from Main, Host, LastUpdate and Prompts. cleanup resets it before anything else, and
    // init only builds it after those members hold fresh values.
    std::unique_ptr<NewsgroupDialog> Dialog;
};

void TestNewsgroupDialog::init()
{
    // Test mode keeps QStandardPaths out of the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    Folder = std::make_unique<QTemporaryDir>();
    Server = std::make_unique<FakeNntpServer>();
    QVERIFY(Server->Listen());
    // The stubs are members, so they are reassigned rather than rebuilt. This clears anything the
    // previous test left in them, such as answers, asked prompts, errors or the field.
    Host = TestHost();
    // The folder is passed on as a prefix to which a file name is appended, so it must end in a
    // slash.
    Host.Folder = Folder->path() + QLatin1Char('/');
    Host.Current.Server = QStringLiteral("127.0.0.1");
    Host.Current.Port = Server->Port();
    Main = MainWindowStub();
    LastUpdate = LastUpdateStub();
    Prompts = ScriptedPrompts();
    // Only constructed here. Tests write the cache and adjust the stubs first, then call Open,
    // because showing the dialog loads the list and may prompt or connect.
    Dialog = std::make_unique<NewsgroupDialog>(Main, Host, LastUpdate, Prompts);
}

void TestNewsgroupDialog::cleanup()
{
    // The dialog goes first so that its connections end before the server's recorded mismatches
    // are compared with an empty list.
    Dialog.reset();
    QCOMPARE(Server->Failures(), QStringList());
    Server.reset();
}

void TestNewsgroupDialog::WriteCache(const QByteArrayList &names)
{
    // Writes to the path derived from this account's folder and number, which is the path the
    // dialog reads.
    WriteFile(CacheFilePath(Host.Folder, Host.Number), CacheText(names));
}

void TestNewsgroupDialog::Open()
{
    // A failing QVERIFY here returns only from Open, not from the calling test, so the test goes
    // on and fails at its next check.
    Dialog->show();
    QVERIFY(Dialog->isVisible());
}

// Reads column 0 of every model row in model order, as Latin-1 bytes, so the result compares
// directly with the QByteArrayList fixtures.
QByteArrayList TestNewsgroupDialog::Rows(QTreeView *list) const
{
    QByteArrayList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows.append(list->model()->index(row, 0).data().toString().toLatin1());
    return rows;
}

// Clears any earlier selection first, so each call selects exactly the given rows. Rows are
// selected whole, and the order they are listed in does not matter.
void TestNewsgroupDialog::Select(QTreeView *list, const QList<int> &rows)
{
    list->clearSelection();
    for (const int row : rows)
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Expected first-column width: the widest name in ListView1's font plus 8 pixels, or just 8 for an
// empty list. ListView1's font is used even when checking ListView2.
int TestNewsgroupDialog::WidestPlus8(const QByteArrayList &names) const
{
    int widest = 0;
    for (const QByteArray &name : names)
        widest = std::max(
            widest, Dialog->ListView1->fontMetrics().horizontalAdvance(QString::fromLatin1(name)));
    return widest + 8;
}

// Rows for PlaceOverMainWindow, which takes the main window rectangle, the dialog size and the
// work area. Centred case: x = 100 + (700 - 511) / 2 = 194 and y = 100 + (500 - 315) / 2 = 192.
void TestNewsgroupDialog::placement_data()
{
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("place");
    const QRect workArea(0, 0, 1024, 740);
    QTest::newRow("centred") << QRect(100, 100, 700, 500) << QSize(511, 315) << QPoint(194, 192);
    // Halves are cut toward zero: (315 - 300) / 2 = 7.
    QTest::newRow("odd sizes") << QRect(0, 100, 500, 300) << QSize(511, 315) << QPoint(0, 93);
    // Centring gives x = -506 and y = -308, and both are pulled back to the work area's top-left
    // corner.
    QTest::newRow("off left and top")
        << QRect(-600, -400, 700, 500) << QSize(511, 315) << QPoint(0, 0);
    // Centring gives x = 994 and y = 692, which would overrun the right and bottom edges. The
    // dialog is pushed back to x = 513 and y = 425.
    QTest::newRow("off right and bottom")
        << QRect(900, 600, 700, 500) << QSize(511, 315) << QPoint(1024 - 511, 740 - 315);
    // A dialog larger than the work area ends up with its right and bottom edges on the work
    // area's edges, at x = -76 and y = -60. This places the right and bottom clamp after the
    // top-left one.
    QTest::newRow("larger than the work area")
        << QRect(0, 0, 100, 100) << QSize(1100, 800) << QPoint(1024 - 1100, 740 - 800);
    Q_UNUSED(workArea);
}

void TestNewsgroupDialog::placement()
{
    QFETCH(QRect, mainWindow);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, place);
    QCOMPARE(PlaceOverMainWindow(mainWindow, dialog, QRect(0, 0, 1024, 740)), place);
}

void TestNewsgroupDialog::opensOnTheCachedList_data()
{
    QTest::addColumn<bool>("largeFonts");
    QTest::addColumn<QList<int>>("labelTops");
    QTest::newRow("normal fonts") << false << QList<int>{8, 32, 248, 264};
    // With large fonts each of the four labels sits 4 pixels higher.
    QTest::newRow("large fonts") << true << QList<int>{4, 28, 244, 260};
}

void TestNewsgroupDialog::opensOnTheCachedList()
{
    QFETCH(bool, largeFonts);
    QFETCH(QList<int>, labelTops);
    const QByteArrayList names{"alt.binaries.pictures.misc", "comp.x", "alt.test"};
    WriteCache(names);
    Main.Large = largeFonts;
    // Half the main window stands off the screen; the dialog does not.
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    // The main window starts 200 pixels left of the work area's right edge, so a dialog centred
    // over it would stick out. The frame check that follows expects it kept on screen.
    Main.Geometry = QRect(workArea.right() - 200, workArea.top() + 50, 700, 500);
    Open();

    QCOMPARE(Dialog->windowTitle(), QStringLiteral("Select Newsgroups"));
    QVERIFY(workArea.contains(Dialog->frameGeometry()));
    // The cache lists the names unsorted, and the list shows them in sorted order.
    QCOMPARE(Rows(Dialog->ListView1),
             QByteArrayList({"alt.binaries.pictures.misc", "alt.test", "comp.x"}));
    QCOMPARE(Dialog->ListView1->columnWidth(0), WidestPlus8(names));
    QCOMPARE(Prompts.Asked.size(), 0);
    QCOMPARE(Dialog->ComboBox1->currentText(), QStringLiteral("All groups"));
    QCOMPARE(Dialog->suiEdit1->maxLength(), 40);
    // OK is the default button, so Enter in the dialog triggers it.
    QVERIFY(Dialog->suiButton3->isDefault());
    // No status appears on opening: the upper label is hidden and the lower one is empty until a
    // download or update reports.
    QVERIFY(Dialog->Label3->isHidden());
    QCOMPARE(Dialog->Label4->text(), QString());
    QCOMPARE((QList<int>{Dialog->Label1->y(), Dialog->Label2->y(), Dialog->Label3->y(),
                         Dialog->Label4->y()}),
             labelTops);
    // The update ran once the day before; today it is not due.
    QCOMPARE(Server->ConnectionCount(), 0);
}

// category is the combo index. The rows show that index 1 keeps names containing lower-case
// "binaries", index 2 keeps names containing "test", and index 0 keeps everything.
void TestNewsgroupDialog::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("category");
    QTest::addColumn<QByteArrayList>("rows");
    // The filter text matches anywhere in a name, so alt.bin.misc is kept next to the binaries
    // groups.
    QTest::newRow("bin, all groups")
        << QStringLiteral("bin") << 0
        << QByteArrayList({"alt.binaries.test", "alt.binaries.x", "alt.bin.misc"});
    QTest::newRow("binary groups")
        << QString() << 1 << QByteArrayList({"alt.binaries.test", "alt.binaries.x"});
    QTest::newRow("alt, test groups")
        << QStringLiteral("alt") << 2 << QByteArrayList({"alt.binaries.test", "alt.test"});
    // Case counts, in the filter text as in the category word.
    QTest::newRow("BIN is no bin")
        << QStringLiteral("BIN") << 0 << QByteArrayList({"X.BINARIES.X"});
}

void TestNewsgroupDialog::filter()
{
    QFETCH(QString, text);
    QFETCH(int, category);
    QFETCH(QByteArrayList, rows);
    WriteCache({"alt.binaries.test", "alt.binaries.x", "alt.bin.misc", "alt.test", "comp.x",
                "X.BINARIES.X"});
    Open();
    Dialog->ComboBox1->setCurrentIndex(category);
    QTest::keyClicks(Dialog->suiEdit1, text);
    // Rows stay in the order of the cache.
    QByteArrayList sorted = rows;
    // The expected rows are put into the dialog's list order with CompareGroupNames before they
    // are compared.
    std::sort(sorted.begin(), sorted.end(),
              [](const QByteArray &a, const QByteArray &b) { return CompareGroupNames(a, b) < 0; });
    QCOMPARE(Rows(Dialog->ListView1), sorted);
    // The column is sized to the rows left after filtering, not to the whole cache.
    QCOMPARE(Dialog->ListView1->columnWidth(0), WidestPlus8(rows));
}

void TestNewsgroupDialog::addStopsAtTheLimit()
{
    QByteArrayList names;
    for (int i = 0; i < 12; ++i)
        names.append("alt.group" + QByteArray::number(i).rightJustified(2, '0'));
    WriteCache(names);
    Open();
    Dialog->ListView1->selectAll();
    Dialog->suiButton1->click();
    QCOMPARE(Rows(Dialog->ListView2), names.first(10));
    QCOMPARE(Prompts.Asked.size(), 1);
    QCOMPARE(Prompts.Asked[0].Title, QStringLiteral("Flood Alert"));
    QCOMPARE(Prompts.Asked[0].Text,
             QStringLiteral("10 newsgroups at a time please.\nWe do not support massive "
                            "crossposting."));
    QCOMPARE(Prompts.Asked[0].Icon, PromptIcon::Warning);
    QCOMPARE(Prompts.Asked[0].Buttons, PromptButtons::Ok);
    // Names already chosen are no eleventh one.
    Select(Dialog->ListView1, {0, 9});
    Dialog->suiButton1->click();
    QCOMPARE(Prompts.Asked.size(), 1);
}

void TestNewsgroupDialog::addTakesEverySelectedRow()
{
    WriteCache({"a.0", "a.1", "a.2", "a.3", "a.4", "a.5"});
    Open();
    Dialog->suiButton1->click(); // nothing selected
    QCOMPARE(Dialog->ChosenGroups().rowCount(), 0);
    // The rows are listed out of order, yet the chosen list follows row order.
    Select(Dialog->ListView1, {5, 1, 2, 4});
    Dialog->suiButton1->click();
    QCOMPARE(Rows(Dialog->ListView2), QByteArrayList({"a.1", "a.2", "a.4", "a.5"}));
}

void TestNewsgroupDialog::addTwiceKeepsEachNameOnce()
{
    WriteCache({"alt.a", "alt.b", "alt.c"});
    Open();
    Select(Dialog->ListView1, {0, 2});
    Dialog->suiButton1->click();
    // The second click finds every selected name already chosen. It adds nothing and raises no
    // warning.
    Dialog->suiButton1->click();
    QCOMPARE(Rows(Dialog->ListView2), QByteArrayList({"alt.a", "alt.c"}));
    QCOMPARE(Prompts.Asked.size(), 0);
}

void TestNewsgroupDialog::closing_data()
{
    // how names the way the dialog is left, chosen lists the rows of the sorted list to add one at
    // a time, and field is what the main window's field must hold afterwards.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QString>("field");
    // The stub's starting field, so the rows that are not OK expect the field to be left
    // untouched.
    const QString before = MainWindowStub().Field;
    QTest::newRow("OK") << QStringLiteral("ok") << QList<int>{2, 1, 0}
                        << QStringLiteral("alt.a,alt.b,comp.x");
    // OK with nothing chosen still writes the field, as an empty string.
    QTest::newRow("OK, nothing chosen") << QStringLiteral("ok") << QList<int>{} << QString();
    QTest::newRow("Cancel") << QStringLiteral("cancel") << QList<int>{0} << before;
    QTest::newRow("close button") << QStringLiteral("close") << QList<int>{0} << before;
    QTest::newRow("Escape") << QStringLiteral("escape") << QList<int>{0} << before;
}

void TestNewsgroupDialog::closing()
{
    QFETCH(QString, how);
    QFETCH(QList<int>, chosen);
    QFETCH(QString, field);
    WriteCache({"comp.x", "alt.b", "alt.a"});
    Open();
    // Added one at a time, comp.x first: the field follows the list's order.
    for (const int row : std::as_const(chosen)) {
        Select(Dialog->ListView1, {row});
        Dialog->suiButton1->click();
    }
    if (how == u"ok")
        Dialog->suiButton3->click();
    else if (how == u"cancel")
        Dialog->suiButton4->click();
    else if (how == u"close")
        Dialog->close();
    else
        QTest::keyClick(Dialog.get(), Qt::Key_Escape);
    // However the dialog is closed, the button is re-enabled once, and both lists and the full
    // group set are emptied.
    QVERIFY(!Dialog->isVisible());
    QCOMPARE(Main.Field, field);
    QCOMPARE(Main.ButtonEnabled, 1);
    QCOMPARE(Dialog->Groups().rowCount(), 0);
    QCOMPARE(Dialog->Groups().AllGroups().Count(), 0);
    QCOMPARE(Dialog->ChosenGroups().rowCount(), 0);
}

// OK, then the dialog again: the names OK wrote are chosen, so OK once more
// keeps them; the filter and the category start afresh.
void TestNewsgroupDialog::reopeningKeepsTheChosenNames()
{
    WriteCache({"alt.a", "alt.b"});
    Open();
    // The filter "b" stays in place while the category changes and is set back, so selectAll picks
    // only alt.b.
    QTest::keyClicks(Dialog->suiEdit1, QStringLiteral("b"));
    Dialog->ComboBox1->setCurrentIndex(2);
    Dialog->ComboBox1->setCurrentIndex(0);
    Dialog->ListView1->selectAll();
    Dialog->suiButton1->click();
    Dialog->suiButton3->click();
    QCOMPARE(Main.Field, QStringLiteral("alt.b"));
    // Changed while the dialog is closed. Reopening must reset the category to index 0 and clear
    // the filter.
    Dialog->ComboBox1->setCurrentIndex(1);
    Open();
    QCOMPARE(Rows(Dialog->ListView2), QByteArrayList({"alt.b"}));
    QCOMPARE(Dialog->ListView2->columnWidth(0), WidestPlus8({"alt.b"}));
    QCOMPARE(Rows(Dialog->ListView1), QByteArrayList({"alt.a", "alt.b"}));
    QCOMPARE(Dialog->suiEdit1->text(), QString());
    QCOMPARE(Dialog->ComboBox1->currentIndex(), 0);
    Dialog->suiButton3->click();
    QCOMPARE(Main.Field, QStringLiteral("alt.b"));
}

// The field as a user may have typed it: the dialog chooses its names, each
// once, ten at most, whether the cache lists them or not.
void TestNewsgroupDialog::opensWithTheFieldsNames_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArrayList>("chosen");
    QTest::newRow("empty") << QString() << QByteArrayList();
    QTest::newRow("not in the cache, unsorted")
        << QStringLiteral("comp.x,alt.a") << QByteArrayList({"alt.a", "comp.x"});
    QTest::newRow("spaces, empty names, a repeat")
        << QStringLiteral(" alt.a , ,alt.b alt.a,") << QByteArrayList({"alt.a", "alt.b"});
    QTest::newRow("twelve names: the first ten")
        << QStringLiteral("g.01,g.02,g.03,g.04,g.05,g.06,g.07,g.08,g.09,g.10,g.11,g.12")
        << QByteArrayList(
               {"g.01", "g.02", "g.03", "g.04", "g.05", "g.06", "g.07", "g.08", "g.09", "g.10"});
}

void TestNewsgroupDialog::opensWithTheFieldsNames()
{
    QFETCH(QString, field);
    QFETCH(QByteArrayList, chosen);
    WriteCache({"alt.a", "alt.b"});
    Main.Field = field;
    Open();
    QCOMPARE(Rows(Dialog->ListView2), chosen);
    QCOMPARE(Prompts.Asked.size(), 0);
    Dialog->suiButton3->click();
    // OK writes the chosen names back joined by commas, so a loosely typed field comes back in
    // clean form.
    QCOMPARE(Main.Field, QString::fromLatin1(chosen.join(',')));
}

void TestNewsgroupDialog::removeTakesTheSelectedRows()
{
    WriteCache({"a.1", "a.2", "a.3", "a.4", "a.5"});
    Open();
    Dialog->ListView1->selectAll();
    Dialog->suiButton1->click();
    Dialog->suiButton2->click(); // nothing selected on the right
    QCOMPARE(Dialog->ChosenGroups().rowCount(), 5);
    // Rows 0, 2 and 4 are a.1, a.3 and a.5, which leaves a.2 and a.4.
    Select(Dialog->ListView2, {0, 2, 4});
    Dialog->suiButton2->click();
    QCOMPARE(Rows(Dialog->ListView2), QByteArrayList({"a.2", "a.4"}));
}

void TestNewsgroupDialog::reloadAsksOnlyWithRowsShown_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<PromptAnswer>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("downloads");
    QTest::newRow("rows shown, No") << QString() << PromptAnswer::No << true << false;
    QTest::newRow("rows shown, Yes") << QString() << PromptAnswer::Yes << true << true;
    // With every row hidden by the filter, a reload loses nothing visible, so it starts without
    // asking and the No answer goes unused.
    QTest::newRow("filter hides every row")
        << QStringLiteral("zzz") << PromptAnswer::No << false << true;
}

void TestNewsgroupDialog::reloadAsksOnlyWithRowsShown()
{
    QFETCH(QString, filter);
    QFETCH(PromptAnswer, answer);
    QFETCH(bool, asked);
    QFETCH(bool, downloads);
    WriteCache({"alt.binaries.old", "alt.old"});
    Open();
    // Category 1 keeps only alt.binaries.old, so selectAll and Add choose exactly that one name.
    Dialog->ComboBox1->setCurrentIndex(1);
    QTest::keyClicks(Dialog->suiEdit1, filter);
    Dialog->ListView1->selectAll();
    Dialog->suiButton1->click();
    if (downloads) {
        // A script is given only when a download is expected. The LIST reply holds two groups
        // flagged y and one flagged n, and only the two flagged y should be listed.
        Script(*Server, {Greeting, Probe, NoSuchGroup, "C:LIST",
                         QByteArray("R:215 list follows\r\nalt.new 2 1 y\r\ncomp.new 2 1 y\r\n"
                                    "alt.closed 2 1 n\r\n.\r\n"),
                         "Q"});
    }
    Prompts.Answers = {answer};
    Dialog->suiButton5->click();
    QCOMPARE(Prompts.Asked.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(Prompts.Asked[0].Title, QStringLiteral("Confirm reload."));
        QCOMPARE(Prompts.Asked[0].Text,
                 QStringLiteral("Previous list will be overwritten. Proceed?"));
        QCOMPARE(Prompts.Asked[0].Icon, PromptIcon::Warning);
        QCOMPARE(Prompts.Asked[0].Buttons, PromptButtons::YesNo);
        QCOMPARE(Prompts.Asked[0].DefaultAnswer, PromptAnswer::No);
    }
    if (!downloads) {
        QCOMPARE(Dialog->ComboBox1->currentIndex(), 1);
        QCOMPARE(Dialog->ChosenGroups().rowCount(), 1);
        // A short wait gives a wrongly started connection time to arrive before the count is read.
        QTest::qWait(50);
        QCOMPARE(Server->ConnectionCount(), 0);
        return;
    }
    // A download starts on "All groups" with both lists empty.
    QCOMPARE(Dialog->ComboBox1->currentIndex(), 0);
    QCOMPARE(Dialog->Groups().rowCount(), 0);
    QCOMPARE(Dialog->ChosenGroups().rowCount(), 0);
    QVERIFY(Server->WaitForFinished());
    QTRY_COMPARE(Rows(Dialog->ListView1), QByteArrayList({"alt.new", "comp.new"}));
    QCOMPARE(Dialog->ListView1->columnWidth(0), WidestPlus8({"alt.new", "comp.new"}));
    QVERIFY(Dialog->Label3->isHidden());
    QCOMPARE(Dialog->Label4->text(), QString());
    QCOMPARE(Host.Errors, QStringList());
}

void TestNewsgroupDialog::emptyCacheOffersTheDownload()
{
    // No cache file exists, so opening asks about a download before any list is shown.
    Script(*Server, {Greeting, Probe, NoSuchGroup, "C:LIST", "S:215 list follows", "W:300",
                     "R:alt.a 2 1 y\r\nalt.b 2 1 y\r\n", "W:300", "S:.", "Q"});
    Prompts.Answers = {PromptAnswer::Yes};
    Open();
    QCOMPARE(Prompts.Asked.size(), 1);
    QCOMPARE(Prompts.Asked[0].Title, QStringLiteral("List Empty"));
    QCOMPARE(Prompts.Asked[0].Text, QStringLiteral("Do you want to download list of newsgroups?"));
    QCOMPARE(Prompts.Asked[0].Icon, PromptIcon::Question);
    QCOMPARE(Prompts.Asked[0].Buttons, PromptButtons::YesNo);
    QTRY_COMPARE(Dialog->Label3->text(),
                 QStringLiteral("Receiving list of newsgroups. Please wait."));
    QVERIFY(Dialog->Label3->isVisibleTo(Dialog.get()));
    // The received count shows in the lower label while the upper one still says the download is
    // running.
    QTRY_COMPARE(Dialog->Label4->text(), QStringLiteral("2 groups received."));
    QTRY_COMPARE(Rows(Dialog->ListView1), QByteArrayList({"alt.a", "alt.b"}));
    QVERIFY(Dialog->Label3->isHidden());

    // No leaves the dialog open on empty lists.
    Dialog->suiButton4->click();
    // The finished download wrote a cache, so it is removed to make the second opening find none
    // again.
    QFile::remove(CacheFilePath(Host.Folder, Host.Number));
    Prompts.Answers = {PromptAnswer::No};
    Open();
    QCOMPARE(Prompts.Asked.size(), 2);
    QVERIFY(Dialog->isVisible());
    QCOMPARE(Dialog->Groups().rowCount(), 0);
    QTest::qWait(50);
    // Still one connection: answering No started no second download.
    QCOMPARE(Server->ConnectionCount(), 1);
}

// A new user's first action: the list download fails. The dialog itself
// says what went wrong and what to check, not only the error log.
void TestNewsgroupDialog::failedDownloadSaysWhatToCheck_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    const QString unable = QStringLiteral("Unable to download list of newsgroups.");
    QTest::newRow("wrong password")
        << true
        << QByteArrayList{Greeting,
                          Probe,
                          "S:480 Authentication required",
                          "C:AUTHINFO USER user",
                          "S:381 Enter password",
                          "C:AUTHINFO PASS secret",
                          "S:481 Authentication failed"}
        << unable
        << QStringLiteral("The server refused the user name or password: check them under "
                          "Options > Accounts.");
    QTest::newRow("logon needed but not ticked")
        << false << QByteArrayList{Greeting, Probe, "S:480 Authentication required"} << unable
        << QStringLiteral("The server asks for a logon: tick \"Server requires log on\" under "
                          "Options > Accounts and enter the user name and password.");
    QTest::newRow("list refused") << false
                                  << QByteArrayList{Greeting, Probe, NoSuchGroup, "C:LIST",
                                                    "S:502 not for you"}
                                  << unable
                                  << unable + QStringLiteral(" Server replied: 502 not for you");
    // An empty script means no server. The test then points the account at a port that refuses
    // connections.
    QTest::newRow("server down")
        << false << QByteArrayList{} << QStringLiteral("Unable to load list.")
        << QStringLiteral("The server refused the connection; check the server name and port, "
                          "and that the server is running.");
}

void TestNewsgroupDialog::failedDownloadSaysWhatToCheck()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, script);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    Host.Current.Logon = logon;
    Host.Current.Username = QStringLiteral("user");
    Host.Current.Password = QStringLiteral("secret");
    // The fake server is left unscripted here. Only the closed port is used.
    if (script.isEmpty())
        Host.Current.Port = ClosedPort();
    else
        Script(*Server, script);
    Prompts.Answers = {PromptAnswer::Yes};
    Open();
    QTRY_COMPARE(Dialog->Label3->text(), upper);
    QVERIFY(Dialog->Label3->isVisibleTo(Dialog.get()));
    QTRY_COMPARE(Dialog->Label4->text(), lower);
    // The whole advice is in view: the line wraps inside the dialog.
    QVERIFY(Dialog->Label4->heightForWidth(Dialog->Label4->width()) <= Dialog->Label4->height());
    QVERIFY(Dialog->Label4->geometry().bottom() < Dialog->height());
    // Besides showing it in the dialog, the failure is logged through the host.
    QVERIFY(!Host.Errors.isEmpty());
}

void TestNewsgroupDialog::okDuringADownloadWritesTheChosenList()
{
    WriteCache({"alt.a", "alt.b"});
    Open();
    // The LIST reply has one group and no end line, so the download is still running when OK is
    // clicked.
    Script(*Server, {Greeting, Probe, NoSuchGroup, "C:LIST",
                     "R:215 list follows\r\nalt.partial 2 1 y\r\n", "Q"});
    Dialog->suiButton5->click();
    // Waiting for the count shows that the partial reply has arrived and the download is under
    // way.
    QTRY_COMPARE(Dialog->Label4->text(), QStringLiteral("1 groups received."));
    // The daily update's merge shows the cache again while the download runs.
    Dialog->LoadCachedList();
    Dialog->ListView1->selectAll();
    Dialog->suiButton1->click();
    Dialog->suiButton3->click();
    QCOMPARE(Main.Field, QStringLiteral("alt.a,alt.b"));
    // OK ends the download's connection.
    QVERIFY(!Dialog->ListDownload().Connected());
    // The cut-off list replaced nothing.
    QCOMPARE(FileBytes(CacheFilePath(Host.Folder, Host.Number)), CacheText({"alt.a", "alt.b"}));
}

void TestNewsgroupDialog::closingEndsBothConnections()
{
    WriteCache({"alt.a"});
    // Setting the last update day back by one makes the daily update due, so opening the dialog
    // connects.
    LastUpdate.Last = DayNumber(QDate::currentDate().addDays(-1));
    Script(*Server, {Greeting, Probe, "Q"});
    Open();
    QTRY_VERIFY(Dialog->GroupUpdate().Connected());
    // Waiting for the logon state makes sure the update connection is open when the dialog closes.
    QTRY_COMPARE(Dialog->GroupUpdate().CurrentState(), GroupDialogue::State::Logon);
    Dialog->close();
    QVERIFY(!Dialog->GroupUpdate().Connected());
    QCOMPARE(Main.ButtonEnabled, 1);
    QCOMPARE(Dialog->Groups().rowCount(), 0);
    // A late reload request meets a closed dialog and changes nothing.
    Dialog->LoadCachedList();
    QCOMPARE(Dialog->Groups().rowCount(), 0);
}

void TestNewsgroupDialog::dailyUpdateMergesNewGroups()
{
    WriteCache({"alt.a", "comp.x"});
    LastUpdate.Last = DayNumber(QDate::currentDate().addDays(-1));
    // The NEWGROUPS argument comes from the cache file's modification time. ALT.A matches the
    // cached alt.a apart from letter case, so only alt.new counts as new.
    Script(*Server,
           {Greeting, Probe, NoSuchGroup,
            QByteArray("C:NEWGROUPS ") + FileTimeArgument(CacheFilePath(Host.Folder, Host.Number)),
            "R:231 new groups follow\r\nalt.new 2 1 y\r\nALT.A 2 1 y\r\n.\r\n", "Q"});
    Open();
    // "comp" hides alt.a before the merge arrives. The merge then has to clear the filter itself.
    QTest::keyClicks(Dialog->suiEdit1, QStringLiteral("comp"));
    QTRY_COMPARE(Dialog->Label3->text(), QStringLiteral("1 new newsgroup(s) added."));
    QVERIFY(Dialog->Label3->isVisibleTo(Dialog.get()));
    // The reload shows every name and empties the filter.
    QCOMPARE(Rows(Dialog->ListView1), QByteArrayList({"alt.a", "alt.new", "comp.x"}));
    QCOMPARE(Dialog->suiEdit1->text(), QString());
    // The update stores today as the account's last update day.
    QCOMPARE(LastUpdate.Last, DayNumber(QDate::currentDate()));
    QCOMPARE(Host.Errors, QStringList());
}

QTEST_MAIN(TestNewsgroupDialog)
#include "tst_NewsgroupDialog.moc"
