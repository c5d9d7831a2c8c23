#include "Textcodecs.h"

#include <QFile>

QByteArray DateHeaderText()
{
    return {}; // built in the codec work that follows the skeleton
}

QByteArray PadLeftWithZeros(const QByteArray &value, const QByteArray &model)
{
    if (value.size() >= model.size())
        return value;
    return QByteArray(model.size() - value.size(), '0') + value;
}

QByteArray WrapText(const QByteArray &text, qint64 width)
{
    Q_UNUSED(width);
    return text; // built in the codec work that follows the skeleton
}

QByteArray ReadFileSlice(const QString &path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (length <= 0 || offset < 0 || !file.open(QIODevice::ReadOnly))
        return {};
    if (!file.seek(offset))
        return {};
    return file.read(length);
}
