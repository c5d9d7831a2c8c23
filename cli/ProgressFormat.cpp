#include "ProgressFormat.h"

#include <algorithm>

namespace {

// Estimates past this many seconds (a nearly stalled transfer) are shown as
// unknown rather than as a meaningless number of hours.
constexpr qint64 LongestEstimateSeconds = 100LL * 3600 - 1;

QString Figures(const ProgressSnapshot &snapshot)
{
    const auto speed = BytesPerSecond(snapshot);
    const auto remaining = RemainingSeconds(snapshot);
    return QString::number(PercentDone(snapshot)).rightJustified(3) + QStringLiteral("%  ") +
           ByteCountText(snapshot.BytesDone) + QStringLiteral(" / ") +
           ByteCountText(snapshot.BytesTotal) + QStringLiteral("  ") +
           (speed ? ByteCountText(*speed) : QStringLiteral("--")) + QStringLiteral("/s  ") +
           ClockText(snapshot.ElapsedMilliseconds / 1000) + QStringLiteral(" elapsed  ") +
           (remaining ? ClockText(*remaining) : QStringLiteral("--:--:--")) +
           QStringLiteral(" left");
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

QString ClockText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const auto twoDigits = [](qint64 value) {
        return QString::number(value).rightJustified(2, QLatin1Char('0'));
    };
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

int PercentDone(const ProgressSnapshot &snapshot)
{
    if (snapshot.BytesTotal <= 0)
        return 0;
    const qint64 done = std::clamp<qint64>(snapshot.BytesDone, 0, snapshot.BytesTotal);
    return int(done * 100 / snapshot.BytesTotal);
}

std::optional<qint64> BytesPerSecond(const ProgressSnapshot &snapshot)
{
    if (snapshot.ElapsedMilliseconds <= 0)
        return std::nullopt;
    return qint64(double(snapshot.BytesDone) * 1000.0 / double(snapshot.ElapsedMilliseconds));
}

std::optional<qint64> RemainingSeconds(const ProgressSnapshot &snapshot)
{
    const auto speed = BytesPerSecond(snapshot);
    if (!speed || *speed <= 0)
        return std::nullopt;
    const qint64 left = std::max<qint64>(snapshot.BytesTotal - snapshot.BytesDone, 0);
    const qint64 seconds = (left + *speed - 1) / *speed;
    if (seconds > LongestEstimateSeconds)
        return std::nullopt;
    return seconds;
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
    const auto speed = BytesPerSecond(snapshot);
    const auto remaining = RemainingSeconds(snapshot);
    line = QString::number(PercentDone(snapshot)).rightJustified(3) + QStringLiteral("% ") +
           ByteCountText(snapshot.BytesDone) + QLatin1Char('/') +
           ByteCountText(snapshot.BytesTotal) + QLatin1Char(' ') +
           (speed ? ByteCountText(*speed) : QStringLiteral("--")) + QStringLiteral("/s ") +
           ClockText(snapshot.ElapsedMilliseconds / 1000) + QStringLiteral(" ~") +
           (remaining ? ClockText(*remaining) : QStringLiteral("--:--:--"));
    if (!snapshot.Label.isEmpty())
        line += QLatin1Char(' ') + snapshot.Label;
    return CutBelowColumns(line, width);
}

QString FinishedPartLine(const ProgressSnapshot &snapshot)
{
    return QStringLiteral("posted ") + snapshot.Label + QStringLiteral("  ") + Figures(snapshot);
}
