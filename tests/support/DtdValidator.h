#pragma once

#include <QByteArray>
#include <QString>

// Validates an XML file with xmllint (Debian's libxml2-utils) against the DTD
// its own DOCTYPE names: a catalog maps the DOCTYPE's public identifier to a
// local copy of the DTD (there is no network), so a DOCTYPE that names
// another DTD fails as surely as an element the DTD does not allow.
class DtdValidator final
{
public:
    static bool IsInstalled();
    // Empty when the file is valid, else what xmllint reported.
    static QString Validate(const QString &xmlPath, const QByteArray &publicId,
                            const QString &dtdPath);
};
