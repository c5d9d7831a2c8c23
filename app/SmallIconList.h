#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

// The small file icons of the list's rows: each distinct icon the system's
// file icon provider gives is kept once, and rows hold its index.
class SmallIconList final
{
public:
    // Index of the icon for the file at path; -1 for an empty path or no icon.
    int IndexOf(const QString &path);
    QIcon Icon(int index) const;

private:
    QFileIconProvider Provider;
    QList<QIcon> Icons;
    QHash<QString, int> IndexByKey;
};
