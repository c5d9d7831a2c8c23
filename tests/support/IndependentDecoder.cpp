/*
 * Checks posted yEnc articles against two outside decoders that each run as a child process on
 * copies of the articles in a temporary folder. The sabyenc3 path runs one python3 script over
 * every article at once and reads back a JSON list plus one decoded file per entry. The uudeview
 * path first groups the articles by the name= of their =ybegin line and runs uudeview once per
 * group, reading its warnings from standard error and the single file it writes. Both fill a
 * DecodeResult whose Ran is set only when every run finished and its output was read back.
 */
#include "IndependentDecoder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Two minutes per decoder run, applied in RunDecoder to the wait for the process to finish.
constexpr int DecoderTimeoutMs = 120000;

// Decodes every article with sabyenc3 and puts each file together at the
// offsets of its =ypart lines. Prints one JSON object per file and writes
// the file's bytes to OUTDIR/<index>.bin.
const char *const SabyencScript = R"PY(
import json, re, sys, zlib
import sabyenc3

outdir = sys.argv[1]
files = {}
order = []
for path in sys.argv[2:]:
    with open(path, 'rb') as f:
        article = f.read()
    if not re.search(rb'(?m)^=ybegin ', article):
        continue
    data, name, crc_ok = sabyenc3.decode_usenet_chunks([article])
    begin_line = re.search(rb'(?m)^=ybegin (.*)$', article).group(1)
    part = re.search(rb'(?:^| )part=(\d+)', begin_line)
    part = int(part.group(1)) if part else 1
    size = re.search(rb'(?:^| )size=(\d+)', begin_line)
    ypart = re.search(rb'(?m)^=ypart begin=(\d+) end=(\d+)', article)
    yend = re.search(rb'(?m)^=yend (.*)$', article)
    entry = files.get(name)
    if entry is None:
        entry = files[name] = {'size': int(size.group(1)) if size else -1,
                               'pieces': [], 'errors': [], 'crc32': None}
        order.append(name)
    if not crc_ok:
        entry['errors'].append('part %d: checksum mismatch' % part)
    if yend is None:
        entry['errors'].append('part %d: no =yend line' % part)
    else:
        fields = yend.group(1)
        part_size = re.search(rb'(?:^| )size=(\d+)', fields)
        if part_size is None or int(part_size.group(1)) != len(data):
            entry['errors'].append('part %d: =yend size does not match its data' % part)
        crc = re.search(rb'(?:^| )crc32=([0-9A-Fa-f]{8})', fields)
        if crc:
            entry['crc32'] = int(crc.group(1), 16)
    begin = int(ypart.group(1)) if ypart else 1
    if ypart and int(ypart.group(2)) - begin + 1 != len(data):
        entry['errors'].append('part %d: =ypart range does not match its data' % part)
    entry['pieces'].append((begin, data))

result = []
for index, name in enumerate(order):
    entry = files[name]
    whole = bytearray()
    for begin, data in sorted(entry['pieces'], key=lambda p: p[0]):
        if begin - 1 != len(whole):
            entry['errors'].append('gap or overlap at byte %d' % begin)
            whole = whole[:begin - 1] if begin - 1 < len(whole) else whole.ljust(begin - 1, b'\0')
        whole += data
    if len(whole) != entry['size']:
        entry['errors'].append('%d bytes decoded, =ybegin size=%d' % (len(whole), entry['size']))
    if entry['crc32'] is None or zlib.crc32(bytes(whole)) != entry['crc32']:
        entry['errors'].append('file checksum (crc32=) mismatch')
    out = '%s/%d.bin' % (outdir, index)
    with open(out, 'wb') as f:
        f.write(whole)
    result.append({'name': name, 'path': out, 'errors': entry['errors']})
print(json.dumps(result))
)PY";

// The name= of the article's =ybegin line, empty when it has none.
QByteArray YBeginName(const QByteArray &article)
{
    // Finds =ybegin only at the very start or at the start of a later line, so "=ybegin " inside a
    // line is not taken.
    qsizetype begin = article.startsWith("=ybegin ") ? 0 : article.indexOf("\n=ybegin ");
    if (begin < 0)
        return {};
    // From a "\n=ybegin " match this steps past the newline onto the '='; from offset 0 it stays
    // put.
    begin = article.indexOf('=', begin);
    const qsizetype lineEnd = article.indexOf('\n', begin);
    // A CR before the LF is dropped; a last line with no LF runs to the end of the article and
    // keeps all its bytes.
    const QByteArray line = article.mid(begin, lineEnd < 0 ? -1 : lineEnd - begin)
                                .chopped(lineEnd > 0 && article.at(lineEnd - 1) == '\r' ? 1 : 0);
    const qsizetype name = line.indexOf(" name=");
    // Everything after " name=" up to the line end is the name, spaces included: "=ybegin part=1
    // size=500 name=a b.bin" gives "a b.bin".
    return name < 0 ? QByteArray() : line.mid(name + 6);
}

bool WriteArticle(const QString &path, const QByteArray &article)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // uudeview finds no data in a bare body: give it the headers a news
    // reader would see.
    if (article.startsWith("=ybegin ")) {
        // The Subject quotes the yEnc name, so headers are added only to bare bodies; whole
        // articles already carry their own.
        file.write("From: poster@example.invalid\r\nNewsgroups: alt.binaries.test\r\n"
                   "Subject: \"" +
                   YBeginName(article) + "\" yEnc\r\n\r\n");
    }
    // A short write counts as failure, so a caller never runs a decoder on a truncated article.
    return file.write(article) == article.size();
}

// Runs program and waits; on failure says why in failure.
bool RunDecoder(const QString &program, const QStringList &arguments, QByteArray &out,
                QByteArray &err, QString &failure)
{
    QProcess process;
    process.start(program, arguments);
    // A program that does not start and one that outlasts DecoderTimeoutMs both end here; kill and
    // the wait after it make sure no child outlives the call.
    if (!process.waitForStarted() || !process.waitForFinished(DecoderTimeoutMs)) {
        failure = program + QStringLiteral(": ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return false;
    }
    out = process.readAllStandardOutput();
    err = process.readAllStandardError();
    // A crash or a non-zero exit code counts as failure; the decoder's standard error becomes the
    // message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        failure = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(err);
        return false;
    }
    return true;
}

} // namespace

DecodeResult IndependentDecoder::DecodeWithSabyenc(const QList<QByteArray> &articles)
{
    DecodeResult result;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        result.Failure = QStringLiteral("no temporary folder");
        return result;
    }
    // With python3 -c the script sees the folder as sys.argv[1] and the article paths after it,
    // which is how the script reads them.
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(SabyencScript), dir.path()};
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("article%1.txt").arg(i));
        if (!WriteArticle(path, articles.at(i))) {
            result.Failure = QStringLiteral("cannot write ") + path;
            return result;
        }
        arguments.append(path);
    }
    QByteArray out;
    QByteArray err;
    if (!RunDecoder(QStringLiteral("/usr/bin/python3"), arguments, out, err, result.Failure))
        return result;

    // Anything but a JSON array, such as a Python traceback on standard output, is reported with
    // the raw output.
    const QJsonDocument json = QJsonDocument::fromJson(out);
    if (!json.isArray()) {
        result.Failure =
            QStringLiteral("unexpected output from sabyenc3: ") + QString::fromUtf8(out);
        return result;
    }
    // Entries arrive in the order each file's name first appeared among the articles, and each
    // entry's errors are the script's own checks.
    for (const QJsonValue &value : json.array()) {
        const QJsonObject object = value.toObject();
        DecodedFile file;
        file.Name = object.value(QStringLiteral("name")).toString().toUtf8();
        for (const QJsonValue &error : object.value(QStringLiteral("errors")).toArray())
            file.Errors.append(error.toString());
        // The script wrote each file to OUTDIR/<index>.bin and put that path in the entry; an
        // unreadable file is recorded as an error on that file instead of failing the whole run.
        QFile data(object.value(QStringLiteral("path")).toString());
        if (data.open(QIODevice::ReadOnly))
            file.Bytes = data.readAll();
        else
            file.Errors.append(QStringLiteral("decoded file missing"));
        result.Files.append(file);
    }
    result.Ran = true;
    return result;
}

DecodeResult IndependentDecoder::DecodeWithUudeview(const QList<QByteArray> &articles)
{
    DecodeResult result;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        result.Failure = QStringLiteral("no temporary folder");
        return result;
    }

    // One run per file, so the checksum warnings can be told apart: every
    // part carries the whole file's crc32=, which uudeview checks against
    // the bytes decoded so far, so "CRC32 mismatch" only counts after the
    // file's last part; "PCRC32 mismatch" always counts.
    QList<QByteArray> names;
    // groups[i] holds the articles whose =ybegin name is names[i], in the order given; articles
    // without a name, such as descriptions, belong to no group.
    QList<QList<QByteArray>> groups;
    for (const QByteArray &article : articles) {
        const QByteArray name = YBeginName(article);
        if (name.isEmpty())
            continue;
        // A linear search is enough here: a test posts only a few files.
        qsizetype group = names.indexOf(name);
        if (group < 0) {
            names.append(name);
            groups.append(QList<QByteArray>());
            group = names.size() - 1;
        }
        groups[group].append(article);
    }

    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QString outDir = dir.filePath(QStringLiteral("out%1").arg(g));
        QDir().mkpath(outDir);
        // Each group gets its own output folder, passed after -p with a trailing slash, so the
        // files written can be counted per group.
        QStringList arguments{QStringLiteral("-i"), QStringLiteral("-o"), QStringLiteral("-n"),
                              QStringLiteral("-p"), outDir + QLatin1Char('/')};
        for (qsizetype i = 0; i < groups.at(g).size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("file%1-part%2.txt").arg(g).arg(i));
            if (!WriteArticle(path, groups.at(g).at(i))) {
                result.Failure = QStringLiteral("cannot write ") + path;
                return result;
            }
            arguments.append(path);
        }
        QByteArray out;
        QByteArray err;
        if (!RunDecoder(QStringLiteral("uudeview"), arguments, out, err, result.Failure))
            return result;

        DecodedFile file;
        file.Name = names.at(g);
        const QList<QByteArray> lines = err.split('\n');
        // Stays -1 when no "Opened file " line appears, in which case every "CRC32 mismatch" line
        // counts.
        qsizetype lastOpened = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith("Opened file "))
                lastOpened = i;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            // A line holding "PCRC32 mismatch" also contains "CRC32 mismatch", so it is caught by
            // the first test wherever it sits; plain CRC32 lines count only after the last "Opened
            // file " line.
            if (line.contains("PCRC32 mismatch") ||
                (line.contains("CRC32 mismatch") && i > lastOpened))
                file.Errors.append(QString::fromLocal8Bit(line.trimmed()));
        }
        // Exactly one written file is expected per group; none or several are reported along with
        // uudeview's full output.
        const QStringList written = QDir(outDir).entryList(QDir::Files);
        if (written.size() == 1) {
            QFile data(QDir(outDir).filePath(written.first()));
            if (data.open(QIODevice::ReadOnly))
                file.Bytes = data.readAll();
            // The name becomes the one uudeview chose for the file on disk, which replaces the
            // =ybegin name kept above.
            file.Name = QFile::encodeName(written.first());
        } else {
            file.Errors.append(QStringLiteral("uudeview wrote %1 files: ").arg(written.size()) +
                               QString::fromLocal8Bit(out + err));
        }
        result.Files.append(file);
    }
    result.Ran = true;
    return result;
}
