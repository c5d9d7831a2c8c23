/*
 * Qt Test cases that drive ProgressClock, ProgressDisplay and Gauge against real widgets and real
 * timers. The Window helper builds a form of two labels and two gauges, all hidden, and hands them
 * to a ProgressDisplay. The display's caption callback stores each text it receives in
 * Window::Caption. The clock tests wait on live timers, so they count refreshes with slack instead
 * of exact numbers. The display tests call ShowBatchProgress, BeginArticleProgress,
 * StartProgressClock, AddBytesSent, StopProgress and ClearProgress in that order, as a batch
 * would.
 */
#include "ProgressDisplay.h"

#include <QtTest>

#include <QLabel>
#include <QVBoxLayout>

#include "ProgressClock.h"
#include "Gauge.h"

class TestProgressDisplay final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pauseIsNotCounted();
    void endsWhileARefreshWaits();
    void displayFollowsBytesAndClock();
    void clearReturnsToIdle();
    void gaugeKeepsWithinMaximum();
};

namespace {

// Form is declared first, so it is built before the member initializers that create the children
// with Form as their parent. Form then deletes those children when the Window is destroyed.
struct Window
{
    QWidget Form;
    QLabel *Label1 = new QLabel(&Form);
    QLabel *Label3 = new QLabel(&Form);
    Gauge *CGauge1 = new Gauge(&Form);
    Gauge *CGauge2 = new Gauge(&Form);
    // Holds the last text passed to the display's caption callback, so tests can check it without
    // reading the window title.
    QString Caption;

    Window()
    {
        Form.resize(433, 120);
        Label1->setGeometry(11, 15, 300, 16);
        // The time line grows to the left from the gauges' right edge.
        Label3->setGeometry(225, 15, 200, 16);
        Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        CGauge1->setGeometry(8, 40, 417, 17);
        CGauge2->setGeometry(8, 64, 417, 17);
        // Every widget starts hidden, so the tests can see that the display shows them when
        // progress begins and hides them again on clear.
        for (QWidget *widget : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label3),
                                static_cast<QWidget *>(CGauge1), static_cast<QWidget *>(CGauge2)})
            widget->hide();
    }
    // The caption callback captures this, so the returned display must not outlive its Window.
    std::unique_ptr<ProgressDisplay> Display()
    {
        return std::make_unique<ProgressDisplay>(Label1, Label3, CGauge1, CGauge2,
                                                 [this](const QString &text) {
                                                     Caption = text;
                                                     Form.setWindowTitle(text);
                                                 });
    }
};

} // namespace

// The clock is built with elapsed -1 and stays paused. Three Pause calls followed by a single
// Resume start it again, so pauses are not counted and do not need matching resumes.
void TestProgressDisplay::pauseIsNotCounted()
{
    std::atomic<quint32> start{0};
    std::atomic<qint32> elapsed{-1};
    int refreshes = 0;
    ProgressClock clock(start, elapsed, [&] { ++refreshes; });
    QVERIFY(clock.IsPaused());
    QTest::qWait(250);
    QCOMPARE(refreshes, 0); // created paused

    clock.Pause();
    clock.Pause();
    clock.Pause();
    clock.Resume();
    QTRY_VERIFY(refreshes >= 2);
    // A refresh writes the elapsed value, which moves it off the -1 it was built with.
    QVERIFY(elapsed.load() >= 0);

    clock.Pause();
    clock.Pause();
    // A refresh already queued may still run; none after it.
    QTest::qWait(50);
    const int paused = refreshes;
    QTest::qWait(350);
    QVERIFY(refreshes <= paused + 1);

    clock.Resume();
    const int resumed = refreshes;
    QTRY_VERIFY(refreshes >= resumed + 2);
}

// Ending the clock stops it for good: no refresh after it, and Resume does
// not start it again.
void TestProgressDisplay::endsWhileARefreshWaits()
{
    std::atomic<quint32> start{0};
    std::atomic<qint32> elapsed{0};
    int refreshes = 0;
    auto clock = std::make_unique<ProgressClock>(start, elapsed, [&] { ++refreshes; });
    clock->Resume();
    // Waiting for two refreshes makes sure the timer is running, and may have a refresh pending,
    // when Terminate is called.
    QTRY_VERIFY(refreshes >= 2);
    clock->Terminate();
    const int ended = refreshes;
    clock->Resume();
    QTest::qWait(250);
    QCOMPARE(refreshes, ended);
    QVERIFY(clock->IsPaused());
}

// Of 4,000 article bytes, 2,500 are sent. Both gauges show 2,500, and against the batch maximum of
// 10,000 that is 25 percent.
void TestProgressDisplay::displayFollowsBytesAndClock()
{
    Window window;
    auto display = window.Display();
    display->ShowBatchProgress(10000);
    QVERIFY(!window.CGauge2->isHidden());
    QCOMPARE(window.CGauge2->MaxValue(), 10000);

    display->SetStatusText(QStringLiteral("pics.rar (1/3)"));
    display->BeginArticleProgress(4000);
    display->StartProgressClock();
    QVERIFY(!window.CGauge1->isHidden());
    QVERIFY(!window.Label1->isHidden());
    QVERIFY(!window.Label3->isHidden());
    // Before any tick the time line shows zero elapsed and no total.
    QCOMPARE(window.Label3->text(), QStringLiteral("00:00:00 / ???"));

    display->AddBytesSent(2500);
    QCOMPARE(window.CGauge1->Progress(), 2500);
    QCOMPARE(window.CGauge2->Progress(), 2500);
    QCOMPARE(window.CGauge2->PercentDone(), 25);
    QVERIFY(window.Caption.startsWith(QStringLiteral("Quillet - [25%, ")));

    // The clock's first tick computes the time texts: within the first
    // second nothing is measured, so no total is guessed.
    QTRY_VERIFY(display->Estimate().LastShownSecond() >= 0);
    QCOMPARE(window.Label3->text(), QStringLiteral("00:00:00 / ???"));
    // A second later the elapsed time moves on, and the bytes of that
    // second give the first estimate.
    QTRY_VERIFY_WITH_TIMEOUT(window.Label3->text().startsWith(QStringLiteral("00:00:01 / ")), 5000);
    QVERIFY2(!window.Label3->text().endsWith(QStringLiteral("???")),
             qPrintable(window.Label3->text()));

    display->StopProgress();
    // Polls until the clock reports that StopProgress has paused it.
    QTRY_VERIFY(display->Clock()->IsPaused());
}

void TestProgressDisplay::clearReturnsToIdle()
{
    Window window;
    auto display = window.Display();
    display->ShowBatchProgress(100);
    display->BeginArticleProgress(100);
    display->StartProgressClock();
    display->AddBytesSent(100);
    // 100 of 100 bytes gives 100 percent. Only the 17-character prefix "Quillet - [100%, " is
    // compared, because the time text after it varies.
    QCOMPARE(window.Caption.left(17), QStringLiteral("Quillet - [100%, "));
    display->StopProgress();
    display->ClearProgress();
    QCOMPARE(window.Caption, QStringLiteral("Quillet V3.0"));
    QVERIFY(window.CGauge1->isHidden() && window.CGauge2->isHidden());
    QVERIFY(window.Label1->isHidden() && window.Label3->isHidden());
    QVERIFY(window.Label3->text().isEmpty());
    QCOMPARE(window.CGauge2->Progress(), 0);

    // A second batch: the clock runs again after a stop.
    display->ShowBatchProgress(100);
    display->BeginArticleProgress(100);
    display->StartProgressClock();
    QVERIFY(!display->Clock()->IsPaused());
    QTRY_VERIFY(display->Estimate().LastShownSecond() >= 0);
    // EndClock releases the clock, so Clock() returns nullptr afterwards.
    display->EndClock();
    QCOMPARE(display->Clock(), nullptr);
}

// Progress is kept within 0 and the maximum. With a maximum of 200, 500 becomes 200 and -3 becomes
// 0. Lowering the maximum to 100 cuts a progress of 150 to 100, and a maximum of 0 reports 0
// percent.
void TestProgressDisplay::gaugeKeepsWithinMaximum()
{
    Gauge gauge;
    // The mask keeps only the low 24 colour bits of the QRgb and drops the alpha byte.
    QCOMPARE(Gauge::ForeColor().rgb() & 0xFFFFFF, QRgb(0x0A246A));
    gauge.SetMaxValue(200);
    gauge.SetProgress(500);
    QCOMPARE(gauge.Progress(), 200);
    QCOMPARE(gauge.PercentDone(), 100);
    gauge.SetProgress(-3);
    QCOMPARE(gauge.Progress(), 0);
    gauge.SetProgress(150);
    gauge.SetMaxValue(100);
    QCOMPARE(gauge.Progress(), 100);
    gauge.SetMaxValue(0);
    QCOMPARE(gauge.PercentDone(), 0);
}

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TestProgressDisplay)
#include "tst_ProgressDisplay.moc"
