/*
 * Runs the list download through a TLS front placed between the dialogue and the scripted server,
 * once with a trusted certificate and once with an expired one. The certificates are made once per
 * run, and their authority file is handed to the process through an environment variable before
 * any dialogue starts.
 */
#include "ListDialogue.h"

#include "GroupDialogueFixture.h"
#include "TestCertificates.h"
#include "TlsFront.h"

#include <memory>

// The list download over TLS: with a certificate that passes it is the plain
// dialogue inside the handshake; with one that fails, the reason is logged,
// the old list shown again, and the server never hears the logon.
class TestListDialogueOverTls final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listOverTls_data();
    void listOverTls();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    std::unique_ptr<TestCertificates> Certificates;
};

void TestListDialogueOverTls::initTestCase()
{
    Certificates = std::make_unique<TestCertificates>();
    QVERIFY2(Certificates->Valid(), qPrintable(Certificates->ErrorText()));
    // Set once for the whole run; the variable holds the path of the test authority's certificate
    // file.
    qputenv("QUILLET_EXTRA_CA_FILE", QFile::encodeName(Certificates->AuthorityFile()));
}

void TestListDialogueOverTls::listOverTls_data()
{
    QTest::addColumn<TestCertificates::Kind>("certificate");
    QTest::addColumn<QString>("error");
    QTest::newRow("trusted") << TestCertificates::Kind::Trusted << QString();
    QTest::newRow("expired") << TestCertificates::Kind::Expired
                             << u"TLS: the certificate of localhost is not trusted (expired)."_qs;
}

void TestListDialogueOverTls::listOverTls()
{
    QFETCH(TestCertificates::Kind, certificate);
    QFETCH(QString, error);
    const QByteArray oldCache = "alt.old\r\n";

    DialogueRig<ListDialogue> rig;
    Script(rig.Server, {"S:200 ready", "C:GROUP varnox.rulez", "S:480 authentication required",
                        "C:AUTHINFO USER user", "S:381 password", "C:AUTHINFO PASS pass word",
                        "S:281 ok", "C:LIST", "R:215 list\r\nalt.new 2 1 y\r\n.\r\n"});
    TlsFront front;
    // The front presents the chosen certificate and its key, and is given the scripted server's
    // port to pass the connection on to.
    QVERIFY(front.Listen(Certificates->Certificate(certificate), Certificates->ServerKey(),
                         rig.Server.Port()));
    // The dialogue now connects to the front by the name localhost, which is the name the failure
    // message quotes.
    rig.Host.Current.Server = QStringLiteral("localhost");
    rig.Host.Current.Port = front.serverPort();
    rig.Host.Current.TLS = true;
    rig.Host.Current.Logon = true;
    WriteFile(rig.CachePath(), oldCache);

    rig.Subject.StartListDownload();
    QVERIFY(rig.WaitForClose());
    // The reload is polled rather than assumed to have come with the close step.
    QTRY_COMPARE(rig.Reloads.count(), 1);
    if (error.isEmpty()) {
        QVERIFY(rig.Server.WaitForFinished());
        QCOMPARE(rig.Host.Errors, QStringList());
        QCOMPARE(FileBytes(rig.CachePath()), QByteArray("alt.new\r\n"));
        return;
    }
    QCOMPARE(rig.Host.Errors, QStringList{error});
    QCOMPARE(FileBytes(rig.CachePath()), oldCache);
    QCOMPARE(rig.Lines.UpperText(), QStringLiteral("Unable to load list."));
    // A failed handshake ends before anything reaches the plain server, so it never received the
    // logon.
    QCOMPARE(rig.Server.ConnectionCount(), 0);
    QCOMPARE(rig.Subject.CurrentState(), GroupDialogue::State::Finished);
}

QTEST_GUILESS_MAIN(TestListDialogueOverTls)
#include "tst_ListDialogueOverTls.moc"
