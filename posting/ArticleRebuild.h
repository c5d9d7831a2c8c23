#pragma once

// Posting an accepted article once more: the bytes of the article as the
// engine built it (file, part, subject, groups, From, body), under a new Date
// and the Message-ID given. Everything comes from the record made when the
// article was composed; nothing is parsed back out of its texts.

#include "Account.h"
#include "RecordedArticle.h"

#include <QByteArray>
#include <QString>

class CCRC32;

// Why a part cannot be posted again when its file changed after posting.
QString FileChangedAfterPostingText(const QString &path);

// The article again, or empty (and why in error) when it cannot be rebuilt:
// a description without its text, a file that shrank or cannot be read, a
// part whose bytes no longer give the checksum it was posted with (the file
// changed in place), a part size that does not give the file its part count. partSize is the one
// to use when the record knows none; fileCrc the whole file's CRC-32.
QByteArray RebuildArticle(const RecordedArticle &article, const Account &account,
                          const QByteArray &messageId, qint64 partSize, quint32 fileCrc,
                          CCRC32 &crc, QString *error = nullptr);
