/*
 * Turns the posting engine's progress events into output in one of three styles: a single terminal
 * line rewritten in place, one line per accepted article, or, in quiet style, only failures. Bytes
 * and clock ticks go into Estimate, and Snapshot reads the figures back out for each line. Calls
 * are expected to run in this order: Restart, SetTotal, BeginArticle, AddBytes, ArticleAccepted,
 * and finally End.
 */
#include "ProgressPrinter.h"

#include <algorithm>
#include <cstdint>

namespace {
// The engine reports every 4,096-byte chunk; a terminal needs far fewer.
constexpr qint64 RedrawIntervalMilliseconds = 200;
} // namespace

ProgressPrinter::ProgressPrinter(ProgressStyle style, Sink sink, Clock clock, int terminalWidth)
    : Style(style), Write(std::move(sink)), Now(std::move(clock)), Width(terminalWidth)
{}

void ProgressPrinter::Restart(qint64 totalBytes)
{
    Estimate.ShowBatchProgress(totalBytes);
    // -1 means the clock has not started and nothing has been drawn; Tick and Draw do nothing
    // until the first BeginArticle starts the clock.
    StartedAt = -1;
    LastDrawAt = -1;
    Label.clear();
}

void ProgressPrinter::SetTotal(qint64 bytes)
{
    Estimate.SetBatchMaximum(bytes);
}

void ProgressPrinter::StartClock()
{
    StartedAt = Now();
    Estimate.StartProgressClock();
    Tick();
}

void ProgressPrinter::BeginArticle(const QString &label)
{
    // Starting the clock at the first article keeps whatever comes before it out of the elapsed
    // time and the speed.
    if (StartedAt < 0)
        StartClock();
    else
        Tick();
    // The article's own length is not shown here; only the batch figures are.
    Label = label;
    Draw(true);
}

void ProgressPrinter::AddBytes(qint64 bytes)
{
    Tick();
    Estimate.AddBytesSent(bytes, ElapsedSeconds());
    Draw(false);
}

void ProgressPrinter::ArticleAccepted(const QString &label)
{
    Tick();
    // Prints the label of the article that was just accepted, not the label currently held for the
    // terminal line.
    if (Style == ProgressStyle::Lines) {
        ProgressSnapshot snapshot = Snapshot();
        snapshot.Label = label;
        WriteLine(FinishedPartLine(snapshot));
    } else {
        Draw(true);
    }
}

void ProgressPrinter::Failure(const QString &text)
{
    // Unlike Note, this also prints in quiet style; clearing first keeps the text from mixing with
    // a half-drawn progress line.
    ClearLine();
    WriteLine(text);
    Draw(true);
}

void ProgressPrinter::Note(const QString &text)
{
    if (Style == ProgressStyle::Quiet)
        return;
    ClearLine();
    WriteLine(text);
    Draw(true);
}

void ProgressPrinter::End()
{
    // A last forced draw followed by a newline leaves the final figures on screen and starts later
    // output on a line of its own.
    if (Style == ProgressStyle::Terminal && LineShown) {
        Draw(true);
        Write(QByteArrayLiteral("\n"));
        LineShown = false;
    }
    Label.clear();
    Estimate.StopProgress();
}

ProgressSnapshot ProgressPrinter::Snapshot() const
{
    ProgressSnapshot snapshot;
    // The description and the articles' overhead are not all in the total
    // the engine announces; the line never shows more done than the whole.
    snapshot.BytesTotal = Estimate.BatchMaximum();
    // With a total of 1,000 and progress of 1,040, 1,000 is shown; a total of 0 shows the raw
    // progress.
    snapshot.BytesDone = snapshot.BytesTotal > 0
                             ? std::min(Estimate.BatchProgress(), snapshot.BytesTotal)
                             : Estimate.BatchProgress();
    snapshot.Percent = Estimate.PercentDone();
    if (StartedAt >= 0 && Estimate.SpeedMeasured())
        snapshot.BytesPerSecond = qint64(Estimate.SmoothedSpeed());
    snapshot.ElapsedSeconds = ElapsedSeconds();
    if (Estimate.RemainingSeconds() >= 0)
        snapshot.RemainingSeconds = Estimate.RemainingSeconds();
    snapshot.Label = Label;
    return snapshot;
}

qint32 ProgressPrinter::ElapsedSeconds() const
{
    // For example, 4,999 ms gives 4 seconds; the cap keeps a very long run within qint32.
    return StartedAt < 0 ? 0 : qint32(std::min<qint64>((Now() - StartedAt) / 1000, INT32_MAX));
}

void ProgressPrinter::Tick()
{
    if (StartedAt >= 0)
        Estimate.ProgressTick(ElapsedSeconds());
}

void ProgressPrinter::Draw(bool force)
{
    if (Style != ProgressStyle::Terminal || StartedAt < 0 || Label.isEmpty())
        return;
    const qint64 now = Now();
    // If the last draw was at 1,000 ms, a call at 1,150 ms is skipped and one at 1,200 ms draws.
    if (!force && LastDrawAt >= 0 && now - LastDrawAt < RedrawIntervalMilliseconds)
        return;
    LastDrawAt = now;
    // CR back to the first column, the line, then erase what a longer
    // previous line left behind.
    Write(QByteArrayLiteral("\r") + TerminalProgressLine(Snapshot(), Width).toLocal8Bit() +
          QByteArrayLiteral("\x1b[K"));
    LineShown = true;
}

void ProgressPrinter::ClearLine()
{
    if (LineShown)
        Write(QByteArrayLiteral("\r\x1b[K"));
    // This is reset even when nothing was shown, so End adds a newline only if Draw shows the line
    // again.
    LineShown = false;
}

void ProgressPrinter::WriteLine(const QString &text)
{
    Write(text.toLocal8Bit() + QByteArrayLiteral("\n"));
}
