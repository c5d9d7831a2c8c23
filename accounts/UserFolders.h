#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Knows where the system keeps the user's data: the Windows version test,
// the profile folder, the program's data folder, and (MailAccountFinder.cpp)
// the search for the default news account among the Windows Mail account
// files, whose findings it keeps in its Nntp fields.
class UserFolders final
{
public:
    // Windows major version 6 (Vista) or later; true on other systems, which
    // keep per-user data apart from the program as Vista does.
    bool IsVistaOrLater() const;
    // The user's profile (home) folder without a trailing separator, or "".
    QString ProfileFolder() const;
    // The per-user "Varnox Quillet" data folder, created on the first call,
    // ending with a separator; "" when the system names no such place.
    QString DataFolder() const;

    // The news account found last; 8-bit texts as Windows Mail's files hold
    // them once narrowed (NarrowAccountText).
    QByteArray NntpServer; // lower case
    qint32 NntpPort = 0;
    QByteArray NntpUserName;
    QByteArray NntpEmailAddress;
    QByteArray NntpDisplayName;
    QByteArray NntpOrganizationName;
    QByteArray NntpReplyToEmailAddress;
    qint32 NntpTimeout = 0; // seconds

    // <profile>\Local Settings\Application Data\Microsoft\Windows Mail\ with
    // the system's separators; "" without a profile folder.
    QString MailFolder() const;
    QString DefaultNewsAccountFile() const;
    QStringList ListMailSubfolders() const;
    QStringList ListAccountFiles(const QStringList &folders) const;
    static QByteArray ReadAccountFileText(const QString &path);
    static QByteArray NarrowAccountText(const QByteArray &bytes);
    static qint32 HexValue(const QByteArray &text);
    // The text between the first '>' of line and closingTag, when there is
    // at least one character.
    static bool TagValue(const QByteArray &line, const QByteArray &closingTag, QByteArray &value);
    bool IsUsableNewsAccount(const QString &path) const;
    void ParseAccountFile(const QString &path);
    bool FindDefaultNewsAccount();
};
