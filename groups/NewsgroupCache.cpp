#include "NewsgroupCache.h"

#include "AccountStore.h"
#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Longer names are cut when the cache is written.
constexpr qint64 MaxCachedNameBytes = 255;

// The cache is written in pieces of this size rather than as one text.
constexpr qint64 WriteChunkBytes = 1 << 20;

QByteArray CacheText(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3)).toLocal8Bit();
    for (const auto encoding : {QStringDecoder::Utf16LE, QStringDecoder::Utf16BE}) {
        const QByteArray mark =
            encoding == QStringDecoder::Utf16LE ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        if (bytes.startsWith(mark)) {
            QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
            return QString(decoder(QByteArrayView(bytes).sliced(2))).toLocal8Bit();
        }
    }
    return bytes;
}

} // namespace

QString CacheFilePath(const QString &dataFolder, int accountNumber)
{
    return dataFolder + QStringLiteral("newsgroups.") + AccountKeyName(accountNumber);
}

QByteArrayView FieldOf(QByteArrayView line, qint64 index, char separator)
{
    if (line.isEmpty() || !line.contains(separator))
        return {};
    // Walking the fields is the same as appending one separator and deleting
    // through the first separator index times: a missing field is empty.
    qint64 start = 0;
    for (qint64 skipped = 0; skipped < index; ++skipped) {
        const qint64 next = line.indexOf(separator, start);
        if (next < 0)
            return {};
        start = next + 1;
    }
    const qint64 end = line.indexOf(separator, start);
    return line.sliced(start, (end < 0 ? line.size() : end) - start);
}

void StripReplyFrame(QByteArray &text)
{
    const qint64 statusEnd = text.indexOf("\r\n");
    text.remove(0, statusEnd < 0 ? 1 : statusEnd + 2);
    const qint64 terminator = text.indexOf("\r\n.\r\n");
    if (terminator >= 0)
        text.remove(terminator, 5);
    const qint64 emptyListEnd = text.indexOf(".\r\n");
    if (emptyListEnd >= 0)
        text.remove(emptyListEnd, 3);
}

qint64 AddPostableGroups(QByteArrayView text, GroupNameSet &set)
{
    std::vector<QByteArrayView> names;
    qint64 lineStart = 0;
    const qint64 size = text.size();
    while (lineStart < size) {
        qint64 lineEnd = lineStart;
        while (lineEnd < size && text[lineEnd] != '\r' && text[lineEnd] != '\n')
            ++lineEnd;
        const QByteArrayView line = text.sliced(lineStart, lineEnd - lineStart);
        // A line with an empty name (" x 1 y") names no group.
        if (FieldOf(line, 3, ' ') == "y" && !line.startsWith(' '))
            names.push_back(line.first(line.indexOf(' ')));
        lineStart = lineEnd + (text.sliced(lineEnd).startsWith("\r\n") ? 2 : 1);
    }
    return set.Insert(std::move(names));
}

std::optional<qint64> WriteCache(const GroupNameSet &set, const QString &path, QString *error)
{
    // Every piece must reach the disk, or the cache before stays.
    AtomicFileWriter file(path);
    if (!file.Open()) {
        *error = file.ErrorString();
        return std::nullopt;
    }
    QByteArray chunk;
    chunk.reserve(WriteChunkBytes + MaxCachedNameBytes + 2);
    QByteArrayView previous;
    qint64 written = 0;
    for (qint64 i = 0; i < set.Count(); ++i) {
        const QByteArrayView name = set.At(i).first(std::min(set.At(i).size(), MaxCachedNameBytes));
        // Cutting keeps the order, so names the cut made equal stand together.
        if (written > 0 && CompareGroupNames(name, previous) == 0)
            continue;
        chunk.append(name.data(), name.size()).append("\r\n");
        previous = name;
        ++written;
        if (chunk.size() >= WriteChunkBytes) {
            if (!file.Write(chunk))
                break;
            chunk.resize(0);
        }
    }
    if (!file.Write(chunk) || !file.Commit()) {
        *error = file.ErrorString();
        return std::nullopt;
    }
    return written;
}

std::optional<GroupNameSet> LoadCache(const QString &path, QString *error)
{
    QFile file(path);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return GroupNameSet::FromLines(CacheText(std::move(bytes)));
}
