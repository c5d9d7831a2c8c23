#pragma once

// Splitting the file at the head of the list into parts and turning each part
// into the yEnc body of one article:
//
//   =ybegin part=2 line=128 size=1200000 name=pics.rar
//   =ypart begin=512001 end=1024000
//   ...encoded data, 128-character lines...
//   =yend size=512000 part=2 pcrc32=1A2B3C4D crc32=5E6F7081
//
// A single-part body has neither "part=" keywords nor the =ypart line.

#include <QByteArray>
#include <QString>

class Crc32;

// Part counters of the file being posted; one instance lives in the engine.
struct PartState
{
    qint64 PartSize = 0;   // bytes of a full part: SSize x 1024
    qint64 PartCount = 0;  // parts of the current file
    qint64 PartsDone = 0;  // parts of the current file the server accepted
    qint64 PartNumber = 1; // number of the next part to build (1-based)
    qint64 PartBegin = 1;  // file position of the next part's first byte (1-based)
    bool MultiPart = false;
    QByteArray FileName;           // as written to the wire (see WireFileName)
    QByteArray FileSizeText;       // the whole file's size, decimal, from its list entry
    QByteArray NextPartBytes;      // raw bytes of the part about to be built
    bool PartBytesWaiting = false; // NextPartBytes holds a part not yet built
    bool ReadIncomplete = false;   // the file gave fewer bytes than its listed size promises
    quint32 PartCrc = 0;           // checksum of the part's own bytes, once built
    bool FileCrcPending = false;   // the trailer's crc32= waits for CompleteFileCrc
    QByteArray NextPartBody;       // finished body of the next part article
    qint64 LinesValue = 0;         // "Lines:" value of the next article
    QString ProgressLabel;         // status text: "name (p/n)", name cut at 30
};

// size / partSize, plus one for a remainder; 0 for an empty file.
qint64 PartCountFor(qint64 fileSize, qint64 partSize);

// The path's last component as bytes, with every control character but the
// tab (CR, LF, NUL, escape, DEL, ...) replaced by "_" so a name cannot break
// or garble the headers and the =ybegin line it is written into.
QByteArray WireFileName(const QString &path);

// The status text of a part: "name (p/n)", the name cut at 30 characters.
QString PartLabel(const QByteArray &fileName, qint64 partNumber, qint64 partCount);

// A part's bytes in its file: Begin (0-based) and Length, never more than
// the listed fileSize promises. Split off, the whole file is one part.
struct PartRange
{
    qint64 Begin = 0;
    qint64 Length = 0;

    friend bool operator==(const PartRange &, const PartRange &) = default;
};
PartRange PartRangeOf(qint64 fileSize, qint64 partSize, bool split, qint64 partNumber);

// Builds NextPartBody from the waiting part bytes, sets LinesValue,
// ProgressLabel and PartCrc, and advances PartBegin and PartNumber. Every
// trailer names fileCrc as the whole file's checksum.
void BuildPartBody(PartState &state, Crc32 &crc, quint32 fileCrc);

// The body as it is posted, built before the whole file's checksum is known:
// the first and middle parts of a split file name only their own checksum
//   =yend size=512000 part=2 pcrc32=1A2B3C4D
// a single part names its own as the file's, and the last of several names
// the file's once CompleteFileCrc has put it in (FileCrcPending until then).
void BuildPartBody(PartState &state, Crc32 &crc);

// Writes the whole file's checksum into the trailer of a part built with
// FileCrcPending; nothing for any other.
void CompleteFileCrc(PartState &state, quint32 fileCrc);
