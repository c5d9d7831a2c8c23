#pragma once

#include "NzbDocument.h"
#include "PostingEvents.h"

#include <QObject>

class PostingEngine;

// Keeps the NZB list of what an engine posts. While one is attached the
// engine gives every article a Message-ID of Quillet's own; the list takes
// only articles the server accepted, and a batch begins with its description.
class NzbRecorder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NzbRecorder)

public:
    explicit NzbRecorder(PostingEngine &engine, QObject *parent = nullptr);

    void Record(const PostedArticle &article);
    const NzbDocument &Document() const { return List; }
    bool SaveTo(const QString &path, QString *error = nullptr) const;

private:
    NzbDocument List;
};
