/*
 * Validates an XML file by running xmllint with a throwaway XML catalog that maps the given public
 * identifier to a local DTD file, so the DOCTYPE resolves without the network. Executable() looks
 * xmllint up on PATH each time it is called. Validate writes the catalog into a temporary
 * directory and passes it to xmllint through XML_CATALOG_FILES. A crash, a nonzero exit, a timeout
 * or any printed output becomes the returned report.
 */
#include "DtdValidator.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

QString Executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

} // namespace

bool DtdValidator::IsInstalled()
{
    return !Executable().isEmpty();
}

QString DtdValidator::Validate(const QString &xmlPath, const QByteArray &publicId,
                               const QString &dtdPath)
{
    QTemporaryDir dir;
    QFile catalog(dir.filePath(QStringLiteral("catalog.xml")));
    if (!dir.isValid() || !catalog.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write an XML catalog");
    catalog.write("<?xml version=\"1.0\"?>\n"
                  "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                  " <public publicId=\"" +
                  publicId + "\" uri=\"" + QUrl::fromLocalFile(dtdPath).toEncoded() +
                  "\"/>\n</catalog>\n");
    catalog.close();

    QProcess xmllint;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XML_CATALOG_FILES"), catalog.fileName());
    xmllint.setProcessEnvironment(environment);
    // Merging the channels lets readAll collect what xmllint prints on stderr, where its warnings
    // go.
    xmllint.setProcessChannelMode(QProcess::MergedChannels);
    xmllint.start(Executable(), {QStringLiteral("--valid"), QStringLiteral("--noout"),
                                 QStringLiteral("--nonet"), xmlPath});
    // Waits at most 60 s, and the temporary directory and its catalog are removed on every return
    // path.
    if (!xmllint.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish: ") + xmllint.errorString();
    const QString output = QString::fromUtf8(xmllint.readAll());
    // A DTD it could not load is only a warning, with exit status 0.
    if (xmllint.exitStatus() != QProcess::NormalExit || xmllint.exitCode() != 0 ||
        !output.isEmpty())
        return QStringLiteral("xmllint ended with %1:\n").arg(xmllint.exitCode()) + output;
    return QString();
}
