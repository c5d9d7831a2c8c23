#pragma once

#include "PartBody.h"

#include <QString>

class SourceFile;

// Reads the next part of the file at path, listed with fileSize bytes, into
// state.NextPartBytes: sets PartCount, FileSizeText, FileName and MultiPart,
// and reads the range the part was planned with (range; or, without one, the
// part after PartsDone as PartRangeOf gives it). Never more than the listed
// size promises is read; a file that gives fewer bytes (shrunk, missing,
// unreadable) sets ReadIncomplete, and the engine then posts nothing more of
// it. PartSize must be set; PartNumber and PartBegin are the caller's to set
// for a new or resumed file.
void ReadNextPart(PartState &state, const QString &path, qint64 fileSize, bool split);

// The same from a file opened once for the run, for the planned range. A
// failed read gives false and why in error: the part holds nothing, and
// nothing more of the file may go.
bool ReadPart(PartState &state, SourceFile &source, const QString &path, qint64 fileSize,
              bool split, const PartRange &range, QString *error);
