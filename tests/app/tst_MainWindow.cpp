#include "MainWindow.h"

#include "AboutBox.h"
#include "AccountStore.h"
#include "ArticleCheck.h"
#include "BatchNzb.h"
#include "DialogPrompts.h"
#include "ProgressClock.h"
#include "RegistryFileStore.h"
#include "EngineFixture.h"
#include "ServerScript.h"
#include "FileListView.h"
#include "Gauge.h"
#include "Help.h"
#include "NewsgroupCache.h"
#include "NzbDocument.h"
#include "AccountDialog.h"
#include "PostingEngine.h"
#include "ProgressDisplay.h"
#include "RegistryKey.h"
#include "ScriptedPrompts.h"
#include "NumberSpinBox.h"
#include "ErrorLogView.h"
#include "NewsgroupDialog.h"
#include "SortHeader.h"
#include "TestData.h"

#include <QAction>
#include <QCheckBox>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QApplication>
#include <QDir>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

#include <unistd.h>

namespace {

QStringList Strings(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The day of the last group update is always today: no update connects.
class NoUpdateDue final : public LastUpdateDayRecord
{
public:
    qint64 Exchange(int, qint64 day) override { return day; }
};

// One shown window with scripted prompts, its account and newsgroup dialogs,
// the current account pointing at a scripted server, and a folder for the files.
struct Fixture
{
    // Without an account: the first start, its fields empty.
    explicit Fixture(bool withAccount = true)
    {
        QVERIFY(Server.Listen());
        Account settings = withAccount ? LoopbackAccount(Server.Port()) : Account();
        settings.Port = Server.Port();
        settings.SSize = 8;
        SaveAccount(RegistryFileStore(), AccountKeyName(1), settings);
        WriteDefaultAccountName(RegistryFileStore(), AccountKeyName(1));
        Form = std::make_unique<MainWindow>(Prompts);
        Accounts = std::make_unique<AccountDialog>(*Form, Prompts, RegistryFileStore(), Form.get());
        Form->SetAccountDialog(Accounts.get());
        Groups = std::make_unique<NewsgroupDialog>(*Form, *Form, LastUpdate, Prompts, Form.get());
        Form->SetNewsgroupDialog(Groups.get());
        Form->SetServerTimeoutSeconds(5);
        Form->Engine().SetWatchdogInterval(ScaledMilliseconds(100));
        Form->suiEdit1->setText(QStringLiteral("alt.binaries.test"));
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    }

    QString Write(const QString &name, const QByteArray &bytes, const QString &folder = {})
    {
        return WriteTestFile(Dir, folder.isEmpty() ? name : folder + QLatin1Char('/') + name,
                             bytes);
    }

    void AddByDialog(const QStringList &paths)
    {
        Prompts.FileChoices.append(paths);
        QTest::mouseClick(Form->suiButton1, Qt::LeftButton);
    }

    QStringList Names() const
    {
        QStringList names;
        for (const FileEntry &entry : Form->FileList().Entries())
            names.append(entry.Name);
        return names;
    }

    void ClickHeader(int section)
    {
        QHeaderView *header = Form->ListView1->Header();
        const QPoint point(header->sectionViewportPosition(section) +
                               header->sectionSize(section) / 2,
                           header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
    }

    void Drop(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QWidget *target = Form->ListView1->viewport();
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    bool WaitIdle() const
    {
        return QTest::qWaitFor([&] { return !Form->PostingActive(); }, 10000);
    }

    // A field of the account dialog by its name.
    template <class Control> Control *AccountField(const char *name) const
    {
        auto *field = Accounts->findChild<Control *>(QLatin1StringView(name));
        if (!field)
            qFatal("no field %s", name);
        return field;
    }

    // Runs work once the modal dialog's own loop runs, then makes sure it ends.
    static void WhileModal(QDialog *dialog, const std::function<void()> &work)
    {
        QTimer::singleShot(0, dialog, [dialog, work] {
            work();
            if (dialog->isVisible())
                dialog->reject();
        });
    }

    QTemporaryDir Dir;
    FakeNntpServer Server;
    ScriptedPrompts Prompts;
    NoUpdateDue LastUpdate;
    std::unique_ptr<MainWindow> Form;
    // Children of the window, destroyed before it.
    std::unique_ptr<AccountDialog> Accounts;
    std::unique_ptr<NewsgroupDialog> Groups;
};

// A port nothing listens on: connecting to it is refused at once.
quint16 ClosedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QByteArray ReadLog(const MainWindow &form)
{
    QFile log(QDir(form.DataFolder()).filePath(QStringLiteral("errors.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// The program's key as a test leaves or finds it: invalid variants are
// missing values, strings are stored as text (the wrong type for all three).
void StoreSettings(const QVariant &top, const QVariant &left, const QVariant &logErrors)
{
    RegistryKey key;
    QVERIFY(key.OpenKey(ProgramKeyPath(), true));
    const QList<QPair<QString, QVariant>> values = {{QStringLiteral("Top"), top},
                                                    {QStringLiteral("Left"), left},
                                                    {QStringLiteral("LogErrors"), logErrors}};
    for (const auto &[name, value] : values) {
        if (key.ValueExists(name))
            QVERIFY(key.DeleteValue(name));
        if (value.typeId() == QMetaType::QString)
            QVERIFY(key.WriteString(name, value.toString()));
        else if (value.isValid())
            QVERIFY(key.WriteInteger(name, value.toInt()));
    }
}

// The colour in the middle of the Post button's glyph: green when idle, red
// while posting.
QColor GlyphCentre(const QPushButton *button)
{
    const QImage image = button->icon().pixmap(QSize(16, 16), 2.0).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 4);
}

// Dark pixels where the header draws its sort mark.
int MarkPixels(QHeaderView *header, int section)
{
    const QImage image = header->grab().toImage();
    const int face = qGray(header->palette().button().color().rgb());
    const int left = header->sectionViewportPosition(section);
    int count = 0;
    for (int y = 3; y < qMin(image.height() - 3, 14); ++y) {
        for (int x = left + 4; x < left + 16; ++x) {
            if (qAbs(qGray(image.pixel(x, y)) - face) > 40)
                ++count;
        }
    }
    return count;
}

// Every NZB file under folder, whatever the case of its suffix.
QStringList NzbFilesIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.nzb"), QStringLiteral("*.NZB")},
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found;
}

// The Message-IDs an NZB file lists, file by file and part by part, as the
// articles carried them; empty when the file cannot be read as an NZB.
QByteArrayList ListedIds(const QString &path, QList<NzbFile> *files = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString error;
    const std::optional<NzbDocument> document = NzbDocument::FromXml(file.readAll(), &error);
    if (!document) {
        qWarning("%s: %s", qPrintable(path), qPrintable(error));
        return {};
    }
    if (files)
        *files = document->Files();
    QByteArrayList ids;
    for (const NzbFile &listed : document->Files()) {
        for (const NzbSegment &segment : listed.Segments)
            ids.append('<' + segment.MessageId + '>');
    }
    return ids;
}

QByteArrayList IdsOf(const QList<QByteArray> &articles, std::initializer_list<int> indexes)
{
    QByteArrayList ids;
    for (const int index : indexes)
        ids.append(HeaderValue(articles.at(index), "Message-ID"));
    return ids;
}

// Sets "WriteNzb" as a user of an earlier session left it: that many clicks
// on the menu item, none leaving the value unwritten.
void ClickWriteNzbInEarlierSession(int clicks)
{
    {
        RegistryKey key;
        QVERIFY(key.OpenKey(ProgramKeyPath(), true));
        if (key.ValueExists(QStringLiteral("WriteNzb")))
            QVERIFY(key.DeleteValue(QStringLiteral("WriteNzb")));
    }
    ScriptedPrompts prompts;
    MainWindow earlier(prompts);
    QVERIFY(!earlier.WriteNzbItem->isChecked());
    for (int i = 0; i < clicks; ++i)
        earlier.WriteNzbItem->trigger();
    QCOMPARE(earlier.WriteNzbItem->isChecked(), clicks % 2 == 1);
    QVERIFY(earlier.close());
}

} // namespace

class TestMainWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ControlsAndMenus();
    void AddFilesByDialog_data();
    void AddFilesByDialog();
    void CancelledDialogChangesNothing();
    void DroppedFiles();
    void RemoveAndSelectAll();
    void HeaderSortSequence();
    void PostChecks_data();
    void PostChecks();
    void PostingStateAndStop_data();
    void PostingStateAndStop();
    void BatchToServer();
    void FailedBatchContinuedWithPost();
    void FailureStaysInView_data();
    void FailureStaysInView();
    void FailureSaysWhatToCheck_data();
    void FailureSaysWhatToCheck();
    void FirstStartSaysWhatToDo();
    void ErrorLogFromMenu();
    void GoneFileKeepsJournalUntilClearAll();
    void UserTextReachesHeadersSafely_data();
    void UserTextReachesHeadersSafely();
    void SaveNzb_data();
    void SaveNzb();
    void WriteNzbNextToBatch_data();
    void WriteNzbNextToBatch();
    void CheckPostedArticles_data();
    void CheckPostedArticles();
    void AccountDialogFromMenu();
    void NewsgroupDialogFromButton();
    void WindowSettingsLoaded_data();
    void WindowSettingsLoaded();
    void CloseSavesSettings();
    void UnexpectedErrors_data();
    void UnexpectedErrors();
    void AboutBoxModeless();
    void FixedSize();
    void HelpWithoutViewer_data();
    void HelpWithoutViewer();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    QTemporaryDir Home;
};

void TestMainWindow::initTestCase()
{
    // The settings file and the data folder live under the home folder: a
    // temporary one keeps them apart from other tests and from the user's.
    QVERIFY(Home.isValid());
    qputenv("HOME", QFile::encodeName(Home.path()));
    QStandardPaths::setTestModeEnabled(true);
}

void TestMainWindow::ControlsAndMenus()
{
    Fixture f;
    MainWindow &form = *f.Form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Quillet V3.0"));
    QCOMPARE(form.suiButton4->text(), QStringLiteral("&Newsgroups:"));
    QCOMPARE(form.GroupBox1->title(), QStringLiteral(" Post description "));
    QCOMPARE(form.suiButton5->text(), QStringLiteral("Clear A&ll"));
    QCOMPARE(form.Label2->text(), QStringLiteral("&Subject:"));
    QCOMPARE(form.Label4->text(), QStringLiteral("&Detailed description (optional):"));
    QCOMPARE(form.suiButton1->text(), QStringLiteral("&Add Files"));
    QCOMPARE(form.suiButton2->text(), QStringLiteral("&Remove Files"));
    QCOMPARE(form.suiButton3->text(), QStringLiteral("&Post"));
    QCOMPARE(form.FileList().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(form.FileList().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    for (QWidget *hidden :
         {static_cast<QWidget *>(form.Label1), static_cast<QWidget *>(form.Label3),
          static_cast<QWidget *>(form.CGauge1), static_cast<QWidget *>(form.CGauge2)})
        QVERIFY(!hidden->isVisible());
    QVERIFY(GlyphCentre(form.suiButton3).green() > 100);
    QVERIFY(GlyphCentre(form.suiButton3).red() < 100);

    // Menus: texts, order with separators, initial states.
    const QList<QAction *> menus = form.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QStringList layout;
    for (QAction *menu : menus) {
        layout.append(menu->text());
        for (QAction *item : menu->menu()->actions())
            layout.append(item->isSeparator() ? QStringLiteral("-")
                                              : QStringLiteral("  ") + item->text());
    }
    QCOMPARE(layout, Strings({"&File", "  &Add Files", "-", "  &Post All", "  &Stop Posting", "-",
                              "  Save &NZB...", "  &Check posted articles", "-", "  E&xit",
                              "&Options", "  A&ccounts", "  S&tay on top", "  Lo&g errors",
                              "  &Write an NZB file next to each batch", "  Error &Log...", "&Help",
                              "  H&elp!", "  A&bout"}));
    // Keyboard users reach every command, screen readers name every field.
    QSet<QChar> menuKeys;
    for (QAction *menu : menus) {
        QSet<QChar> itemKeys;
        for (QAction *item : menu->menu()->actions()) {
            if (item->isSeparator())
                continue;
            const qsizetype amp = item->text().indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(item->text()));
            const QChar key = item->text().at(amp + 1).toLower();
            QVERIFY2(!itemKeys.contains(key), qPrintable(item->text()));
            itemKeys.insert(key);
        }
        menuKeys.insert(menu->text().at(menu->text().indexOf(QLatin1Char('&')) + 1).toLower());
    }
    QSet<QChar> buttonKeys;
    for (QPushButton *button : form.centralWidget()->findChildren<QPushButton *>()) {
        const qsizetype amp = button->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0, qPrintable(button->text()));
        const QChar key = button->text().at(amp + 1).toLower();
        QVERIFY2(!buttonKeys.contains(key) && !menuKeys.contains(key), qPrintable(button->text()));
        buttonKeys.insert(key);
    }
    QCOMPARE(form.Label2->buddy(), form.suiEdit2);
    QCOMPARE(form.Label4->buddy(), form.suiMemo1);
    QCOMPARE(form.suiEdit1->accessibleName(), QStringLiteral("Newsgroups"));
    QCOMPARE(form.suiEdit2->accessibleName(), QStringLiteral("Subject"));
    QCOMPARE(form.suiMemo1->accessibleName(), QStringLiteral("Detailed description (optional)"));
    // "Clear All" in the buttons' font, not the group box title's.
    QCOMPARE(form.suiButton5->font(), form.suiButton1->font());
    QVERIFY(!form.StopPostingItem->isEnabled());
    QVERIFY(!form.SaveNzbItem->isEnabled());
    QVERIFY(!form.CheckItem->isEnabled());
    QVERIFY(form.WriteNzbItem->isCheckable() && !form.WriteNzbItem->isChecked());
    QVERIFY(form.StayOnTopItem->isCheckable() && !form.StayOnTopItem->isChecked());
    QVERIFY(form.LogErrorsItem->isCheckable() && form.LogErrorsItem->isChecked());

    // "Clear All" empties subject and description, nothing else.
    form.suiEdit2->setText(QStringLiteral("Holiday"));
    form.suiMemo1->setPlainText(QStringLiteral("Line one\nLine two"));
    QTest::mouseClick(form.suiButton5, Qt::LeftButton);
    QCOMPARE(form.SubjectText(), QString());
    QCOMPARE(form.DescriptionText(), QString());
    QCOMPARE(form.NewsgroupsText(), QStringLiteral("alt.binaries.test"));

    // Stay on top keeps the window where it was.
    const QPoint place = form.pos();
    form.StayOnTopItem->trigger();
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(form.isVisible());
    QCOMPARE(form.pos(), place);
    form.StayOnTopItem->trigger();
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestMainWindow::AddFilesByDialog_data()
{
    // Files to write ("folder/name:size"), paths chosen ("folder/name"), rows expected.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("in order") << Strings({"b.bin:3", "a.bin:5"}) << Strings({"b.bin", "a.bin"})
                              << Strings({"b.bin", "a.bin"});
    QTest::newRow("same file twice")
        << Strings({"a.bin:3"}) << Strings({"a.bin", "a.bin"}) << Strings({"a.bin"});
    QTest::newRow("same name, other folder")
        << Strings({"a.bin:3", "x/a.bin:4"}) << Strings({"a.bin", "x/a.bin"}) << Strings({"a.bin"});
    QTest::newRow("names differ in case")
        << Strings({"A.TXT:3", "a.txt:4"}) << Strings({"A.TXT", "a.txt"})
        << Strings({"A.TXT", "a.txt"});
    QTest::newRow("empty file") << Strings({"empty.bin:0", "one.bin:1"})
                                << Strings({"empty.bin", "one.bin"}) << Strings({"one.bin"});
    QTest::newRow("folder") << Strings({"x/inner.bin:2"}) << Strings({"x", "x/inner.bin"})
                            << Strings({"inner.bin"});
    QTest::newRow("missing file") << QStringList{} << Strings({"gone.bin"}) << QStringList{};
}

void TestMainWindow::AddFilesByDialog()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, rows);
    Fixture f;
    for (const QString &file : files) {
        const QString path = file.section(QLatin1Char(':'), 0, 0);
        const qint64 size = file.section(QLatin1Char(':'), 1).toLongLong();
        QVERIFY(!f.Write(path, RandomBytes(size, 1)).isEmpty());
    }
    QStringList paths;
    for (const QString &name : chosen)
        paths.append(f.Dir.filePath(name));
    f.AddByDialog(paths);
    QCOMPARE(f.Names(), rows);
    QCOMPARE(f.Prompts.FileDialogs.size(), 1);
    QCOMPARE(f.Prompts.FileDialogs.first().Filter, MainWindow::FileFilter);
    QVERIFY(f.Prompts.FileDialogs.first().Multiple);
    QCOMPARE(MainWindow::FileFilter.count(QLatin1Char('|')), 15);
    QVERIFY(MainWindow::FileFilter.startsWith(QStringLiteral("All files (*.*)|*.*|Images/Icons|")));
    for (const FileEntry &entry : f.Form->FileList().Entries())
        QCOMPARE(entry.Size, QFileInfo(entry.Path).size());
}

void TestMainWindow::CancelledDialogChangesNothing()
{
    Fixture f;
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), "abc")});
    f.ClickHeader(0);
    QCOMPARE(f.Form->ListView1->Header()->Glyph(0), int(SortHeader::UpGlyph));
    QTest::mouseClick(f.Form->suiButton1, Qt::LeftButton); // no choice scripted: cancelled
    QCOMPARE(f.Names(), Strings({"a.bin"}));
    QCOMPARE(f.Form->ListView1->Header()->Glyph(0), int(SortHeader::UpGlyph));
    // The menu item opens the same dialog.
    f.Form->AddFilesItem->trigger();
    QCOMPARE(f.Prompts.FileDialogs.size(), 3);

    // Unreadable files are skipped too (root reads everything).
    if (::geteuid() != 0) {
        const QString locked = f.Write(QStringLiteral("locked.bin"), "abc");
        QFile::setPermissions(locked, {});
        f.AddByDialog({locked});
        QCOMPARE(f.Names(), Strings({"a.bin"}));
    }
}

void TestMainWindow::DroppedFiles()
{
    Fixture f;
    const QString a = f.Write(QStringLiteral("a.bin"), "aaa");
    const QString b = f.Write(QStringLiteral("b.bin"), "bb", QStringLiteral("sub"));
    f.ClickHeader(1);
    f.Drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(f.Dir.filePath(QStringLiteral("sub"))),
            QUrl(QStringLiteral("https://example.org/c.bin")), QUrl::fromLocalFile(b)});
    QCOMPARE(f.Names(), Strings({"a.bin", "b.bin"}));
    QCOMPARE(f.Form->ListView1->Header()->Glyph(0), int(SortHeader::NoGlyph));
    QCOMPARE(f.Form->ListView1->Header()->Glyph(1), int(SortHeader::NoGlyph));

    // While posting nothing dropped is taken.
    Script(f.Server, {"S:200 ready", "Q"});
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.Form->PostingActive());
    QVERIFY(!f.Form->ListView1->viewport()->acceptDrops());
    f.Drop({QUrl::fromLocalFile(f.Write(QStringLiteral("late.bin"), "late"))});
    QCOMPARE(f.Names(), Strings({"a.bin", "b.bin"}));
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->ListView1->viewport()->acceptDrops());
    f.Drop({QUrl::fromLocalFile(f.Dir.filePath(QStringLiteral("late.bin")))});
    QCOMPARE(f.Names(), Strings({"a.bin", "b.bin", "late.bin"}));
}

void TestMainWindow::RemoveAndSelectAll()
{
    Fixture f;
    QStringList paths;
    for (const char *name : {"a.bin", "b.bin", "c.bin", "d.bin"})
        paths.append(f.Write(QLatin1String(name), "data"));
    f.AddByDialog(paths);
    FileListView *list = f.Form->ListView1;

    QTest::mouseClick(f.Form->suiButton2, Qt::LeftButton); // nothing selected
    QCOMPARE(f.Names().size(), 4);

    list->selectionModel()->select(f.Form->FileList().index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(f.Form->FileList().index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(f.Form->suiButton2, Qt::LeftButton);
    QCOMPARE(f.Names(), Strings({"a.bin", "c.bin"}));

    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->SelectedRows(), QList<int>({0, 1}));
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(f.Names(), QStringList());
}

void TestMainWindow::HeaderSortSequence()
{
    Fixture f;
    f.AddByDialog({f.Write(QStringLiteral("beta.bin"), RandomBytes(30, 1)),
                   f.Write(QStringLiteral("Alpha.bin"), RandomBytes(10, 2)),
                   f.Write(QStringLiteral("gamma.bin"), RandomBytes(20, 3))});
    SortHeader *header = f.Form->ListView1->Header();
    QCOMPARE(MarkPixels(header, 0), 0);
    QCOMPARE(MarkPixels(header, 1), 0);

    f.ClickHeader(0);
    QCOMPARE(f.Names(), Strings({"Alpha.bin", "beta.bin", "gamma.bin"}));
    QCOMPARE(header->Glyph(0), int(SortHeader::UpGlyph));
    QCOMPARE(header->Glyph(1), int(SortHeader::NoGlyph));
    QVERIFY(MarkPixels(header, 0) > 0);
    QCOMPARE(MarkPixels(header, 1), 0);

    f.ClickHeader(1); // the direction alternates across both columns: largest first
    QCOMPARE(f.Names(), Strings({"beta.bin", "gamma.bin", "Alpha.bin"}));
    QCOMPARE(header->Glyph(0), int(SortHeader::NoGlyph));
    QCOMPARE(header->Glyph(1), int(SortHeader::DownGlyph));
    QCOMPARE(MarkPixels(header, 0), 0);
    QVERIFY(MarkPixels(header, 1) > 0);

    f.ClickHeader(1);
    QCOMPARE(f.Names(), Strings({"Alpha.bin", "gamma.bin", "beta.bin"}));
    QCOMPARE(header->Glyph(1), int(SortHeader::UpGlyph));

    f.ClickHeader(0);
    QCOMPARE(f.Names(), Strings({"gamma.bin", "beta.bin", "Alpha.bin"}));
    QCOMPARE(header->Glyph(0), int(SortHeader::DownGlyph));

    // Added rows go to the end and the marks go.
    f.AddByDialog({f.Write(QStringLiteral("aardvark.bin"), "x")});
    QCOMPARE(f.Names(), Strings({"gamma.bin", "beta.bin", "Alpha.bin", "aardvark.bin"}));
    QCOMPARE(header->Glyph(0), int(SortHeader::NoGlyph));
    QCOMPARE(header->Glyph(1), int(SortHeader::NoGlyph));
}

void TestMainWindow::PostChecks_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("newsgroups");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("starts");
    const QString config = QStringLiteral("Config error.");
    const QString configText = QStringLiteral("Your news account is not fully configured yet.");
    QTest::newRow("account before newsgroups")
        << QString() << QString() << true << config << configText << false;
    QTest::newRow("account with empty list")
        << QString() << QStringLiteral("a.b") << false << config << configText << false;
    QTest::newRow("newsgroups missing")
        << QStringLiteral("127.0.0.1") << QString() << true << QStringLiteral("Missing data.")
        << QStringLiteral("Please fill in all the necessary fields.") << false;
    QTest::newRow("empty list does nothing") << QStringLiteral("127.0.0.1") << QStringLiteral("a.b")
                                             << false << QString() << QString() << false;
    QTest::newRow("empty subject posts") << QStringLiteral("127.0.0.1") << QStringLiteral("a.b")
                                         << true << QString() << QString() << true;
}

void TestMainWindow::PostChecks()
{
    QFETCH(QString, server);
    QFETCH(QString, newsgroups);
    QFETCH(bool, withFile);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, starts);
    Fixture f;
    f.AccountField<QLineEdit>("suiEdit4")->setText(server);
    f.Form->suiEdit1->setText(newsgroups);
    QCOMPARE(f.Form->SubjectText(), QString());
    if (withFile)
        f.AddByDialog({f.Write(QStringLiteral("one.bin"), "one")});
    Script(f.Server, {"S:200 ready", "Q"});
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QCOMPARE(f.Form->PostingActive(), starts);
    if (title.isEmpty()) {
        QCOMPARE(f.Prompts.Asked.size(), 0);
    } else {
        QCOMPARE(f.Prompts.Asked.size(), 1);
        QCOMPARE(f.Prompts.Asked.first().Title, title);
        QCOMPARE(f.Prompts.Asked.first().Text, text);
        QCOMPARE(f.Prompts.Asked.first().Icon, PromptIcon::Error);
        QCOMPARE(f.Prompts.Asked.first().Buttons, PromptButtons::Ok);
    }
    if (starts) {
        QTRY_COMPARE(f.Server.ConnectionCount(), 1);
        f.Form->StopPostingItem->trigger();
        QVERIFY(f.WaitIdle());
    } else {
        QCOMPARE(f.Form->suiButton3->text(), QStringLiteral("&Post"));
        QVERIFY(f.Form->suiButton1->isEnabled());
    }
}

void TestMainWindow::PostingStateAndStop_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Post button stops") << false;
    QTest::newRow("menu stops") << true;
}

void TestMainWindow::PostingStateAndStop()
{
    QFETCH(bool, byMenu);
    Fixture f;
    f.AddByDialog({f.Write(QStringLiteral("b.bin"), RandomBytes(20, 1)),
                   f.Write(QStringLiteral("a.bin"), RandomBytes(10, 2))});
    Script(f.Server, {"S:200 ready", "Q"});
    MainWindow &form = *f.Form;
    if (byMenu)
        form.PostAllItem->trigger();
    else
        QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    QVERIFY(form.PostingActive());

    const QList<QWidget *> inputs = {form.suiButton1, form.suiButton2, form.suiButton4,
                                     form.suiButton5, form.suiEdit1,   form.suiEdit2,
                                     form.suiMemo1,   form.ListView1};
    for (QWidget *input : inputs)
        QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(form.suiButton3->isEnabled());
    QCOMPARE(form.suiButton3->text(),
             form.LargeFonts() ? QStringLiteral("&Stop") : QStringLiteral("&Stop Posting"));
    QVERIFY(GlyphCentre(form.suiButton3).red() > 150);
    QVERIFY(GlyphCentre(form.suiButton3).green() < 100);
    QVERIFY(!form.AddFilesItem->isEnabled());
    QVERIFY(!form.PostAllItem->isEnabled());
    QVERIFY(form.StopPostingItem->isEnabled());
    QVERIFY(!form.AccountsItem->isEnabled());
    QVERIFY(form.ExitItem->isEnabled() && form.HelpItem->isEnabled() &&
            form.AboutItem->isEnabled());
    QVERIFY(form.SortLocked());
    QVERIFY(form.CGauge2->isVisible());

    // Header clicks change nothing while posting.
    f.ClickHeader(0);
    QCOMPARE(f.Names(), Strings({"b.bin", "a.bin"}));
    QCOMPARE(form.ListView1->Header()->Glyph(0), int(SortHeader::NoGlyph));
    form.SortByColumn(0);
    QCOMPARE(f.Names(), Strings({"b.bin", "a.bin"}));

    QFile::remove(QDir(form.DataFolder()).filePath(QStringLiteral("errors.log")));
    if (byMenu)
        form.StopPostingItem->trigger();
    else
        QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());

    for (QWidget *input : inputs)
        QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QCOMPARE(form.suiButton3->text(), QStringLiteral("&Post"));
    QVERIFY(GlyphCentre(form.suiButton3).green() > 100);
    QVERIFY(form.AddFilesItem->isEnabled() && form.PostAllItem->isEnabled());
    QVERIFY(!form.StopPostingItem->isEnabled() && form.AccountsItem->isEnabled());
    QVERIFY(!form.SortLocked());
    for (QWidget *hidden :
         {static_cast<QWidget *>(form.Label1), static_cast<QWidget *>(form.Label3),
          static_cast<QWidget *>(form.CGauge1), static_cast<QWidget *>(form.CGauge2)})
        QVERIFY(!hidden->isVisible());
    QCOMPARE(form.windowTitle(), QStringLiteral("Quillet V3.0"));
    QVERIFY(form.ListRed());
    QCOMPARE(form.ListView1->palette().color(QPalette::Text), QColor(Qt::red));
    QCOMPARE(f.Names(), Strings({"b.bin", "a.bin"}));
    QVERIFY(ReadLog(form).endsWith(" Posting canceled.\r\n"));
    f.ClickHeader(0);
    QCOMPARE(f.Names(), Strings({"a.bin", "b.bin"}));
}

void TestMainWindow::BatchToServer()
{
    Fixture f;
    f.Form->suiEdit2->setText(QStringLiteral("Holiday"));
    const QByteArray a = RandomBytes(10000, 1); // two parts of 8,192 bytes
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), a),
                   f.Write(QStringLiteral("b.bin"), RandomBytes(100, 2))});
    QByteArrayList steps = Opening;
    for (int i = 0; i < 4; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    QSignalSpy captions(f.Form.get(), &QWidget::windowTitleChanged);
    // What the window shows each time the caption changes while posting.
    QStringList shown;
    connect(f.Form.get(), &QWidget::windowTitleChanged, this, [&] {
        const MainWindow &form = *f.Form;
        if (!form.PostingActive())
            return;
        const bool all = form.CGauge1->isVisible() && form.CGauge2->isVisible() &&
                         form.Label1->isVisible() && form.Label3->isVisible() &&
                         !form.Progress().Clock()->IsPaused();
        shown.append(all ? form.Label3->text() : QStringLiteral("hidden"));
    });
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.Form->CGauge2->isVisible());
    QVERIFY(f.Server.WaitForFinished(10000));
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.Server.Failures(), QStringList());
    QCOMPARE(f.Server.Articles().size(), 4);

    // Both gauges and the caption reached 100 % before the window went idle.
    const ProgressEstimate &estimate = f.Form->Progress().Estimate();
    QCOMPARE(estimate.PercentDone(), 100);
    QCOMPARE(estimate.BatchProgress(), estimate.BatchMaximum());
    QVERIFY(estimate.BatchMaximum() > 10100);
    QCOMPARE(estimate.ArticleProgress(), estimate.ArticleMaximum());
    QVERIFY(captions.size() >= 2);
    QVERIFY2(captions.at(captions.size() - 2)
                 .first()
                 .toString()
                 .startsWith(QLatin1String("Quillet - [100%, ")),
             qPrintable(captions.at(captions.size() - 2).first().toString()));
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("Quillet V3.0"));
    QVERIFY(!shown.isEmpty());
    for (const QString &timeLine : shown)
        QVERIFY2(timeLine.contains(QLatin1String(" / ")), qPrintable(timeLine));
    QVERIFY(f.Form->Progress().Clock()->IsPaused());
    for (QWidget *hidden :
         {static_cast<QWidget *>(f.Form->Label3), static_cast<QWidget *>(f.Form->CGauge1),
          static_cast<QWidget *>(f.Form->CGauge2)})
        QVERIFY(!hidden->isVisible());
    // An emptied list is not all the user sees: the line says what went out.
    QVERIFY(f.Form->Label1->isVisible());
    QCOMPARE(f.Form->AfterRunLineKind(), MainWindow::AfterRunKind::Success);
    QVERIFY2(QRegularExpression(QStringLiteral("^Posted 2 files \\(4 articles\\) to 1 group in "
                                               "00:00:\\d\\d\\.$"))
                 .match(f.Form->Label1->text())
                 .hasMatch(),
             qPrintable(f.Form->Label1->text()));
    QCOMPARE(f.Form->Label1->palette().color(QPalette::WindowText),
             f.Form->palette().color(QPalette::WindowText));
    QVERIFY(f.Form->FailureText().isEmpty());
    QCOMPARE(f.Form->CGauge2->Progress(), 0);
    QCOMPARE(HeaderValue(f.Server.Articles().at(0), "Subject"),
             QByteArray("Holiday [0/2] - Post Description (1/1)"));
    QCOMPARE(HeaderValue(f.Server.Articles().at(3), "Subject"),
             QByteArray("Holiday [2/2]  - \"b.bin\" yEnc (1/1)"));
    QVERIFY(f.Form->FileList().IsEmpty());
    QVERIFY(!f.Form->ListRed());
    QCOMPARE(f.Form->suiButton3->text(), QStringLiteral("&Post"));
    QVERIFY(!f.Form->Engine().DescriptionPosted());
}

void TestMainWindow::FailedBatchContinuedWithPost()
{
    Fixture f;
    f.Form->suiEdit2->setText(QStringLiteral("Again"));
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(20000, 3)),
                   f.Write(QStringLiteral("b.bin"), RandomBytes(100, 4))});
    // Description and part 1 accepted, part 2 refused; then the rest.
    QByteArrayList steps = Opening;
    steps += PostOne;
    steps += PostOne;
    steps += {"C:POST", "S:340 go", "A", "S:441 posting failed"};
    steps += "N";
    steps += Opening;
    for (int i = 0; i < 3; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);

    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->ListRed());
    QCOMPARE(f.Names(), Strings({"a.bin", "b.bin"}));
    QVERIFY(f.Form->Engine().ResumePending());
    QVERIFY(f.Form->Engine().DescriptionPosted());
    QCOMPARE(f.Form->suiButton3->text(), QStringLiteral("&Post"));

    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(!f.Form->ListRed());
    QVERIFY2(f.Server.WaitForFinished(10000),
             qPrintable(f.Server.Failures().join(QLatin1Char('\n'))));
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.Server.Failures(), QStringList());
    QVERIFY(f.Form->FileList().IsEmpty());
    const QList<QByteArray> articles = f.Server.Articles();
    QCOMPARE(articles.size(), 6);
    // No second description: the refused part 2 comes first.
    QCOMPARE(HeaderValue(articles.at(3), "Subject"),
             QByteArray("Again [1/2]  - \"a.bin\" yEnc (2/3)"));
    QCOMPARE(HeaderValue(articles.at(4), "Subject"),
             QByteArray("Again [1/2]  - \"a.bin\" yEnc (3/3)"));
    QCOMPARE(HeaderValue(articles.at(5), "Subject"),
             QByteArray("Again [2/2]  - \"b.bin\" yEnc (1/1)"));
}

// After a failed run the reason stays in the status line's place, whether
// "Lo&g errors" is checked or not, until the next Post or "Clear All".
void TestMainWindow::FailureStaysInView_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<bool>("clearAll");
    QTest::newRow("until Post") << true << false;
    QTest::newRow("until Clear All, not logged") << false << true;
}

void TestMainWindow::FailureStaysInView()
{
    QFETCH(bool, logging);
    QFETCH(bool, clearAll);
    Fixture f;
    f.Form->LogErrorsItem->setChecked(logging);
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(100, 3))});
    QByteArrayList steps = Opening;
    steps += PostOne;
    steps += {"C:POST", "S:340 go", "A", "S:441 posting failed"};
    if (!clearAll) {
        steps += "N";
        steps += Opening;
        steps += PostOne;
        steps += {"C:QUIT", "S:205 bye"};
    }
    Script(f.Server, steps);
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->ListRed());
    const QString reason = QStringLiteral("Post not accepted. Server replied: 441 posting failed");
    QCOMPARE(f.Form->FailureText(), reason);
    QLabel *line = f.Form->Label1;
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), reason);
    QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Whole on the window, under the list, where the gauges were.
    const QRect place(line->mapTo(f.Form.get(), QPoint()), line->size());
    QVERIFY(f.Form->rect().contains(place));
    QVERIFY(place.top() > f.Form->suiButton3->mapTo(f.Form.get(), QPoint()).y());
    QVERIFY(line->heightForWidth(line->width()) <= line->height());
    QVERIFY(!f.Form->Label3->isVisible() && !f.Form->CGauge1->isVisible());
    // Other windows coming and going leave it.
    f.Form->hide();
    f.Form->show();
    QVERIFY(line->isVisible());

    if (clearAll) {
        QTest::mouseClick(f.Form->suiButton5, Qt::LeftButton);
    } else {
        QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
        QVERIFY(f.Form->FailureText().isEmpty());
        QVERIFY(f.Server.WaitForFinished(10000));
        QVERIFY(f.WaitIdle());
        QVERIFY(f.Form->FileList().IsEmpty());
    }
    QVERIFY(f.Form->FailureText().isEmpty());
    if (clearAll) {
        QVERIFY(!line->isVisible());
        QCOMPARE(line->text(), QString());
    } else {
        QCOMPARE(f.Form->AfterRunLineKind(), MainWindow::AfterRunKind::Success);
        QVERIFY(line->text().startsWith(QLatin1String("Posted 1 file (1 article) to 1 group")));
    }
}

// A failure a user can fix is followed by what it means and what to check,
// in the window itself; the error log keeps the program's text alone.
void TestMainWindow::FailureSaysWhatToCheck_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("shown");
    QTest::newRow("server down")
        << false << QByteArrayList() << QStringLiteral("Socket error #10061")
        << QStringLiteral("Socket error #10061: the server refused the connection; check the "
                          "server name and port, and that the server is running");
    const QString notAsked = QStringLiteral(
        "Unexpected server response or unable to authenticate. Server replied: 411 no such group");
    QTest::newRow("logon ticked, server does not ask")
        << true << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:411 no such group"}
        << notAsked
        << notAsked + QStringLiteral("\nThe server did not ask for a logon: this account may not "
                                     "need one (untick \"Server requires log on\" under "
                                     "Options > Accounts).");
    const QString refused = QStringLiteral(
        "Unexpected server response or unable to authenticate. Server replied: 481 no");
    QTest::newRow("wrong password")
        << true
        << QByteArrayList{"S:200 ready", "C:GROUP varnox.rulez", "S:480 auth", "C:AUTHINFO USER jo",
                          "S:381 more",  "C:AUTHINFO PASS pw",   "S:481 no"}
        << refused
        << refused + QStringLiteral("\nThe server refused the user name or password: check them "
                                    "under Options > Accounts.");
}

void TestMainWindow::FailureSaysWhatToCheck()
{
    QFETCH(bool, logon);
    QFETCH(QByteArrayList, script);
    QFETCH(QString, logged);
    QFETCH(QString, shown);
    Fixture f;
    f.Form->LogErrorsItem->setChecked(true);
    f.AccountField<QCheckBox>("suiCheckBox1")->setChecked(logon);
    f.AccountField<QLineEdit>("suiEdit3")->setText(QStringLiteral("jo"));
    f.AccountField<QLineEdit>("suiEdit5")->setText(QStringLiteral("pw"));
    if (script.isEmpty())
        f.AccountField<NumberSpinBox>("SuiSpinEdit1")->setValue(ClosedPort());
    else
        Script(f.Server, script);
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(100, 5))});
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());
    QTRY_COMPARE(f.Form->FailureText(), shown);
    QLabel *line = f.Form->Label1;
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), shown);
    QVERIFY(line->heightForWidth(line->width()) <= line->height());
    QVERIFY(ReadLog(*f.Form).trimmed().endsWith(logged.toLocal8Bit()));
}

// The first start: no account yet. The line says what to do first and opens
// the account dialog; once the account is filled in, the line goes.
void TestMainWindow::FirstStartSaysWhatToDo()
{
    Fixture f(false);
    QLabel *line = f.Form->Label1;
    QVERIFY(line->isVisible());
    QCOMPARE(f.Form->AfterRunLineKind(), MainWindow::AfterRunKind::FirstSteps);
    QVERIFY(line->text().startsWith(QLatin1String("No news account is set up yet.")));
    QCOMPARE(line->textFormat(), Qt::RichText);
    QVERIFY(line->heightForWidth(line->width()) <= line->height());

    // Post before the account: the box as before, and the line stays.
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(100, 6))});
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QCOMPARE(f.Prompts.Asked.size(), 1);
    QCOMPARE(f.Prompts.Asked.first().Title, QStringLiteral("Config error."));
    QVERIFY(line->isVisible());
    QCOMPARE(f.Form->AfterRunLineKind(), MainWindow::AfterRunKind::FirstSteps);

    // The link opens the account dialog; filled in and closed with OK.
    bool shownModal = false;
    Fixture::WhileModal(f.Accounts.get(), [&] {
        shownModal = f.Accounts->isVisible();
        f.AccountField<QLineEdit>("suiEdit1")->setText(QStringLiteral("Jo Bloggs"));
        f.AccountField<QLineEdit>("suiEdit2")->setText(QStringLiteral("jo@example.org"));
        f.AccountField<QLineEdit>("suiEdit4")->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(f.AccountField<QPushButton>("suiButton2"), Qt::LeftButton);
    });
    Q_EMIT line->linkActivated(QStringLiteral("accounts"));
    QVERIFY(shownModal);
    QVERIFY(f.Form->AccountConfigured());
    QVERIFY(!line->isVisible());
    QVERIFY(f.Form->AfterRunLine().isEmpty());
}

// A batch cut short whose file is gone by the next start: the window says
// which file, and the journal stays until the user gives the batch up.
void TestMainWindow::GoneFileKeepsJournalUntilClearAll()
{
    QString journal;
    QString gone;
    {
        Fixture f;
        gone = f.Write(QStringLiteral("a.bin"), RandomBytes(20000, 7));
        f.AddByDialog({gone});
        QByteArrayList steps = Opening;
        steps += PostOne;
        steps += PostOne;
        steps += {"C:POST", "S:340 go", "A", "S:441 posting failed"};
        Script(f.Server, steps);
        QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
        QVERIFY(f.WaitIdle());
        QVERIFY(f.Form->ListRed());
        journal = QDir(f.Form->DataFolder()).filePath(QStringLiteral("journals/window.journal"));
        QVERIFY(QFile::exists(journal));
    } // the file's folder goes with the fixture
    QVERIFY(!QFile::exists(gone));

    Fixture next;
    QVERIFY(!next.Form->OfferUnfinishedBatch());
    const QString text = next.Form->FailureText();
    QVERIFY2(text.startsWith(QLatin1String("The unfinished batch cannot be continued: ")) &&
                 text.contains(QDir::toNativeSeparators(gone)) &&
                 text.endsWith(QLatin1String("Clear All gives the batch up.")),
             qPrintable(text));
    QVERIFY(next.Form->Label1->isVisible());
    QVERIFY(QFile::exists(journal));
    QTest::mouseClick(next.Form->suiButton5, Qt::LeftButton);
    QVERIFY(!QFile::exists(journal));
    QVERIFY(next.Form->FailureText().isEmpty());
}

// "Error Log...": the log in a read-only view, newest last, and its folder.
void TestMainWindow::ErrorLogFromMenu()
{
    Fixture f;
    f.Form->LogErrorsItem->setChecked(true);
    QFile::remove(QDir(f.Form->DataFolder()).filePath(QStringLiteral("errors.log")));
    f.Form->LogError(QStringLiteral("Socket error #10061"));
    f.Form->LogError(QStringLiteral("Timeout posting."));
    QList<QUrl> opened;
    f.Form->SetFolderOpener([&](const QUrl &folder) {
        opened.append(folder);
        return true;
    });
    f.Form->ErrorLogItem->trigger();
    ErrorLogView *view = f.Form->ErrorLogWindow();
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->windowTitle(), QStringLiteral("Error Log"));
    QVERIFY(view->LogText->isReadOnly());
    const QStringList lines =
        view->LogText->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QLatin1String(" Socket error #10061")));
    QVERIFY(lines.at(1).endsWith(QLatin1String(" Timeout posting.")));
    QTest::mouseClick(view->OpenFolderButton, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QDir(f.Form->DataFolder()).absolutePath())});
    // Shown again, it reads the file again; without a file manager the
    // folder is named instead.
    view->close();
    f.Form->LogError(QStringLiteral("Third."));
    f.Form->SetFolderOpener([](const QUrl &) { return false; });
    f.Form->ErrorLogItem->trigger();
    QVERIFY(view->LogText->toPlainText().trimmed().endsWith(QLatin1String(" Third.")));
    QTest::mouseClick(view->OpenFolderButton, Qt::LeftButton);
    QVERIFY(view->PathLabel->text().contains(
        QDir::toNativeSeparators(QDir(f.Form->DataFolder()).absolutePath())));
    QTest::mouseClick(view->CloseButton, Qt::LeftButton);
    QVERIFY(!view->isVisible());
}

// What the user types into the account dialog and the main window reaches the
// headers of both articles as one well-formed line.
void TestMainWindow::UserTextReachesHeadersSafely_data()
{
    QTest::addColumn<QString>("field"); // a field of the account dialog, or the subject
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("account name") << "suiEdit1" << QStringLiteral("Jo \"JB\" Bloggs\\")
                                  << QByteArray("From")
                                  << QByteArray("\"Jo \\\"JB\\\" Bloggs\\\\\" <jo@example.org>");
    QTest::newRow("organisation") << "suiEdit6" << QStringLiteral("Acme\x1b[2JLtd")
                                  << QByteArray("Organization") << QByteArray("Acme [2JLtd");
    QTest::newRow("subject") << "subject" << QStringLiteral("S\x07ü") << QByteArray("Subject")
                             << QByteArray("S \xc3\xbc [1/1]  - \"a.bin\" yEnc (1/1)");
}

void TestMainWindow::UserTextReachesHeadersSafely()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    Fixture f;
    if (field == QLatin1String("subject"))
        f.Form->suiEdit2->setText(typed);
    else
        f.AccountField<QLineEdit>(field.toLatin1().constData())->setText(typed);
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(100, 5))});
    QByteArrayList steps = Opening;
    steps += PostOne;
    steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.Server.WaitForFinished(10000));
    QVERIFY(f.WaitIdle());
    const QList<QByteArray> articles = f.Server.Articles();
    QCOMPARE(articles.size(), 2);
    QCOMPARE(HeaderValue(articles.at(1), header), value);
    if (header != "Subject")
        QCOMPARE(HeaderValue(articles.at(0), header), value);
}

void TestMainWindow::SaveNzb_data()
{
    // The path the user gives in the dialog (in the test's folder; empty:
    // cancelled), the file then expected, and whether writing fails.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("fails");
    QTest::newRow("typed without suffix") << "out/list"
                                          << "out/list.nzb" << false;
    QTest::newRow("suffix in capitals kept") << "out/list.NZB"
                                             << "out/list.NZB" << false;
    QTest::newRow("cancelled") << ""
                               << "" << false;
    QTest::newRow("folder missing") << "missing/list.nzb"
                                    << "" << true;
}

// After a posted batch "Save NZB..." writes the list of exactly the articles
// the server accepted, under the name the user chose.
void TestMainWindow::SaveNzb()
{
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QFETCH(bool, fails);
    Fixture f;
    QVERIFY(!f.Form->SaveNzbItem->isEnabled());
    f.Form->suiEdit2->setText(QStringLiteral("Holiday"));
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(10000, 1), QStringLiteral("files")),
                   f.Write(QStringLiteral("b.bin"), RandomBytes(100, 2), QStringLiteral("files"))});
    QByteArrayList steps = Opening;
    for (int i = 0; i < 4; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    QList<bool> enabledWhilePosting;
    connect(&f.Form->Engine(), &PostingEngine::ArticleAccepted, this,
            [&] { enabledWhilePosting.append(f.Form->SaveNzbItem->isEnabled()); });
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.Server.WaitForFinished(10000));
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.Server.Failures(), QStringList());
    QCOMPARE(enabledWhilePosting, QList<bool>(4, false));
    QVERIFY(f.Form->SaveNzbItem->isEnabled());

    QVERIFY(QDir().mkpath(f.Dir.filePath(QStringLiteral("out"))));
    f.Prompts.SaveChoices.append(answer.isEmpty() ? QString() : f.Dir.filePath(answer));
    f.Form->SaveNzbItem->trigger();
    QCOMPARE(f.Prompts.SaveDialogs.size(), 1);
    const SaveFileRequest request = f.Prompts.SaveDialogs.first();
    QCOMPARE(request.DefaultPath, f.Dir.filePath(QStringLiteral("files/Holiday.nzb")));
    QCOMPARE(DialogPrompts::FilterLines(request.Filter), Strings({"NZB files (*.nzb)"}));
    QCOMPARE(request.DefaultSuffix, QStringLiteral("nzb"));

    QCOMPARE(NzbFilesIn(f.Dir.path()),
             written.isEmpty() ? QStringList() : QStringList{f.Dir.filePath(written)});
    QCOMPARE(f.Prompts.Asked.size(), fails ? 1 : 0);
    if (fails) {
        const QString path = f.Dir.filePath(answer);
        QCOMPARE(f.Prompts.Asked.first().Icon, PromptIcon::Error);
        QVERIFY(f.Prompts.Asked.first().Text.contains(path));
        QVERIFY(ReadLog(*f.Form).contains(
            (QStringLiteral("The NZB file could not be written: ") + path + QStringLiteral(": "))
                .toUtf8()));
    }
    if (written.isEmpty())
        return;

    QList<NzbFile> files;
    const QList<QByteArray> articles = f.Server.Articles();
    QCOMPARE(ListedIds(f.Dir.filePath(written), &files), IdsOf(articles, {1, 2, 3}));
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0).Subject, QStringLiteral("Holiday [1/2]  - \"a.bin\" yEnc (1/2)"));
    QCOMPARE(files.at(1).Subject, QStringLiteral("Holiday [2/2]  - \"b.bin\" yEnc (1/1)"));
    QCOMPARE(files.at(0).Segments.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(files.at(0).Segments.at(i).Number, i + 1);
        // The server keeps each article without its terminating ".\r\n".
        QCOMPARE(files.at(0).Segments.at(i).Bytes, articles.at(1 + i).size() + 3);
    }
    for (const NzbFile &file : std::as_const(files)) {
        QCOMPARE(file.Groups, Strings({"alt.binaries.test"}));
        QVERIFY(file.Poster.contains(QLatin1String("jo@example.org")));
    }
}

void TestMainWindow::WriteNzbNextToBatch_data()
{
    // Clicks on the setting in an earlier session, whether the file is then
    // written, and a folder in the way of the file's name.
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("never set") << 0 << false << false;
    QTest::newRow("on") << 1 << true << false;
    QTest::newRow("on, then off") << 2 << false << false;
    QTest::newRow("on, name taken by a folder") << 1 << false << true;
}

// With the setting on, every run that posted something writes the batch's
// list next to its first file; the resumed run completes the same file.
void TestMainWindow::WriteNzbNextToBatch()
{
    QFETCH(int, clicks);
    QFETCH(bool, written);
    QFETCH(bool, blocked);
    ClickWriteNzbInEarlierSession(clicks);
    if (QTest::currentTestFailed())
        return;
    {
        RegistryKey key;
        QVERIFY(key.OpenKeyReadOnly(ProgramKeyPath()));
        QCOMPARE(key.ValueExists(QStringLiteral("WriteNzb")), clicks > 0);
        if (clicks > 0)
            QCOMPARE(key.ReadInteger(QStringLiteral("WriteNzb")), clicks % 2);
    }

    Fixture f;
    QCOMPARE(f.Form->WriteNzbItem->isChecked(), clicks % 2 == 1);
    f.Form->suiEdit2->setText(QStringLiteral("Holiday: \"2024\"/final?"));
    const QString folder = QStringLiteral("batch one");
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(20000, 3), folder),
                   f.Write(QStringLiteral("b.bin"), RandomBytes(100, 4), QStringLiteral("other"))});
    const QString nzb = f.Dir.filePath(folder + QStringLiteral("/Holiday_ _2024__final_.nzb"));
    if (blocked)
        QVERIFY(QDir().mkpath(nzb));
    // Description and part 1 accepted, part 2 refused; then the rest.
    QByteArrayList steps = Opening;
    steps += PostOne;
    steps += PostOne;
    steps += {"C:POST", "S:340 go", "A", "S:441 posting failed"};
    steps += "N";
    steps += Opening;
    for (int i = 0; i < 3; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);

    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->ListRed());
    if (written)
        QCOMPARE(ListedIds(nzb), IdsOf(f.Server.Articles(), {1}));
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.Server.WaitForFinished(10000));
    QVERIFY(f.WaitIdle());
    QCOMPARE(f.Server.Failures(), QStringList());
    QVERIFY(f.Form->FileList().IsEmpty());

    if (written) {
        QCOMPARE(NzbFilesIn(f.Dir.path()), QStringList{nzb});
        // The refused article is not listed, its accepted repetition is.
        QCOMPARE(ListedIds(nzb), IdsOf(f.Server.Articles(), {1, 3, 4, 5}));
    } else {
        QCOMPARE(NzbFilesIn(f.Dir.path()), blocked ? QStringList{nzb} : QStringList());
    }
    // One box and one log line for each run that could not write its list.
    QTRY_COMPARE(f.Prompts.Asked.size(), blocked ? 2 : 0);
    if (blocked) {
        QCOMPARE(f.Prompts.Asked.first().Icon, PromptIcon::Error);
        QVERIFY(f.Prompts.Asked.first().Text.contains(nzb));
        QCOMPARE(ReadLog(*f.Form).count(
                     (QStringLiteral("The NZB file could not be written: ") + nzb).toUtf8()),
                 2);
    }
    RegistryKey key;
    QVERIFY(key.OpenKey(ProgramKeyPath(), false));
    if (key.ValueExists(QStringLiteral("WriteNzb")))
        QVERIFY(key.DeleteValue(QStringLiteral("WriteNzb")));
}

void TestMainWindow::CheckPostedArticles_data()
{
    // The server's replies to the STAT of b.bin ("<lost>" its Message-ID) and
    // what follows them, and the box the user then sees.
    QTest::addColumn<QByteArrayList>("afterStat");
    QTest::addColumn<PromptIcon>("icon");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("lost article posted again")
        << QByteArrayList{"S:430 no such article",
                          "C:QUIT",
                          "N",
                          "S:200 ready",
                          "C:GROUP varnox.rulez",
                          "S:411 no such group",
                          "C:POST",
                          "S:340 go",
                          "A",
                          "S:240 ok",
                          "C:QUIT",
                          "S:205 bye",
                          "N",
                          "S:200 ready",
                          "C:GROUP varnox.rulez",
                          "S:411 no such group",
                          "C:STAT <lost>",
                          "S:223 0 <lost>",
                          "C:QUIT"}
        << PromptIcon::Information
        << Strings({"description: 1 article found", "a.bin: all 2 articles found",
                    "b.bin: 1 article found"});
    QTest::newRow("odd reply") << QByteArrayList{"S:480 Authentication required"}
                               << PromptIcon::Error
                               << Strings({"Server replied: 480 Authentication required"});
}

// "Check posted articles" asks the server the batch went to for every
// article, even when the account has been changed since, posts a lost one
// again, and reports file by file.
void TestMainWindow::CheckPostedArticles()
{
    QFETCH(QByteArrayList, afterStat);
    QFETCH(PromptIcon, icon);
    QFETCH(QStringList, shown);
    Fixture f;
    f.Form->suiEdit2->setText(QStringLiteral("Holiday"));
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(10000, 1)),
                   f.Write(QStringLiteral("b.bin"), RandomBytes(100, 2))});
    QByteArrayList steps = Opening;
    for (int i = 0; i < 4; ++i)
        steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.Server.WaitForFinished(10000));
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->CheckItem->isEnabled());
    const QList<QByteArray> posted = f.Server.Articles();
    QCOMPARE(posted.size(), 4);

    Fixture::WhileModal(f.Accounts.get(), [&] {
        f.AccountField<QLineEdit>("suiEdit4")->setText(QStringLiteral("news.example.invalid"));
        f.AccountField<QPushButton>("suiButton2")->click();
    });
    f.Form->AccountsItem->trigger();
    QCOMPARE(f.Form->CurrentAccount().Server, QStringLiteral("news.example.invalid"));

    const QByteArray lostId = HeaderValue(posted.at(3), "Message-ID");
    steps = QByteArrayList{"N"} + Opening;
    for (int i = 0; i < 4; ++i)
        steps += "C:STAT " + HeaderValue(posted.at(i), "Message-ID");
    for (int i = 0; i < 3; ++i)
        steps += "S:223 0 " + HeaderValue(posted.at(i), "Message-ID");
    for (QByteArray step : std::as_const(afterStat))
        steps += step.replace(QByteArrayLiteral("<lost>"), lostId);
    Script(f.Server, steps);
    f.Form->Nzb().Check().SetWaitSeconds(0);
    f.Form->Nzb().Check().SetWatchdogInterval(ScaledMilliseconds(100));
    f.Form->CheckItem->trigger();
    QVERIFY(f.Form->Checking());
    // The engine must not post meanwhile; Stop would end the check.
    QVERIFY(!f.Form->suiButton3->isEnabled());
    QVERIFY(!f.Form->PostAllItem->isEnabled());
    QVERIFY(!f.Form->CheckItem->isEnabled());
    QVERIFY(!f.Form->SaveNzbItem->isEnabled());
    QVERIFY(f.Form->StopPostingItem->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(f.Prompts.Asked.size(), 1, 10000);
    QVERIFY(f.Server.WaitForFinished(10000));
    QCOMPARE(f.Server.Failures(), QStringList());
    QVERIFY(!f.Form->Checking());
    QVERIFY(f.Form->suiButton3->isEnabled());
    QVERIFY(f.Form->CheckItem->isEnabled());
    QVERIFY(!f.Form->StopPostingItem->isEnabled());
    const PromptRequest &box = f.Prompts.Asked.first();
    QCOMPARE(box.Title, QStringLiteral("Check posted articles"));
    QCOMPARE(box.Icon, icon);
    for (const QString &line : std::as_const(shown))
        QVERIFY2(box.Text.contains(line), qPrintable(box.Text));
    if (icon == PromptIcon::Information) {
        // The lost article went out again as it was, under its Message-ID.
        QCOMPARE(f.Server.Articles().size(), 5);
        QCOMPARE(HeaderValue(f.Server.Articles().at(4), "Message-ID"), lostId);
        QVERIFY(ReadLog(*f.Form).contains("b.bin: 1 article found"));
    }
}

// The dialog is modal over the window, its slider sets the window's time-out
// at once, OK starts a new batch, and the next post uses the account as the
// dialog's fields hold it.
void TestMainWindow::AccountDialogFromMenu()
{
    Fixture f;
    f.Form->suiEdit2->setText(QStringLiteral("Again"));
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(100, 3))});
    QByteArrayList steps = Opening;
    steps += PostOne;
    steps += {"C:POST", "S:340 go", "A", "S:441 posting failed"};
    steps += "N";
    steps += Opening;
    steps += PostOne;
    steps += PostOne;
    steps += {"C:QUIT", "S:205 bye"};
    Script(f.Server, steps);
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->ListRed());
    QVERIFY(f.Form->Engine().DescriptionPosted());

    bool shownModal = false;
    int timeoutWhileOpen = 0;
    Fixture::WhileModal(f.Accounts.get(), [&] {
        shownModal = f.Accounts->isVisible() && f.Accounts->isModal() &&
                     QApplication::activeModalWidget() == f.Accounts.get();
        f.AccountField<QSlider>("suiTrackBar1")->setValue(10);
        timeoutWhileOpen = f.Form->ServerTimeoutSeconds();
        f.AccountField<QLineEdit>("suiEdit1")->setText(QStringLiteral("Pat Smith"));
        f.AccountField<QLineEdit>("suiEdit2")->setText(QStringLiteral("pat@example.net"));
        f.AccountField<QPushButton>("suiButton2")->click();
    });
    f.Form->AccountsItem->trigger();
    QVERIFY(shownModal);
    QCOMPARE(timeoutWhileOpen, 300);
    QVERIFY(!f.Accounts->isVisible());
    QVERIFY(!f.Form->Engine().DescriptionPosted());
    QVERIFY(!f.Form->ListRed());
    QCOMPARE(f.Form->CurrentAccountNumber(), 1);
    QCOMPARE(f.Form->CurrentAccount().Name, QStringLiteral("Pat Smith"));

    // The slider's 300 seconds would outlast the test; the account stays.
    f.Form->SetServerTimeoutSeconds(5);
    QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
    QVERIFY2(f.Server.WaitForFinished(10000),
             qPrintable(f.Server.Failures().join(QLatin1Char('\n'))));
    QVERIFY(f.WaitIdle());
    QVERIFY(f.Form->FileList().IsEmpty());
    const QList<QByteArray> articles = f.Server.Articles();
    QCOMPARE(articles.size(), 4);
    for (const QByteArray &article : articles.mid(2))
        QCOMPARE(HeaderValue(article, "From"), QByteArray("\"Pat Smith\" <pat@example.net>"));
}

// "Newsgroups:" is off while the modal dialog is shown and back after it;
// OK writes the chosen names into the newsgroups field.
void TestMainWindow::NewsgroupDialogFromButton()
{
    Fixture f;
    const QString cache = CacheFilePath(f.Form->DataFolder(), 1);
    QVERIFY(QDir().mkpath(QFileInfo(cache).path()));
    QFile file(cache);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("alt.binaries.test\r\nalt.binaries.boneless\r\n");
    file.close();

    bool shownModal = false;
    bool buttonOff = false;
    Fixture::WhileModal(f.Groups.get(), [&] {
        shownModal = f.Groups->isVisible() && f.Groups->isModal();
        buttonOff = !f.Form->suiButton4->isEnabled();
        f.Groups->ListView1->selectAll();
        f.Groups->suiButton1->click();
        f.Groups->suiButton3->click();
    });
    QTest::mouseClick(f.Form->suiButton4, Qt::LeftButton);
    QVERIFY(shownModal);
    QVERIFY(buttonOff);
    QVERIFY(!f.Groups->isVisible());
    QVERIFY(f.Form->suiButton4->isEnabled());
    QCOMPARE(f.Form->suiEdit1->text(), QStringLiteral("alt.binaries.boneless,alt.binaries.test"));
    QCOMPARE(f.Prompts.Asked.size(), 0);

    // Cancel leaves the field as it was and the button on again.
    Fixture::WhileModal(f.Groups.get(), [&] { f.Groups->suiButton4->click(); });
    QTest::mouseClick(f.Form->suiButton4, Qt::LeftButton);
    QVERIFY(f.Form->suiButton4->isEnabled());
    QCOMPARE(f.Form->suiEdit1->text(), QStringLiteral("alt.binaries.boneless,alt.binaries.test"));
}

void TestMainWindow::WindowSettingsLoaded_data()
{
    QTest::addColumn<QVariant>("top");
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("logErrors");
    QTest::addColumn<bool>("logChecked");
    QTest::addColumn<QString>("place"); // "centre", "stored" or "inside"
    QTest::addColumn<QString>("error");
    const QVariant none;
    QTest::newRow("first start") << none << none << none << true << "centre" << QString();
    QTest::newRow("stored") << QVariant(30) << QVariant(40) << QVariant(0) << false << "stored"
                            << QString();
    QTest::newRow("logging on") << QVariant(30) << QVariant(40) << QVariant(1) << true << "stored"
                                << QString();
    QTest::newRow("left missing") << QVariant(30) << none << QVariant(0) << false << "centre"
                                  << QString();
    QTest::newRow("off screen") << QVariant(-400) << QVariant(5000) << none << true << "inside"
                                << QString();
    QTest::newRow("wrong type") << QVariant(QStringLiteral("high")) << QVariant(40) << QVariant(0)
                                << false << "centre"
                                << "Invalid data type for 'Top'";
}

void TestMainWindow::WindowSettingsLoaded()
{
    QFETCH(QVariant, top);
    QFETCH(QVariant, left);
    QFETCH(QVariant, logErrors);
    QFETCH(bool, logChecked);
    QFETCH(QString, place);
    QFETCH(QString, error);
    StoreSettings(top, left, logErrors);
    ScriptedPrompts prompts;
    MainWindow form(prompts);
    QCOMPARE(form.LogErrorsItem->isChecked(), logChecked);
    QVERIFY(!form.StayOnTopItem->isChecked());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect screen = form.screen()->geometry();
    const QRect frame = form.frameGeometry();
    if (place == QLatin1String("centre")) {
        QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1 &&
                     qAbs(frame.center().y() - screen.center().y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
    } else if (place == QLatin1String("stored")) {
        // The client area's place, whatever frame the window gets.
        QCOMPARE(form.geometry().topLeft(), QPoint(left.toInt(), top.toInt()));
    } else {
        QVERIFY(form.screen()->availableGeometry().contains(frame));
    }
    QTest::qWait(0);
    if (error.isEmpty()) {
        QCOMPARE(prompts.Asked.size(), 0);
    } else {
        QTRY_COMPARE(prompts.Asked.size(), 1);
        QCOMPARE(prompts.Asked.first().Text, error);
        QCOMPARE(prompts.Asked.first().Icon, PromptIcon::Error);
    }
    StoreSettings({}, {}, {});
}

void TestMainWindow::CloseSavesSettings()
{
    StoreSettings(30, 40, 0);
    ScriptedPrompts prompts;
    MainWindow form(prompts);
    RegistryKey key;
    QVERIFY(key.OpenKeyReadOnly(ProgramKeyPath()));
    QCOMPARE(quint32(key.ReadInteger(QStringLiteral("WinID"))), form.WinIdValue());
    key.CloseKey();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Unchecked, nothing is logged; the check mark counts from the next entry on.
    QFile::remove(QDir(form.DataFolder()).filePath(QStringLiteral("errors.log")));
    form.LogError(QStringLiteral("Timeout posting."));
    QCOMPARE(ReadLog(form), QByteArray());
    form.LogErrorsItem->trigger();
    form.LogError(QStringLiteral("Post not accepted. Server replied: 441 no\r\n"));
    QVERIFY(ReadLog(form).endsWith(" Post not accepted. Server replied: 441 no\r\n"));
    QCOMPARE(ReadLog(form).count('\n'), 1);

    form.StayOnTopItem->trigger();
    form.setGeometry(QRect(QPoint(60, 25), form.size()));
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form.Progress().Clock(), nullptr);
    QVERIFY(!form.Engine().ConnectionOpen());

    QVERIFY(key.OpenKeyReadOnly(ProgramKeyPath()));
    QCOMPARE(key.ReadInteger(QStringLiteral("Top")), 25);
    QCOMPARE(key.ReadInteger(QStringLiteral("Left")), 60);
    QCOMPARE(key.ReadInteger(QStringLiteral("LogErrors")), 1);
    QVERIFY(!key.ValueExists(QStringLiteral("WinID")));
    key.CloseKey();

    // The next start finds what the last one left, and stays on top no more.
    MainWindow next(prompts);
    QVERIFY(next.LogErrorsItem->isChecked());
    QVERIFY(!next.StayOnTopItem->isChecked());
    QCOMPARE(next.geometry().topLeft(), QPoint(60, 25));
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry().topLeft(), QPoint(60, 25));
    StoreSettings({}, {}, {});
}

void TestMainWindow::UnexpectedErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("posting");
    QTest::addColumn<bool>("endsSession");
    QTest::newRow("Socket while posting") << "Socket operation on non-socket" << true << true;
    QTest::newRow("socket while idle") << "Error on socket 12" << false << true;
    QTest::newRow("other while posting") << "Access violation at address 0" << true << false;
    QTest::newRow("SOCKET is not meant") << "SOCKET LOST" << false << false;
}

void TestMainWindow::UnexpectedErrors()
{
    QFETCH(QString, message);
    QFETCH(bool, posting);
    QFETCH(bool, endsSession);
    Fixture f;
    f.AddByDialog({f.Write(QStringLiteral("a.bin"), RandomBytes(30, 1))});
    if (posting) {
        Script(f.Server, {"S:200 ready", "Q"});
        QTest::mouseClick(f.Form->suiButton3, Qt::LeftButton);
        QTRY_COMPARE(f.Server.ConnectionCount(), 1);
    }
    QFile::remove(QDir(f.Form->DataFolder()).filePath(QStringLiteral("errors.log")));

    f.Form->HandleUnexpectedError(
        std::make_exception_ptr(std::runtime_error(message.toStdString())));
    if (endsSession) {
        QCOMPARE(f.Prompts.Asked.size(), 0);
        QVERIFY(!f.Form->PostingActive());
        QVERIFY(f.Form->ListRed());
        QVERIFY(f.Form->Engine().ResumePending());
        QVERIFY(!f.Form->Engine().ConnectionOpen());
        QCOMPARE(f.Form->suiButton3->text(), QStringLiteral("&Post"));
        QVERIFY(!f.Form->CGauge2->isVisible());
        const QByteArray log = ReadLog(*f.Form);
        QVERIFY(log.endsWith(QByteArray(" ").append(message.toUtf8()).append("\r\n")));
        QCOMPARE(log.count('\n'), 1); // no "Posting canceled."
    } else {
        QCOMPARE(f.Prompts.Asked.size(), 1);
        QCOMPARE(f.Prompts.Asked.first().Text, message);
        QCOMPARE(f.Prompts.Asked.first().Icon, PromptIcon::Error);
        QCOMPARE(f.Form->PostingActive(), posting);
        QVERIFY(!f.Form->ListRed());
        QCOMPARE(ReadLog(*f.Form), QByteArray());
        if (posting) {
            f.Form->StopPostingItem->trigger();
            QVERIFY(f.WaitIdle());
        }
    }
    QCOMPARE(f.Names(), Strings({"a.bin"}));
}

void TestMainWindow::AboutBoxModeless()
{
    Fixture f;
    f.Form->AboutItem->trigger(); // no box yet: nothing happens
    AboutBox about(f.Form.get(), f.Form.get());
    f.Form->SetAboutBox(&about);
    f.Form->AboutItem->trigger();
    QVERIFY(about.isVisible());
    QVERIFY(!about.isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.pos(),
             AboutBox::CentredOver(f.Form->frameGeometry(), about.frameGeometry().size()));
    // The main window goes on taking input while the box is open.
    QVERIFY(f.Form->isEnabled());
    f.Form->suiEdit2->setText(QStringLiteral("typed"));
    QCOMPARE(f.Form->SubjectText(), QStringLiteral("typed"));
}

// The window tells the window manager one size as both the smallest and the
// largest: it cannot be resized or maximised (scripts/window-place-check.sh
// asks a real window manager).
void TestMainWindow::FixedSize()
{
    Fixture f;
    MainWindow &form = *f.Form;
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.size(), form.minimumSize());
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    const QSize before = form.size();
    form.resize(before + QSize(200, 100));
    QCOMPARE(form.size(), before);
}

namespace {

// Stands in for the desktop's viewer.
class HelpViewer final : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void Open(const QUrl &url) { Opened.append(url); }

public: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    QList<QUrl> Opened;
};

} // namespace

// A desktop without a program for the help file: "H&elp!" names the file.
void TestMainWindow::HelpWithoutViewer_data()
{
    QTest::addColumn<bool>("viewer");
    QTest::newRow("a viewer") << true;
    QTest::newRow("no viewer") << false;
}

void TestMainWindow::HelpWithoutViewer()
{
    QFETCH(bool, viewer);
    Fixture f;
    const QString path = HelpFilePath();
    const bool made = !QFileInfo::exists(path);
    // Beside the test program no help file is installed: it is looked for in
    // the installed place, whose folder may not exist either.
    const QString folder = QFileInfo(path).absolutePath();
    const bool madeFolder = !QFileInfo::exists(folder);
    if (made) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
    }
    HelpViewer shown;
    if (viewer)
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &shown, "Open");
    f.Form->HelpItem->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    if (made)
        QFile::remove(path);
    if (madeFolder)
        QDir(folder).removeRecursively();
    if (viewer) {
        QCOMPARE(shown.Opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(f.Prompts.Asked.size(), 0);
    } else {
        QCOMPARE(f.Prompts.Asked.size(), 1);
        QVERIFY2(f.Prompts.Asked.first().Text.contains(QDir::toNativeSeparators(path)),
                 qPrintable(f.Prompts.Asked.first().Text));
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
