#pragma once

// The text of every article the engine posts:
//
//   From: "Jo Bloggs" <jo@example.org>
//   Newsgroups: alt.binaries.test
//   Subject: Holiday [02/12]  - "pics.rar" yEnc (03/25)
//   Date: Sat, 16 May 2009 16:44:01 +0200
//   Lines: 4
//   X-Newsposter: Quillet V3.0 (quillet.example.invalid)
//
//   body...
//   .
//
// Pure functions over byte strings, so whole articles can be checked byte for byte.

#include "ArticlePoster.h"
#include "QuilletVersion.h"

#include <QByteArray>
#include <QList>
#include <QString>

// ProgramTitle (QuilletVersion.h) stands in X-Newsposter.
// The maker's web site: its host name goes into X-Newsposter, its address into
// the description's yEnc notice.
inline constexpr char MakerHostName[] = "quillet.example.invalid";
QByteArray MakerWebAddress();

// Text for a header value: UTF-8 as typed, with every control character but
// TAB (C0, DEL and C1) turned into a space, so a value can never end its
// header line or the header block early.
QByteArray HeaderText(const QString &text);

// A display name as an RFC 5322 quoted-string: HeaderText between double
// quotes, with '"' and '\' escaped by a backslash. An empty name gives "".
//   Jo "JB" Bloggs\  ->  "Jo \"JB\" Bloggs\\"
QByteArray QuotedDisplayName(const QString &name);

// Subject of a file-part article. partNumber is the number of the part the
// article carries; partCount 0 leaves the part counter out.
//   "Holiday [02/12]  - \"pics.rar\" yEnc (03/25)"
QByteArray FilePartSubject(const QString &subject, qint64 fileIndex, qint64 fileTotal,
                           const QByteArray &fileName, qint64 partNumber, qint64 partCount,
                           bool multiPart);
//   "Holiday [00/12] - Post Description (1/1)"
QByteArray DescriptionSubject(const QString &subject, qint64 fileTotal);

// The header block, ended by its empty line. A messageId ("<...>") adds a
// Message-ID header after Date; without one the server assigns it.
QByteArray ArticleHeaders(const ArticlePoster &poster, const QString &newsgroups,
                          const QByteArray &subject, const QByteArray &date, qint64 lines,
                          const QByteArray &messageId = {});

// The From header's value: "\"Jo Bloggs\" <jo@example.org>".
QByteArray FromValue(const ArticlePoster &poster);

// A Message-ID of Quillet's own, "<32 hex digits@quillet.invalid>": 128 bits
// from the system's cryptographic source, so that it tells nothing about the
// poster, the files or the machine, and two never meet.
QByteArray RandomMessageId();

// 1 + the number of LF bytes of the body.
qint64 LinesValueOf(const QByteArray &body);

// "2.93 kB", "1.00 MB", "1024 B".
QByteArray PostSizeText(qint64 total);

// The plain-text summary of a batch posted before its first part: the
// files' sizes, the split size in KiB (split off: whole files) and the
// user's description.
QByteArray DescriptionBodyText(const QList<qint64> &fileSizes, bool split, qint64 splitKiB,
                               const QString &description);

// A line that begins with "." gets a second one (RFC 3977 section 3.1.1).
QByteArray DotStuffed(const QByteArray &body);

// Headers + body + CR LF "." CR LF. The body goes out as given.
QByteArray ComposeArticle(const QByteArray &headers, const QByteArray &body);
