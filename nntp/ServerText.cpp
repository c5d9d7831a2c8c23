#include "ServerText.h"

#include <algorithm>

QString VisibleServerText(const QByteArray &reply)
{
    QByteArray body = reply;
    QByteArray lineBreak;
    if (body.endsWith("\r\n"))
        lineBreak = "\r\n";
    else if (body.endsWith('\n'))
        lineBreak = "\n";
    body.chop(lineBreak.size());

    // Decoding first would turn a cut in the middle of a UTF-8 sequence into a
    // replacement character, which is harmless; cutting the bytes first keeps
    // a long reply from being decoded whole.
    const bool cut = body.size() > ServerTextShownLength * 4;
    const QString text = QString::fromUtf8(cut ? body.left(ServerTextShownLength * 4) : body);

    QString shown;
    shown.reserve(std::min<qsizetype>(text.size(), ServerTextShownLength) + 8);
    qsizetype characters = 0;
    bool truncated = cut;
    for (const QChar c : text) {
        if (characters >= ServerTextShownLength) {
            truncated = true;
            break;
        }
        const char16_t code = c.unicode();
        // C0 controls, DEL and the C1 controls (which some terminals obey too).
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F))
            shown += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        else
            shown += c;
        ++characters;
    }
    if (truncated)
        shown += QStringLiteral("...");
    return shown + QString::fromLatin1(lineBreak);
}
