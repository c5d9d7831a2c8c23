#include "GroupListModel.h"

#include "NewsgroupCache.h"

#include <algorithm>
#include <numeric>

namespace {

// The column never grows past this, however long a name.
constexpr int MaxGroupColumnWidth = 599;
constexpr int GroupColumnMargin = 8;

} // namespace

GroupListModel::GroupListModel(QObject *parent) : QAbstractListModel(parent) {}

int GroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Shown.size());
}

QVariant GroupListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role != Qt::DisplayRole)
        return {};
    return QString::fromLocal8Bit(ShownGroup(index.row()));
}

bool GroupListModel::LoadCachedList(const QString &path, QString *error)
{
    std::optional<GroupNameSet> loaded = LoadCache(path, error);
    if (!loaded)
        return false;
    beginResetModel();
    Groups = std::move(*loaded);
    ShowAll();
    endResetModel();
    return true;
}

void GroupListModel::ApplyFilter(const QString &filter, int category)
{
    const QByteArray text = filter.toLocal8Bit();
    const QByteArrayView word = category == BinaryGroups ? QByteArrayView("binaries")
                                : category == TestGroups ? QByteArrayView(".test")
                                                         : QByteArrayView();
    beginResetModel();
    Shown.clear();
    for (qint64 i = 0; i < Groups.Count(); ++i) {
        const QByteArrayView name = Groups.At(i);
        if ((text.isEmpty() || name.contains(text)) && (word.isEmpty() || name.contains(word)))
            Shown.push_back(i);
    }
    endResetModel();
}

void GroupListModel::Clear()
{
    beginResetModel();
    Groups.Clear();
    Shown.clear();
    Shown.shrink_to_fit();
    endResetModel();
}

int GroupListModel::GroupColumnWidth(const std::function<int(const QString &)> &textWidth) const
{
    int widest = 0;
    for (const qint64 index : Shown)
        widest = std::max(widest, textWidth(QString::fromLocal8Bit(Groups.At(index))));
    return std::min(widest + GroupColumnMargin, MaxGroupColumnWidth);
}

void GroupListModel::ShowAll()
{
    Shown.resize(std::size_t(Groups.Count()));
    std::iota(Shown.begin(), Shown.end(), qint64(0));
}
