#include "ChosenGroupsModel.h"

#include "NewsgroupsField.h"

#include <algorithm>

namespace {

// The user's locale decides, as it does for any sorted list on the desktop;
// names it holds equal still get one fixed order by their characters.
bool ComesBefore(const QString &a, const QString &b)
{
    const int order = QString::localeAwareCompare(a, b);
    return order != 0 ? order < 0 : QString::compare(a, b) < 0;
}

} // namespace

ChosenGroupsModel::ChosenGroupsModel(QObject *parent) : QAbstractListModel(parent) {}

int ChosenGroupsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Names.size());
}

QVariant ChosenGroupsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role != Qt::DisplayRole)
        return {};
    return Names.at(index.row());
}

ChosenGroupsModel::AddResult ChosenGroupsModel::Add(const QString &name)
{
    if (Contains(name))
        return AddResult::AlreadyChosen;
    if (IsFull())
        return AddResult::Full;
    const auto at = std::lower_bound(Names.cbegin(), Names.cend(), name, ComesBefore);
    const int row = int(at - Names.cbegin());
    beginInsertRows(QModelIndex(), row, row);
    Names.insert(row, name);
    endInsertRows();
    return AddResult::Added;
}

bool ChosenGroupsModel::IsFull() const
{
    return Names.size() >= MaxChosenGroups;
}

void ChosenGroupsModel::Remove(QList<int> rows)
{
    // From the bottom up, so that each row number still means what it meant.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : std::as_const(rows)) {
        if (row < 0 || row >= Names.size())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        Names.removeAt(row);
        endRemoveRows();
    }
}

void ChosenGroupsModel::Clear()
{
    if (Names.isEmpty())
        return;
    beginResetModel();
    Names.clear();
    endResetModel();
}

QString ChosenGroupsModel::Joined() const
{
    return Names.join(NewsgroupSeparator);
}
