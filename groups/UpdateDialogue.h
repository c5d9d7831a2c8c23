#pragma once

#include "GroupDialogue.h"

#include <QDate>

// Where the day of an account's last update check is kept: the registry value
// LUD in the account's key.
class LastUpdateDayRecord
{
public:
    virtual ~LastUpdateDayRecord() = default;
    // Records day for the account and returns the day recorded before, 0 when
    // there was none. An account without a key records nothing and gives 0.
    virtual qint64 Exchange(int accountNumber, qint64 day) = 0;
};

// True when a calendar day or more has passed since the account's last check
// (today - last >= 1, so a clock set back gives false); records today either
// way. The day number counts from 30 December 1899: 1 January 2009 is 39814.
bool UpdateDue(int accountNumber, const QDate &today, LastUpdateDayRecord &record);
qint64 DayNumber(const QDate &date);

// The local last-write time of the file as NEWGROUPS wants it, "yymmdd
// hhnnss", with the two-second resolution of a DOS file time (13:45:03 gives
// "134502"); empty when there is no file.
QByteArray FileTimeArgument(const QString &path);

// Asks the server with NEWGROUPS for the groups created since the cache file
// was written and merges the postable ones into it. Only a reply that arrived
// up to its terminator line is merged.
class UpdateDialogue final : public GroupDialogue
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateDialogue)

public:
    explicit UpdateDialogue(GroupDialogueHost &host, QObject *parent = nullptr);

    // Connects when the current account has a cache file and a server.
    void StartGroupUpdate();

    QByteArray NewGroupsSince() const { return Since; }

protected:
    void Closed(QByteArray groupLines) override;

private:
    QByteArray Since;
};
