#include "BatchJournal.h"

#include "AtomicFileWriter.h"
#include "Crc32.h"
#include "PartBody.h"
#include "PartSize.h"
#include "RegularFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char FormatName[] = "quillet-batch-journal";
const char FolderName[] = "journals";
// "<length> ": a length of more digits than a qint64 has is no length.
constexpr qint64 LongestLengthField = 20;

quint32 RecordCrc(const QByteArray &bytes)
{
    Crc32 crc;
    return crc.Calculate(bytes.constData(), bytes.size(), false);
}

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool WriteAll(int descriptor, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// The next framed record from device, its payload; nothing when the bytes
// there are not a whole, intact record of at most longest bytes. Nothing
// longer is ever read, whatever the file holds.
std::optional<QByteArray> ReadRecord(QIODevice &device, qint64 longest)
{
    const QByteArray start = device.peek(LongestLengthField + 1);
    const qsizetype space = start.indexOf(' ');
    if (space <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < space; ++i) {
        if (start.at(i) < '0' || start.at(i) > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 length = start.left(space).toLongLong(&ok);
    if (!ok || length > longest)
        return std::nullopt;
    // "<length> <crc> <payload>\n"
    const qint64 recordBytes = space + 1 + 9 + length + 1;
    if (!device.isSequential() && device.size() - device.pos() < recordBytes)
        return std::nullopt;
    const QByteArray record = device.read(recordBytes);
    if (record.size() != recordBytes || record.at(space + 9) != ' ' || !record.endsWith('\n'))
        return std::nullopt;
    const quint32 crc = record.mid(space + 1, 8).toUInt(&ok, 16);
    QByteArray payload = record.mid(space + 10, length);
    if (!ok || RecordCrc(payload) != crc)
        return std::nullopt;
    return payload;
}

std::optional<JournalHeader> HeaderFrom(const QByteArray &payload, QString *error)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    const QJsonObject object = document.object();
    if (!document.isObject() ||
        object.value(QStringLiteral("format")).toString() != QLatin1String(FormatName)) {
        *error = QStringLiteral("it is not a batch journal of Quillet");
        return std::nullopt;
    }
    const int version = object.value(QStringLiteral("version")).toInt();
    if (version != BatchJournal::Version) {
        *error = QStringLiteral("it was written in journal format %1; this program reads format %2")
                     .arg(version)
                     .arg(BatchJournal::Version);
        return std::nullopt;
    }
    JournalHeader header;
    header.Server = object.value(QStringLiteral("server")).toString();
    header.Port = object.value(QStringLiteral("port")).toInt();
    header.AccountNumber = object.value(QStringLiteral("account")).toInt();
    header.Newsgroups = object.value(QStringLiteral("newsgroups")).toString();
    header.Subject = object.value(QStringLiteral("subject")).toString();
    header.DescriptionDigest =
        object.value(QStringLiteral("description-sha256")).toString().toLatin1();
    header.Description = object.value(QStringLiteral("description")).toString();
    header.Split = object.value(QStringLiteral("split")).toBool();
    header.PartSize = object.value(QStringLiteral("part-size")).toInteger();
    header.OwnMessageIds = object.value(QStringLiteral("own-message-ids")).toBool();
    header.IdSalt = object.value(QStringLiteral("id-salt")).toString().toLatin1();
    const QJsonArray files = object.value(QStringLiteral("files")).toArray();
    for (const auto &value : files) {
        const QJsonObject file = value.toObject();
        header.Files.append({file.value(QStringLiteral("path")).toString(),
                             file.value(QStringLiteral("size")).toInteger(),
                             file.value(QStringLiteral("modified-ms")).toInteger(-1)});
    }
    if (header.Files.isEmpty() || header.PartSize <= 0 ||
        (header.OwnMessageIds && header.IdSalt.size() < 32)) {
        *error = QStringLiteral("its header is incomplete");
        return std::nullopt;
    }
    return header;
}

std::optional<qint64> Number(const QByteArray &text, bool hex = false)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, hex ? 16 : 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

qint64 JournalHeader::PartsOf(const JournalFile &file) const
{
    return Split ? PartCountFor(file.Size, PartSize) : 1;
}

JournalHeader JournalHeaderOf(const RunSnapshot &run, int accountNumber)
{
    JournalHeader header;
    header.Server = run.PostingAccount.Server;
    header.Port = run.PostingAccount.Port;
    header.AccountNumber = accountNumber;
    header.Newsgroups = run.Newsgroups;
    header.Subject = run.Subject;
    header.DescriptionDigest = BatchJournal::DescriptionDigest(run.Description);
    header.Description = run.Description;
    header.Split = run.PostingAccount.Split;
    header.PartSize = PartSizeOf(run.PostingAccount);
    for (const FileEntry &row : run.Rows)
        header.Files.append(
            {row.Path, row.Size, row.Modified.isValid() ? row.Modified.toMSecsSinceEpoch() : -1});
    return header;
}

BatchJournal::~BatchJournal()
{
    Close();
}

QString BatchJournal::PathFor(const QString &dataFolder, const JournalHeader &header)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringList identity{header.Server, QString::number(header.Port),
                               QString::number(header.AccountNumber), header.Newsgroups,
                               header.Subject};
    hash.addData(identity.join(QChar(0)).toUtf8());
    for (const JournalFile &file : header.Files) {
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(file.Path.toUtf8());
    }
    const QString folder = dataFolder.isEmpty() ? QDir::currentPath() : dataFolder;
    return QDir(folder).filePath(QString::fromLatin1(FolderName) + QLatin1Char('/') +
                                 QString::fromLatin1(hash.result().toHex().left(32)) +
                                 QStringLiteral(".journal"));
}

QByteArray BatchJournal::NewIdSalt()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

QByteArray BatchJournal::DerivedMessageId(const QByteArray &salt, qint32 file, qint64 part,
                                          qint32 generation)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    uchar numbers[16];
    qToBigEndian<qint32>(file, numbers);
    qToBigEndian<qint64>(part, numbers + 4);
    qToBigEndian<qint32>(generation, numbers + 12);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(numbers), sizeof numbers));
    // 128 bits, as many as a random Message-ID of ours carries.
    return "<" + hash.result().left(16).toHex() + "@quillet.invalid>";
}

QByteArray BatchJournal::DescriptionDigest(const QString &description)
{
    return QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QByteArray BatchJournal::Frame(const QByteArray &payload)
{
    return QByteArray::number(payload.size()) + ' ' +
           QByteArray::number(RecordCrc(payload), 16).rightJustified(8, '0') + ' ' + payload + '\n';
}

QByteArray BatchJournal::HeaderPayload(const JournalHeader &header)
{
    QJsonArray files;
    for (const JournalFile &file : header.Files)
        files.append(QJsonObject{{QStringLiteral("path"), file.Path},
                                 {QStringLiteral("size"), file.Size},
                                 {QStringLiteral("modified-ms"), file.ModifiedMs}});
    QJsonObject object{
        {QStringLiteral("format"), QString::fromLatin1(FormatName)},
        {QStringLiteral("version"), Version},
        {QStringLiteral("server"), header.Server},
        {QStringLiteral("port"), header.Port},
        {QStringLiteral("account"), header.AccountNumber},
        {QStringLiteral("newsgroups"), header.Newsgroups},
        {QStringLiteral("subject"), header.Subject},
        {QStringLiteral("description-sha256"), QString::fromLatin1(header.DescriptionDigest)},
        {QStringLiteral("split"), header.Split},
        {QStringLiteral("part-size"), header.PartSize},
        {QStringLiteral("own-message-ids"), header.OwnMessageIds},
        {QStringLiteral("id-salt"), QString::fromLatin1(header.IdSalt)},
        {QStringLiteral("files"), files},
    };
    if (!header.Description.isEmpty())
        object.insert(QStringLiteral("description"), header.Description);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<JournalContents> BatchJournal::Parse(const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return Parse(buffer, error);
}

std::optional<JournalContents> BatchJournal::Parse(QIODevice &device, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    const qint64 start = device.pos();
    const auto first = ReadRecord(device, LongestHeader);
    if (!first) {
        // The header is written whole before the file takes its name.
        why = QStringLiteral("it is not a batch journal of Quillet, or its header is damaged");
        return std::nullopt;
    }
    JournalContents contents;
    const std::optional<JournalHeader> header = HeaderFrom(*first, &why);
    if (!header)
        return std::nullopt;
    contents.Header = *header;
    const qint64 files = contents.Header.Files.size();

    // Sent articles by (file, part), with the generation last sent; an
    // acceptance of that generation or a later one settles them.
    std::map<std::pair<qint32, qint64>, qint32> sent;
    qint64 offset = device.pos();
    while (!device.atEnd()) {
        const auto record = ReadRecord(device, LongestRecord);
        if (!record)
            break;
        const QList<QByteArray> fields = record->split(' ');
        bool valid = false;
        if (fields.size() == 4 && fields.at(0) == "S") {
            const auto file = Number(fields.at(1));
            const auto part = Number(fields.at(2));
            const auto generation = Number(fields.at(3));
            valid = file && part && generation && *file >= -1 && *file < files && *part >= 0;
            if (valid) {
                qint32 &known = sent[{qint32(*file), *part}];
                known = qMax(known, qint32(*generation));
            }
        } else if (fields.size() == 9 && fields.at(0) == "A") {
            JournalAccepted article;
            const auto file = Number(fields.at(1));
            const auto part = Number(fields.at(2));
            const auto generation = Number(fields.at(3));
            const auto begin = Number(fields.at(4));
            const auto length = Number(fields.at(5));
            const auto size = Number(fields.at(6));
            const auto partCrc = Number(fields.at(7), true);
            const auto fileCrc = Number(fields.at(8), true);
            valid = file && part && generation && begin && length && size && partCrc && fileCrc &&
                    *file >= -1 && *file < files && *part >= 0;
            if (valid) {
                article = {qint32(*file),     qint32(*generation), *part, *begin, *length, *size,
                           quint32(*partCrc), quint32(*fileCrc)};
                contents.Accepted.push_back(article);
                sent.erase({article.File, article.Part});
            }
        }
        // A record that passed its frame yet means nothing is not a tear:
        // whatever follows it is not trusted either.
        if (!valid)
            break;
        offset = device.pos();
    }
    contents.ValidBytes = offset - start;
    contents.DroppedBytes = device.size() - offset;
    for (const auto &[key, generation] : sent)
        contents.Unconfirmed.push_back({key.first, key.second, generation});
    return contents;
}

std::optional<JournalContents> BatchJournal::Load(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path)) {
        if (error)
            error->clear();
        return std::nullopt;
    }
    // Never a FIFO or a device in a journal's place: it would block or never end.
    QFile file;
    if (!OpenRegularFile(file, path)) {
        if (error)
            *error = QStringLiteral("it cannot be read: ") +
                     (file.isOpen() || file.error() != QFileDevice::NoError
                          ? file.errorString()
                          : QStringLiteral("it is not a regular file"));
        return std::nullopt;
    }
    return Parse(file, error);
}

QString BatchJournal::SetAside(const QString &path, QString *error)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString kept = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0) {
        if (error)
            *error = SystemError();
        return {};
    }
    return kept;
}

QString BatchJournal::Differences(const JournalHeader &journal, const JournalHeader &now)
{
    if (journal.Files.size() != now.Files.size())
        return QStringLiteral("it lists %1 files, this run %2")
            .arg(journal.Files.size())
            .arg(now.Files.size());
    for (qsizetype i = 0; i < journal.Files.size(); ++i) {
        const JournalFile &was = journal.Files.at(i);
        const JournalFile &is = now.Files.at(i);
        if (was.Path != is.Path)
            return QStringLiteral("its file %1 is %2 in this run").arg(was.Path, is.Path);
        if (was.Size != is.Size)
            return QStringLiteral("%1 changed since it was posted: it had %2 bytes, now %3")
                .arg(was.Path)
                .arg(was.Size)
                .arg(is.Size);
        if (was.ModifiedMs != is.ModifiedMs)
            return QStringLiteral("%1 changed since it was posted: its modification time is not "
                                  "the same")
                .arg(was.Path);
    }
    if (journal.Split != now.Split || journal.PartSize != now.PartSize)
        return QStringLiteral("it was posted with another split size");
    if (journal.OwnMessageIds != now.OwnMessageIds)
        return journal.OwnMessageIds
                   ? QStringLiteral("it was posted with Message-IDs of Quillet's own, this run "
                                    "leaves them to the server")
                   : QStringLiteral("it was posted with Message-IDs from the server, this run "
                                    "makes its own");
    if (journal.DescriptionDigest != now.DescriptionDigest)
        return QStringLiteral("it was posted with another description");
    if (journal.Server != now.Server || journal.Port != now.Port ||
        journal.AccountNumber != now.AccountNumber || journal.Newsgroups != now.Newsgroups ||
        journal.Subject != now.Subject)
        return QStringLiteral("it was posted to another server, account, group or subject");
    return {};
}

JournalHold BatchJournal::Hold(const QString &path, QString *error)
{
    if (Lock.IsHeld() && Lock.JournalPath() == path)
        return JournalHold::Held;
    // A journal of another path is let go with its hold.
    Close();
    return Lock.Take(path, error);
}

// The hold on path for Create or Continue; false (and why) without it.
JournalHold BatchJournal::HoldFor(const QString &path, QString *error)
{
    const JournalHold hold = Hold(path, error);
    if (hold == JournalHold::HeldElsewhere && error) {
        *error =
            HolderProcess() > 0
                ? QStringLiteral("another process (%1) is posting this batch").arg(HolderProcess())
                : QStringLiteral("another process is posting this batch");
    }
    return hold;
}

bool BatchJournal::Create(const QString &path, const JournalHeader &header, QString *error)
{
    // A journal this one kept before is of a batch given up; nothing of it
    // may name this batch's articles, even should this fail.
    if (!FilePath.isEmpty() && FilePath != path)
        Remove();
    else
        ForgetFile();
    if (HoldFor(path, error) != JournalHold::Held)
        return false;
    const QByteArray payload = HeaderPayload(header);
    if (payload.size() > LongestHeader) {
        if (error)
            *error = QStringLiteral("the batch names too many files for a journal");
        return false;
    }
    // Written whole and synced under another name first: a journal found at
    // path always has its header, whatever stopped this.
    AtomicFileWriter writer(path, FileAccess::OwnerOnly);
    if (!writer.Open() || !writer.Write(Frame(payload)) || !writer.Commit()) {
        if (error)
            *error = writer.ErrorString();
        return false;
    }
    // What was put in place is what the records follow, whatever takes its name.
    const int descriptor = writer.TakeDescriptor();
    if (::fcntl(descriptor, F_SETFL, O_APPEND) != 0) {
        if (error)
            *error = SystemError();
        ::close(descriptor);
        return false;
    }
    return Opened(descriptor, path, header, error);
}

bool BatchJournal::Continue(const QString &path, const JournalContents &contents, QString *error)
{
    if (Descriptor >= 0)
        ::close(Descriptor);
    Descriptor = -1;
    if (HoldFor(path, error) != JournalHold::Held)
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) {
        if (error)
            *error = SystemError();
        return false;
    }
    // New records must follow the last whole one, not a torn tail.
    if (contents.ValidBytes >= 0 && contents.DroppedBytes > 0 &&
        ::ftruncate(descriptor, contents.ValidBytes) != 0) {
        if (error)
            *error = SystemError();
        ::close(descriptor);
        return false;
    }
    return Opened(descriptor, path, contents.Header, error);
}

bool BatchJournal::Opened(int descriptor, const QString &path, const JournalHeader &header,
                          QString *error)
{
    struct stat identity = {};
    if (::fstat(descriptor, &identity) != 0) {
        if (error)
            *error = SystemError();
        ::close(descriptor);
        return false;
    }
    Descriptor = descriptor;
    Device = quint64(identity.st_dev);
    Inode = quint64(identity.st_ino);
    FilePath = path;
    Head = header;
    WriteError.clear();
    Index();
    return true;
}

void BatchJournal::Index()
{
    Indexes.clear();
    for (qsizetype i = 0; i < Head.Files.size(); ++i)
        Indexes.insert(Head.Files.at(i).Path, qint32(i));
}

QByteArray BatchJournal::MessageId(qint32 file, qint64 part, qint32 generation) const
{
    return DerivedMessageId(Head.IdSalt, file, part, generation);
}

bool BatchJournal::Append(const QByteArray &payload, bool sync)
{
    if (Descriptor < 0)
        return false;
    // One write for the record: it is in the kernel, whole or torn, before
    // anything else happens.
    if (!WriteAll(Descriptor, Frame(payload)) || (sync && ::fdatasync(Descriptor) != 0)) {
        WriteError = SystemError();
        ::close(Descriptor);
        Descriptor = -1;
        return false;
    }
    return true;
}

bool BatchJournal::Sent(qint32 file, qint64 part, qint32 generation)
{
    // A new generation's Message-ID cannot be derived again if its record
    // were lost: it is on disk before the article leaves.
    return Append("S " + QByteArray::number(file) + ' ' + QByteArray::number(part) + ' ' +
                      QByteArray::number(generation),
                  generation > 0);
}

bool BatchJournal::Accepted(const JournalAccepted &article)
{
    return Append(
        "A " + QByteArray::number(article.File) + ' ' + QByteArray::number(article.Part) + ' ' +
            QByteArray::number(article.Generation) + ' ' + QByteArray::number(article.Begin) + ' ' +
            QByteArray::number(article.Length) + ' ' + QByteArray::number(article.Bytes) + ' ' +
            QByteArray::number(article.PartCrc, 16) + ' ' + QByteArray::number(article.FileCrc, 16),
        false);
}

void BatchJournal::Close()
{
    if (Descriptor >= 0)
        ::close(Descriptor);
    Descriptor = -1;
    // Once let go, the file is the next run's: nothing here removes it.
    FilePath.clear();
    Device = 0;
    Inode = 0;
    Lock.Release();
}

void BatchJournal::ForgetFile()
{
    if (Descriptor >= 0)
        ::close(Descriptor);
    Descriptor = -1;
    if (FilePath.isEmpty())
        return;
    // Only the file this run wrote: a journal another run put at the same
    // name (it cannot, while this one holds it, but a user can) stays.
    const QByteArray name = QFile::encodeName(FilePath);
    struct stat named = {};
    if (::stat(name.constData(), &named) == 0 && quint64(named.st_dev) == Device &&
        quint64(named.st_ino) == Inode)
        ::unlink(name.constData());
    FilePath.clear();
    Device = 0;
    Inode = 0;
}

void BatchJournal::Remove()
{
    ForgetFile();
    Lock.Release();
    Head = JournalHeader();
    Indexes.clear();
}
