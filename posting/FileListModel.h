#pragma once

#include "FileEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <functional>

// Why a path did or did not become a row.
enum class AddFileResult {
    Added,
    EmptyOrUnreadable, // size 0, unreadable, missing, or a folder
    EmptyName,         // the path has no file name part
    DuplicateName,     // a row with exactly this Name exists (case-sensitive)
    ListLocked,        // a run is active: the list takes no changes
};

// Short English reason for a skipped path, for command-line output; empty for Added.
QString AddFileResultText(AddFileResult result);

// The batch: rows of FileEntry with the add rules of the main window. Two
// columns, "Name" and "Size". Every change a user makes (adding, removing,
// sorting) emits BatchChanged, which makes the next post a new batch; the
// engine's own removal of a finished file (RemoveFirst) does not. While the
// engine has the list locked (a run is active) every user change is refused:
// the engine posts the first row and removes it as done, so a row moved or
// removed under it would post the wrong file's parts.
class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListModel)

public:
    enum Column { NameColumn = 0, SizeColumn = 1 };
    static constexpr int ColumnCount = 2;

    explicit FileListModel(QObject *parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Name: case-insensitive for A-Z only, other characters by code; Size: numeric.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Adds each path in order with the add rules; emits BatchChanged once.
    QList<AddFileResult> AddFiles(const QStringList &paths);
    AddFileResult AddFile(const QString &path);
    // Appends a row as given, without looking at the disk (the engine reads
    // Size from the row, not from the file). Emits BatchChanged.
    void AppendEntry(const FileEntry &entry);
    // Removes the given rows (any order, duplicates ignored); emits
    // BatchChanged when at least one row was removed.
    void RemoveRows(const QList<int> &rows);
    void Clear();

    // Set by the engine for the length of a run. Sorting, adding, removing and
    // clearing do nothing while it is set (the window also greys its controls).
    void SetLocked(bool locked) { IsLocked = locked; }
    bool Locked() const { return IsLocked; }

    // Removes the first row once its file has been posted. No BatchChanged.
    void RemoveFirst();
    // The first row's file changed on disk: the row takes its new size and
    // time, so the next run posts what the file now holds. No BatchChanged.
    void UpdateFirst(qint64 size, const QDateTime &modified);
    // The same for any row (several files of a batch are open at once).
    void UpdateRow(qint64 row, qint64 size, const QDateTime &modified);

    bool IsEmpty() const { return Rows.isEmpty(); }
    qint64 Count() const { return Rows.size(); }
    const FileEntry &First() const { return Rows.first(); }
    const FileEntry &At(qint64 row) const { return Rows.at(row); }
    const QList<FileEntry> &Entries() const { return Rows; }
    // Sum of all Size values.
    qint64 TotalSize() const;

    // Icon index for a path (the window asks the shell); rows get -1 without it.
    void SetIconLookup(std::function<int(const QString &)> lookup);

    // Size of the file at path; -1 when it cannot be opened or is not a
    // regular file (folders, devices and FIFOs are never listed).
    static qint64 FileSizeOf(const QString &path);

Q_SIGNALS:
    void BatchChanged();

private:
    AddFileResult AddOne(const QString &path);

    QList<FileEntry> Rows;
    std::function<int(const QString &)> IconLookup;
    bool IsLocked = false;
};
