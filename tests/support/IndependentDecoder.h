#pragma once

// Decodes yEnc articles with decoders that share no code with Quillet, so a
// test can tell whether what was posted is readable by others: python3's
// sabyenc3 (the decoder of SABnzbd) and uudeview.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct DecodedFile
{
    QByteArray Name;    // as the decoder read it from "name="
    QByteArray Bytes;   // the file put together from its parts
    QStringList Errors; // checksum, size or missing-part complaints; empty when all held
};

struct DecodeResult
{
    bool Ran = false; // the decoder started and finished
    QString Failure;  // why it did not, when Ran is false
    QList<DecodedFile> Files;
};

class IndependentDecoder final
{
public:
    // articles: whole articles (headers, blank line, body) or bare bodies
    // starting with "=ybegin", in posting order, possibly of several files.
    // Articles without yEnc data (a description) are skipped.
    static DecodeResult DecodeWithSabyenc(const QList<QByteArray> &articles);
    static DecodeResult DecodeWithUudeview(const QList<QByteArray> &articles);
};
