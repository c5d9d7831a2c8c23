#pragma once

#include "PostingEvents.h"

#include <QByteArray>

// An article of a batch the server accepted, with what it takes to post the
// same article once more: the event the engine reported, plus the sizes the
// event does not carry. The description keeps its body, which cannot be
// rebuilt once the file list has moved on.
struct RecordedArticle
{
    PostedArticle Posted;       // as accepted; Posted.MessageId is its current "<...>"
    qint64 FileSize = 0;        // bytes of the file as it was posted (file parts)
    qint64 PartSize = 0;        // bytes of a full part; 0 when not known
    QByteArray DescriptionBody; // the description's text, when known

    friend bool operator==(const RecordedArticle &, const RecordedArticle &) = default;
};
