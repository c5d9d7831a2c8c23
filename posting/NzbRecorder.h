#pragma once

#include "ArticleLedger.h"
#include "NzbDocument.h"

#include <QObject>

#include <memory>

class PostingEngine;

// The NZB list of what an engine posts. While one is attached the engine
// gives every article a Message-ID of Quillet's own. The list is read from
// the batch's ledger: every part the server accepted, whatever their order
// of acceptance over several connections. The engine says when a run begins
// a new batch; the ledger of the last one stays listed until the new batch's
// first article is accepted.
class NzbRecorder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NzbRecorder)

public:
    explicit NzbRecorder(PostingEngine &engine, QObject *parent = nullptr);

    // The list as the ledger stands now.
    NzbDocument Document() const;
    bool IsEmpty() const;
    bool SaveTo(const QString &path, QString *error = nullptr) const;

    // The batch listed: the last one that had an article accepted.
    std::shared_ptr<ArticleLedger> Ledger() const { return Listed; }

private:
    void Accepted();

    PostingEngine &Engine;
    std::shared_ptr<ArticleLedger> Listed;
};

// The NZB list of ledger's accepted parts (the description is no file of it).
NzbDocument NzbOf(const ArticleLedger &ledger);
