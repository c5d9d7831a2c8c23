#pragma once

#include "Account.h"
#include "FileEntry.h"

#include <QList>
#include <QString>

// What a run posts with, taken from the host once when Post starts: the
// account (server, From, Reply-To, Organization, split size), newsgroups,
// subject, description and the rows of the list. Every article of the run is
// built from it, so an edit in the window while the run goes on cannot change
// articles in the middle of a batch.
struct RunSnapshot
{
    Account PostingAccount;
    QString Newsgroups;
    QString Subject;
    QString Description;
    QList<FileEntry> Rows;
};
