#include "GroupDialogueHost.h"
#include "GroupNameSet.h"
#include "GroupStatusLines.h"
#include "InnTestServer.h"
#include "ListDialogue.h"
#include "NewsgroupCache.h"
#include "ScriptedPrompts.h"
#include "NewsgroupDialog.h"
#include "NewsgroupDialogHost.h"
#include "TestCertificates.h"
#include "UpdateDialogue.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

class InnHost final : public GroupDialogueHost
{
public:
    Account CurrentAccount() const override { return Current; }
    int CurrentAccountNumber() const override { return 1; }
    int ServerTimeoutSeconds() const override { return 60; }
    QString DataFolder() const override { return Folder; }
    void LogError(const QString &text) override { Errors.append(text); }

    Account Current;
    QString Folder;
    QStringList Errors;
};

class MainWindowStub final : public NewsgroupDialogHost
{
public:
    QRect MainWindowGeometry() const override { return {0, 0, 700, 500}; }
    bool LargeFonts() const override { return false; }
    QString NewsgroupsText() const override { return Field; }
    void SetNewsgroupsText(const QString &text) override { Field = text; }
    void EnableNewsgroupsButton() override {}

    QString Field;
};

class SameDay final : public LastUpdateDayRecord
{
public:
    qint64 Exchange(int, qint64 day) override { return day; }
};

QByteArray CacheOf(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return CompareGroupNames(a.toLatin1(), b.toLatin1()) < 0;
    });
    QByteArray file;
    for (const QString &name : names)
        file += name.toLatin1() + "\r\n";
    return file;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Runs a dialogue until its connection closed.
template <typename Dialogue, typename Start>
void Run(Dialogue &dialogue, GroupStatusLines &lines, Start start)
{
    ConnectStatusLines(dialogue, lines);
    QSignalSpy closed(&dialogue, &GroupDialogue::StatusCleared);
    (dialogue.*start)();
    QVERIFY(closed.wait(30000));
}

} // namespace

// Fetches the list from a private INN server and brings it up to date after a
// group was created there.
class TestGroupsE2E final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listWritesPostableGroups_data();
    void listWritesPostableGroups();
    void updateAddsTheNewGroup_data();
    void updateAddsTheNewGroup();
    void dialogShowsTheDownloadedList();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    void UseServer(bool logon, bool tls);

    TestCertificates Certificates;
    InnTestServer Inn;
    QStringList CreatedGroups;
    QTemporaryDir Folder;
    InnHost Host;
};

void TestGroupsE2E::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // INN's own TLS, with a certificate from the test's throwaway authority.
    QVERIFY2(Certificates.Valid(), qPrintable(Certificates.ErrorText()));
    qputenv("QUILLET_EXTRA_CA_FILE", QFile::encodeName(Certificates.AuthorityFile()));
    Inn.SetTlsCertificate(Certificates.Certificate(TestCertificates::Kind::Trusted),
                          Certificates.ServerKey());
    QVERIFY2(Inn.Start(), qPrintable(Inn.ErrorText()));
    QVERIFY(!Inn.PostableGroups().isEmpty());
    QVERIFY(!Inn.ReadOnlyGroups().isEmpty());
    Host.Folder = Folder.path() + QLatin1Char('/');
    Host.Current.Server = QStringLiteral("127.0.0.1");
}

void TestGroupsE2E::listWritesPostableGroups_data()
{
    QTest::addColumn<bool>("logon");
    QTest::addColumn<bool>("tls");
    QTest::newRow("anonymous port") << false << false;
    QTest::newRow("logon port") << true << false;
    QTest::newRow("TLS port") << true << true;
}

void TestGroupsE2E::UseServer(bool logon, bool tls)
{
    Host.Current.Logon = logon;
    Host.Current.Port = tls ? Inn.TlsPort() : logon ? Inn.LogonPort() : Inn.AnonymousPort();
    Host.Current.Username = Inn.User();
    Host.Current.Password = Inn.Password();
    Host.Current.TLS = tls;
    // The certificate names localhost, not the address.
    Host.Current.Server = tls ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
}

void TestGroupsE2E::listWritesPostableGroups()
{
    QFETCH(bool, logon);
    QFETCH(bool, tls);
    UseServer(logon, tls);
    const QString path = CacheFilePath(Host.Folder, 1);
    QFile::remove(path);

    ListDialogue dialogue(Host);
    GroupStatusLines lines;
    Run(dialogue, lines, &ListDialogue::StartListDownload);
    QCOMPARE(Host.Errors, QStringList());
    QCOMPARE(FileBytes(path), CacheOf(Inn.PostableGroups()));
}

void TestGroupsE2E::updateAddsTheNewGroup_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("anonymous port") << false;
    QTest::newRow("TLS port") << true;
}

void TestGroupsE2E::updateAddsTheNewGroup()
{
    QFETCH(bool, tls);
    const QString path = CacheFilePath(Host.Folder, 1);
    QVERIFY(QFile::exists(path));
    // NEWGROUPS asks from the file's time on, with a two-second resolution:
    // an hour back keeps the new group clear of that edge.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    const QString group = QStringLiteral("alt.quillet.new%1x%2")
                              .arg(QDateTime::currentSecsSinceEpoch())
                              .arg(CreatedGroups.size());
    QVERIFY(Inn.CreateGroup(group));
    CreatedGroups.append(group);

    UseServer(tls, tls);
    UpdateDialogue dialogue(Host);
    GroupStatusLines lines;
    QSignalSpy reloads(&dialogue, &GroupDialogue::LoadCachedListRequested);
    Run(dialogue, lines, &UpdateDialogue::StartGroupUpdate);
    QCOMPARE(Host.Errors, QStringList());
    QCOMPARE(FileBytes(path), CacheOf(Inn.PostableGroups() + CreatedGroups));
    QCOMPARE(lines.UpperText(), QStringLiteral("1 new newsgroup(s) added."));
    QCOMPARE(reloads.count(), 1);
}

// The newsgroup dialog opened on an account without a cache: Yes to the
// download fills the left-hand list from the server.
void TestGroupsE2E::dialogShowsTheDownloadedList()
{
    UseServer(true, false);
    QFile::remove(CacheFilePath(Host.Folder, 1));
    Host.Errors.clear();
    MainWindowStub mainWindow;
    SameDay lastUpdate;
    ScriptedPrompts prompts;
    prompts.Answers = {PromptAnswer::Yes};
    NewsgroupDialog dialog(mainWindow, Host, lastUpdate, prompts);
    dialog.show();
    QCOMPARE(prompts.Asked.size(), 1);
    // The earlier test may have created a group: the list is the server's.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.Groups().rowCount() >= Inn.PostableGroups().size(), 30000);
    QByteArray shown;
    for (int row = 0; row < dialog.Groups().rowCount(); ++row)
        shown += dialog.Groups().index(row).data().toString().toLatin1() + "\r\n";
    QCOMPARE(shown, FileBytes(CacheFilePath(Host.Folder, 1)));
    for (const QString &group : Inn.PostableGroups())
        QVERIFY2(shown.contains(QByteArray(group.toLatin1() + "\r\n")), qPrintable(group));
    QCOMPARE(Host.Errors, QStringList());
}

QTEST_MAIN(TestGroupsE2E)
#include "tst_GroupsE2E.moc"
