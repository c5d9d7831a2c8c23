#include "SmallIconList.h"

#include <QFileInfo>

int SmallIconList::IndexOf(const QString &path)
{
    if (path.isEmpty())
        return -1;
    const QIcon icon = Provider.icon(QFileInfo(path));
    if (icon.isNull())
        return -1;
    // Theme icons share a name; others are told apart by their cache key.
    const QString key = icon.name().isEmpty() ? QString::number(icon.cacheKey())
                                              : QLatin1String("n:") + icon.name();
    const auto found = IndexByKey.constFind(key);
    if (found != IndexByKey.constEnd())
        return found.value();
    Icons.append(icon);
    IndexByKey.insert(key, int(Icons.size() - 1));
    return int(Icons.size() - 1);
}

QIcon SmallIconList::Icon(int index) const
{
    return index >= 0 && index < Icons.size() ? Icons.at(index) : QIcon();
}
