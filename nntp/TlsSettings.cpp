#include "TlsSettings.h"

#include <cctype>

namespace {

constexpr qsizetype Sha256Bytes = 32;

} // namespace

int PortForTlsChoice(int port, bool tls)
{
    if (tls && port == PlainNntpPort)
        return TlsNntpPort;
    if (!tls && port == TlsNntpPort)
        return PlainNntpPort;
    return port;
}

std::optional<QByteArray> ParseTlsFingerprint(const QString &text)
{
    QString hex = text.trimmed();
    const qsizetype equals = hex.indexOf(u'=');
    if (equals >= 0) {
        const QString label = hex.first(equals).simplified().remove(u' ').toLower();
        if (label != QLatin1String("sha256fingerprint") && label != QLatin1String("sha256"))
            return std::nullopt;
        hex = hex.sliced(equals + 1);
    }
    hex.remove(u':').remove(u' ');
    if (hex.size() != 2 * Sha256Bytes)
        return std::nullopt;
    for (const QChar c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return std::nullopt;
    }
    return QByteArray::fromHex(hex.toLatin1());
}

QString FormatTlsFingerprint(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex(':').toUpper());
}
