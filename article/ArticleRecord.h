#pragma once

#include "PartBody.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

enum class ArticleKind {
    Description, // the batch's description article, posted once per batch
    FilePart,    // one part of a file (the whole file when it is not split)
};

// Where an article stands with the server. Only Confirmed counts as posted.
enum class ArticleState {
    Planned,   // not offered to the server in this batch, or refused and to go again
    Sent,      // went out (the server said 340); no answer yet
    Doubtful,  // went out and the server may hold it (a reply out of step, or a run
               // cut short before its answer): the server is asked before it goes again
    Accepted,  // answered 240; the next reply on its connection confirms it
    Confirmed, // the server holds it: 240 and nothing against it, or STAT named it
    Missing,   // the check asked for it and the server lacks it
};

// Everything known about one article of a batch, made once when the batch
// is planned and completed as facts arrive; nothing about an article is
// derived a second time from settings or files. The part's range, subject
// and numbers are fixed by the plan; its checksums by the read that built
// it; its Message-ID and generation by the send; its state by the server.
struct ArticleRecord
{
    ArticleKind Kind = ArticleKind::FilePart;
    qint32 File = -1;               // the file's index in its batch; -1 for the description
    QString FilePath;               // the file as the batch lists it; empty for the description
    QByteArray FileName;            // the name as it goes into headers and =ybegin
    qint64 PartNumber = 1;          // 1-based
    qint64 PartCount = 1;           // articles of its file (1 for a file posted whole)
    PartRange Range;                // the part's bytes in its file
    QByteArray Subject;             // as posted
    QByteArray MessageId;           // "<...>"; empty when the server assigns it
    qint32 Generation = 0;          // Message-IDs given up after refusals
    std::optional<quint32> PartCrc; // CRC-32 of the part's bytes, once read
    std::optional<quint32> FileCrc; // the whole file's, for an article whose trailer names it
    qint64 WireBytes = 0;           // headers, body and the terminating "." as last sent
    qint64 AcceptedAt = 0;          // seconds since 1970 when the server first took it
    ArticleState State = ArticleState::Planned;

    bool IsDescription() const { return Kind == ArticleKind::Description; }
    // A part whose trailer names the whole file's checksum.
    bool NamesFileCrc() const { return Kind == ArticleKind::FilePart && PartNumber == PartCount; }

    friend bool operator==(const ArticleRecord &, const ArticleRecord &) = default;
};

// The status text of an article: "description", or "name (p/n)" with the
// name cut at 30 characters.
QString ArticleLabel(const ArticleRecord &record);

Q_DECLARE_METATYPE(ArticleRecord)
