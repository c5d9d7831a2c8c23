#include "ProgressPrinter.h"

#include <QtTest>

class TestProgressPrinter final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byteCount_data();
    void byteCount();
    void figuresFollowTheWindow();
    void acceptedArticleNamedOverSeveralConnections();
    void terminalLineFitsWidth();
    void terminalLineCountsColumns_data();
    void terminalLineCountsColumns();
    void linesStyle();
    void terminalStyle();
    void quietStyle();
    void neverMoreDoneThanTotal();
};

void TestProgressPrinter::byteCount_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KiB");
    QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KiB");
    QTest::newRow("just under a MiB") << qint64(1048575) << QStringLiteral("1024.0 KiB");
    QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MiB");
    QTest::newRow("5 GiB, past 32 bits")
        << qint64(5) * 1024 * 1024 * 1024 << QStringLiteral("5.0 GiB");
}

void TestProgressPrinter::byteCount()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ByteCountText(bytes), text);
}

void TestProgressPrinter::terminalLineFitsWidth()
{
    ProgressSnapshot snapshot;
    snapshot.BytesDone = 1536;
    snapshot.BytesTotal = qint64(3) * 1024;
    snapshot.Percent = 50;
    snapshot.BytesPerSecond = 768;
    snapshot.ElapsedSeconds = 2;
    snapshot.RemainingSeconds = 2;
    snapshot.Label = QStringLiteral("pics.rar (3/25)");
    const QString full = TerminalProgressLine(snapshot, 0);
    QCOMPARE(full, QStringLiteral(" 50%  1.5 KiB / 3.0 KiB  768 B/s  00:00:02 elapsed  00:00:02 "
                                  "left  pics.rar (3/25)"));
    QCOMPARE(TerminalProgressLine(snapshot, int(full.size()) + 1), full);
    const QString compact =
        QStringLiteral(" 50% 1.5 KiB/3.0 KiB 768 B/s 00:00:02 ~00:00:02 pics.rar (3/25)");
    QCOMPARE(TerminalProgressLine(snapshot, int(full.size())), compact);
    QCOMPARE(TerminalProgressLine(snapshot, 80), compact);
    QCOMPARE(TerminalProgressLine(snapshot, 40), compact.left(39));
}

// File names are shown as a terminal draws them: East Asian characters take two
// columns, combining marks none. A line one column too wide wraps, and every
// later redraw then leaves a copy of its first row behind.
void TestProgressPrinter::terminalLineCountsColumns_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("columns");
    const QString decomposed = QStringLiteral("U\u0308nic\u0327o\u0301de\u0301.bin (1/2)");
    QTest::newRow("wide characters")
        << QStringLiteral("\u65E5\u672C\u8A9E\u306E\u30D5\u30A1\u30A4\u30EB").repeated(5) << 80;
    QTest::newRow("characters beyond 16 bits")
        << QStringLiteral("\U0001F600\U00020000").repeated(20) << 80;
    QTest::newRow("combining marks take no column") << decomposed << 0;
    QTest::newRow("combining marks in a cut line") << decomposed.repeated(4) << 80;
}

void TestProgressPrinter::terminalLineCountsColumns()
{
    QFETCH(QString, label);
    QFETCH(int, columns);
    ProgressSnapshot snapshot;
    snapshot.BytesDone = 1536;
    snapshot.BytesTotal = qint64(3) * 1024;
    snapshot.Percent = 50;
    snapshot.BytesPerSecond = 768;
    snapshot.ElapsedSeconds = 2;
    snapshot.RemainingSeconds = 2;
    snapshot.Label = label;
    const QString full = TerminalProgressLine(snapshot, 0);
    if (columns == 0) {
        // Fits exactly when counted in columns, not in UTF-16 units.
        columns = TerminalColumns(full) + 1;
        QVERIFY(columns <= int(full.size()));
        QCOMPARE(TerminalProgressLine(snapshot, columns), full);
        return;
    }
    const QString line = TerminalProgressLine(snapshot, columns);
    QVERIFY2(TerminalColumns(line) < columns, qPrintable(line));
    QVERIFY2(TerminalColumns(line) >= columns - 2, qPrintable(line));
    QVERIFY(!line.back().isHighSurrogate());
    QVERIFY(QStringLiteral(" 50% 1.5 KiB/3.0 KiB 768 B/s 00:00:02 ~00:00:02 ")
                .startsWith(line.left(48)));
}

namespace {
struct Capture
{
    QByteArray Output;
    qint64 Milliseconds = 0;
    ProgressPrinter Printer(ProgressStyle style)
    {
        return ProgressPrinter(
            style, [this](const QByteArray &bytes) { Output += bytes; },
            [this] { return Milliseconds; }, 200);
    }
};

// One part of 1,000 bytes sent in two chunks and accepted; then a failure.
void PlayPart(ProgressPrinter &printer, Capture &capture)
{
    printer.SetTotal(2000);
    printer.BeginArticle(QStringLiteral("a.bin (1/2)"));
    capture.Milliseconds += 500;
    printer.AddBytes(600);
    capture.Milliseconds += 500;
    printer.AddBytes(400);
    printer.ArticleAccepted(QStringLiteral("a.bin (1/2)"));
    printer.Note(QStringLiteral("left out: b.bin (empty file)"));
    printer.Failure(QStringLiteral("Post not accepted. Server replied: 441 no"));
    printer.End();
}
} // namespace

// The line shows what the window would show for the same events: the
// window's speed average, percentage and remaining time, refreshed once per
// second, and no estimate where the window has none.
void TestProgressPrinter::figuresFollowTheWindow()
{
    Capture capture;
    ProgressPrinter printer = capture.Printer(ProgressStyle::Lines);
    ProgressEstimate window;
    printer.Restart(qint64(10) << 20);
    window.ShowBatchProgress(qint64(10) << 20);
    QVERIFY(!printer.Snapshot().BytesPerSecond);

    printer.BeginArticle(QStringLiteral("a.bin (1/3)"));
    window.StartProgressClock();
    window.ProgressTick(0);
    // Nothing measured yet: no speed and no estimate ("1 B/s" and
    // "83:20:00 left" once stood here for the first seconds of every post).
    QVERIFY(!printer.Snapshot().RemainingSeconds);
    QVERIFY(!printer.Snapshot().BytesPerSecond);
    for (int chunk = 1; chunk <= 40; ++chunk) {
        capture.Milliseconds += 250;
        const qint32 second = qint32(capture.Milliseconds / 1000);
        printer.AddBytes(65536);
        window.ProgressTick(second);
        window.AddBytesSent(65536, second);
    }
    const ProgressSnapshot snapshot = printer.Snapshot();
    QCOMPARE(snapshot.BytesDone, window.BatchProgress());
    QCOMPARE(snapshot.Percent, window.PercentDone());
    QCOMPARE(snapshot.Percent, 25);
    QCOMPARE(*snapshot.BytesPerSecond, qint64(window.SmoothedSpeed()));
    QCOMPARE(snapshot.ElapsedSeconds, 10);
    QCOMPARE(*snapshot.RemainingSeconds, window.RemainingSeconds());
    QVERIFY(*snapshot.RemainingSeconds > 20 && *snapshot.RemainingSeconds < 40);
}

void TestProgressPrinter::linesStyle()
{
    Capture capture;
    ProgressPrinter printer = capture.Printer(ProgressStyle::Lines);
    PlayPart(printer, capture);
    QCOMPARE(capture.Output,
             QByteArrayLiteral("posted a.bin (1/2)   50%  1000 B / 2.0 KiB  800 B/s  00:00:01 "
                               "elapsed  00:00:02 left\n"
                               "left out: b.bin (empty file)\n"
                               "Post not accepted. Server replied: 441 no\n"));
}

void TestProgressPrinter::terminalStyle()
{
    Capture capture;
    ProgressPrinter printer = capture.Printer(ProgressStyle::Terminal);
    PlayPart(printer, capture);
    const QByteArray out = capture.Output;
    // Rewritten in place, never more than one progress line on screen: every
    // message first erases the line, and the run ends on a line break.
    QVERIFY(out.startsWith("\r  0%  0 B / 2.0 KiB"));
    QVERIFY(out.contains("\r 30%  600 B / 2.0 KiB"));
    QVERIFY(out.contains("\r 50%  1000 B / 2.0 KiB"));
    QVERIFY(out.contains("\r\x1b[Kleft out: b.bin (empty file)\n"));
    QVERIFY(out.contains("\r\x1b[KPost not accepted. Server replied: 441 no\n"));
    QVERIFY(!out.contains("posted "));
    QVERIFY(out.endsWith("a.bin (1/2)\x1b[K\n"));
}

void TestProgressPrinter::quietStyle()
{
    Capture capture;
    ProgressPrinter printer = capture.Printer(ProgressStyle::Quiet);
    PlayPart(printer, capture);
    QCOMPARE(capture.Output, QByteArrayLiteral("Post not accepted. Server replied: 441 no\n"));
}

void TestProgressPrinter::neverMoreDoneThanTotal()
{
    // The description's bytes are sent but not in the announced total.
    Capture capture;
    ProgressPrinter printer = capture.Printer(ProgressStyle::Lines);
    printer.SetTotal(1000);
    printer.BeginArticle(QStringLiteral("description"));
    capture.Milliseconds += 1000;
    printer.AddBytes(1500);
    QCOMPARE(printer.Snapshot().BytesDone, 1000);
    printer.ArticleAccepted(QStringLiteral("description"));
    QVERIFY2(capture.Output.startsWith("posted description  100%  1000 B / 1000 B "),
             capture.Output.constData());
}

void TestProgressPrinter::acceptedArticleNamedOverSeveralConnections()
{
    // Over several connections the last article started is not the one the
    // server just accepted.
    Capture capture;
    ProgressPrinter printer = capture.Printer(ProgressStyle::Lines);
    printer.SetTotal(1000);
    printer.BeginArticle(QStringLiteral("a.bin (1/2)"));
    printer.BeginArticle(QStringLiteral("a.bin (2/2)"));
    printer.ArticleAccepted(QStringLiteral("a.bin (1/2)"));
    QVERIFY2(capture.Output.startsWith("posted a.bin (1/2) "), capture.Output.constData());
}

QTEST_APPLESS_MAIN(TestProgressPrinter)
#include "tst_ProgressPrinter.moc"
