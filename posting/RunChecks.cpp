#include "RunChecks.h"

#include "ArticleComposer.h"
#include "ArticleLedger.h"
#include "ServerText.h"
#include "Textcodecs.h"

#include <algorithm>

namespace {

const char TooLargeForOneArticleText[] =
    "%1 is larger than %2 MiB, more than one article can carry; turn splitting on to post it.";
const char HeaderTooLongText[] = "The %1 header would be %2 bytes long, more than the %3 a "
                                 "header line may have; nothing was posted: %4...";

// RFC 5536: header lines are kept to 998 octets; servers refuse longer ones.
constexpr qsizetype HeaderLineLimit = 998;

// yEnc lines of 128 characters carry a little under 128 bytes each: the
// "Lines:" value of a full part stays below a 64th of its size plus the
// =ybegin, =ypart and =yend lines. No header line's length hinges on its
// exact value; only the number of its digits could.
qint64 FullPartLines(qint64 partSize)
{
    constexpr qint64 BytesPerLineAtLeast = 64;
    constexpr qint64 FramingLines = 3;
    return partSize / BytesPerLineAtLeast + FramingLines;
}

} // namespace

QString HeaderProblem(const ArticleLedger &ledger, const QByteArray &subject, qint64 lines)
{
    const QByteArray headers = ArticleHeaders(ledger.Poster(), ledger.Header().Newsgroups, subject,
                                              DateHeaderText(), lines);
    for (const QByteArray &line : headers.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.size() <= HeaderLineLimit)
            continue;
        const qsizetype colon = text.indexOf(':');
        return QString::fromLatin1(HeaderTooLongText)
            .arg(QString::fromUtf8(text.left(std::max<qsizetype>(colon, 0))),
                 QString::number(text.size()), QString::number(HeaderLineLimit),
                 VisibleServerText(text.left(60)));
    }
    return {};
}

QString ProblemBeforeConnecting(const ArticleLedger &ledger, const QList<qint32> &files)
{
    const JournalHeader &batch = ledger.Header();
    for (const qint32 file : files) {
        const JournalFile &listed = ledger.File(file).Listed;
        if (!batch.Split && listed.Size > SingleArticleLimit)
            return QString::fromLatin1(TooLargeForOneArticleText)
                .arg(listed.Path, QString::number(SingleArticleLimit / (qint64(1024) * 1024)));
    }
    for (const qint32 file : files) {
        const ArticleRecord &first = ledger.Record(ledger.File(file).FirstRecord);
        if (QString problem = HeaderProblem(ledger, first.Subject, FullPartLines(batch.PartSize));
            !problem.isEmpty())
            return problem;
    }
    const ArticleRecord &description = ledger.Record(ArticleLedger::DescriptionRecord);
    if (description.State != ArticleState::Confirmed)
        return HeaderProblem(ledger, description.Subject, LinesValueOf(ledger.DescriptionBody()));
    return {};
}
