#include "ArticleRebuild.h"

#include "ArticleBuilder.h"
#include "ArticleLedger.h"
#include "SourceFile.h"
#include "Textcodecs.h"

QByteArray RebuildArticle(const ArticleLedger &ledger, const ArticleRecord &record,
                          const QByteArray &messageId, Crc32 &crc, QString *error)
{
    const ArticleAddress address{ledger.Poster(), ledger.Header().Newsgroups};
    if (record.IsDescription())
        return BuildArticle(record, address, ledger.DescriptionBody(), 0, messageId,
                            DateHeaderText(), crc, error);
    const JournalFile &listed = ledger.File(record.File).Listed;
    const auto notThere = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("The file is not the one posted any more (%1): %2")
                         .arg(why, listed.Path);
        return QByteArray();
    };
    QString why;
    const std::unique_ptr<SourceFile> source = SourceFile::Open(listed.Path, &why);
    if (!source)
        return notThere(why);
    if (const QString change = source->ChangeSince(listed.Size, -1); !change.isEmpty())
        return notThere(change);
    QByteArray bytes;
    if (!source->ReadAt(record.Range.Begin, record.Range.Length, bytes, &why))
        return notThere(why);
    return BuildArticle(record, address, bytes, listed.Size, messageId, DateHeaderText(), crc,
                        error);
}
