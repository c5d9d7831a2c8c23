#pragma once

#include "GroupNameSet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The newsgroup cache: one file per account in the data folder, holding the
// names of the groups open for posting, one per line, each ending in CR LF,
// in the order of CompareGroupNames. Its last-write time is where the next
// NEWGROUPS starts from.

// dataFolder ends with a separator; account 3 gives ".../newsgroups.03".
QString CacheFilePath(const QString &dataFolder, int accountNumber);

// The field of a 0-based index, fields separated by single separators (two in
// a row make an empty field): "alt.test 0000012345 0000012300 y", 3 -> "y";
// "alt.test 12 10", 3 -> "". The result points into line.
QByteArrayView FieldOf(QByteArrayView line, qint64 index, char separator);

// Removes the status line and the terminator of a LIST or NEWGROUPS reply:
//   "215 list follows\r\nalt.a 2 1 y\r\nalt.b 2 1 n\r\n.\r\n"
//     -> "alt.a 2 1 y\r\nalt.b 2 1 n"
//   "231 none\r\n.\r\n" -> ""
void StripReplyFrame(QByteArray &text);

// Adds the names of the groups whose posting flag (field 3) is exactly "y"
// from the lines of text (split at CR LF, CR or LF): "alt.a 2 1 y" adds
// alt.a; flags "n" and "m" and lines with fewer than four fields add nothing.
// Returns how many names were new to the set.
qint64 AddPostableGroups(QByteArrayView text, GroupNameSet &set);

// Replaces the file at path by the names of set, each cut to its first 255
// bytes (of names that the cut makes equal, one stays). An empty set writes an
// empty file. Returns the number of names written, or nothing with a reason
// in error when the file could not be written (the old file then stays).
std::optional<qint64> WriteCache(const GroupNameSet &set, const QString &path, QString *error);

// The names of the file at path, sorted; nothing when there is no file (error
// stays empty) or it cannot be read (error says why). A byte-order mark
// chooses UTF-8 or UTF-16; without one the bytes are taken as they are.
std::optional<GroupNameSet> LoadCache(const QString &path, QString *error);
