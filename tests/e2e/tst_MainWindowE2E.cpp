// A batch built and posted in the main window, as a user would, to a real
// INN server; the articles read back decode to the original bytes.

#include "AccountStore.h"
#include "IndependentDecoder.h"
#include "InnTestServer.h"
#include "Options.h"
#include "PostingEngine.h"
#include "ScriptedPrompts.h"
#include "Sorting.h"
#include "TestData.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestMainWindowE2E final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void BatchFromTheWindow();

private:
    InnTestServer Inn;
};

void TestMainWindowE2E::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
}

void TestMainWindowE2E::BatchFromTheWindow()
{
    const QString group = QStringLiteral("alt.binaries.test");
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    TForm1 form(prompts);
    Account account;
    account.Name = QStringLiteral("Jo Bloggs");
    account.Email = QStringLiteral("jo@example.test");
    account.Server = QStringLiteral("127.0.0.1");
    account.Port = Inn.AnonymousPort();
    account.SSize = 100; // 102,400-byte parts
    // The account dialog's fields are the current account; its settings
    // file lives with the test.
    const RegistryFileStore store(dir.filePath(QStringLiteral("settings")));
    SaveAccount(store, AccountKeyName(1), account);
    TForm2 accounts(form, prompts, store, &form);
    form.SetAccountDialog(&accounts);
    QCOMPARE(form.CurrentAccount(), account);
    form.SetServerTimeoutSeconds(30);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QMap<QByteArray, QByteArray> originals;
    originals.insert("photo.jpg", RandomBytes(250000, 21)); // three parts
    originals.insert("notes.txt", RandomBytes(5000, 22));
    QStringList paths;
    for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
        const QString path = dir.filePath(QString::fromUtf8(it.key()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), it.value().size());
        paths.append(path);
    }
    prompts.FileChoices.append(paths);
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    form.suiEdit1->setText(group);
    form.suiEdit2->setText(QStringLiteral("Window batch"));
    form.suiMemo1->setPlainText(QStringLiteral("Posted from the main window."));

    QTest::mouseClick(form.suiButton3, Qt::LeftButton);
    QVERIFY(form.PostingActive());
    QVERIFY(QTest::qWaitFor([&] { return !form.PostingActive(); }, 120000));
    QVERIFY(form.FileList().IsEmpty());
    QVERIFY(!form.ListRed());
    QCOMPARE(prompts.Asked.size(), 0);

    QList<QByteArray> articles;
    for (const QByteArray &article : Inn.Articles(group)) {
        if (HeaderValue(article, "Subject").startsWith("Window batch "))
            articles.append(article);
    }
    QCOMPARE(articles.size(), 1 + 1 + 3);
    for (const bool sabyenc : {true, false}) {
        const DecodeResult decoded = sabyenc ? IndependentDecoder::DecodeWithSabyenc(articles)
                                             : IndependentDecoder::DecodeWithUudeview(articles);
        QVERIFY2(decoded.Ran, qPrintable(decoded.Failure));
        QCOMPARE(decoded.Files.size(), originals.size());
        for (const DecodedFile &file : decoded.Files) {
            QVERIFY2(file.Errors.isEmpty(), qPrintable(file.Errors.join(QLatin1Char('\n'))));
            QVERIFY2(file.Bytes == originals.value(file.Name), file.Name.constData());
        }
    }
}

QTEST_MAIN(TestMainWindowE2E)
#include "tst_MainWindowE2E.moc"
