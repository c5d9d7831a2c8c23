#include "TestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>

namespace {

// Small and quick to make; every TLS library takes them.
const QStringList EcKey = {
    QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

const QString LocalNames = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");

QString FileName(TestCertificates::Kind kind)
{
    switch (kind) {
    case TestCertificates::Kind::Trusted:
        return QStringLiteral("trusted.pem");
    case TestCertificates::Kind::UnknownCa:
        return QStringLiteral("unknown-ca.pem");
    case TestCertificates::Kind::WrongHost:
        return QStringLiteral("wrong-host.pem");
    case TestCertificates::Kind::Expired:
        return QStringLiteral("expired.pem");
    case TestCertificates::Kind::SelfSigned:
        return QStringLiteral("self-signed.pem");
    }
    return {};
}

} // namespace

TestCertificates::TestCertificates()
{
    if (!Dir.isValid()) {
        Error = QStringLiteral("no temporary folder");
        return;
    }
    const auto authority = [this](const QString &name, const QString &subject) {
        return Run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EcKey +
                   QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                               QStringLiteral("-out"), name + QStringLiteral(".pem"),
                               QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    };
    const bool made =
        authority(QStringLiteral("ca"), QStringLiteral("/CN=Quillet Test CA")) &&
        authority(QStringLiteral("other-ca"), QStringLiteral("/CN=Nobody's CA")) &&
        Run(QStringList{QStringLiteral("req")} + EcKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                        QStringLiteral("-out"), QStringLiteral("server.csr"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Quillet test server")}) &&
        Sign(FileName(Kind::Trusted), QStringLiteral("ca"), LocalNames, 2) &&
        Sign(FileName(Kind::UnknownCa), QStringLiteral("other-ca"), LocalNames, 2) &&
        Sign(FileName(Kind::WrongHost), QStringLiteral("ca"),
             QStringLiteral("subjectAltName=DNS:other.example"), 2) &&
        // A negative validity ends before it starts: expired from the outset.
        Sign(FileName(Kind::Expired), QStringLiteral("ca"), LocalNames, -1) &&
        Run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("server.csr"), QStringLiteral("-key"), QStringLiteral("server.key"),
             QStringLiteral("-out"), FileName(Kind::SelfSigned), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("names.ext")});
    if (!made && Error.isEmpty())
        Error = QStringLiteral("openssl failed");
}

QString TestCertificates::AuthorityFile() const
{
    return Dir.filePath(QStringLiteral("ca.pem"));
}

QString TestCertificates::ServerKey() const
{
    return Dir.filePath(QStringLiteral("server.key"));
}

QString TestCertificates::Certificate(Kind kind) const
{
    return Dir.filePath(FileName(kind));
}

QByteArray TestCertificates::Fingerprint(Kind kind) const
{
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(Certificate(kind), QSsl::Pem);
    if (certificates.isEmpty())
        return {};
    return QCryptographicHash::hash(certificates.first().toDer(), QCryptographicHash::Sha256);
}

bool TestCertificates::Sign(const QString &name, const QString &authority,
                            const QString &subjectAltName, int days)
{
    QFile extensions(Dir.filePath(QStringLiteral("names.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write(subjectAltName.toLatin1() + '\n') < 0)
        return false;
    extensions.close();
    return Run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"),
                authority + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                authority + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), name, QStringLiteral("-days"), QString::number(days),
                QStringLiteral("-extfile"), QStringLiteral("names.ext")});
}

bool TestCertificates::Run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(Dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        Error = QStringLiteral("openssl %1: %2")
                    .arg(arguments.join(u' '), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}
