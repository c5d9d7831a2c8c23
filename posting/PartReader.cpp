#include "PartReader.h"

#include "LogCategories.h"
#include "SourceFile.h"
#include "Textcodecs.h"

namespace {

void NoteFile(PartState &state, const QString &path, qint64 fileSize, bool split)
{
    state.PartCount = PartCountFor(fileSize, state.PartSize);
    state.FileSizeText = QByteArray::number(fileSize);
    state.FileName = WireFileName(path);
    state.MultiPart = state.PartCount > 1 && split;
}

void NoteWhatWasRead(PartState &state, const QString &path, qint64 promised)
{
    state.PartBytesWaiting = true;
    state.ReadIncomplete = state.NextPartBytes.size() != promised;
    if (state.ReadIncomplete && state.NextPartBytes.isEmpty())
        qCWarning(LogPartBody) << "no bytes could be read for part" << state.PartNumber << "of"
                               << path;
    else if (state.ReadIncomplete)
        qCWarning(LogPartBody).noquote()
            << QStringLiteral("part %1 of %2 holds only %3 of %4 bytes its listed size promises")
                   .arg(state.PartNumber)
                   .arg(path)
                   .arg(state.NextPartBytes.size())
                   .arg(promised);
}

} // namespace

void ReadNextPart(PartState &state, const QString &path, qint64 fileSize, bool split)
{
    NoteFile(state, path, fileSize, split);
    const PartRange range = PartRangeOf(fileSize, state.PartSize, split, state.PartsDone + 1);
    ReadFileSliceInto(path, range.Begin, range.Length, state.NextPartBytes);
    NoteWhatWasRead(state, path, range.Length);
}

bool ReadPart(PartState &state, SourceFile &source, const QString &path, qint64 fileSize,
              bool split, const PartRange &range, QString *error)
{
    NoteFile(state, path, fileSize, split);
    if (!source.ReadAt(range.Begin, range.Length, state.NextPartBytes, error)) {
        state.PartBytesWaiting = false;
        state.ReadIncomplete = true;
        return false;
    }
    NoteWhatWasRead(state, path, range.Length);
    return true;
}
