#include "GroupNameSet.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<unsigned char, 256> FoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[std::size_t(byte)] =
            (byte >= 'A' && byte <= 'Z') ? (unsigned char)(byte - 'A' + 'a') : (unsigned char)byte;
    return table;
}

constexpr std::array<unsigned char, 256> Fold = FoldTable();

bool NameLess(QByteArrayView a, QByteArrayView b)
{
    return CompareGroupNames(a, b) < 0;
}

bool NameEqual(QByteArrayView a, QByteArrayView b)
{
    return CompareGroupNames(a, b) == 0;
}

} // namespace

int CompareGroupNames(QByteArrayView a, QByteArrayView b)
{
    const auto *left = reinterpret_cast<const unsigned char *>(a.data());
    const auto *right = reinterpret_cast<const unsigned char *>(b.data());
    const qsizetype common = std::min(a.size(), b.size());
    // Names of one hierarchy share long prefixes: skip equal bytes eight at a
    // time, since bytes that are equal are equal after folding too.
    qsizetype i = 0;
    for (; i + 8 <= common; i += 8) {
        quint64 left8 = 0;
        quint64 right8 = 0;
        std::memcpy(&left8, left + i, 8);
        std::memcpy(&right8, right + i, 8);
        if (left8 != right8)
            break;
    }
    for (; i < common; ++i) {
        const int difference = int(Fold[left[i]]) - int(Fold[right[i]]);
        if (difference != 0)
            return difference;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

QByteArrayView GroupNameSet::At(qint64 index) const
{
    const Entry &entry = Entries[std::size_t(index)];
    return QByteArrayView(Storage.constData() + entry.Offset, entry.Length);
}

void GroupNameSet::Clear()
{
    Entries.clear();
    Entries.shrink_to_fit();
    Storage.clear();
    Storage.squeeze();
}

qint64 GroupNameSet::Insert(std::vector<QByteArrayView> names)
{
    // A stable sort keeps names equal but for case in the order met, so
    // std::unique then keeps the first met of each.
    // Servers often send their list in order already.
    if (!std::is_sorted(names.begin(), names.end(), NameLess))
        std::stable_sort(names.begin(), names.end(), NameLess);
    names.erase(std::unique(names.begin(), names.end(), NameEqual), names.end());

    qint64 newBytes = 0;
    for (const QByteArrayView name : names)
        newBytes += name.size();
    Storage.reserve(Storage.size() + newBytes);
    std::vector<Entry> merged;
    merged.reserve(Entries.size() + names.size());
    qint64 added = 0;
    std::size_t held = 0;
    for (const QByteArrayView name : names) {
        int order = -1;
        while (held < Entries.size() && (order = CompareGroupNames(At(qint64(held)), name)) < 0)
            merged.push_back(Entries[held++]);
        if (held < Entries.size() && order == 0)
            continue;
        merged.push_back(Entry{Storage.size(), name.size()});
        Storage.append(name.data(), name.size());
        ++added;
    }
    merged.insert(merged.end(), Entries.begin() + qsizetype(held), Entries.end());
    Entries.swap(merged);
    return added;
}

GroupNameSet GroupNameSet::FromLines(QByteArray text)
{
    GroupNameSet set;
    set.Storage = std::move(text);
    const char *begin = set.Storage.constData();
    const qint64 size = set.Storage.size();
    qint64 lineStart = 0;
    for (qint64 at = 0; at <= size; ++at) {
        if (at < size && begin[at] != '\r' && begin[at] != '\n')
            continue;
        if (at > lineStart)
            set.Entries.push_back(Entry{lineStart, at - lineStart});
        if (at + 1 < size && begin[at] == '\r' && begin[at + 1] == '\n')
            ++at;
        lineStart = at + 1;
    }
    const auto order = [&set](const Entry &a, const Entry &b) {
        return CompareGroupNames(QByteArrayView(set.Storage.constData() + a.Offset, a.Length),
                                 QByteArrayView(set.Storage.constData() + b.Offset, b.Length));
    };
    const auto less = [&order](const Entry &a, const Entry &b) { return order(a, b) < 0; };
    const auto equal = [&order](const Entry &a, const Entry &b) { return order(a, b) == 0; };
    if (!std::is_sorted(set.Entries.begin(), set.Entries.end(), less))
        std::stable_sort(set.Entries.begin(), set.Entries.end(), less);
    set.Entries.erase(std::unique(set.Entries.begin(), set.Entries.end(), equal),
                      set.Entries.end());
    return set;
}
