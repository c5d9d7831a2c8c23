#include "PartBody.h"

#include "Crc32.h"
#include "Textcodecs.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Characters of the file name shown in the progress label before it is cut.
constexpr qsizetype LabelNameLength = 30;

// Room for the "=ybegin", "=ypart" and "=yend" lines around the encoded data,
// name excluded.
constexpr qsizetype FramingReserve = 256;

// CR LF pairs in YEncEncodeInto's output, one look per line: a complete line
// holds 128 or 129 characters before its CR LF, the 129th being the second
// byte of an escape pair (never CR), and an open last line at most 127.
// Counting every byte cost as much as the encoding itself.
qint64 EncodedLineBreaks(const char *data, qint64 size)
{
    qint64 breaks = 0;
    for (qint64 at = 0; size - at >= 130; ++breaks)
        at += data[at + 128] == '\r' ? 130 : 131;
    return breaks;
}

} // namespace

qint64 PartCountFor(qint64 fileSize, qint64 partSize)
{
    if (fileSize <= 0)
        return 0;
    // A part size of 0 cannot come from an account (SSize is at least 1);
    // treat it like split off rather than divide by zero.
    if (partSize <= 0)
        return 1;
    return fileSize / partSize + (fileSize % partSize != 0 ? 1 : 0);
}

QByteArray WireFileName(const QString &path)
{
    QByteArray name = QFileInfo(path).fileName().toUtf8();
    // A CR or LF in "name=" would end the =ybegin line early, a NUL would cut
    // it on many servers, and other control characters make servers refuse
    // the article (or reach a reader's terminal); Linux allows them all. A tab
    // is white space that header values may hold.
    for (char &c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            c = '_';
    }
    return name;
}

QString PartLabel(const QByteArray &fileName, qint64 partNumber, qint64 partCount)
{
    QString name = QString::fromUtf8(fileName);
    if (name.size() > LabelNameLength) {
        qsizetype cut = LabelNameLength;
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name = name.left(cut) + QStringLiteral("...");
    }
    return name + QStringLiteral(" (%1/%2)").arg(partNumber).arg(partCount);
}

PartRange PartRangeOf(qint64 fileSize, qint64 partSize, bool split, qint64 partNumber)
{
    // Only what the listed size promises is read: a file that grew since it
    // was listed must not put bytes past its declared size= into the last part.
    if (!split || partSize <= 0)
        return {0, std::max(fileSize, qint64(0))};
    const qint64 begin = (std::max<qint64>(partNumber, 1) - 1) * partSize;
    return {begin, std::clamp(fileSize - begin, qint64(0), partSize)};
}

namespace {

QString ProgressLabelFor(const PartState &state)
{
    return PartLabel(state.FileName, state.MultiPart ? state.PartNumber : 1,
                     state.MultiPart ? state.PartCount : 1);
}

enum class FileCrcRule {
    Given,       // every trailer names the checksum given
    LastPartOnly // only a single or last part names the file's
};

// Eight hexadecimal digits and CR LF close the trailer of a part that names
// the file's checksum.
constexpr qsizetype FileCrcFromEnd = 10;

void BuildBody(PartState &state, Crc32 &crc, FileCrcRule rule, quint32 fileCrc)
{
    // The part stays in NextPartBytes and the body is built in NextPartBody,
    // both keeping the capacity of the part before: one part and its body in
    // memory, no allocation per part once the first has been built.
    const QByteArray &part = state.NextPartBytes;
    state.PartBytesWaiting = false;
    const qint64 n = part.size();

    QByteArray &body = state.NextPartBody;
    body.truncate(0);
    body.reserve(FramingReserve + state.FileName.size() + state.FileSizeText.size() +
                 YEncEncodedBound(n));

    // =ybegin part=2 line=128 size=1200000 name=pics.rar
    // =ypart begin=512001 end=1024000
    body += "=ybegin ";
    if (state.MultiPart)
        body += "part=" + QByteArray::number(state.PartNumber) + ' ';
    body += "line=128 size=" + state.FileSizeText + " name=" + state.FileName + "\r\n";
    if (state.MultiPart) {
        body += "=ypart begin=" + QByteArray::number(state.PartBegin) +
                " end=" + QByteArray::number(state.PartBegin + n - 1) + "\r\n";
    }

    // Encode straight into the body's reserved room: one pass, no copy.
    const qsizetype dataStart = body.size();
    body.resize(dataStart + YEncEncodedBound(n));
    const qint64 written = YEncEncodeInto(reinterpret_cast<const unsigned char *>(part.constData()),
                                          n, body.data() + dataStart);
    body.truncate(dataStart + written);
    const qint64 dataLineBreaks = EncodedLineBreaks(body.constData() + dataStart, written);

    state.PartBegin += n;

    crc.RunningValue = 0xFFFFFFFF;
    const quint32 partCrc = crc.Calculate(part.constData(), n, false);
    state.PartCrc = partCrc;
    // Only the last part's trailer can name the file's checksum without a
    // pass over the whole file before the first part goes out.
    const bool lastPart = !state.MultiPart || state.PartNumber >= state.PartCount;
    const bool namesFileCrc = rule == FileCrcRule::Given || lastPart;
    state.FileCrcPending = rule == FileCrcRule::LastPartOnly && state.MultiPart && lastPart;
    if (rule == FileCrcRule::LastPartOnly && !state.MultiPart)
        fileCrc = partCrc;

    // The encoder leaves the last line open, so the trailer brings its own
    // line break (an empty line when the data ended exactly at one):
    // =yend size=512000 part=2 pcrc32=1A2B3C4D crc32=5E6F7081
    // It is built apart and appended once: Qt 6.4's string-builder append
    // compares the whole new length with the free room, so appending a
    // builder to the nearly full body reallocated (and copied) it twice.
    QByteArray trailer = "\r\n=yend size=" + QByteArray::number(n) + ' ';
    if (state.MultiPart)
        trailer += "part=" + QByteArray::number(state.PartNumber) + " pcrc32=" + CrcText(partCrc);
    if (namesFileCrc)
        trailer += (state.MultiPart ? " crc32=" : "crc32=") + CrcText(fileCrc);
    trailer += "\r\n";
    body.append(trailer);

    state.ProgressLabel = ProgressLabelFor(state);
    ++state.PartNumber;
    const auto headerAndTrailer =
        std::count(body.cbegin(), body.cbegin() + dataStart, '\n') +
        std::count(body.cbegin() + dataStart + written, body.cend(), '\n');
    state.LinesValue = 1 + headerAndTrailer + dataLineBreaks;
}

} // namespace

void BuildPartBody(PartState &state, Crc32 &crc, quint32 fileCrc)
{
    BuildBody(state, crc, FileCrcRule::Given, fileCrc);
}

void BuildPartBody(PartState &state, Crc32 &crc)
{
    BuildBody(state, crc, FileCrcRule::LastPartOnly, 0);
}

void CompleteFileCrc(PartState &state, quint32 fileCrc)
{
    if (!state.FileCrcPending)
        return;
    QByteArray &body = state.NextPartBody;
    const QByteArray digits = CrcText(fileCrc);
    body.replace(body.size() - FileCrcFromEnd, digits.size(), digits);
    state.FileCrcPending = false;
}
