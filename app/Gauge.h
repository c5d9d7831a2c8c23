#pragma once

#include <QWidget>

// A horizontal progress bar in the style of the classic gauge control: white
// background, a dark blue bar, a thin frame and the percentage centred over
// both (white on the bar, blue beside it). The progress stays within 0 and
// the maximum: setting a larger value stores the maximum.
class Gauge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Gauge)

public:
    explicit Gauge(QWidget *parent = nullptr);

    qint64 Progress() const { return Value; }
    qint64 MaxValue() const { return Maximum; }
    void SetProgress(qint64 value);
    void SetMaxValue(qint64 maximum);
    // trunc(progress x 100 / maximum); 0 without a maximum.
    int PercentDone() const;

    // 6956042: red 10, green 36, blue 106.
    static QColor ForeColor();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int FilledWidth(int inner) const;
    void Changed(int oldPercent, int oldFilled);

    qint64 Value = 0;
    qint64 Maximum = 100;
};
