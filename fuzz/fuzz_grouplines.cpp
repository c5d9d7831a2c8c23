// libFuzzer target: a LIST ACTIVE or NEWGROUPS reply as the group dialogues
// turn it into cached names (StripReplyFrame, AddPostableGroups), checked
// against a plain reading of the same lines, and the cache file written from
// the set read back to the same names.

#include "FuzzRequire.h"
#include "GroupNameSet.h"
#include "NewsgroupCache.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <vector>

namespace {

QByteArray Folded(QByteArrayView name)
{
    QByteArray folded = name.toByteArray();
    for (char &c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

// The names a reply line offers: the fields split at single spaces, the
// fourth exactly "y", the first not empty.
std::vector<QByteArray> PostableNames(QByteArrayView text)
{
    std::vector<QByteArray> names;
    QByteArray line;
    const auto take = [&names, &line] {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 4 && fields.at(3) == "y" && !fields.at(0).isEmpty())
            names.push_back(fields.at(0));
        line.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        take();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    if (!line.isEmpty())
        take();
    return names;
}

QList<QByteArray> Names(const GroupNameSet &set)
{
    QList<QByteArray> names;
    for (qint64 i = 0; i < set.Count(); ++i)
        names << set.At(i).toByteArray();
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The cache is saved with a sync to disk: in memory, where there is a
    // file system there, so that a run tries more than a few inputs.
    static QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm/quillet-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/quillet-fuzz-XXXXXX"));
    Require(folder.isValid(), "no temporary folder");

    QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    StripReplyFrame(reply);

    // A cache held before, as the NEWGROUPS merge starts from.
    GroupNameSet set = GroupNameSet::FromLines("alt.held\r\nComp.Held\r\n");
    const qint64 added = AddPostableGroups(reply, set);

    // First met wins among names equal but for case; held names stay.
    std::map<QByteArray, QByteArray> expected{{"alt.held", "alt.held"}, {"comp.held", "Comp.Held"}};
    qint64 expectedAdded = 0;
    for (const QByteArray &name : PostableNames(reply))
        expectedAdded += expected.try_emplace(Folded(name), name).second ? 1 : 0;
    Require(added == expectedAdded, "the count of new names is wrong");
    const QList<QByteArray> names = Names(set);
    Require(qsizetype(expected.size()) == names.size(), "names lost or invented");
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            Require(CompareGroupNames(names.at(i - 1), names.at(i)) < 0, "set out of order");
        const auto found = expected.find(Folded(names.at(i)));
        Require(found != expected.end() && found->second == names.at(i),
                "a name that is not the first met");
        Require(!names.at(i).contains(' ') && !names.at(i).contains('\r') &&
                    !names.at(i).contains('\n'),
                "a name holds a separator");
    }

    // The cache file: each name cut to 255 bytes, one per line.
    const QString path = folder.filePath(QStringLiteral("newsgroups.01"));
    QString error;
    const std::optional<qint64> written = WriteCache(set, path, &error);
    Require(written.has_value(), "the cache could not be written");
    // The held names sort before any byte-order mark, so the file never
    // starts with one and reads back as the bytes it holds.
    const std::optional<GroupNameSet> cached = LoadCache(path, &error);
    Require(cached.has_value(), "the cache cannot be read");
    QList<QByteArray> cut;
    for (const QByteArray &name : names) {
        const QByteArray shorter = name.left(255);
        if (cut.isEmpty() || CompareGroupNames(cut.last(), shorter) != 0)
            cut << shorter;
    }
    Require(*written == cut.size(), "the count of names written is wrong");
    Require(Names(*cached) == cut, "the cache does not read back as the names written");
    return 0;
}
