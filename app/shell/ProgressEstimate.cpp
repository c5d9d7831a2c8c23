#include "ProgressEstimate.h"

#include <algorithm>
#include <cmath>

namespace {

// Shown for a time not yet estimated, or estimated beyond meaning.
const char UnknownTime[] = "???";

QString TwoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString FormatLongTime(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return TwoDigits(seconds / 3600) + QLatin1Char(':') + TwoDigits(seconds / 60 % 60) +
           QLatin1Char(':') + TwoDigits(seconds % 60);
}

QString FormatShortTime(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    if (seconds >= 3600)
        return FormatLongTime(seconds);
    return TwoDigits(seconds / 60) + QLatin1Char(':') + TwoDigits(seconds % 60);
}

qint32 ElapsedSecondsSince(quint32 startTicks, quint32 nowTicks)
{
    return qint32(quint32(nowTicks - startTicks) / 1000U);
}

void ProgressEstimate::ShowBatchProgress(qint64 batchBytes)
{
    BatchDone = 0;
    Earlier = 0;
    BatchMax = std::max<qint64>(batchBytes, 0);
}

// The engine announces the maximum without what earlier runs posted; only a
// continuation ever lowers it, overhead and repeated articles raise it.
void ProgressEstimate::SetBatchMaximum(qint64 batchBytes)
{
    batchBytes = std::max<qint64>(batchBytes, 0);
    const qint64 announced = BatchMax - Earlier;
    if (batchBytes < announced && BatchDone == Earlier) {
        Earlier += announced - batchBytes;
        BatchDone = Earlier;
    }
    BatchMax = batchBytes + Earlier;
    BatchDone = std::min(BatchDone, BatchMax);
}

void ProgressEstimate::BeginArticleProgress(qint64 articleLength)
{
    ArticleDone = 0;
    ArticleMax = std::max<qint64>(articleLength, 0);
}

void ProgressEstimate::StartProgressClock()
{
    LastShown = -1;
    Stopped = false;
    EstimatedTotal = -1;
    Remaining = -1;
    Elapsed = FormatLongTime(0);
    Total = QLatin1String(UnknownTime);
    // Until the first tick the caption has no estimate either; the previous
    // batch's last remaining time would be wrong here.
    RemainingShown = QLatin1String(UnknownTime);
}

void ProgressEstimate::AddBytesSent(qint64 count, qint32 elapsedSeconds)
{
    count = std::max<qint64>(count, 0);
    ArticleDone = std::min(ArticleDone + count, ArticleMax);
    BatchDone = std::min(BatchDone + count, BatchMax);
    RefreshProgress(elapsedSeconds);
}

void ProgressEstimate::RefreshProgress(qint32 elapsedSeconds)
{
    UpdatePercent();
    UpdateSpeed(elapsedSeconds);
}

bool ProgressEstimate::ProgressTick(qint32 elapsedSeconds)
{
    if (Stopped || elapsedSeconds == LastShown)
        return false;
    LastShown = elapsedSeconds;
    UpdateSpeed(elapsedSeconds);
    Elapsed = FormatLongTime(elapsedSeconds);
    UpdateTotal(elapsedSeconds, Smoothed);
    UpdateRemaining(elapsedSeconds);
    UpdatePercent();
    return true;
}

void ProgressEstimate::StopProgress()
{
    Stopped = true;
}

// The average advances once per refresh (every accepted chunk and every new
// second), weighting the newest figure by one half.
void ProgressEstimate::UpdateSpeed(qint32 elapsedSeconds)
{
    const qint64 sentThisRun = BatchDone - Earlier;
    if (elapsedSeconds <= 0 || (!Measured && sentThisRun <= 0))
        return;
    Current = double(sentThisRun) / double(elapsedSeconds);
    // The first measurement is the average: anything assumed before it
    // (a byte per second gave "83:20:00 left" for 300 KB) would be shown.
    Smoothed = Measured ? (Current + Smoothed) * 0.5 : Current;
    Measured = true;
}

// Integer arithmetic truncates exactly where a floating-point percentage
// could land just below a whole number.
void ProgressEstimate::UpdatePercent()
{
    if (BatchMax <= 0) {
        Percent = 0;
        return;
    }
    const qint64 percent = BatchDone * 100 / BatchMax;
    Percent = percent > 100 || BatchDone == BatchMax ? 100 : int(percent);
}

void ProgressEstimate::UpdateTotal(qint32 elapsedSeconds, double speed)
{
    // The time so far plus what is left at the average speed, so the total
    // is never below the elapsed time. A speed average that has decayed to
    // nothing (or to almost nothing) gives no estimate rather than an absurd
    // or overflowing one, and before the first measurement there is none.
    const double seconds =
        Measured && speed > 0
            ? double(elapsedSeconds) + std::trunc(double(BatchMax - BatchDone) / speed)
            : -1.0;
    EstimatedTotal =
        seconds >= 0 && seconds <= double(LongestEstimateSeconds) ? qint64(seconds) : -1;
    if (BatchDone == BatchMax)
        Total = FormatLongTime(elapsedSeconds); // complete: the total is the time it took
    else if (EstimatedTotal < 0)
        Total = QLatin1String(UnknownTime);
    else
        Total = FormatLongTime(EstimatedTotal);
}

void ProgressEstimate::UpdateRemaining(qint32 elapsedSeconds)
{
    if (EstimatedTotal < 0) {
        Remaining = -1;
        RemainingShown = QLatin1String(UnknownTime);
        return;
    }
    Remaining = std::max<qint64>(EstimatedTotal - elapsedSeconds, 0);
    RemainingShown = FormatShortTime(Remaining);
}

QString ProgressEstimate::TimeLine() const
{
    return Elapsed + QStringLiteral(" / ") + Total;
}

QString ProgressEstimate::Caption() const
{
    return QStringLiteral("Quillet - [") + QString::number(Percent) + QStringLiteral("%, ") +
           RemainingShown + QLatin1Char(']');
}
