#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

// Orders newsgroup names without regard to letter case: <0, 0 or >0.
// Group names are ASCII, so only A-Z fold; other bytes compare by value.
int CompareGroupNames(QByteArrayView a, QByteArrayView b);

// A sorted set of newsgroup names that treats names equal but for case as
// one. The names live in one buffer and the set keeps only their offsets, so
// a list of a million groups costs one copy of the names, not an object each.
class GroupNameSet
{
public:
    qint64 Count() const { return qint64(Entries.size()); }
    bool IsEmpty() const { return Entries.empty(); }
    QByteArrayView At(qint64 index) const;
    void Clear();

    // Adds the names in the order met: of names equal but for case, the one
    // already held stays, else the first met. Returns how many were added.
    qint64 Insert(std::vector<QByteArrayView> names);

    // The set of the lines of text (split at CR LF, CR or LF), keeping the
    // text as its buffer instead of copying the names. Empty lines are no
    // names and are left out.
    static GroupNameSet FromLines(QByteArray text);

private:
    struct Entry
    {
        qint64 Offset;
        qint64 Length;
    };

    std::vector<Entry> Entries;
    QByteArray Storage;
};
