#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

// A private INN server on 127.0.0.1 for end-to-end tests, run by
// scripts/inn-test-server.sh in a temporary directory (needs root: the INN
// daemons run as user news). The script is found through the environment
// variable QUILLET_SOURCE_DIR, which CTest sets, or else the source tree this
// library was built from.
//
//     InnTestServer inn;
//     QVERIFY2(inn.Start(), qPrintable(inn.ErrorText()));
//     ... post to inn.AnonymousPort() or, after AUTHINFO, inn.LogonPort() ...
//     const QList<QByteArray> articles = inn.Articles(QStringLiteral("alt.binaries.test"));
class InnTestServer final
{
    Q_DISABLE_COPY_MOVE(InnTestServer)

public:
    InnTestServer();
    ~InnTestServer(); // Stop()

    // Before Start: also serve implicit TLS with this certificate (PEM, chain
    // after it) and key, logon as on LogonPort().
    void SetTlsCertificate(const QString &certificateFile, const QString &keyFile);
    bool Start(); // false with ErrorText() when the server did not come up
    void Stop();  // stops every daemon; the directory goes with this object
    bool Running() const { return Started; }

    quint16 AnonymousPort() const { return AnonPort; } // anyone may post
    quint16 LogonPort() const { return AuthPort; }     // AUTHINFO USER/PASS first
    quint16 TlsPort() const { return TlsLogonPort; }   // TLS, then as LogonPort()
    QString User() const { return UserName; }
    QString Password() const { return UserPassword; }
    QStringList PostableGroups() const { return Postable; } // flag y
    QStringList ReadOnlyGroups() const { return ReadOnly; } // flag n
    QString Directory() const;                              // the instance's files and logs

    // Creates a postable group at run time; it then shows in NEWGROUPS.
    bool CreateGroup(const QString &name);
    // Removes the article with messageId ("<...>") from the spool, as a
    // server that lost or expired it; the server still knows the Message-ID.
    bool CancelArticle(const QByteArray &messageId);

    // The articles of a group in number order, whole (headers, empty line,
    // body) as the server stores them, read back with LISTGROUP and
    // ARTICLE on the anonymous port, dot-stuffing undone. Empty with
    // ErrorText() set on failure.
    QList<QByteArray> Articles(const QString &group);

    QString ErrorText() const { return LastError; }

private:
    bool RunScript(const QStringList &arguments, QByteArray &output);

    std::unique_ptr<QTemporaryDir> Dir;
    bool Started = false;
    quint16 AnonPort = 0;
    quint16 AuthPort = 0;
    quint16 TlsLogonPort = 0;
    QString TlsCertificate;
    QString TlsKey;
    QString UserName;
    QString UserPassword;
    QStringList Postable;
    QStringList ReadOnly;
    QString LastError;
};
