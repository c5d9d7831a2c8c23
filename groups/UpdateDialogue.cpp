#include "UpdateDialogue.h"

#include "GroupDialogueHost.h"
#include "GroupNameSet.h"
#include "NewGroupsJob.h"
#include "NewsgroupCache.h"

#include <QFileInfo>

namespace {

GroupDialogue::Rules UpdateRules()
{
    return {
        .GreetingPrefix = QByteArrayLiteral("200"),
        .LogonCodes = {"200", "201", "281", "411"},
        .Unable = QStringLiteral("Unable to update list of newsgroups."),
        .QuotesReply = false,
        .ConnectingFailed = QStringLiteral("Unable to load list update."),
        .SocketErrorPrefix = QStringLiteral("Error loading list update. Socket error #"),
        .TimedOut = QStringLiteral("Timeout loading list update."),
        .Receiving = QStringLiteral("Checking for new newsgroups. Please wait."),
        .WireName = "newgroups",
    };
}

const QString NewGroupsAdded = QStringLiteral(" new newsgroup(s) added.");
const QString CacheReadFailed = QStringLiteral("Unable to read the newsgroup cache %1: %2");

// Day 0 of the day numbers kept in LUD.
const QDate DayZero(1899, 12, 30);

} // namespace

qint64 DayNumber(const QDate &date)
{
    return DayZero.daysTo(date);
}

bool UpdateDue(int accountNumber, const QDate &today, LastUpdateDayRecord &record)
{
    if (accountNumber <= 0)
        return false;
    const qint64 day = DayNumber(today);
    return day - record.Exchange(accountNumber, day) >= 1;
}

QByteArray FileTimeArgument(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    const QDateTime written = file.lastModified();
    if (!written.isValid())
        return {};
    const QTime time = written.time();
    const QTime dosTime(time.hour(), time.minute(), time.second() - time.second() % 2);
    return written.date().toString(u"yyMMdd").toLatin1() + ' ' +
           dosTime.toString(u"HHmmss").toLatin1();
}

UpdateDialogue::UpdateDialogue(GroupDialogueHost &host, QObject *parent)
    : GroupDialogue(host, UpdateRules(), parent)
{}

void UpdateDialogue::StartGroupUpdate()
{
    const QString path = CacheFilePath(Host.DataFolder(), Host.CurrentAccountNumber());
    Since = FileTimeArgument(path);
    if (Since.isEmpty())
        return;
    Connect(std::make_unique<NewGroupsJob>(Since), path);
}

void UpdateDialogue::Closed(QByteArray groupLines)
{
    if (groupLines.isEmpty())
        return;
    QString error;
    std::optional<GroupNameSet> groups = LoadCache(CachePath(), &error);
    if (!groups) {
        // Without the old list a merge would write the new groups alone.
        Host.LogError(CacheReadFailed.arg(
            CachePath(), error.isEmpty() ? QStringLiteral("no such file") : error));
        return;
    }
    const qint64 old = groups->Count();
    AddPostableGroups(groupLines, *groups);
    qint64 written = 0;
    if (!WriteGroups(*groups, &written))
        return;
    Q_EMIT LoadCachedListRequested();
    const qint64 added = written - old;
    if (added >= 1)
        Q_EMIT StatusShown(QString::number(added) + NewGroupsAdded);
}
