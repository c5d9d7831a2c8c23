#include "ArticleRebuild.h"

#include "ArticleComposer.h"
#include "ArticlePreparer.h"
#include "Textcodecs.h"

#include <QFileInfo>

namespace {

// The headers as the batch's account gives them (the check posts with the
// account the batch went out with) and the article's own subject as recorded.
QByteArray HeadersOf(const PostedArticle &posted, const Account &account, qint64 lines,
                     const QByteArray &messageId)
{
    return ArticleHeaders(account, posted.Newsgroups, posted.Subject, DateHeaderText(), lines,
                          messageId);
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QString FileChangedAfterPostingText(const QString &path)
{
    return QStringLiteral("The file %1 changed after it was posted; its parts cannot be posted "
                          "again.")
        .arg(path);
}

QByteArray RebuildArticle(const RecordedArticle &article, const Account &account,
                          const QByteArray &messageId, qint64 partSize, quint32 fileCrc,
                          CCRC32 &crc, QString *error)
{
    const PostedArticle &posted = article.Posted;
    if (posted.Kind == ArticleKind::Description) {
        if (article.DescriptionBody.isEmpty()) {
            SetError(error, QStringLiteral("The description's text is not known any more."));
            return {};
        }
        return ComposeArticle(
            HeadersOf(posted, account, LinesValueOf(article.DescriptionBody), messageId),
            DotStuffed(article.DescriptionBody));
    }

    const bool multiPart = posted.PartCount > 1;
    PartJob job;
    job.Path = posted.FilePath;
    job.FileSize = article.FileSize;
    job.Split = multiPart;
    job.FileCrc = fileCrc;
    job.State.PartSize = article.PartSize > 0
                             ? article.PartSize
                             : qMax<qint64>(1, multiPart ? partSize : job.FileSize);
    if (multiPart && PartCountFor(job.FileSize, job.State.PartSize) != posted.PartCount) {
        SetError(error, QStringLiteral("%1 bytes a part do not make %2 parts of %3.")
                            .arg(job.State.PartSize)
                            .arg(posted.PartCount)
                            .arg(posted.FilePath));
        return {};
    }
    if (posted.Subject.isEmpty() || posted.PartNumber < 1 || posted.PartNumber > posted.PartCount) {
        SetError(error, QStringLiteral("Part %1 of %2 is not a part it was posted with.")
                            .arg(posted.PartNumber)
                            .arg(posted.FilePath));
        return {};
    }
    job.State.PartsDone = posted.PartNumber - 1;
    job.State.PartNumber = posted.PartNumber;
    job.State.PartBegin = (posted.PartNumber - 1) * job.State.PartSize + 1;
    job.State.PartCount = posted.PartCount;
    const PartState built = BuildPart(job, crc);
    if (built.ReadIncomplete || QFileInfo(posted.FilePath).size() != article.FileSize) {
        SetError(error, QStringLiteral("The file is not the one posted any more (missing, "
                                       "unreadable or of another size): %1")
                            .arg(posted.FilePath));
        return {};
    }
    // Same size, other bytes: what the server lost was not what is there now.
    if (built.PartCrc != posted.PartCrc) {
        SetError(error, FileChangedAfterPostingText(posted.FilePath));
        return {};
    }
    return ComposeArticle(HeadersOf(posted, account, built.LinesValue, messageId),
                          built.NextPartBody);
}
