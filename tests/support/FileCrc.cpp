#include "FileCrc.h"

#include "Crc32.h"
#include "LogCategories.h"

#include <QFile>

FileCrcResult ComputeFileCrc(Crc32 &crc, const QString &path,
                             const std::function<bool()> &betweenBlocks)
{
    FileCrcResult result;
    crc.RunningValue = 0xFFFFFFFF;

    // A file that cannot be opened reads as empty: its parts go out empty
    // with checksum 0, which the part bodies report on their own.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray block(FileCrcBlockSize, Qt::Uninitialized);
        qint64 got = 0;
        do {
            got = file.read(block.data(), FileCrcBlockSize);
            if (got > 0)
                crc.Calculate(block.constData(), got, true);
            if (betweenBlocks && !betweenBlocks()) {
                result.Cancelled = true;
                break;
            }
        } while (got > 0);
        // The checksum then covers only part of the file: the caller must not
        // name it as the file's.
        if (got < 0) {
            result.ReadError = file.errorString();
            qCWarning(LogFileCrc) << "read failed after" << file.pos() << "bytes of" << path
                                  << "while taking its checksum:" << result.ReadError;
        }
    }

    result.Crc = crc.RunningValue ^ 0xFFFFFFFFU;
    return result;
}
