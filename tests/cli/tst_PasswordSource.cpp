#include "PasswordSource.h"

#include <sys/stat.h>

#include <QtTest>

class TestPasswordSource final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLine_data();
    void firstLine();
    void precedence();
    void specialFilesNeverHang();
};

void TestPasswordSource::firstLine_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("password");
    QTest::newRow("LF") << QByteArray("s3cret\n") << QStringLiteral("s3cret");
    QTest::newRow("CR LF") << QByteArray("s3cret\r\n") << QStringLiteral("s3cret");
    QTest::newRow("no line break") << QByteArray("s3cret") << QStringLiteral("s3cret");
    QTest::newRow("second line ignored")
        << QByteArray("s3cret\nother\n") << QStringLiteral("s3cret");
    QTest::newRow("spaces kept") << QByteArray(" pass word \n") << QStringLiteral(" pass word ");
    QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << QStringLiteral("päss");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestPasswordSource::firstLine()
{
    QFETCH(QByteArray, contents);
    QTEST(PasswordFromFileContents(contents), "password");
}

void TestPasswordSource::precedence()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("pw"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("fromfile\n");
    file.close();

    const std::optional<QString> environment = QStringLiteral("fromenv");
    QCOMPARE(ChoosePassword(path, environment).Password, QStringLiteral("fromfile"));
    QCOMPARE(ChoosePassword(QString(), environment).Password, QStringLiteral("fromenv"));
    QVERIFY(!ChoosePassword(QString(), std::nullopt).Password); // the account's own

    const PasswordChoice missing =
        ChoosePassword(folder.filePath(QStringLiteral("absent")), environment);
    QVERIFY(!missing.Password);
    QVERIFY(missing.Error.startsWith(QStringLiteral("cannot read the password file ")));
}

void TestPasswordSource::specialFilesNeverHang()
{
    // An endless device: only a bounded first line is read, and it is too long.
    const PasswordChoice zero = ChoosePassword(QStringLiteral("/dev/zero"), std::nullopt);
    QVERIFY(!zero.Password);
    QCOMPARE(zero.Error, QStringLiteral("the first line of the password file /dev/zero is "
                                        "longer than 1024 bytes"));
    // A FIFO nobody writes to: the open does not wait for a writer.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(ChoosePassword(fifo, std::nullopt).Password, QString());
}

QTEST_APPLESS_MAIN(TestPasswordSource)
#include "tst_PasswordSource.moc"
