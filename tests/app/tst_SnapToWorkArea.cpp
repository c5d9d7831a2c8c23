/*
 * Tests SnapToWorkArea, which takes a dragged window's previous and proposed frames and the work
 * area, returns where the window goes, and updates a SnapState between calls. The table expects an
 * edge to pull the window flush when the window moves toward that edge and ends fewer than 25
 * pixels from it. Exactly 25 pixels, or moving away, leaves the proposed spot. The drag test
 * chains calls through one state to show that a window leaving a snapped edge is not pulled back.
 */
#include "SnapToWorkArea.h"

#include <QtTest>

class TestSnapToWorkArea final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snap_data();
    void snap();
    void dragAwayFollowsPointer();
};

namespace {
// A 1280 x 984 work area below a 40-pixel panel; a 433 x 600 window.
const QRect WorkArea(0, 40, 1280, 984);
// The work area above has its right edge at x 1280 and its bottom at y 1024 (40 + 984), so with
// this size the right and bottom snap positions are 847 and 424.
const QSize Window(433, 600);
} // namespace

void TestSnapToWorkArea::snap_data()
{
    QTest::addColumn<QPoint>("previous");
    QTest::addColumn<QPoint>("proposed");
    QTest::addColumn<QPoint>("result");
    QTest::newRow("moving left, 20 px from the edge")
        << QPoint(40, 200) << QPoint(20, 200) << QPoint(0, 200);
    QTest::newRow("moving left, 25 px away stays")
        << QPoint(40, 200) << QPoint(25, 200) << QPoint(25, 200);
    QTest::newRow("moving right near the left edge stays")
        << QPoint(10, 200) << QPoint(20, 200) << QPoint(20, 200);
    // 830 + 433 = 1263 leaves 17 pixels to the right edge, so the left is set to 847; from 822 the
    // gap is exactly 25, and nothing moves.
    QTest::newRow("moving right, within 25 px of the right edge")
        << QPoint(800, 200) << QPoint(830, 200) << QPoint(1280 - 433, 200);
    QTest::newRow("moving right, 25 px away stays")
        << QPoint(800, 200) << QPoint(822, 200) << QPoint(822, 200);
    QTest::newRow("moving up under the panel")
        << QPoint(300, 80) << QPoint(300, 60) << QPoint(300, 40);
    QTest::newRow("moving down to the bottom")
        << QPoint(300, 390) << QPoint(300, 410) << QPoint(300, 1024 - 600);
    QTest::newRow("into a corner") << QPoint(30, 70) << QPoint(10, 50) << QPoint(0, 40);
    QTest::newRow("beyond the edge, moving left")
        << QPoint(-5, 200) << QPoint(-30, 200) << QPoint(0, 200);
    QTest::newRow("far inside") << QPoint(400, 300) << QPoint(390, 310) << QPoint(390, 310);
}

void TestSnapToWorkArea::snap()
{
    QFETCH(QPoint, previous);
    QFETCH(QPoint, proposed);
    SnapState state;
    const QRect result =
        SnapToWorkArea(state, QRect(previous, Window), QRect(proposed, Window), WorkArea);
    QTEST(result.topLeft(), "result");
    QCOMPARE(result.size(), Window);
    QCOMPARE(state.Previous, result);
}

// Snapped to the left edge, then dragged back: the window follows freely,
// even while still within 25 pixels of the edge.
void TestSnapToWorkArea::dragAwayFollowsPointer()
{
    SnapState state;
    QRect at(QPoint(60, 200), Window);
    for (const int left : {40, 20}) {
        at = SnapToWorkArea(state, at, QRect(QPoint(left, 200), Window), WorkArea);
    }
    QCOMPARE(at.left(), 0);
    for (const int left : {5, 12, 24, 40}) {
        at = SnapToWorkArea(state, at, QRect(QPoint(left, 200), Window), WorkArea);
        QCOMPARE(at.left(), left);
    }
}

QTEST_APPLESS_MAIN(TestSnapToWorkArea)
#include "tst_SnapToWorkArea.moc"
