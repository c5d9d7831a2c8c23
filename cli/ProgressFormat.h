#pragma once

#include <optional>

#include <QString>

// Where a batch stands, as the progress output reports it. The figures are
// the window's (ProgressEstimate), so the line and the window agree.
struct ProgressSnapshot
{
    qint64 BytesDone = 0;
    qint64 BytesTotal = 0;
    int Percent = 0;
    std::optional<qint64> BytesPerSecond; // the speed average; none before the clock runs
    qint64 ElapsedSeconds = 0;
    std::optional<qint64> RemainingSeconds; // none until estimated, or beyond meaning
    QString Label;                          // "pics.rar (3/25)", or the description article's
};

// 512 B, 1.5 KiB, 12.3 MiB, 1.0 GiB: one decimal, binary units.
QString ByteCountText(qint64 bytes);

// Columns a terminal gives text: two for East Asian wide characters, none
// for combining marks, one for the rest.
int TerminalColumns(const QString &text);

// The line a terminal shows and rewrites in place, kept below width columns
// so that it never wraps (a wrapped line cannot be rewritten with CR):
//  42%  12.5 MiB / 29.6 MiB  3.2 MiB/s  00:00:04 elapsed  00:00:05 left  pics.rar (3/25)
// and where that is too wide, without the words:
//  42% 12.5 MiB/29.6 MiB 3.2 MiB/s 00:00:04 ~00:00:05 pics.rar (3/25)
QString TerminalProgressLine(const ProgressSnapshot &snapshot, int width);

// One line per finished article when the output is not a terminal:
// posted pics.rar (3/25)  42%  12.5 MiB / 29.6 MiB  3.2 MiB/s  00:00:04 elapsed  00:00:05 left
QString FinishedPartLine(const ProgressSnapshot &snapshot);
