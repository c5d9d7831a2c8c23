#include "ProgressFormat.h"

#include "ProgressEstimate.h"

namespace {

QString SpeedText(const ProgressSnapshot &snapshot)
{
    return snapshot.BytesPerSecond ? ByteCountText(*snapshot.BytesPerSecond) : QStringLiteral("--");
}

QString RemainingText(const ProgressSnapshot &snapshot)
{
    return snapshot.RemainingSeconds ? FormatLongTime(*snapshot.RemainingSeconds)
                                     : QStringLiteral("--:--:--");
}

QString Figures(const ProgressSnapshot &snapshot)
{
    return QString::number(snapshot.Percent).rightJustified(3) + QStringLiteral("%  ") +
           ByteCountText(snapshot.BytesDone) + QStringLiteral(" / ") +
           ByteCountText(snapshot.BytesTotal) + QStringLiteral("  ") + SpeedText(snapshot) +
           QStringLiteral("/s  ") + FormatLongTime(snapshot.ElapsedSeconds) +
           QStringLiteral(" elapsed  ") + RemainingText(snapshot) + QStringLiteral(" left");
}

// Columns of one character as terminals draw it (the wide ranges follow the
// usual wcwidth tables; the locale's own table may be missing in "C").
int CharacterColumns(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    if (in(0x1100, 0x115F) || (in(0x2E80, 0xA4CF) && c != 0x303F) || in(0xAC00, 0xD7A3) ||
        in(0xF900, 0xFAFF) || in(0xFE10, 0xFE19) || in(0xFE30, 0xFE6F) || in(0xFF00, 0xFF60) ||
        in(0xFFE0, 0xFFE6) || in(0x1F300, 0x1F64F) || in(0x1F900, 0x1F9FF) || in(0x20000, 0x3FFFD))
        return 2;
    return 1;
}

// The code point at index, advancing index past it (a surrogate pair is one).
char32_t NextCodePoint(const QString &text, qsizetype &index)
{
    const QChar unit = text.at(index++);
    if (unit.isHighSurrogate() && index < text.size() && text.at(index).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(index++));
    return unit.unicode();
}

// The longest start of text that takes fewer than limit columns.
QString CutBelowColumns(const QString &text, int limit)
{
    int used = 0;
    for (qsizetype at = 0, next = 0; at < text.size(); at = next) {
        used += CharacterColumns(NextCodePoint(text, next));
        if (used >= limit)
            return text.left(at);
    }
    return text;
}

} // namespace

int TerminalColumns(const QString &text)
{
    int columns = 0;
    for (qsizetype at = 0; at < text.size();)
        columns += CharacterColumns(NextCodePoint(text, at));
    return columns;
}

QString ByteCountText(qint64 bytes)
{
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString TerminalProgressLine(const ProgressSnapshot &snapshot, int width)
{
    QString line = Figures(snapshot);
    if (!snapshot.Label.isEmpty())
        line += QStringLiteral("  ") + snapshot.Label;
    // Leave the last column free: some terminals wrap when it is written.
    if (width <= 1 || TerminalColumns(line) < width)
        return line;
    // Too wide: the same figures without words, so the file and part stay in
    // view on an 80-column terminal.
    line = QString::number(snapshot.Percent).rightJustified(3) + QStringLiteral("% ") +
           ByteCountText(snapshot.BytesDone) + QLatin1Char('/') +
           ByteCountText(snapshot.BytesTotal) + QLatin1Char(' ') + SpeedText(snapshot) +
           QStringLiteral("/s ") + FormatLongTime(snapshot.ElapsedSeconds) + QStringLiteral(" ~") +
           RemainingText(snapshot);
    if (!snapshot.Label.isEmpty())
        line += QLatin1Char(' ') + snapshot.Label;
    return CutBelowColumns(line, width);
}

QString FinishedPartLine(const ProgressSnapshot &snapshot)
{
    return QStringLiteral("posted ") + snapshot.Label + QStringLiteral("  ") + Figures(snapshot);
}
