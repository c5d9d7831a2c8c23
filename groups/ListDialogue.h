#pragma once

#include "GroupDialogue.h"

// Downloads the server's whole list with LIST and replaces the current
// account's cache by its postable groups. Only a reply that arrived up to its
// terminator line replaces the cache; one cut short leaves it as it was.
class ListDialogue final : public GroupDialogue
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListDialogue)

public:
    explicit ListDialogue(GroupDialogueHost &host, QObject *parent = nullptr);

    // Connects to the current account's server; nothing happens when the
    // account names no server. The dialog empties its lists before.
    void StartListDownload();

protected:
    void Closed(QByteArray groupLines) override;
};
