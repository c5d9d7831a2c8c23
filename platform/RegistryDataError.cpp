#include "RegistryDataError.h"

namespace {

QString InvalidDataTypeText(const QString &valueName)
{
    return QStringLiteral("Invalid data type for '%1'").arg(valueName);
}

} // namespace

RegistryDataError::RegistryDataError(const QString &valueName)
    : std::runtime_error(InvalidDataTypeText(valueName).toStdString()), Name(valueName)
{}

QString RegistryDataError::Text() const
{
    return QString::fromUtf8(what());
}
