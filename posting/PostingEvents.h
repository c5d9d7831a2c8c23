#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What the posting engine reports to whoever watches a run (the window, the
// command-line poster, tests) through its signals ArticleStarted,
// ArticleAccepted and RunFinished, so that no watcher has to infer them from
// the order of the host calls.

enum class ArticleKind {
    Description, // the batch's description article, posted once per batch
    FilePart,    // one part of a file (the whole file when it is not split)
};

// One article of a run, as it goes to the server.
struct PostedArticle
{
    ArticleKind Kind = ArticleKind::FilePart;
    // "description", or the part's status text: "name (p/n)", the name cut at 30.
    QString Label;
    // Bytes of the article on the wire: headers, body and the terminating ".".
    qint64 Bytes = 0;
    // Set only when the engine has a Message-ID source (a batch that writes an
    // NZB): the article's own "<...>", and what a list of the batch needs.
    QByteArray MessageId;
    QString FilePath;        // empty for the description
    QByteArray FirstSubject; // the subject of the file's first part, "(1/N)" included
    QByteArray Subject;      // this article's own subject, as it went out
    qint64 PartNumber = 1;   // 1-based
    qint64 PartCount = 1;
    QByteArray Poster;   // the From value
    QString Newsgroups;  // the Newsgroups value
    quint32 FileCrc = 0; // file parts: the whole file's checksum their trailers name
    quint32 PartCrc = 0; // file parts: the checksum of the part's bytes as they were posted

    friend bool operator==(const PostedArticle &, const PostedArticle &) = default;
};

// How a run ended. Done only when every row of the batch was accepted.
enum class RunOutcome {
    Done,
    Failed,    // a server, socket or time-out failure; the rows are kept
    Cancelled, // Stop (or Ctrl+C); the rows are kept
};

Q_DECLARE_METATYPE(PostedArticle)
Q_DECLARE_METATYPE(RunOutcome)
