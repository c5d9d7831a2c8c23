#pragma once

#include "ArticlePoster.h"
#include "ArticleRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class Crc32;

// What an article takes beside its record: who posts it and where.
struct ArticleAddress
{
    ArticlePoster Poster;
    QString Newsgroups;
};

// The whole article of record (headers, body and the terminating ".") under
// messageId and date: a part from its file's bytes (content, exactly the
// record's range of a file of fileSize bytes), the description from its text
// (content). Empty, and why in error, when the bytes are not the ones the
// record was posted with (another length or another checksum: the file
// changed) or the record cannot be built (a part without its checksums).
QByteArray BuildArticle(const ArticleRecord &record, const ArticleAddress &address,
                        QByteArrayView content, qint64 fileSize, const QByteArray &messageId,
                        const QByteArray &date, Crc32 &crc, QString *error = nullptr);
