#pragma once

#include <QByteArray>

#include <optional>

// RFC 3977 caps a reply line at 512 octets; a few KiB leave room for servers
// that are generous with their text, and no more than that is ever held.
constexpr qsizetype ReplyLineLimit = 4096;

// Gathers a server's reply bytes until a LF has arrived. The dialogues treat
// everything gathered by then as the one reply, and anything after its first
// line is discarded with it:
//   "20" + "0 ready\r\n"        -> one reply "200 ready\r\n"
//   "211 a\r\n" "240 b\r\n"     -> one reply, both lines (the second is ignored)
// More than the line limit without a LF is a protocol error: the gatherer keeps
// the first bytes (for the failure text), drops the rest and reports Overflowed.
class ReplyGatherer
{
public:
    explicit ReplyGatherer(qsizetype lineLimit = ReplyLineLimit) : LineLimit(lineLimit) {}

    // Appends bytes; returns the whole gathered text (and forgets it) once it
    // holds a LF, else nothing. Nothing more is returned once Overflowed().
    std::optional<QByteArray> Append(const QByteArray &bytes);
    // Appends bytes; returns every whole line gathered so far (through the last
    // LF, each line with its own line end) and keeps what follows for the next
    // call, so that no reply is lost to another in the same read:
    //   "240 a\r\n44" -> "240 a\r\n";  then "1 b\r\n" -> "441 b\r\n"
    // A line past the limit overflows as with Append; the lines before it in
    // the same call are dropped with it.
    std::optional<QByteArray> AppendLines(const QByteArray &bytes);
    void Clear()
    {
        Buffer.clear();
        Overflow = false;
    }
    const QByteArray &Pending() const { return Buffer; }
    // A line grew past the limit; Pending() holds its first bytes.
    bool Overflowed() const { return Overflow; }
    qsizetype Limit() const { return LineLimit; }

private:
    QByteArray Buffer;
    qsizetype LineLimit;
    bool Overflow = false;
};
