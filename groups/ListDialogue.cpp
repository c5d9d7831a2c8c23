#include "ListDialogue.h"

#include "GroupDialogueHost.h"
#include "GroupNameSet.h"
#include "ListActiveJob.h"
#include "NewsgroupCache.h"

namespace {

GroupDialogue::Rules ListRules()
{
    return {
        .GreetingPrefix = QByteArrayLiteral("2"),
        .LogonCodes = {"200", "201", "281", "411", "211"},
        .Unable = QStringLiteral("Unable to download list of newsgroups."),
        .QuotesReply = true,
        .ConnectingFailed = QStringLiteral("Unable to load list."),
        .SocketErrorPrefix = QStringLiteral("Error loading list. Socket error #"),
        .TimedOut = QStringLiteral("Timeout loading list."),
        .Receiving = QStringLiteral("Receiving list of newsgroups. Please wait."),
        .WireName = "list",
    };
}

} // namespace

ListDialogue::ListDialogue(GroupDialogueHost &host, QObject *parent)
    : GroupDialogue(host, ListRules(), parent)
{}

void ListDialogue::StartListDownload()
{
    Connect(std::make_unique<ListActiveJob>(),
            CacheFilePath(Host.DataFolder(), Host.CurrentAccountNumber()));
}

void ListDialogue::Closed(QByteArray groupLines)
{
    if (!groupLines.isEmpty()) {
        GroupNameSet groups;
        AddPostableGroups(groupLines, groups);
        groupLines = QByteArray();
        qint64 written = 0;
        WriteGroups(groups, &written);
    }
    Q_EMIT LoadCachedListRequested();
}
