#pragma once

#include <QString>

// The settings of one news account. Each field is named after the registry
// value that stores it; the defaults are those of a new or cleared account.
struct Account
{
    QString Name;
    QString Email;
    QString Server;
    int Port = 119;     // 0..65535
    bool Logon = false; // log on with Username and Password
    QString Username;
    QString Password;
    QString Organization;
    QString Reply;
    int Timeout = 2;   // code 1..10, 30 seconds each
    bool Split = true; // files larger than SSize are posted in parts
    int SSize = 500;   // kilobytes of 1,024 bytes per part, 1..65536
    bool TLS = false;  // implicit TLS: the connection starts with the handshake
    // SHA-256 of a server certificate trusted deliberately; empty: none
    QString TLSFingerprint;
    // connections posting one batch at once, 1..50; one keeps the plain
    // stop-and-wait dialogue of a single connection
    int Connections = 1;

    bool operator==(const Account &) const = default;
};
