#pragma once

// Stateless routines that build article text: the Date header value, the yEnc
// byte encoding of one block, zero padding, word wrapping and file slices.
// All texts are byte strings; lengths and offsets are 64-bit.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

// Value of the Date header for the current moment in the system's zone,
// e.g. "Sat, 16 May 2009 16:44:01 +0200".
QByteArray DateHeaderText();

// The same for any moment (seconds since 1970-01-01 UTC), in the system's zone
// as TZ or the system settings give it at the time of the call.
QByteArray DateHeaderTextAt(qint64 secondsSinceEpoch);

// The header text for a local date and time whose zone is offsetFromUtc
// seconds east of UTC (daylight saving included): English names, day without
// a leading zero, 24-hour clock, and always a zone, "+0900" or "-0330".
QByteArray DateHeaderTextFor(QDate date, QTime time, int offsetFromUtc);

// Worst-case size of YEncEncodeBlock's output for n input bytes (every byte
// escaped, a CR LF after every 128 output characters, three spare bytes).
constexpr qint64 YEncEncodedBound(qint64 n)
{
    return 2 * n + 2 * ((2 * n) / 128) + 3;
}

// yEnc byte encoding with CR LF line breaks whenever the line counter reaches
// 128. The counter starts at 0 on every call; the result ends with CR LF only
// when the last byte completed a line.
QByteArray YEncEncodeBlock(const char *data, qint64 length);

// Same as YEncEncodeBlock, writing into out (at least YEncEncodedBound(length)
// bytes) and returning the number of bytes written. Uses the fastest kernel
// the CPU offers.
qint64 YEncEncodeInto(const unsigned char *in, qint64 length, char *out);

// The byte-at-a-time reference encoder every fast kernel is compared with.
qint64 YEncEncodeScalar(const unsigned char *in, qint64 length, char *out);

// value with "0" in front until it is as long as model ("3", "12" -> "03").
QByteArray PadLeftWithZeros(const QByteArray &value, const QByteArray &model);

// Re-breaks text into lines of at most width bytes, each ending in CR LF:
// after the last space that fits, or inside a word that does not fit (moved
// back to the start of a UTF-8 character it would split). Blank lines and
// leading spaces of lines vanish.
QByteArray WrapText(const QByteArray &text, qint64 width);

// At most length bytes of the file at path from offset; empty when the file
// does not exist or the offset lies at or past its end.
QByteArray ReadFileSlice(const QString &path, qint64 offset, qint64 length);

// ReadFileSlice into a buffer the caller keeps, so that successive slices of a
// file share one allocation.
void ReadFileSliceInto(const QString &path, qint64 offset, qint64 length, QByteArray &into);
