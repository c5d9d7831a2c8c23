#include "Gauge.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>

namespace {
constexpr int FrameWidth = 1;
} // namespace

Gauge::Gauge(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor Gauge::ForeColor()
{
    return QColor(10, 36, 106);
}

void Gauge::SetProgress(qint64 value)
{
    const int oldPercent = PercentDone();
    const int oldFilled = FilledWidth(width() - 2 * FrameWidth);
    Value = std::clamp<qint64>(value, 0, Maximum);
    Changed(oldPercent, oldFilled);
}

void Gauge::SetMaxValue(qint64 maximum)
{
    const int oldPercent = PercentDone();
    const int oldFilled = FilledWidth(width() - 2 * FrameWidth);
    Maximum = std::max<qint64>(maximum, 0);
    Value = std::min(Value, Maximum);
    Changed(oldPercent, oldFilled);
}

int Gauge::PercentDone() const
{
    return Maximum > 0 ? int(Value * 100 / Maximum) : 0;
}

QSize Gauge::sizeHint() const
{
    return {417, 17};
}

int Gauge::FilledWidth(int inner) const
{
    if (Maximum <= 0 || inner <= 0)
        return 0;
    return int(double(inner) * double(Value) / double(Maximum));
}

// Every 4,096-byte chunk moves the gauge; it is redrawn only when that shows.
void Gauge::Changed(int oldPercent, int oldFilled)
{
    if (PercentDone() != oldPercent || FilledWidth(width() - 2 * FrameWidth) != oldFilled)
        update();
}

void Gauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect outer = rect();
    painter.fillRect(outer, Qt::black);
    const QRect inner = outer.adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth);
    painter.fillRect(inner, Qt::white);
    const QRect filled(inner.topLeft(), QSize(FilledWidth(inner.width()), inner.height()));
    painter.fillRect(filled, ForeColor());

    const QString text = QString::number(PercentDone()) + QLatin1Char('%');
    painter.setFont(font());
    // The text changes colour where the bar passes under it.
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.setClipRect(inner.adjusted(filled.width(), 0, 0, 0));
    painter.setPen(ForeColor());
    painter.drawText(inner, Qt::AlignCenter, text);
}
