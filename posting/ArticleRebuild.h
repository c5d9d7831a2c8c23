#pragma once

// Posting an accepted article once more: the bytes of the article as the
// batch recorded it (file, part, subject, groups, From, body), under a new
// Date and the Message-ID given. Everything comes from its record in the
// batch's ledger; nothing is planned again or parsed back out of texts.

#include <QByteArray>
#include <QString>

class ArticleLedger;
class Crc32;
struct ArticleRecord;

// The article again, or empty (and why in error) when it cannot be rebuilt:
// a description without its text, a file that is not the one planned any
// more (missing, unreadable, of another size, or whose part no longer gives
// the checksum it was posted with).
QByteArray RebuildArticle(const ArticleLedger &ledger, const ArticleRecord &record,
                          const QByteArray &messageId, Crc32 &crc, QString *error = nullptr);
