#pragma once

#include <QByteArray>
#include <QString>

// Longest stretch of a server's text that is logged or shown; a hostile server
// can send megabytes in one line, and every copy of it would land in the log.
constexpr qsizetype ServerTextShownLength = 512;

// A server's reply as it may be logged or printed: control characters (the
// escape that drives a terminal, CR and LF that would forge log lines) become
// visible as \xNN, the text is cut to ServerTextShownLength characters ("..."
// marks the cut), and one trailing line break is kept as it came:
//   "400 go\x1b[2J away\r\n"  ->  "400 go\x1b[2J away\r\n" with \x1b spelled out
QString VisibleServerText(const QByteArray &reply);
