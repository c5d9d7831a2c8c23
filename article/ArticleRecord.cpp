#include "ArticleRecord.h"

QString ArticleLabel(const ArticleRecord &record)
{
    if (record.IsDescription())
        return QStringLiteral("description");
    return PartLabel(record.FileName, record.PartNumber, record.PartCount);
}
