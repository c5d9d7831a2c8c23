#pragma once

#include <QStyledItemDelegate>

class FileListModel;
class SmallIconList;

// Draws each row's small file icon in front of its name.
class FileIconDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileIconDelegate)

public:
    FileIconDelegate(const FileListModel &files, const SmallIconList &icons,
                     QObject *parent = nullptr);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const FileListModel &Files;
    const SmallIconList &Icons;
};
