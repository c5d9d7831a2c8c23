// A batch built and posted in the main window, as a user would, to a real
// INN server; the articles read back decode to the original bytes.

#include "AccountStore.h"
#include "BatchJournal.h"
#include "IndependentDecoder.h"
#include "InnTestServer.h"
#include "AccountDialog.h"
#include "PostingEngine.h"
#include "ScriptedPrompts.h"
#include "MainWindow.h"
#include "TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestMainWindowE2E final : public QObject
{
    Q_OBJECT

    InnTestServer Inn;

private Q_SLOTS:
    void initTestCase();
    void BatchFromTheWindow();
    void UnfinishedBatchOfferedAtNextStart();
    void ClearAllForgetsOfferedBatch();
    void UnreadableJournalIsKept();
};

namespace {

// The main window with its account dialog, the current account posting to
// port in parts of 102,400 bytes; its settings file lives in folder.
struct Window
{
    // Store is built from the folder's "settings" file, so each test has settings of its own; the
    // folder must outlive the Window.
    Window(quint16 port, const QTemporaryDir &folder)
        : Store(folder.filePath(QStringLiteral("settings")))
    {
        // Members are initialised in declaration order, so Prompts and Store already exist when
        // the form and dialog are built from them.
        Form = std::make_unique<MainWindow>(Prompts);
        PostingAccount.Name = QStringLiteral("Jo Bloggs");
        PostingAccount.Email = QStringLiteral("jo@example.test");
        PostingAccount.Server = QStringLiteral("127.0.0.1");
        PostingAccount.Port = port;
        // 100 × 1,024 = 102,400 bytes per part, so a 250,000-byte file takes three parts.
        PostingAccount.SSize = 100;
        // Saved before the dialog is made; BatchFromTheWindow then expects the form's current
        // account to equal PostingAccount.
        SaveAccount(Store, AccountKeyName(1), PostingAccount);
        Accounts = std::make_unique<AccountDialog>(*Form, Prompts, Store, Form.get());
        Form->SetAccountDialog(Accounts.get());
        Form->SetServerTimeoutSeconds(30);
    }
    // The dialog goes first: it has Form as its Qt parent, and deleting a child detaches it from
    // the parent, so Form's deletion does not delete it again.
    ~Window()
    {
        Accounts.reset();
        Form.reset();
    }
    // Not copyable: the dialog holds references to this Window's form, prompts and store.
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Tests queue FileChoices here before clicking suiButton1, and check afterwards that Asked
    // stayed empty, i.e. the run needed no prompt.
    ScriptedPrompts Prompts;
    RegistryFileStore Store;
    Account PostingAccount;
    std::unique_ptr<MainWindow> Form;
    std::unique_ptr<AccountDialog> Accounts;
};

// The group's articles whose subject starts with prefix.
QList<QByteArray> ArticlesOf(InnTestServer &inn, const QString &group, const QByteArray &prefix)
{
    QList<QByteArray> articles;
    // Filtering by prefix skips articles left in the same group by other tests on the shared
    // server; callers end the prefix with a space.
    for (const QByteArray &article : inn.Articles(group)) {
        if (HeaderValue(article, "Subject").startsWith(prefix))
            articles.append(article);
    }
    return articles;
}

// Every file decoded without an error and byte for byte as it was posted.
void CompareDecoded(const DecodeResult &decoded, const QMap<QByteArray, QByteArray> &originals)
{
    // Ran is false when the decoder could not run at all; Failure then says why.
    QVERIFY2(decoded.Ran, qPrintable(decoded.Failure));
    // Comparing counts first means a missing or extra file fails even when every decoded one
    // matches.
    QCOMPARE(decoded.Files.size(), originals.size());
    for (const DecodedFile &file : decoded.Files) {
        QVERIFY2(file.Errors.isEmpty(), qPrintable(file.Errors.join(QLatin1Char('\n'))));
        // A name not among the originals looks up an empty array, so its bytes fail the
        // comparison.
        QVERIFY2(file.Bytes == originals.value(file.Name), file.Name.constData());
    }
}

} // namespace

void TestMainWindowE2E::initTestCase()
{
    // Test mode keeps the standard-path locations the windows use apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // If INN does not start, the whole class is skipped with the server's error text.
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
}

void TestMainWindowE2E::BatchFromTheWindow()
{
    const QString group = QStringLiteral("alt.binaries.test");
    QTemporaryDir dir;
    Window window(Inn.AnonymousPort(), dir);
    MainWindow &form = *window.Form;
    ScriptedPrompts &prompts = window.Prompts;
    // The account dialog's fields are the current account.
    QCOMPARE(form.CurrentAccount(), window.PostingAccount);
    form.show();
    // The clicks below need the window to be shown.
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QMap<QByteArray, QByteArray> originals;
    originals.insert("photo.jpg", RandomBytes(250000, 21)); // three parts
    originals.insert("notes.txt", RandomBytes(5000, 22));
    QStringList paths;
    // QMap iterates by key, so paths hold notes.txt before photo.jpg.
    for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
        const QString path = dir.filePath(QString::fromUtf8(it.key()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), it.value().size());
        paths.append(path);
    }
    // Queued before suiButton1 is clicked, so that click adds these files without a real dialog.
    prompts.FileChoices.append(paths);
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    form.suiEdit1->setText(group);
    form.suiEdit2->setText(QStringLiteral("Window batch"));
    form.suiMemo1->setPlainText(QStringLiteral("Posted from the main window."));

    // After suiButton3 the window reports a posting in progress; the wait below allows up to 120
    // seconds for it to end.
    QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    QVERIFY(form.PostingActive());
    QVERIFY(QTest::qWaitFor([&] { return !form.PostingActive(); }, 120000));
    // A successful run empties the list and leaves it not red, without any prompt.
    QVERIFY(form.FileList().IsEmpty());
    QVERIFY(!form.ListRed());
    QCOMPARE(prompts.Asked.size(), 0);

    const QList<QByteArray> articles = ArticlesOf(Inn, group, "Window batch ");
    // One description, one part for the 5,000-byte notes.txt and three for photo.jpg.
    QCOMPARE(articles.size(), 1 + 1 + 3);
    // QVERIFY inside CompareDecoded returns only from that helper, so the failure is checked here
    // to stop before the second decoder runs.
    for (const bool sabyenc : {true, false}) {
        CompareDecoded(sabyenc ? IndependentDecoder::DecodeWithSabyenc(articles)
                               : IndependentDecoder::DecodeWithUudeview(articles),
                       originals);
        if (QTest::currentTestFailed())
            return;
    }
}

// A window closed in the middle of a batch (as a crash would leave it): the
// next window offers the batch as it was left and Post completes it, every
// article once on the server.
void TestMainWindowE2E::UnfinishedBatchOfferedAtNextStart()
{
    const QString group = QStringLiteral("alt.binaries.test");
    QTemporaryDir dir;
    QMap<QByteArray, QByteArray> originals;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = "part" + QByteArray::number(i) + ".bin";
        // 300,000 / 102,400 ≈ 2.93, so three parts per file; seeds 40 to 44 make each file's bytes
        // different.
        originals.insert(name, RandomBytes(300000, 40 + quint32(i))); // three parts each
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(originals.value(name)), originals.value(name).size());
        paths.append(path);
    }
    QString journal;
    {
        // The first window lives only in this scope, so it is destroyed while still posting and
        // leaves its journal behind.
        Window first(Inn.AnonymousPort(), dir);
        MainWindow &form = *first.Form;
        journal = form.DataFolder() + QStringLiteral("journals/window.journal");
        // Any journal left in the shared data folder by an earlier run is removed, so the first
        // window has nothing to offer.
        QFile::remove(journal);
        QVERIFY(!form.OfferUnfinishedBatch());
        first.Prompts.FileChoices.append(paths);
        QTest::mouseClick(form.suiButton1, Qt::LeftButton);
        form.suiEdit1->setText(group);
        form.suiEdit2->setText(QStringLiteral("Continued batch"));
        form.suiMemo1->setPlainText(QStringLiteral("Left unfinished once."));
        QTest::mouseClick(form.suiButton3, Qt::LeftButton);
        QVERIFY(form.PostingActive());
        // Two files posted whole: the window goes with the run.
        QVERIFY(QTest::qWaitFor([&] { return form.FileList().Count() <= 3; }, 120000));
        QVERIFY(form.PostingActive());
    }
    QVERIFY(QFile::exists(journal));
    const qsizetype postedBefore = ArticlesOf(Inn, group, "Continued batch ").size();
    // A full batch is 1 + 5 × 3 = 16 articles, so fewer proves it was cut off.
    QVERIFY(postedBefore < 16);

    // Same folder, so the second window reads the same settings and the same journal.
    Window second(Inn.AnonymousPort(), dir);
    MainWindow &form = *second.Form;
    QVERIFY(form.OfferUnfinishedBatch());
    QVERIFY(form.ListRed());
    QVERIFY(form.FailureText().startsWith(QStringLiteral("This batch was cut off")));
    // What is offered is the tail of the batch: one to three files, ending with the last file
    // added.
    QVERIFY(form.FileList().Count() >= 1 && form.FileList().Count() <= 3);
    QCOMPARE(form.FileList().Entries().last().Path, paths.last());
    QCOMPARE(form.suiEdit1->text(), group);
    QCOMPARE(form.suiEdit2->text(), QStringLiteral("Continued batch"));
    QCOMPARE(form.suiMemo1->toPlainText(), QStringLiteral("Left unfinished once."));
    QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    QVERIFY(form.PostingActive());
    QVERIFY(QTest::qWaitFor([&] { return !form.PostingActive(); }, 120000));
    QVERIFY(form.FileList().IsEmpty());
    QVERIFY(!form.ListRed());
    QVERIFY(form.FailureText().isEmpty());
    // Once the batch completes, its journal is deleted.
    QVERIFY(!QFile::exists(journal));
    QCOMPARE(second.Prompts.Asked.size(), 0);

    const QList<QByteArray> articles = ArticlesOf(Inn, group, "Continued batch ");
    QSet<QByteArray> subjects;
    for (const QByteArray &article : articles)
        subjects.insert(HeaderValue(article, "Subject"));
    QCOMPARE(articles.size(), 1 + 5 * 3);
    // As many distinct subjects as articles, so no article went to the server twice.
    QCOMPARE(subjects.size(), articles.size());
    // The files keep their numbers in the whole batch.
    for (int i = 0; i < 5; ++i) {
        for (int part = 1; part <= 3; ++part)
            QVERIFY(subjects.contains("Continued batch [" + QByteArray::number(i + 1) +
                                      "/5]  - \"part" + QByteArray::number(i) + ".bin\" yEnc (" +
                                      QByteArray::number(part) + "/3)"));
    }
    CompareDecoded(IndependentDecoder::DecodeWithSabyenc(articles), originals);
}

// "Clear All" gives the offered batch up: its journal goes, and the next
// window offers nothing.
void TestMainWindowE2E::ClearAllForgetsOfferedBatch()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(RandomBytes(1000, 3));
    file.close();
    Window window(Inn.AnonymousPort(), dir);
    MainWindow &form = *window.Form;
    const QString journalPath = form.DataFolder() + QStringLiteral("journals/window.journal");
    // A journal written by hand, naming the file with its size and modification time as they are
    // on disk.
    JournalHeader header;
    header.PartSize = 102400;
    header.Files.append({path, 1000, QFileInfo(path).lastModified().toMSecsSinceEpoch()});
    header.IdSalt = BatchJournal::NewIdSalt();
    header.Subject = QStringLiteral("Given up");
    {
        // The scope closes the journal before the window reads it.
        BatchJournal journal;
        QVERIFY(journal.Create(journalPath, header, nullptr));
    }
    QVERIFY(form.OfferUnfinishedBatch());
    QCOMPARE(form.FileList().Count(), 1);
    QCOMPARE(form.suiEdit2->text(), QStringLiteral("Given up"));
    // suiButton5 is "Clear All".
    QTest::mouseClick(form.suiButton5, Qt::LeftButton);
    QVERIFY(!QFile::exists(journalPath));
    QVERIFY(!form.ListRed());
    QVERIFY(form.FailureText().isEmpty());
    // With the journal gone, a second offer finds nothing.
    QVERIFY(!form.OfferUnfinishedBatch());
}

// A journal the window cannot read (another version's, a damaged header)
// is not deleted on a guess: it is kept under a name of its own, which the
// failure line and the error log name.
void TestMainWindowE2E::UnreadableJournalIsKept()
{
    QTemporaryDir dir;
    Window window(Inn.AnonymousPort(), dir);
    MainWindow &form = *window.Form;
    const QString folder = form.DataFolder() + QStringLiteral("journals");
    QVERIFY(QDir().mkpath(folder));
    // Copies set aside by earlier runs are removed first, so exactly one is found afterwards.
    const QStringList setAside{QStringLiteral("window.journal.unreadable-*")};
    for (const QString &name : QDir(folder).entryList(setAside, QDir::Files))
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
    JournalHeader header;
    header.PartSize = 102400;
    header.Files.append({dir.filePath(QStringLiteral("a.bin")), 1000, -1});
    header.IdSalt = BatchJournal::NewIdSalt();
    // A well-framed journal whose header's version field reads 2 instead of 1.
    const QByteArray bytes = BatchJournal::Frame(
        BatchJournal::HeaderPayload(header).replace("\"version\":1", "\"version\":2"));
    QFile file(folder + QStringLiteral("/window.journal"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QVERIFY(!form.OfferUnfinishedBatch());
    // The journal no longer has its own name: it was renamed, not read.
    QVERIFY(!file.exists());
    const QStringList kept = QDir(folder).entryList(setAside, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile keptFile(folder + QLatin1Char('/') + kept.first());
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    // The kept copy holds exactly the bytes written.
    QCOMPARE(keptFile.readAll(), bytes);
    QVERIFY2(form.FailureText().contains(kept.first()) &&
                 form.FailureText().contains(QStringLiteral("journal format 2")),
             qPrintable(form.FailureText()));
    QCOMPARE(form.FileList().Count(), 0);
    // Removed so the next run starts with none set aside.
    QVERIFY(keptFile.remove());
}

QTEST_MAIN(TestMainWindowE2E)
#include "tst_MainWindowE2E.moc"
