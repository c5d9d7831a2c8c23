#include "NzbRecorder.h"

#include "ArticleComposer.h"
#include "PostingEngine.h"

#include <algorithm>

NzbRecorder::NzbRecorder(PostingEngine &engine, QObject *parent) : QObject(parent), Engine(engine)
{
    engine.SetMessageIdSource(&RandomMessageId);
    connect(&engine, &PostingEngine::ArticleAccepted, this, &NzbRecorder::Accepted);
    connect(&engine, &PostingEngine::ArticleRestored, this, &NzbRecorder::Accepted);
}

// Over several connections a part may well be accepted before the
// description: the first article accepted of a batch, whichever, makes it
// the one listed.
void NzbRecorder::Accepted()
{
    Listed = Engine.Ledger();
}

NzbDocument NzbRecorder::Document() const
{
    return Listed ? NzbOf(*Listed) : NzbDocument();
}

// Asked whenever the window updates its menu: the records say it without
// building the list.
bool NzbRecorder::IsEmpty() const
{
    if (!Listed)
        return true;
    return std::none_of(
        Listed->All().cbegin(), Listed->All().cend(), [](const ArticleRecord &record) {
            return !record.IsDescription() && record.AcceptedAt != 0 && !record.MessageId.isEmpty();
        });
}

bool NzbRecorder::SaveTo(const QString &path, QString *error) const
{
    return Document().SaveTo(path, error);
}

NzbDocument NzbOf(const ArticleLedger &ledger)
{
    NzbDocument list(ledger.Token());
    list.SetTitle(ledger.Header().Subject);
    const QByteArray poster = FromValue(ledger.Poster());
    for (qint32 file = 0; file < ledger.FileCount(); ++file) {
        const LedgerFile &planned = ledger.File(file);
        const QByteArray &subject = ledger.Record(planned.FirstRecord).Subject;
        for (qint64 part = 0; part < planned.PartCount; ++part) {
            const ArticleRecord &record = ledger.Record(planned.FirstRecord + part);
            if (record.AcceptedAt == 0 || record.MessageId.isEmpty())
                continue;
            list.Add(subject, poster, ledger.Header().Newsgroups, record.AcceptedAt,
                     {record.PartNumber, record.WireBytes, record.MessageId});
        }
    }
    return list;
}
