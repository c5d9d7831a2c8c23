#pragma once

// The list of a posted batch in the common NZB 1.1 format, the file every
// downloader takes:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE nzb PUBLIC "-//newzBin//DTD NZB 1.1//EN"
//   "http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd"> <nzb xmlns="http://www.newzbin.com/DTD/2003/nzb">
//    <!-- quillet-batch 5f0c... -->
//    <head><meta type="title">Holiday</meta></head>
//    <file poster="..." date="1242485041" subject="... yEnc (1/25)">
//     <groups><group>alt.binaries.test</group></groups>
//     <segments><segment bytes="398123" number="1">id@quillet.invalid</segment>...</segments>
//    </file>
//   </nzb>
//
// One <file> per posted file, one <segment> per accepted part. The
// description is no <file>: it is not yEnc, and a downloader counts an
// article it cannot decode as a failed download, the whole job with it. The
// batch's subject is the list's title instead. The batch's own random token in a comment tells a
// later save whether the file on disk lists the same batch (its parts are kept) or another one (it
// is replaced).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct NzbSegment
{
    qint64 Number = 0;
    qint64 Bytes = 0;
    QByteArray MessageId; // without its angle brackets

    friend bool operator==(const NzbSegment &, const NzbSegment &) = default;
};

struct NzbFile
{
    QString Poster;
    qint64 Date = 0; // seconds since 1970
    QString Subject;
    QStringList Groups;
    QList<NzbSegment> Segments; // by number

    friend bool operator==(const NzbFile &, const NzbFile &) = default;
};

class NzbDocument final
{
public:
    NzbDocument() = default;
    explicit NzbDocument(QByteArray batch) : Batch(std::move(batch)) {}

    // An accepted part of the file whose first part's subject is
    // fileSubject, by poster (the From value) to newsgroups (comma-separated),
    // accepted at date; its Message-ID with or without angle brackets.
    void Add(const QByteArray &fileSubject, const QByteArray &poster, const QString &newsgroups,
             qint64 date, const NzbSegment &segment);
    // The batch's subject, written as <meta type="title">; none when empty.
    void SetTitle(const QString &title);
    QString Title() const { return BatchTitle; }
    // other's files and segments join these; a part both list keeps this one's.
    void MergeFrom(const NzbDocument &other);

    QByteArray BatchToken() const { return Batch; }
    const QList<NzbFile> &Files() const { return FileList; }
    bool IsEmpty() const { return FileList.isEmpty(); }

    QByteArray ToXml() const;
    // nullopt (and why in error) for text that is not an NZB.
    static std::optional<NzbDocument> FromXml(const QByteArray &xml, QString *error = nullptr);

    // Writes the list to path through a temporary file renamed over it, so a
    // reader never sees half of it. A file there that lists the same batch
    // keeps the parts it already holds.
    bool SaveTo(const QString &path, QString *error = nullptr) const;

private:
    NzbFile &FileFor(const QString &subject);

    QByteArray Batch;
    QString BatchTitle;
    QList<NzbFile> FileList;
};
