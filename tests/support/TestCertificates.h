#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Certificates made at test time by openssl, from a throwaway certificate
// authority of the test's own: nothing is checked in, nothing outlives the
// test. All server certificates name "localhost" and 127.0.0.1 (as subject
// alternative names; the common name is no host name) unless their kind says
// otherwise; every one shares the key ServerKey().
class TestCertificates final
{
public:
    enum class Kind {
        Trusted,    // signed by the test authority
        UnknownCa,  // signed by another authority nobody trusts
        WrongHost,  // signed by the test authority for "other.example" only
        Expired,    // signed by the test authority, no longer valid
        SelfSigned, // signed by its own key
    };

    TestCertificates();
    Q_DISABLE_COPY_MOVE(TestCertificates)

    bool Valid() const { return Error.isEmpty(); }
    QString ErrorText() const { return Error; }

    QString AuthorityFile() const; // PEM of the test authority
    QString ServerKey() const;     // PEM of the servers' private key
    QString Certificate(Kind kind) const;
    // SHA-256 of the certificate's DER bytes.
    QByteArray Fingerprint(Kind kind) const;

private:
    bool Run(const QStringList &arguments);
    bool Sign(const QString &name, const QString &authority, const QString &subjectAltName,
              int days);

    QTemporaryDir Dir;
    QString Error;
};
