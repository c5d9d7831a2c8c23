#pragma once

#include <QDateTime>
#include <QString>

// One row of the file list. The list order is the posting order: the engine
// always posts the first row and removes it once the file is done.
struct FileEntry
{
    QString Name;    // file name without folder
    qint64 Size = 0; // bytes, shown as plain decimal text
    QString Path;    // full path as the dialog or the drop delivered it
    int Icon = -1;   // index into the window's small-icon list; -1 when none
    // Last modification when the row was added; with Size it tells the engine
    // the file is still the one listed. Invalid when unknown (not checked).
    QDateTime Modified{};

    bool operator==(const FileEntry &) const = default;
};
