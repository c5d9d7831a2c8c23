#include "PartBody.h"

#include "CCRC32.h"
#include "Textcodecs.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(LogPartBody, "quillet.posting.partbody")

namespace {

// Characters of the file name shown in the progress label before it is cut.
constexpr qsizetype LabelNameLength = 30;

// Room for the "=ybegin", "=ypart" and "=yend" lines around the encoded data,
// name excluded.
constexpr qsizetype FramingReserve = 256;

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
    // A CR or LF in "name=" would end the =ybegin line early and a NUL would
    // cut it on many servers; Linux allows all three in file names.
    for (char &c : name) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = '_';
    }
    return name;
}

void ReadNextPart(PartState &state, const QString &path, qint64 fileSize, bool split)
{
    state.PartCount = PartCountFor(fileSize, state.PartSize);
    state.FileSizeText = QByteArray::number(fileSize);
    state.FileName = WireFileName(path);
    state.MultiPart = state.PartCount > 1 && split;
    if (split && state.PartSize > 0)
        state.NextPartBytes = ReadFileSlice(path, state.PartsDone * state.PartSize, state.PartSize);
    else
        state.NextPartBytes = ReadFileSlice(path, 0, fileSize);
    state.PartBytesWaiting = true;
    // A vanished or unreadable file is still posted, as empty parts carrying
    // the listed size and checksum; leave a trace of why the parts are empty.
    if (fileSize > 0 && state.NextPartBytes.isEmpty())
        qCWarning(LogPartBody) << "no bytes could be read for part" << state.PartsDone + 1 << "of"
                               << path;
}

namespace {

QString ProgressLabelFor(const PartState &state)
{
    QString name = QString::fromUtf8(state.FileName);
    if (name.size() > LabelNameLength) {
        qsizetype cut = LabelNameLength;
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name = name.left(cut) + QStringLiteral("...");
    }
    const qint64 total = state.MultiPart ? state.PartCount : 1;
    const qint64 number = state.MultiPart ? state.PartNumber : 1;
    return name + QStringLiteral(" (%1/%2)").arg(number).arg(total);
}

} // namespace

void BuildPartBody(PartState &state, CCRC32 &crc, quint32 fileCrc)
{
    const QByteArray part = std::exchange(state.NextPartBytes, QByteArray());
    state.PartBytesWaiting = false;
    const qint64 n = part.size();

    QByteArray body;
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

    state.PartBegin += n;

    crc.RunningValue = 0xFFFFFFFF;
    const quint32 partCrc = crc.Calculate(part.constData(), n, false);

    // The encoder leaves the last line open, so the trailer brings its own
    // line break (an empty line when the data ended exactly at one):
    // =yend size=512000 part=2 pcrc32=1A2B3C4D crc32=5E6F7081
    body += "\r\n=yend size=" + QByteArray::number(n) + ' ';
    if (state.MultiPart) {
        body +=
            "part=" + QByteArray::number(state.PartNumber) + " pcrc32=" + CrcText(partCrc) + ' ';
    }
    body += "crc32=" + CrcText(fileCrc) + "\r\n";

    state.ProgressLabel = ProgressLabelFor(state);
    ++state.PartNumber;
    state.LinesValue = 1 + std::count(body.cbegin(), body.cend(), '\n');
    state.NextPartBody = std::move(body);
}
