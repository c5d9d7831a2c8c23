#include "ArticleComposer.h"

#include "PartBody.h"
#include "Textcodecs.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <QRandomGenerator>

QByteArray MakerWebAddress()
{
    return QByteArrayLiteral("http://") + MakerHostName;
}

QByteArray HeaderText(const QString &text)
{
    // A control character may end the header line or the block early, or
    // reach a reader's terminal; TAB is white space headers may hold. C1
    // controls are checked as characters, before UTF-8 makes them two bytes.
    QString cleaned = text;
    for (QChar &c : cleaned) {
        const char16_t code = c.unicode();
        if ((code < 0x20 && code != u'\t') || (code >= 0x7f && code <= 0x9f))
            c = QLatin1Char(' ');
    }
    return cleaned.toUtf8();
}

QByteArray QuotedDisplayName(const QString &name)
{
    const QByteArray text = HeaderText(name);
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

QByteArray FilePartSubject(const QString &subject, qint64 fileIndex, qint64 fileTotal,
                           const QByteArray &fileName, qint64 partNumber, qint64 partCount,
                           bool multiPart)
{
    const QByteArray text = HeaderText(subject);
    QByteArray result;
    if (!text.isEmpty())
        result += text + ' ';
    if (fileTotal >= 1) {
        const QByteArray total = QByteArray::number(fileTotal);
        result += '[' + PadLeftWithZeros(QByteArray::number(fileIndex), total) + '/' + total + "] ";
    }
    if (!text.isEmpty())
        result += " - ";
    result += '"' + fileName + "\" yEnc";
    if (partCount >= 1) {
        if (multiPart) {
            const QByteArray count = QByteArray::number(partCount);
            result +=
                " (" + PadLeftWithZeros(QByteArray::number(partNumber), count) + '/' + count + ')';
        } else {
            result += " (1/1)";
        }
    }
    return result;
}

QByteArray DescriptionSubject(const QString &subject, qint64 fileTotal)
{
    const QByteArray text = HeaderText(subject);
    QByteArray result;
    if (!text.isEmpty())
        result += text + ' ';
    if (fileTotal >= 1) {
        const QByteArray total = QByteArray::number(fileTotal);
        result += '[' + PadLeftWithZeros(QByteArrayLiteral("0"), total) + '/' + total +
                  "] - Post Description (1/1)";
    }
    return result;
}

QByteArray FromValue(const ArticlePoster &poster)
{
    return QuotedDisplayName(poster.Name) + " <" + HeaderText(poster.Email) + ">";
}

QByteArray RandomMessageId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray bits;
    for (const quint32 word : words) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bits += char((word >> shift) & 0xff);
    }
    return "<" + bits.toHex() + "@quillet.invalid>";
}

QByteArray ArticleHeaders(const ArticlePoster &poster, const QString &newsgroups,
                          const QByteArray &subject, const QByteArray &date, qint64 lines,
                          const QByteArray &messageId)
{
    QByteArray headers;
    headers += "From: " + FromValue(poster) + "\r\n";
    headers += "Newsgroups: " + HeaderText(newsgroups) + "\r\n";
    headers += "Subject: " + subject + "\r\n";
    headers += "Date: " + date + "\r\n";
    if (!messageId.isEmpty())
        headers += "Message-ID: " + messageId + "\r\n";
    if (!poster.ReplyTo.isEmpty())
        headers += "Reply-To: " + HeaderText(poster.ReplyTo) + "\r\n";
    if (!poster.Organization.isEmpty())
        headers += "Organization: " + HeaderText(poster.Organization) + "\r\n";
    headers += "Lines: " + QByteArray::number(lines) + "\r\n";
    headers += QByteArrayLiteral("X-Newsposter: ") + ProgramTitle + " (" + MakerHostName + ")\r\n";
    headers += "\r\n";
    return headers;
}

qint64 LinesValueOf(const QByteArray &body)
{
    return 1 + body.count('\n');
}

namespace {

// "%.2f" as C's printf writes it in the "C" locale: an exact half rounds to
// the even digit (1.125 -> "1.12"), where QByteArray::number rounds it up.
QByteArray TwoDecimals(double value)
{
    char text[64];
    const std::to_chars_result result =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2);
    return QByteArray(text, result.ptr - text);
}

} // namespace

QByteArray PostSizeText(qint64 total)
{
    constexpr qint64 mebibyte = qint64(1024) * 1024;
    constexpr qint64 kibibyte = 1024;
    if (total > mebibyte)
        return TwoDecimals(double(total) / double(mebibyte)) + " MB";
    if (total > kibibyte)
        return TwoDecimals(double(total) / double(kibibyte)) + " kB";
    return QByteArray::number(total) + " B";
}

QByteArray DescriptionBodyText(const QList<qint64> &fileSizes, bool split, qint64 splitKiB,
                               const QString &description)
{
    const qint64 partSize = std::max<qint64>(1, splitKiB) * 1024;
    qint64 total = 0;
    qint64 parts = 0;
    for (const qint64 size : fileSizes) {
        total += size;
        if (split && size > 0)
            parts += PartCountFor(size, partSize);
    }
    if (!split)
        parts = fileSizes.size();

    QByteArray body = "Post Size: " + PostSizeText(total) + "\r\n";
    if (!fileSizes.isEmpty())
        body += "Files: " + QByteArray::number(fileSizes.size()) + "\r\n";
    if (parts > 0)
        body += "Parts: " + QByteArray::number(parts) + "\r\n";
    if (split)
        body += "Split size: " + QByteArray::number(splitKiB) + " kB\r\n";
    else
        body += "Split size: not splitted\r\n";
    body += "Format: yEnc\r\n"
            "This message is in yEnc format. If your newsreader cannot display this message,\r\n"
            "please visit " +
            MakerWebAddress() + " and download yEnc decoder.\r\n\r\n";
    if (!description.isEmpty())
        body += "Description:\r\n" + WrapText(description.toUtf8(), 76) + "\r\n\r\n";
    return body;
}

QByteArray DotStuffed(const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + body.size() / 64 + 2);
    bool lineStart = true;
    for (const char c : body) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = (c == '\n');
    }
    return out;
}

QByteArray ComposeArticle(const QByteArray &headers, const QByteArray &body)
{
    QByteArray article;
    article.reserve(headers.size() + body.size() + 5);
    article += headers;
    article += body;
    article += "\r\n.\r\n";
    return article;
}
