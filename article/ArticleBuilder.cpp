#include "ArticleBuilder.h"

#include "ArticleComposer.h"
#include "Crc32.h"

namespace {

QByteArray Refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return {};
}

} // namespace

QByteArray BuildArticle(const ArticleRecord &record, const ArticleAddress &address,
                        QByteArrayView content, qint64 fileSize, const QByteArray &messageId,
                        const QByteArray &date, Crc32 &crc, QString *error)
{
    if (record.IsDescription()) {
        if (content.isEmpty())
            return Refuse(error, QStringLiteral("The description's text is not known any more."));
        const QByteArray text = content.toByteArray();
        return ComposeArticle(ArticleHeaders(address.Poster, address.Newsgroups, record.Subject,
                                             date, LinesValueOf(text), messageId),
                              DotStuffed(text));
    }
    if (content.size() != record.Range.Length)
        return Refuse(error, QStringLiteral("Part %1 of %2 holds %3 bytes, not the %4 it was "
                                            "posted with.")
                                 .arg(record.PartNumber)
                                 .arg(record.FilePath)
                                 .arg(content.size())
                                 .arg(record.Range.Length));
    if (!record.PartCrc || (record.NamesFileCrc() && !record.FileCrc))
        return Refuse(error, QStringLiteral("Part %1 of %2 has no checksum on record.")
                                 .arg(record.PartNumber)
                                 .arg(record.FilePath));
    PartState state;
    state.PartCount = record.PartCount;
    state.MultiPart = record.PartCount > 1;
    state.PartNumber = record.PartNumber;
    state.PartBegin = record.Range.Begin + 1;
    state.FileName = record.FileName;
    state.FileSizeText = QByteArray::number(fileSize);
    state.NextPartBytes = content.toByteArray();
    BuildPartBody(state, crc);
    // Same length, other bytes: what the server lost is not what is there now.
    if (state.PartCrc != *record.PartCrc)
        return Refuse(error, QStringLiteral("The file %1 changed after it was posted; its parts "
                                            "cannot be posted again.")
                                 .arg(record.FilePath));
    if (record.FileCrc)
        CompleteFileCrc(state, *record.FileCrc);
    return ComposeArticle(ArticleHeaders(address.Poster, address.Newsgroups, record.Subject, date,
                                         state.LinesValue, messageId),
                          state.NextPartBody);
}
