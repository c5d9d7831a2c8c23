/*
 * Runs one posting run with a logon per row, through a TLS front relaying to the scripted NNTP
 * server, a front that closes in the handshake, or the plain server itself. `initTestCase` makes
 * the certificates and points the engine's extra authority variable at the test authority before
 * any row runs. Each row sets the port, the logon, TLS on or off and an optional pinned
 * fingerprint, then posts one file. A posted row must leave the list empty, finish the script and
 * count one handshake. Every row checks that AUTHINFO and the password reached the server only
 * when posting succeeded.
 */
#include "PostingEngine.h"

#include "ServerScript.h"
#include "EngineFixture.h"
#include "TestCertificates.h"
#include "TestData.h"
#include "TlsFront.h"
#include "TlsSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The certificate cases of a posting run with a logon: the text logged when
// the server is refused, and that the logon is sent only after a handshake
// that passed. The test's own authority is trusted through
// QUILLET_EXTRA_CA_FILE, the way a user adds a private one.
namespace {

using Kind = TestCertificates::Kind;

enum class Server {
    Tls,               // the TLS front with the row's certificate
    ClosesInHandshake, // reads the client's hello, then closes
    Plain,             // the scripted server itself, no TLS
};

// `None` pins nothing, `Right` pins the served certificate's own fingerprint, `Wrong` pins another
// certificate's, and `Malformed` pins one a character short.
enum class Pin { None, Right, Wrong, Malformed };

// The backend's side of the run: a 480 on GROUP forces the logon, and then two articles follow,
// the description and the one file.
const QByteArrayList LogonAndPost = {"S:200 ready",
                                     "C:GROUP varnox.rulez",
                                     "S:480 authentication required",
                                     "C:AUTHINFO USER jo",
                                     "S:381 password",
                                     "C:AUTHINFO PASS secret",
                                     "S:281 ok",
                                     "C:POST",
                                     "S:340 go",
                                     "A",
                                     "S:240 ok",
                                     "C:POST",
                                     "S:340 go",
                                     "A",
                                     "S:240 ok",
                                     "C:QUIT",
                                     "S:205 bye"};

} // namespace

class TestPostingOverTls final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void CertificateCases_data();
    void CertificateCases();

private: // NOLINT(readability-redundant-access-specifiers): Q_SLOTS is a moc marker
    // Created once in `initTestCase` and shared by every row.
    std::unique_ptr<TestCertificates> Certificates;
};

void TestPostingOverTls::initTestCase()
{
    Certificates = std::make_unique<TestCertificates>();
    QVERIFY2(Certificates->Valid(), qPrintable(Certificates->ErrorText()));
    // Set once, before any row's engine runs.
    qputenv("QUILLET_EXTRA_CA_FILE", QFile::encodeName(Certificates->AuthorityFile()));
}

void TestPostingOverTls::CertificateCases_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<Kind>("certificate");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Pin>("pin");
    QTest::addColumn<QString>("error"); // empty: the batch is posted; %1: the fingerprint

    // Only rows where pinning could help append the fingerprint hint. "expired" has none, and
    // pinning its right fingerprint still fails, whereas a pinned self-signed certificate posts.
    const QString notTrusted = QStringLiteral("TLS: the certificate of localhost is not trusted");
    const QString hint = QStringLiteral(" Its SHA-256 fingerprint is %1.");
    const QString mismatch =
        QStringLiteral("TLS: the certificate of localhost does not match the trusted fingerprint.");

    QTest::newRow("trusted chain")
        << Server::Tls << Kind::Trusted << true << Pin::None << QString();
    QTest::newRow("trusted chain, its fingerprint")
        << Server::Tls << Kind::Trusted << true << Pin::Right << QString();
    QTest::newRow("trusted chain, another fingerprint")
        << Server::Tls << Kind::Trusted << true << Pin::Wrong << mismatch;
    QTest::newRow("unknown authority")
        << Server::Tls << Kind::UnknownCa << true << Pin::None
        << notTrusted + u" (unknown certificate authority)."_qs + hint;
    QTest::newRow("wrong host name") << Server::Tls << Kind::WrongHost << true << Pin::None
                                     << notTrusted + u" (issued for another host name)."_qs + hint;
    QTest::newRow("expired") << Server::Tls << Kind::Expired << true << Pin::None
                             << notTrusted + u" (expired)."_qs;
    QTest::newRow("expired, its fingerprint")
        << Server::Tls << Kind::Expired << true << Pin::Right << notTrusted + u" (expired)."_qs;
    QTest::newRow("self-signed") << Server::Tls << Kind::SelfSigned << true << Pin::None
                                 << notTrusted + u" (self-signed certificate)."_qs + hint;
    QTest::newRow("self-signed, its fingerprint")
        << Server::Tls << Kind::SelfSigned << true << Pin::Right << QString();
    QTest::newRow("self-signed, another fingerprint")
        << Server::Tls << Kind::SelfSigned << true << Pin::Wrong << mismatch;
    QTest::newRow("malformed fingerprint")
        << Server::Tls << Kind::Trusted << true << Pin::Malformed
        << u"TLS: the trusted fingerprint for localhost is not a SHA-256 fingerprint (64 "
           "hexadecimal digits)."_qs;
    QTest::newRow("server closes during the handshake")
        << Server::ClosesInHandshake << Kind::Trusted << true << Pin::None
        << u"TLS: localhost closed the connection during the handshake."_qs;
    QTest::newRow("plain server, TLS on")
        << Server::Plain << Kind::Trusted << true << Pin::None
        << u"TLS: the handshake with localhost failed; the server may not offer TLS on this "
           "port."_qs;
    // The TLS server waits for a hello, the client for a greeting.
    QTest::newRow("TLS server, TLS off") << Server::Tls << Kind::Trusted << false << Pin::None
                                         << u"Timeout waiting for server response."_qs;
}

void TestPostingOverTls::CertificateCases()
{
    QFETCH(Server, server);
    QFETCH(Kind, certificate);
    QFETCH(bool, tls);
    QFETCH(Pin, pin);
    QFETCH(QString, error);

    TlsFront front;
    // Two seconds to wait for the server, at the test's watchdog pace.
    EngineFixture f(20);
    FakeNntpServer &backend = f.Server;
    Script(backend, LogonAndPost);
    switch (server) {
    case Server::Tls:
        // The front forwards decrypted traffic to the scripted backend's port.
        QVERIFY(front.Listen(Certificates->Certificate(certificate), Certificates->ServerKey(),
                             backend.Port()));
        break;
    case Server::ClosesInHandshake:
        QVERIFY(front.ListenClosingInHandshake());
        break;
    case Server::Plain:
        break;
    }

    RecordingHost &host = f.Host;
    // For `Plain`, the client connects straight to the backend. Otherwise it connects to the
    // front's listening port.
    host.Settings.Port = server == Server::Plain ? backend.Port() : front.serverPort();
    host.Settings.Server = QStringLiteral("localhost");
    host.Settings.Logon = true;
    host.Settings.Username = QStringLiteral("jo");
    host.Settings.Password = QStringLiteral("secret");
    host.Settings.TLS = tls;
    const QByteArray right = Certificates->Fingerprint(certificate);
    switch (pin) {
    case Pin::None:
        break;
    case Pin::Right:
        host.Settings.TLSFingerprint = FormatTlsFingerprint(right);
        break;
    case Pin::Wrong:
        // A different certificate's fingerprint: the trusted one's for the self-signed row, and
        // the self-signed one's for every other row.
        host.Settings.TLSFingerprint = FormatTlsFingerprint(Certificates->Fingerprint(
            certificate == Kind::SelfSigned ? Kind::Trusted : Kind::SelfSigned));
        break;
    case Pin::Malformed:
        host.Settings.TLSFingerprint = FormatTlsFingerprint(right).chopped(1);
        break;
    }
    QVERIFY(!f.AddFile(QStringLiteral("one.bin"), RandomBytes(3000, 7)).isEmpty());

    PostingEngine &engine = *f.Engine;
    QCOMPARE(engine.StartPosting(), StartResult::Started);
    QVERIFY(QTest::qWaitFor([&] { return host.FinishCount >= 1; }, 15000));

    // Taken before the fill-in below: an empty `error` means the batch must be posted.
    const bool posted = error.isEmpty();
    // Only the hint rows hold `%1`, and they name the fingerprint of the certificate actually
    // served.
    if (error.contains(u"%1"_qs))
        error = error.arg(FormatTlsFingerprint(right));
    QCOMPARE(host.Errors, posted ? QStringList() : QStringList{error});
    QCOMPARE(host.List.IsEmpty(), posted);
    if (posted) {
        QVERIFY(backend.WaitForFinished());
        QCOMPARE(backend.Failures(), QStringList());
        // Exactly one TLS handshake reached the front for the whole run.
        QCOMPARE(front.Handshakes(), 1);
    }
    // Nothing of the logon left the client unless the handshake passed.
    const QByteArray everything = backend.ReceivedLines().join('\n');
    // Checks both the logon command and the password itself, in the lines the backend received.
    QCOMPARE(everything.contains("AUTHINFO"), posted);
    QCOMPARE(everything.contains("secret"), posted);
}

QTEST_GUILESS_MAIN(TestPostingOverTls)
#include "tst_PostingOverTls.moc"
