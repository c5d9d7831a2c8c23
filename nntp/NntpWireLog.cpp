#include "NntpWireLog.h"

namespace {

// RFC 3977 keeps a reply line within 512 octets; a longer one is cut here so
// that a hostile server cannot flood the trace.
constexpr qsizetype TracedLineLength = 512;

// Control characters are shown as \xNN, so that a reply cannot forge lines in
// the trace or drive the terminal it is read on.
QString Visible(QByteArrayView line)
{
    QString text;
    const bool cut = line.size() > TracedLineLength;
    for (const char byte : line.first(std::min(line.size(), TracedLineLength))) {
        const auto value = uchar(byte);
        if (value < 0x20 || value == 0x7f)
            text += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
        else
            text += QChar(value < 0x80 ? char16_t(value) : char16_t(0xfffd));
    }
    if (cut)
        text += QStringLiteral("...");
    return text;
}

QByteArrayView FirstLine(const QByteArray &reply)
{
    QByteArrayView line(reply);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line = line.first(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

void TraceCommand(const char *who, const QByteArray &line)
{
    if (!LogNntpWire().isDebugEnabled())
        return;
    static const QByteArray pass = QByteArrayLiteral("AUTHINFO PASS ");
    QByteArrayView shown(line);
    if (shown.endsWith("\r\n"))
        shown.chop(2);
    if (line.startsWith(pass))
        shown = "AUTHINFO PASS ****";
    qCDebug(LogNntpWire).noquote() << who << "C:" << Visible(shown);
}

void TraceArticle(const char *who, qint64 bytes)
{
    qCDebug(LogNntpWire).noquote() << who << "C: (article of" << bytes << "bytes)";
}

void TraceReply(const char *who, const QByteArray &reply)
{
    if (!LogNntpWire().isDebugEnabled())
        return;
    qCDebug(LogNntpWire).noquote() << who << "S:" << Visible(FirstLine(reply));
}
