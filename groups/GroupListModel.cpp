#include "GroupListModel.h"

#include "NewsgroupCache.h"

#include <algorithm>
#include <numeric>
#include <string_view>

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
    Widths.clear();
    ShowAll();
    endResetModel();
    return true;
}

void GroupListModel::ApplyFilter(const QString &filter, int category)
{
    const QByteArray text = filter.toLocal8Bit();
    const std::string_view needle(text.constData(), std::size_t(text.size()));
    const std::string_view word = category == BinaryGroups ? std::string_view("binaries")
                                  : category == TestGroups ? std::string_view(".test")
                                                           : std::string_view();
    beginResetModel();
    Shown.clear();
    // Called on every keystroke over lists of a million names: the plain
    // search of the standard library costs a fraction of a general one here.
    for (qint64 i = 0; i < Groups.Count(); ++i) {
        const QByteArrayView view = Groups.At(i);
        const std::string_view name(view.data(), std::size_t(view.size()));
        if (name.find(needle) != std::string_view::npos &&
            name.find(word) != std::string_view::npos)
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
    Widths.clear();
    Widths.shrink_to_fit();
    endResetModel();
}

int GroupListModel::GroupColumnWidth(const std::function<int(QByteArrayView)> &textWidth)
{
    if (Widths.size() != std::size_t(Groups.Count())) {
        Widths.resize(std::size_t(Groups.Count()));
        for (qint64 i = 0; i < Groups.Count(); ++i)
            Widths[std::size_t(i)] = textWidth(Groups.At(i));
    }
    int widest = 0;
    for (const qint64 index : Shown)
        widest = std::max(widest, Widths[std::size_t(index)]);
    return std::min(widest + GroupColumnMargin, MaxGroupColumnWidth);
}

void GroupListModel::ShowAll()
{
    Shown.resize(std::size_t(Groups.Count()));
    std::iota(Shown.begin(), Shown.end(), qint64(0));
}
