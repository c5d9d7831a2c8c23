#include "FileListModel.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "RegularFile.h"

QString AddFileResultText(AddFileResult result)
{
    switch (result) {
    case AddFileResult::Added:
        return {};
    case AddFileResult::EmptyOrUnreadable:
        return QStringLiteral("empty, unreadable or not a file");
    case AddFileResult::EmptyName:
        return QStringLiteral("no file name");
    case AddFileResult::DuplicateName:
        return QStringLiteral("a file with the same name is already listed");
    case AddFileResult::ListLocked:
        return QStringLiteral("the list cannot change while files are being posted");
    }
    return {};
}

namespace {

// Case-insensitive for the letters A to Z only; every other byte compares by code.
int CompareNames(const QString &a, const QString &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a.at(i).unicode();
        char16_t cb = b.at(i).unicode();
        if (ca >= u'a' && ca <= u'z')
            ca = char16_t(ca - u'a' + u'A');
        if (cb >= u'a' && cb <= u'z')
            cb = char16_t(cb - u'a' + u'A');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

FileListModel::FileListModel(QObject *parent) : QAbstractTableModel(parent) {}

FileListModel::~FileListModel() = default;

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FileEntry &row = Rows.at(index.row());
    if (role == Qt::DisplayRole) {
        if (index.column() == NameColumn)
            return row.Name;
        return QString::number(row.Size);
    }
    if (role == Qt::ToolTipRole)
        return row.Path;
    if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == NameColumn)
        return QStringLiteral("Name");
    if (section == SizeColumn)
        return QStringLiteral("Size");
    return {};
}

void FileListModel::sort(int column, Qt::SortOrder order)
{
    if (IsLocked || (column != NameColumn && column != SizeColumn))
        return;
    const bool ascending = order == Qt::AscendingOrder;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<FileEntry> sorted = Rows;
    QList<qint64> order64(Rows.size());
    for (qint64 i = 0; i < Rows.size(); ++i)
        order64[i] = i;
    std::stable_sort(order64.begin(), order64.end(), [&](qint64 a, qint64 b) {
        const FileEntry &x = Rows.at(ascending ? a : b);
        const FileEntry &y = Rows.at(ascending ? b : a);
        if (column == NameColumn)
            return CompareNames(x.Name, y.Name) < 0;
        return x.Size < y.Size;
    });
    QList<qint64> newRowOf(Rows.size());
    for (qint64 i = 0; i < order64.size(); ++i) {
        sorted[i] = Rows.at(order64.at(i));
        newRowOf[order64.at(i)] = i;
    }
    Rows = sorted;
    QModelIndexList after;
    for (const QModelIndex &index : before)
        after.append(this->index(int(newRowOf.at(index.row())), index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT BatchChanged();
}

qint64 FileListModel::FileSizeOf(const QString &path)
{
    QFile file;
    if (!OpenRegularFile(file, path))
        return -1;
    return file.size();
}

AddFileResult FileListModel::AddOne(const QString &path)
{
    if (IsLocked)
        return AddFileResult::ListLocked;
    const qint64 size = FileSizeOf(path);
    if (size <= 0)
        return AddFileResult::EmptyOrUnreadable;
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return AddFileResult::EmptyName;
    for (const FileEntry &row : std::as_const(Rows)) {
        if (row.Name == name)
            return AddFileResult::DuplicateName;
    }
    FileEntry entry;
    entry.Name = name;
    entry.Size = size;
    entry.Path = path;
    entry.Modified = QFileInfo(path).lastModified();
    entry.Icon = IconLookup ? IconLookup(path) : -1;
    const int row = int(Rows.size());
    beginInsertRows({}, row, row);
    Rows.append(entry);
    endInsertRows();
    return AddFileResult::Added;
}

QList<AddFileResult> FileListModel::AddFiles(const QStringList &paths)
{
    if (IsLocked)
        return QList<AddFileResult>(paths.size(), AddFileResult::ListLocked);
    QList<AddFileResult> results;
    results.reserve(paths.size());
    for (const QString &path : paths)
        results.append(AddOne(path));
    Q_EMIT BatchChanged();
    return results;
}

AddFileResult FileListModel::AddFile(const QString &path)
{
    if (IsLocked)
        return AddFileResult::ListLocked;
    const AddFileResult result = AddOne(path);
    Q_EMIT BatchChanged();
    return result;
}

void FileListModel::AppendEntry(const FileEntry &entry)
{
    if (IsLocked)
        return;
    const int row = int(Rows.size());
    beginInsertRows({}, row, row);
    Rows.append(entry);
    endInsertRows();
    Q_EMIT BatchChanged();
}

void FileListModel::RemoveRows(const QList<int> &rows)
{
    if (IsLocked)
        return;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    bool removed = false;
    for (const int row : std::as_const(sorted)) {
        if (row < 0 || row >= Rows.size())
            continue;
        beginRemoveRows({}, row, row);
        Rows.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT BatchChanged();
}

void FileListModel::Clear()
{
    if (IsLocked || Rows.isEmpty())
        return;
    beginResetModel();
    Rows.clear();
    endResetModel();
    Q_EMIT BatchChanged();
}

void FileListModel::RemoveFirst()
{
    if (Rows.isEmpty())
        return;
    beginRemoveRows({}, 0, 0);
    Rows.removeFirst();
    endRemoveRows();
}

void FileListModel::UpdateFirst(qint64 size, const QDateTime &modified)
{
    UpdateRow(0, size, modified);
}

void FileListModel::UpdateRow(qint64 row, qint64 size, const QDateTime &modified)
{
    if (row < 0 || row >= Rows.size())
        return;
    Rows[row].Size = size;
    Rows[row].Modified = modified;
    Q_EMIT dataChanged(index(int(row), NameColumn), index(int(row), SizeColumn));
}

qint64 FileListModel::TotalSize() const
{
    qint64 total = 0;
    for (const FileEntry &row : Rows)
        total += row.Size;
    return total;
}

void FileListModel::SetIconLookup(std::function<int(const QString &)> lookup)
{
    IconLookup = std::move(lookup);
}
