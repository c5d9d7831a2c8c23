#pragma once

// Posting an accepted article once more: the bytes of the article as the
// engine built it (file, part, subject, groups, From, body), under a new Date
// and the Message-ID given.

#include "Account.h"
#include "RecordedArticle.h"

#include <QByteArray>
#include <QString>

class CCRC32;

// Why a part cannot be posted again when its file changed after posting.
QString FileChangedAfterPostingText(const QString &path);

// The subject of part partNumber of a file whose first part had firstSubject:
// its part counter " (01/25)" becomes " (17/25)". A single part keeps it.
// Empty when firstSubject does not end with the first part's counter.
QByteArray PartSubjectFrom(const QByteArray &firstSubject, qint64 partNumber, qint64 partCount);

// The article again, or empty (and why in error) when it cannot be rebuilt:
// a description without its text, a file that shrank or cannot be read, a
// part whose bytes no longer give the checksum it was posted with (the file
// changed in place), a part size that does not give the file its part count. partSize is the one
// to use when the record knows none; fileCrc the whole file's CRC-32.
QByteArray RebuildArticle(const RecordedArticle &article, const Account &account,
                          const QByteArray &messageId, qint64 partSize, quint32 fileCrc,
                          CCRC32 &crc, QString *error = nullptr);
