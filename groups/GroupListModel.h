#pragma once

#include "GroupNameSet.h"

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <vector>

// The rows of the newsgroup dialog's left-hand list: AllGroups, the cached
// names of the current account, passed through the filter as ShownGroups.
// Rows are answered from the names on demand; no item exists per row.
class GroupListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupListModel)

public:
    // The dialog's categories, in the order of its category list.
    enum Category { AllCategories = 0, BinaryGroups = 1, TestGroups = 2 };

    explicit GroupListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Fills AllGroups from the cache file at path and shows all of them.
    // Without a file the lists stay as they were and the result is false, as
    // it is when the file cannot be read (error then says why).
    bool LoadCachedList(const QString &path, QString *error);

    // ShownGroups = the names of AllGroups that contain filter (case matters)
    // and pass the category: "binaries" or ".test" in the name.
    void ApplyFilter(const QString &filter, int category);

    // Empties AllGroups and ShownGroups.
    void Clear();

    const GroupNameSet &AllGroups() const { return Groups; }
    qint64 ShownCount() const { return qint64(Shown.size()); }
    QByteArrayView ShownGroup(qint64 row) const { return Groups.At(Shown[std::size_t(row)]); }

    // Width for the list's single column: the widest shown name plus 8
    // pixels, at most 599; textWidth measures a name, in its bytes as cached,
    // in the list's font. Each name is measured once per loaded list (the
    // filter asks for the width on every keystroke), so textWidth must give
    // the same answer until the next load.
    int GroupColumnWidth(const std::function<int(QByteArrayView)> &textWidth);

private:
    void ShowAll();

    GroupNameSet Groups;
    std::vector<qint64> Shown; // indexes into Groups
    std::vector<int> Widths;   // of the names of Groups once measured, else empty
};
