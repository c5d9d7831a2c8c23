#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class ArticleLedger;

// What no connection could mend, checked before anything is sent: a file
// too large for the one article it would be, or a header line longer than
// servers take. Each gives the failure text; empty when the articles fit.

// Unsplit, a file is one article, built and held in memory whole (its
// "Lines:" header needs the encoded body); real servers take far less.
inline constexpr qint64 SingleArticleLimit = qint64(64) * 1024 * 1024;

// The files the run posts (their indexes in ledger) and the description
// when the server does not hold it yet.
QString ProblemBeforeConnecting(const ArticleLedger &ledger, const QList<qint32> &files);

// The headers of an article of ledger with subject and lines "Lines:".
QString HeaderProblem(const ArticleLedger &ledger, const QByteArray &subject, qint64 lines);
