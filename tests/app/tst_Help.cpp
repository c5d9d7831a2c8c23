#include "Help.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestHelp final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void foundWhereItLies_data();
    void foundWhereItLies();
};

// The program in <prefix>/bin finds the help under <prefix>/share/quillet as
// installed, and next to itself as in the build tree; the installed place wins
// and is the one named when the file is nowhere.
void TestHelp::foundWhereItLies_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    const QString installed = QStringLiteral("share/quillet/Quillet_Help.html");
    const QString beside = QStringLiteral("bin/Quillet_Help.html");
    QTest::newRow("installed") << QStringList{installed} << installed;
    QTest::newRow("build tree") << QStringList{beside} << beside;
    QTest::newRow("both") << QStringList{beside, installed} << installed;
    QTest::newRow("neither") << QStringList{} << installed;
}

void TestHelp::foundWhereItLies()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    for (const QString &file : std::as_const(present)) {
        QVERIFY(root.mkpath(QFileInfo(root.filePath(file)).path()));
        QFile help(root.filePath(file));
        QVERIFY(help.open(QIODevice::WriteOnly));
    }
    QCOMPARE(HelpFilePath(root.filePath(QStringLiteral("bin"))), root.filePath(expected));
}

QTEST_MAIN(TestHelp)
#include "tst_Help.moc"
