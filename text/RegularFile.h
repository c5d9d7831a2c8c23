#pragma once

#include <QString>

class QFile;

// What a path names on the disk. Only a regular file is ever posted or
// opened for a slice: a FIFO blocks open() until a writer comes, a device
// never ends (/dev/zero) or has no size.
enum class FileKind { Regular, Missing, Folder, Device, Fifo, Socket, Other };

// The kind of the file at path (symbolic links followed).
FileKind KindOfFile(const QString &path);

// "a folder", "a device", "a FIFO (named pipe)", ...; empty for Regular.
QString FileKindText(FileKind kind);

// Opens path read-only when it is a regular file, without ever blocking: the
// open itself does not wait (O_NONBLOCK) and the type is checked on what was
// opened, so a file swapped for a FIFO in between cannot hang the program.
// extraMode is added to ReadOnly (Unbuffered, for example).
bool OpenRegularFile(QFile &file, const QString &path, int extraMode = 0);

// Opens path read-only whatever its kind (a pipe from the shell's <(...)
// included) without blocking in open(); reads then wait as usual, and a FIFO
// nobody writes to reads as empty.
bool OpenWithoutBlocking(QFile &file, const QString &path);
