#include "FileIconDelegate.h"

#include "FileListModel.h"
#include "SmallIconList.h"

FileIconDelegate::FileIconDelegate(const FileListModel &files, const SmallIconList &icons,
                                   QObject *parent)
    : QStyledItemDelegate(parent), Files(files), Icons(icons)
{}

void FileIconDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != FileListModel::NameColumn || index.row() >= Files.Count())
        return;
    const QIcon icon = Icons.Icon(Files.At(index.row()).Icon);
    if (icon.isNull())
        return;
    option->icon = icon;
    option->features |= QStyleOptionViewItem::HasDecoration;
}
