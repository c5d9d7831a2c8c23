#include "NzbDocument.h"

#include <algorithm>

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "AtomicFileWriter.h"

namespace {

const char NzbNamespace[] = "http://www.newzbin.com/DTD/2003/nzb";
const char NzbDoctype[] = "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" "
                          "\"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">";
// A comment, not a <meta>: the DTD allows only a few meta types.
const char BatchMarker[] = " quillet-batch ";

// XML 1.0 has no place for most control characters, not even escaped.
QString XmlSafe(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t') || u == 0xfffe || u == 0xffff)
            c = QLatin1Char(' ');
    }
    return out;
}

QByteArray WithoutBrackets(const QByteArray &id)
{
    if (id.startsWith('<') && id.endsWith('>'))
        return id.mid(1, id.size() - 2);
    return id;
}

QStringList GroupsOf(const QString &newsgroups)
{
    QStringList groups;
    for (const QString &group : newsgroups.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = group.trimmed();
        if (!name.isEmpty())
            groups += name;
    }
    return groups;
}

void AddSegment(NzbFile &file, const NzbSegment &segment, bool replace)
{
    const auto at =
        std::lower_bound(file.Segments.begin(), file.Segments.end(), segment.Number,
                         [](const NzbSegment &s, qint64 number) { return s.Number < number; });
    if (at != file.Segments.end() && at->Number == segment.Number) {
        if (replace)
            *at = segment;
        return;
    }
    file.Segments.insert(at, segment);
}

} // namespace

NzbFile &NzbDocument::FileFor(const QString &subject)
{
    for (NzbFile &file : FileList) {
        if (file.Subject == subject)
            return file;
    }
    FileList.append(NzbFile());
    FileList.last().Subject = subject;
    return FileList.last();
}

void NzbDocument::SetTitle(const QString &title)
{
    BatchTitle = XmlSafe(title);
}

void NzbDocument::Add(const QByteArray &fileSubject, const QByteArray &poster,
                      const QString &newsgroups, qint64 date, const NzbSegment &segment)
{
    if (segment.MessageId.isEmpty())
        return;
    NzbFile &file = FileFor(XmlSafe(QString::fromUtf8(fileSubject)));
    if (file.Segments.isEmpty()) {
        file.Poster = XmlSafe(QString::fromUtf8(poster));
        file.Date = date;
        file.Groups = GroupsOf(XmlSafe(newsgroups));
    } else if (date != 0) {
        file.Date = std::min(file.Date, date);
    }
    // A part posted again (a file restarted after a change) lists its newest article.
    AddSegment(file, {segment.Number, segment.Bytes, WithoutBrackets(segment.MessageId)}, true);
}

void NzbDocument::MergeFrom(const NzbDocument &other)
{
    if (BatchTitle.isEmpty())
        BatchTitle = other.BatchTitle;
    for (const NzbFile &theirs : other.FileList) {
        NzbFile &mine = FileFor(theirs.Subject);
        if (mine.Segments.isEmpty()) {
            mine.Poster = theirs.Poster;
            mine.Date = theirs.Date;
            mine.Groups = theirs.Groups;
        } else if (theirs.Date != 0) {
            mine.Date = std::min(mine.Date, theirs.Date);
        }
        for (const NzbSegment &segment : theirs.Segments)
            AddSegment(mine, segment, false);
    }
}

QByteArray NzbDocument::ToXml() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartDocument();
    writer.writeDTD(QString::fromLatin1(NzbDoctype));
    writer.writeStartElement(QStringLiteral("nzb"));
    writer.writeDefaultNamespace(QString::fromLatin1(NzbNamespace));
    if (!Batch.isEmpty())
        writer.writeComment(QString::fromLatin1(BatchMarker) + QString::fromLatin1(Batch));
    if (!BatchTitle.isEmpty()) {
        writer.writeStartElement(QStringLiteral("head"));
        writer.writeStartElement(QStringLiteral("meta"));
        writer.writeAttribute(QStringLiteral("type"), QStringLiteral("title"));
        writer.writeCharacters(BatchTitle);
        writer.writeEndElement();
        writer.writeEndElement();
    }
    for (const NzbFile &file : FileList) {
        writer.writeStartElement(QStringLiteral("file"));
        writer.writeAttribute(QStringLiteral("poster"), file.Poster);
        writer.writeAttribute(QStringLiteral("date"), QString::number(file.Date));
        writer.writeAttribute(QStringLiteral("subject"), file.Subject);
        writer.writeStartElement(QStringLiteral("groups"));
        for (const QString &group : file.Groups)
            writer.writeTextElement(QStringLiteral("group"), group);
        writer.writeEndElement();
        writer.writeStartElement(QStringLiteral("segments"));
        for (const NzbSegment &segment : file.Segments) {
            writer.writeStartElement(QStringLiteral("segment"));
            writer.writeAttribute(QStringLiteral("bytes"), QString::number(segment.Bytes));
            writer.writeAttribute(QStringLiteral("number"), QString::number(segment.Number));
            writer.writeCharacters(QString::fromLatin1(segment.MessageId));
            writer.writeEndElement();
        }
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

std::optional<NzbDocument> NzbDocument::FromXml(const QByteArray &xml, QString *error)
{
    NzbDocument document;
    // Qt's reader lets control characters through that its writer then
    // drops: the texts are held as they will be written, so that a list
    // merged from this one names its files as this one does.
    QXmlStreamReader reader(xml);
    bool sawRoot = false;
    NzbFile *file = nullptr;
    bool ok = true;
    auto number = [&ok](QStringView text) {
        bool valid = false;
        const qint64 value = text.toLongLong(&valid);
        if (!valid || value < 0)
            ok = false;
        return value;
    };
    while (!reader.atEnd() && ok) {
        reader.readNext();
        if (reader.isComment()) {
            const QString text = reader.text().toString();
            if (text.startsWith(QLatin1String(BatchMarker)))
                document.Batch = text.mid(qsizetype(qstrlen(BatchMarker))).trimmed().toLatin1();
            continue;
        }
        if (!reader.isStartElement()) {
            if (reader.isEndElement() && reader.name() == QLatin1String("file"))
                file = nullptr;
            continue;
        }
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (!sawRoot) {
            if (name != QLatin1String("nzb"))
                break;
            sawRoot = true;
        } else if (name == QLatin1String("file")) {
            document.FileList.append(NzbFile());
            file = &document.FileList.last();
            file->Poster = XmlSafe(attributes.value(QStringLiteral("poster")).toString());
            file->Date = number(attributes.value(QStringLiteral("date")));
            file->Subject = XmlSafe(attributes.value(QStringLiteral("subject")).toString());
        } else if (name == QLatin1String("meta") && !file &&
                   attributes.value(QStringLiteral("type")) == QLatin1String("title")) {
            document.BatchTitle = XmlSafe(reader.readElementText());
        } else if (name == QLatin1String("group") && file) {
            file->Groups += XmlSafe(reader.readElementText());
        } else if (name == QLatin1String("segment") && file) {
            NzbSegment segment;
            segment.Bytes = number(attributes.value(QStringLiteral("bytes")));
            segment.Number = number(attributes.value(QStringLiteral("number")));
            segment.MessageId = XmlSafe(reader.readElementText()).trimmed().toLatin1();
            AddSegment(*file, segment, false);
        }
    }
    if (reader.hasError() || !sawRoot || !ok) {
        if (error)
            *error = reader.hasError() ? reader.errorString()
                     : !sawRoot        ? QStringLiteral("not an NZB file")
                                       : QStringLiteral("a number in it is not valid");
        return std::nullopt;
    }
    return document;
}

bool NzbDocument::SaveTo(const QString &path, QString *error) const
{
    NzbDocument merged = *this;
    QFile existing(path);
    if (!Batch.isEmpty() && existing.exists() && existing.open(QIODevice::ReadOnly)) {
        // Far larger than any list of real articles: not read whole into memory.
        if (existing.size() < qint64(256) * 1024 * 1024) {
            const std::optional<NzbDocument> before = FromXml(existing.readAll());
            if (before && before->Batch == Batch)
                merged.MergeFrom(*before);
        }
        existing.close();
    }
    // A list half written (a full disk) is no list: the one before stays.
    return AtomicFileWriter::WriteWhole(path, merged.ToXml(), error);
}
