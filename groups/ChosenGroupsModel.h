#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

// The newsgroup dialog's right-hand list: the groups a post goes to, at most
// MaxChosenGroups of them, each once, kept in the order of the user's locale
// with letter case taken into account, the order in which the list shows them
// and the newsgroups field gets them.
class ChosenGroupsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChosenGroupsModel)

public:
    enum class AddResult { Added, AlreadyChosen, Full };

    explicit ChosenGroupsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // A name already chosen (exact comparison) is left as it is; a full list
    // takes no more.
    AddResult Add(const QString &name);
    bool Contains(const QString &name) const { return Names.contains(name); }
    bool IsFull() const;
    // Removes the rows given, in any order; rows out of range are ignored.
    void Remove(QList<int> rows);
    void Clear();

    QStringList Chosen() const { return Names; }
    // The names in the list's order joined by "," with no spaces, as the
    // Newsgroups header wants them: "alt.a,alt.b,comp.x"; "" when empty.
    QString Joined() const;

private:
    QStringList Names;
};
