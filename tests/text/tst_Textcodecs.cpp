/*
 * Table-driven tests of free text functions: yEnc encoding of one block, zero padding to a model's
 * length, and wrapping text into CR LF lines of a byte width. Others cover Date header text from a
 * fixed offset, from the process time zone or from the clock, and reading a slice of a file. The
 * zone tests change TZ and call tzset, so initTestCase records the old value and cleanupTestCase
 * puts it back. The default locale is switched to German so that English day and month names prove
 * independent of it.
 */
#include "Textcodecs.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

class TestTextcodecs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void yEncEncode_data();
    void yEncEncode();
    void padLeftWithZeros_data();
    void padLeftWithZeros();
    void wrapText_data();
    void wrapText();
    void dateHeaderFor_data();
    void dateHeaderFor();
    void dateHeaderInZone_data();
    void dateHeaderInZone();
    void dateHeaderNow();
    void readFileSlice_data();
    void readFileSlice();

private:
    QByteArray savedTz;
    // Tells an unset TZ from an empty one, so cleanup can unset it again instead of leaving it
    // empty.
    bool hadTz = false;
    // Shared by all readFileSlice rows and removed together with the object.
    QTemporaryDir dir;
};

void TestTextcodecs::initTestCase()
{
    hadTz = qEnvironmentVariableIsSet("TZ");
    savedTz = qgetenv("TZ");
    QVERIFY(dir.isValid());
    // The header must not follow the user's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestTextcodecs::cleanupTestCase()
{
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    // tzset makes the C library reread TZ after the restore.
    tzset();
}

void TestTextcodecs::yEncEncode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("encoded");

    const QByteArray plain128(128, 'a'); // 'a' + 42 = 0x8B, never escaped
    const QByteArray a8B(128, '\x8B');

    // Each input byte is shifted by 42 modulo 256 before any escaping.
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    // The six bytes that become NUL, TAB, LF, CR, "." and "=".
    QTest::newRow("0xD6 -> NUL") << QByteArray("\xD6") << QByteArray("=@");
    QTest::newRow("0xDF -> TAB") << QByteArray("\xDF") << QByteArray("=I");
    QTest::newRow("0xE0 -> LF") << QByteArray("\xE0") << QByteArray("=J");
    QTest::newRow("0xE3 -> CR") << QByteArray("\xE3") << QByteArray("=M");
    // 0x04 + 42 = 0x2E, the dot, which is written as "=" followed by 0x2E + 64 = "n".
    QTest::newRow("0x04 -> dot") << QByteArray("\x04") << QByteArray("=n");
    QTest::newRow("0x13 -> equals") << QByteArray("\x13") << QByteArray("=}");
    QTest::newRow("0xF6 -> space, kept") << QByteArray("\xF6") << QByteArray(" ");
    // 0x00 + 42 = "*", and 0xFF + 42 = 0x129, which wraps to 0x29, ")".
    QTest::newRow("0x00 and 0xFF") << QByteArray("\x00\xFF", 2) << QByteArray("*)");
    // The dot is escaped in the middle of a line too, not only at its start.
    QTest::newRow("dot escaped mid-line") << QByteArray("a\x04"
                                                        "a")
                                          << QByteArray("\x8B=n\x8B");
    // A short last line gets no CR LF.
    QTest::newRow("127 plain, line left open") << plain128.left(127) << a8B.left(127);
    // A line ends at 128 output characters, even when the input ends there.
    QTest::newRow("128 plain, one line") << plain128 << a8B + "\r\n";
    // An escape pair that starts at character 128 is kept whole, so that line has 129 characters.
    QTest::newRow("127 plain + escaped, 129 characters")
        << plain128.left(127) + '\xD6' << a8B.left(127) + "=@\r\n";
    QTest::newRow("129 plain, second line open") << plain128 + 'a' << a8B + "\r\n\x8B";
    // 64 pairs make exactly 128 characters; replace turns each "nn" into "=n".
    QTest::newRow("64 escaped fill a line")
        << QByteArray(64, '\x04') << QByteArray(64 * 2, 'n').replace("nn", "=n") + "\r\n";
    // 63 plain characters plus 33 pairs give 63 + 66 = 129, and the pair that reaches past 128
    // stays on the line.
    QTest::newRow("escape pair across 128")
        << QByteArray(63, 'a') + QByteArray(33, '\x04')
        << QByteArray(63, '\x8B') + QByteArray(66, 'n').replace("nn", "=n") + "\r\n";
}

void TestTextcodecs::yEncEncode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, encoded);
    QCOMPARE(YEncEncodeBlock(input.constData(), input.size()), encoded);
}

void TestTextcodecs::padLeftWithZeros_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("padded");
    // The value is padded with leading zeros to the model's length. A value as long or longer
    // comes back unchanged, and an empty one becomes all zeros.
    QTest::newRow("one zero") << QByteArray("3") << QByteArray("12") << QByteArray("03");
    QTest::newRow("description counter")
        << QByteArray("0") << QByteArray("150") << QByteArray("000");
    QTest::newRow("as long") << QByteArray("12") << QByteArray("99") << QByteArray("12");
    QTest::newRow("longer kept") << QByteArray("1234") << QByteArray("12") << QByteArray("1234");
    QTest::newRow("empty value") << QByteArray() << QByteArray("10") << QByteArray("00");
}

void TestTextcodecs::padLeftWithZeros()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, padded);
    QCOMPARE(PadLeftWithZeros(value, model), padded);
}

void TestTextcodecs::wrapText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<QByteArray>("wrapped");

    const QByteArray word200(200, 'w');
    const QByteArray a75(75, 'a');
    const QByteArray euro("\xE2\x82\xAC");
    const QByteArray aUmlaut("\xC3\xA4");

    // Every output line ends in CR LF, whatever break the input used.
    QTest::newRow("empty") << QByteArray() << qint64(76) << QByteArray();
    // Leading spaces and empty lines are dropped, so breaks and spaces alone give nothing.
    QTest::newRow("only breaks and spaces")
        << QByteArray("  \r\n \n\r") << qint64(76) << QByteArray();
    QTest::newRow("two spaces then a word")
        << QByteArray("  word") << qint64(76) << QByteArray("word\r\n");
    // A word longer than the width is cut hard every 76 bytes: 76 + 76 + 48 = 200.
    QTest::newRow("200-character word")
        << word200 << qint64(76)
        << word200.left(76) + "\r\n" + word200.mid(76, 76) + "\r\n" + word200.right(48) + "\r\n";
    // The space that fills position 76 stays at the end of its line.
    QTest::newRow("space at 76") << a75 + " bbb" << qint64(76) << a75 + " \r\nbbb\r\n";
    // Text that fits within the width is not broken at its space.
    QTest::newRow("75 characters pass whole")
        << QByteArray("a b").leftJustified(75, 'c') << qint64(76)
        << QByteArray("a b").leftJustified(75, 'c') + "\r\n";
    QTest::newRow("76 without space, hard break")
        << QByteArray(76, 'x') << qint64(76) << QByteArray(76, 'x') + "\r\n";
    // When a space falls within 76 bytes, the line breaks after it and not at the width.
    QTest::newRow("76 with a space, broken at it")
        << QByteArray("aaa ").leftJustified(76, 'z') << qint64(76)
        << "aaa \r\n" + QByteArray(72, 'z') + "\r\n";
    // Spaces fill the line up to 76; the two left over would begin the next line and are dropped.
    QTest::newRow("run of spaces after a break")
        << QByteArray(74, 'x') + "    yy" << qint64(76) << QByteArray(74, 'x') + "  \r\nyy\r\n";
    // With width 10 each line breaks after the last space that still fits, "The quick " being
    // exactly 10 bytes.
    QTest::newRow("last of several spaces") << QByteArray("The quick brown fox jumps") << qint64(10)
                                            << QByteArray("The quick \r\nbrown fox \r\njumps\r\n");
    QTest::newRow("blank lines vanish, any break")
        << QByteArray("one\r\n\r\ntwo\n\n  three\rfour\r\n") << qint64(76)
        << QByteArray("one\r\ntwo\r\nthree\r\nfour\r\n");
    // A tab counts as one byte and is not a break point.
    QTest::newRow("tabs are ordinary")
        << QByteArray("\ta\tb") << qint64(2) << QByteArray("\ta\r\n\tb\r\n");
    QTest::newRow("width 0 taken as 1")
        << QByteArray("ab") << qint64(0) << QByteArray("a\r\nb\r\n");
    // UTF-8: a hard break never splits a character.
    QTest::newRow("UTF-8 two-byte at the cut")
        << "a" + aUmlaut.repeated(6) << qint64(10)
        << "a" + aUmlaut.repeated(4) + "\r\n" + aUmlaut.repeated(2) + "\r\n";
    QTest::newRow("UTF-8 aligned, exact")
        << aUmlaut.repeated(6) << qint64(10) << aUmlaut.repeated(5) + "\r\n" + aUmlaut + "\r\n";
    // 75 + 3 = 78 bytes would pass 76, so the euro sign moves whole to the next line.
    QTest::newRow("UTF-8 three-byte at 76")
        << a75 + euro + euro << qint64(76) << a75 + "\r\n" + euro + euro + "\r\n";
    // A four-byte character wider than a width of 2 stays whole on an over-long line.
    QTest::newRow("UTF-8 character wider than the line")
        << QByteArray("\xF0\x9F\x98\x80"
                      "b")
        << qint64(2) << QByteArray("\xF0\x9F\x98\x80\r\nb\r\n");
    // The 0xA9 bytes follow no UTF-8 lead byte, yet the hard break stays at byte 76.
    QTest::newRow("single-byte text breaks at the width")
        << QByteArray(76, 'a') + QByteArray(4, '\xA9') << qint64(76)
        << QByteArray(76, 'a') + "\r\n" + QByteArray(4, '\xA9') + "\r\n";
}

void TestTextcodecs::wrapText()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, width);
    QFETCH(QByteArray, wrapped);
    QCOMPARE(WrapText(text, width), wrapped);
}

void TestTextcodecs::dateHeaderFor_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    // The offset is in seconds east of UTC and is printed as a sign, two-digit hours and two-digit
    // minutes.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("east, daylight") << QDate(2009, 5, 16) << QTime(16, 44, 1) << 2 * 3600
                                    << QByteArray("Sat, 16 May 2009 16:44:01 +0200");
    // The day of the month has no leading zero, but the time fields do.
    QTest::newRow("west, no leading zero on the day")
        << QDate(2024, 1, 5) << QTime(7, 3, 9) << -5 * 3600
        << QByteArray("Fri, 5 Jan 2024 07:03:09 -0500");
    QTest::newRow("UTC") << QDate(2023, 12, 31) << QTime(23, 59, 59) << 0
                         << QByteArray("Sun, 31 Dec 2023 23:59:59 +0000");
    // -(3 * 3600 + 1800) = -12600 s, that is 3 h 30 min west, printed "-0330".
    QTest::newRow("half-hour west") << QDate(2024, 2, 29) << QTime(0, 0, 0) << -(3 * 3600 + 1800)
                                    << QByteArray("Thu, 29 Feb 2024 00:00:00 -0330");
    // 5 * 3600 + 2700 = 20700 s, that is 5 h 45 min east, printed "+0545".
    QTest::newRow("quarter-hour east") << QDate(2024, 6, 3) << QTime(12, 0, 0) << 5 * 3600 + 2700
                                       << QByteArray("Mon, 3 Jun 2024 12:00:00 +0545");
    QTest::newRow("fixed +9") << QDate(2024, 9, 10) << QTime(21, 5, 0) << 9 * 3600
                              << QByteArray("Tue, 10 Sep 2024 21:05:00 +0900");
    QTest::newRow("+14") << QDate(2024, 10, 2) << QTime(13, 0, 0) << 14 * 3600
                         << QByteArray("Wed, 2 Oct 2024 13:00:00 +1400");
    QTest::newRow("-9:30") << QDate(2024, 11, 7) << QTime(1, 2, 3) << -(9 * 3600 + 1800)
                           << QByteArray("Thu, 7 Nov 2024 01:02:03 -0930");
}

void TestTextcodecs::dateHeaderFor()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(int, offset);
    QFETCH(QByteArray, text);
    QCOMPARE(DateHeaderTextFor(date, time, offset), text);
}

void TestTextcodecs::dateHeaderInZone_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QByteArray>("text");

    // Fixed UTC moments; each row reads one of them in another zone.
    const QDateTime winter(QDate(2024, 1, 5), QTime(12, 0, 0), Qt::UTC);
    const QDateTime summer(QDate(2024, 7, 4), QTime(12, 0, 0), Qt::UTC);

    QTest::newRow("daylight zone in summer")
        << QByteArray("Europe/Berlin") << summer << QByteArray("Thu, 4 Jul 2024 14:00:00 +0200");
    QTest::newRow("daylight zone in winter")
        << QByteArray("Europe/Berlin") << winter << QByteArray("Fri, 5 Jan 2024 13:00:00 +0100");
    QTest::newRow("west, standard time")
        << QByteArray("America/New_York") << winter << QByteArray("Fri, 5 Jan 2024 07:00:00 -0500");
    QTest::newRow("west, daylight time")
        << QByteArray("America/New_York") << summer << QByteArray("Thu, 4 Jul 2024 08:00:00 -0400");
    QTest::newRow("UTC-3:30 standard")
        << QByteArray("America/St_Johns") << winter << QByteArray("Fri, 5 Jan 2024 08:30:00 -0330");
    QTest::newRow("UTC-3:30 daylight")
        << QByteArray("America/St_Johns") << summer << QByteArray("Thu, 4 Jul 2024 09:30:00 -0230");
    // Lord Howe Island moves by half an hour: +1030 standard, +1100 daylight.
    QTest::newRow("half-hour daylight shift, summer")
        << QByteArray("Australia/Lord_Howe") << winter
        << QByteArray("Fri, 5 Jan 2024 23:00:00 +1100");
    QTest::newRow("half-hour daylight shift, winter")
        << QByteArray("Australia/Lord_Howe") << summer
        << QByteArray("Thu, 4 Jul 2024 22:30:00 +1030");
    // 01:30 comes twice on the night clocks go back; the second is standard time.
    QTest::newRow("repeated hour, second time")
        << QByteArray("America/New_York") << QDateTime(QDate(2024, 11, 3), QTime(6, 30), Qt::UTC)
        << QByteArray("Sun, 3 Nov 2024 01:30:00 -0500");
    QTest::newRow("UTC with daylight rules, winter")
        << QByteArray("Europe/London") << winter << QByteArray("Fri, 5 Jan 2024 12:00:00 +0000");
    // Etc zone names invert the sign: Etc/GMT-9 is nine hours east of UTC, +0900.
    QTest::newRow("no daylight rules, Etc/GMT-9")
        << QByteArray("Etc/GMT-9") << summer << QByteArray("Thu, 4 Jul 2024 21:00:00 +0900");
    // A POSIX TZ string counts offsets westward, so JST-9 is also +0900, with no daylight rule.
    QTest::newRow("no daylight rules, POSIX JST-9")
        << QByteArray("JST-9") << winter << QByteArray("Fri, 5 Jan 2024 21:00:00 +0900");
    // Daylight time runs from the second Sunday of March to the first Sunday of November, so July
    // is at -0400.
    QTest::newRow("POSIX rules, summer") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << summer
                                         << QByteArray("Thu, 4 Jul 2024 08:00:00 -0400");
    QTest::newRow("plain UTC") << QByteArray("UTC") << summer
                               << QByteArray("Thu, 4 Jul 2024 12:00:00 +0000");
    // 12:00 UTC plus 14 h is 02:00 on the next day, so the weekday and the date change too.
    QTest::newRow("date line, next day") << QByteArray("Pacific/Kiritimati") << winter
                                         << QByteArray("Sat, 6 Jan 2024 02:00:00 +1400");
}

void TestTextcodecs::dateHeaderInZone()
{
    QFETCH(QByteArray, tz);
    QFETCH(QDateTime, moment);
    QFETCH(QByteArray, text);

    // TZ stays changed after the row; cleanupTestCase restores it.
    qputenv("TZ", tz);
    tzset();
    // The moment goes in as seconds since the epoch.
    QCOMPARE(DateHeaderTextAt(moment.toSecsSinceEpoch()), text);
}

void TestTextcodecs::dateHeaderNow()
{
    // Kolkata has a fixed +0530 offset, so the offset is known, while only the shape of the
    // current time can be checked.
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    const QByteArray text = DateHeaderText();
    static const QRegularExpression shape(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [1-9][0-9]? "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                       "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] \\+0530$"));
    // fromLatin1 keeps each byte as one character for the pattern.
    QVERIFY2(shape.match(QString::fromLatin1(text)).hasMatch(), text.constData());
}

void TestTextcodecs::readFileSlice_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("slice");
    QTest::newRow("start") << qint64(0) << qint64(4) << QByteArray("0123");
    // Reading past the end returns only the bytes that are there: offset 8 with length 4 gives
    // "89".
    QTest::newRow("short at the end") << qint64(8) << qint64(4) << QByteArray("89");
    QTest::newRow("whole") << qint64(0) << qint64(10) << QByteArray("0123456789");
    // An offset at or past the end, a zero length and a negative offset all give an empty result.
    QTest::newRow("offset at the end") << qint64(10) << qint64(1) << QByteArray();
    QTest::newRow("offset past the end") << qint64(4096) << qint64(1) << QByteArray();
    QTest::newRow("length 0") << qint64(3) << qint64(0) << QByteArray();
    QTest::newRow("negative offset") << qint64(-1) << qint64(4) << QByteArray();
    // A listed size far beyond the file must not be reserved before reading.
    QTest::newRow("length of 1 TiB") << qint64(2) << (qint64(1) << 40) << QByteArray("23456789");
}

void TestTextcodecs::readFileSlice()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(QByteArray, slice);

    const QString path = dir.filePath(QStringLiteral("digits.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The ten digits are written fresh for each row, so each expected slice reads off their
    // positions.
    file.write("0123456789");
    file.close();

    QCOMPARE(ReadFileSlice(path, offset, length), slice);
    // A missing file gives an empty result for every row.
    QCOMPARE(ReadFileSlice(dir.filePath(QStringLiteral("missing.txt")), offset, length),
             QByteArray());
}

QTEST_APPLESS_MAIN(TestTextcodecs)
#include "tst_Textcodecs.moc"
