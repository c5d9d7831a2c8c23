#include "Textcodecs.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cstdlib>

#include "RegularFile.h"

namespace {

constexpr const char *DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char *MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray TwoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

} // namespace

QByteArray DateHeaderTextFor(QDate date, QTime time, int offsetFromUtc)
{
    // Sat, 16 May 2009 16:44:01 +0200
    // The names are fixed English ones: the header is read by servers, never
    // by the user, so the locale has no say.
    QByteArray text;
    text += DayNames[date.dayOfWeek() - 1];
    text += ", " + QByteArray::number(date.day()) + ' ' + MonthNames[date.month() - 1] + ' ' +
            QByteArray::number(date.year()).rightJustified(4, '0') + ' ';
    text +=
        TwoDigits(time.hour()) + ':' + TwoDigits(time.minute()) + ':' + TwoDigits(time.second());

    // The offset already holds the daylight shift when daylight time is in
    // force, which is the standard bias plus the daylight bias. A zone
    // without daylight rules still gets its offset: a Date without a zone is
    // read by servers as their own local time.
    const int minutes = offsetFromUtc / 60;
    const int magnitude = std::abs(minutes);
    text += ' ';
    text += minutes >= 0 ? '+' : '-';
    text += TwoDigits(magnitude / 60) + TwoDigits(magnitude % 60);
    return text;
}

QByteArray DateHeaderTextAt(qint64 secondsSinceEpoch)
{
    // Local time conversion re-reads the zone (TZ, /etc/localtime) on every
    // call, so a zone changed while the program runs shows in the next header.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::LocalTime);
    return DateHeaderTextFor(local.date(), local.time(), local.offsetFromUtc());
}

QByteArray DateHeaderText()
{
    return DateHeaderTextAt(QDateTime::currentSecsSinceEpoch());
}

QByteArray PadLeftWithZeros(const QByteArray &value, const QByteArray &model)
{
    if (value.size() >= model.size())
        return value;
    return QByteArray(model.size() - value.size(), '0') + value;
}

namespace {

bool IsLineSpace(char c)
{
    return c == ' ' || c == '\r' || c == '\n';
}

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// Bytes of the UTF-8 sequence a lead byte starts, 1 for anything else.
qsizetype SequenceLength(char lead)
{
    const auto b = static_cast<unsigned char>(lead);
    if ((b & 0xE0U) == 0xC0U)
        return 2;
    if ((b & 0xF0U) == 0xE0U)
        return 3;
    if ((b & 0xF8U) == 0xF0U)
        return 4;
    return 1;
}

// Where a hard break of width bytes at from may fall in line: width itself,
// unless that lands inside a UTF-8 sequence; then the start of that
// character, or its end when the character alone is wider than the line.
qsizetype HardBreakLength(const QByteArray &line, qsizetype from, qsizetype width)
{
    const qsizetype cut = from + width;
    if (cut >= line.size() || !IsContinuationByte(line.at(cut)))
        return width;
    qsizetype lead = cut - 1;
    while (lead > from && lead > cut - 4 && IsContinuationByte(line.at(lead)))
        --lead;
    const qsizetype length = SequenceLength(line.at(lead));
    if (length == 1 || lead + length <= cut)
        return width; // not a sequence this cut splits: bytes of another code page
    if (lead > from)
        return lead - from;
    return std::min(length, line.size() - from);
}

void WrapLine(const QByteArray &line, qsizetype width, QByteArray &result)
{
    qsizetype at = 0;
    const auto skipSpaces = [&] {
        while (at < line.size() && IsLineSpace(line.at(at)))
            ++at;
    };
    skipSpaces();
    while (at < line.size()) {
        qsizetype take = 0;
        if (line.size() - at < width) {
            take = line.size() - at;
        } else {
            // Break after the last space among the first width bytes (a
            // space at the width itself included); with none, inside the word.
            qsizetype lastSpace = -1;
            for (qsizetype i = 0; i < width; ++i) {
                if (line.at(at + i) == ' ')
                    lastSpace = i;
            }
            take = lastSpace >= 0 ? lastSpace + 1 : HardBreakLength(line, at, width);
        }
        result += QByteArrayView(line).sliced(at, take);
        result += "\r\n";
        at += take;
        skipSpaces();
    }
}

} // namespace

QByteArray WrapText(const QByteArray &text, qint64 width)
{
    const qsizetype lineWidth = static_cast<qsizetype>(std::max<qint64>(width, 1));
    QByteArray result;
    qsizetype at = 0;
    while (at < text.size() && IsLineSpace(text.at(at)))
        ++at;
    while (at < text.size()) {
        // Lines end at CR LF, CR or LF; a final break adds no empty line.
        qsizetype end = at;
        while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n')
            ++end;
        WrapLine(text.sliced(at, end - at), lineWidth, result);
        at = end;
        if (at < text.size() && text.at(at) == '\r')
            ++at;
        if (at < text.size() && text.at(at) == '\n')
            ++at;
    }
    return result;
}

void ReadFileSliceInto(const QString &path, qint64 offset, qint64 length, QByteArray &into)
{
    into.truncate(0); // keeps the capacity, unlike clear()
    QFile file;
    if (length <= 0 || offset < 0 || !OpenRegularFile(file, path, QIODevice::Unbuffered))
        return;
    // Never ask for more than the file still holds: the listed size may be
    // larger than the file now is, and the read would reserve all of it.
    const qint64 available = file.size() - offset;
    if (available <= 0 || !file.seek(offset))
        return;
    into.resize(std::min(length, available));
    const qint64 got = file.read(into.data(), into.size());
    into.truncate(std::max<qint64>(got, 0));
}

QByteArray ReadFileSlice(const QString &path, qint64 offset, qint64 length)
{
    QByteArray bytes;
    ReadFileSliceInto(path, offset, length, bytes);
    return bytes;
}
