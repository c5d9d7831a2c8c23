#pragma once

#include <QByteArray>

#include <optional>

// Gathers a server's reply bytes until a LF has arrived. The dialogues treat
// everything gathered by then as the one reply, and anything after its first
// line is discarded with it:
//   "20" + "0 ready\r\n"        -> one reply "200 ready\r\n"
//   "211 a\r\n" "240 b\r\n"     -> one reply, both lines (the second is ignored)
class ReplyGatherer
{
public:
    // Appends bytes; returns the whole gathered text (and forgets it) once it
    // holds a LF, else nothing.
    std::optional<QByteArray> Append(const QByteArray &bytes);
    void Clear() { Buffer.clear(); }
    const QByteArray &Pending() const { return Buffer; }

private:
    QByteArray Buffer;
};
