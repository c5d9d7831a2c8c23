/*
 * Encodes bytes to yEnc one at a time: add 42, escape the critical results, and break lines.
 * YEncEncodeBlock sizes a buffer by YEncEncodedBound, lets YEncEncodeInto run the chosen kernel,
 * then trims to the bytes written.
 */
#include "Textcodecs.h"
#include "YEncKernels.h"

namespace {

constexpr bool NeedsEscape(unsigned char c)
{
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2E || c == 0x3D;
}

} // namespace

qint64 YEncEncodeScalarFrom(const unsigned char *in, qint64 length, char *out, int &column)
{
    char *o = out;
    for (qint64 i = 0; i < length; ++i) {
        // The addition wraps modulo 256, so input 214 gives 0, which is then written as "="
        // followed by 64.
        const auto c = static_cast<unsigned char>(in[i] + 42);
        if (NeedsEscape(c)) {
            *o++ = '=';
            *o++ = static_cast<char>(static_cast<unsigned char>(c + 64));
            column += 2;
        } else {
            *o++ = static_cast<char>(c);
            ++column;
        }
        // The test is >= because an escape pair written from column 127 leaves the counter at 129,
        // not 128.
        if (column >= YEncLineLength) {
            *o++ = '\r';
            *o++ = '\n';
            column = 0;
        }
    }
    return o - out;
}

qint64 YEncEncodeScalar(const unsigned char *in, qint64 length, char *out)
{
    int column = 0;
    return YEncEncodeScalarFrom(in, length, out, column);
}

QByteArray YEncEncodeBlock(const char *data, qint64 length)
{
    if (data == nullptr || length <= 0)
        return {};
    QByteArray out(YEncEncodedBound(length), Qt::Uninitialized);
    const qint64 written =
        YEncEncodeInto(reinterpret_cast<const unsigned char *>(data), length, out.data());
    // The buffer was sized for the worst case, so truncating drops the unused tail.
    out.truncate(written);
    return out;
}
