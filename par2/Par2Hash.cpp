/*
 * Wraps libcrypto's EVP MD5 in a reusable stream and computes CRC-32 with ISA-L or zlib, chosen by
 * a build flag. One shared block of 4096 zero bytes feeds both zero-padding helpers, so hashing a
 * short slice as if padded needs no buffer of the slice's size. Finish restarts the context, so
 * one stream can hash several messages in turn.
 */
#include "Par2Hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#ifdef QUILLET_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace Par2 {

namespace {

const EVP_MD *Md5Method()
{
    // Fetched once: an implicit fetch per EVP_DigestInit_ex costs more than
    // hashing a small packet.
    static EVP_MD *method = EVP_MD_fetch(nullptr, "MD5", nullptr);
    // The static is set once, so a failed fetch stays null and every later call throws again.
    if (!method)
        throw std::runtime_error("OpenSSL offers no MD5");
    return method;
}

const uint8_t zeros[4096] = {};

} // namespace

Md5Stream::Md5Stream() : Context(EVP_MD_CTX_new())
{
    if (!Context || EVP_DigestInit_ex2(Context, Md5Method(), nullptr) != 1)
        throw std::runtime_error("OpenSSL could not start an MD5");
}

Md5Stream::~Md5Stream()
{
    EVP_MD_CTX_free(Context);
}

void Md5Stream::Add(const void *data, size_t bytes)
{
    if (bytes > 0)
        EVP_DigestUpdate(Context, data, bytes);
}

void Md5Stream::AddZeros(uint64_t bytes)
{
    while (bytes > 0) {
        // Zeros go in pieces of at most 4096 bytes: 10000 bytes are hashed as 4096, 4096 and 1808.
        const size_t now = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof zeros));
        EVP_DigestUpdate(Context, zeros, now);
        bytes -= now;
    }
}

Md5Digest Md5Stream::Finish()
{
    Md5Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(Context, digest.data(), &length);
    // Reinitialising here is what lets the caller reuse the stream for the next message without
    // building a new context.
    EVP_DigestInit_ex2(Context, Md5Method(), nullptr);
    return digest;
}

Md5Digest Md5Of(const void *data, size_t bytes)
{
    Md5Stream stream;
    stream.Add(data, bytes);
    return stream.Finish();
}

uint32_t Crc32(const void *data, size_t bytes, uint32_t previous)
{
#ifdef QUILLET_HAVE_ISAL
    // This takes and returns the same inverted-in, inverted-out value as zlib's crc32, so
    // `previous` chains alike in both builds.
    return crc32_gzip_refl(previous, static_cast<const unsigned char *>(data), bytes);
#else
    uint32_t crc = previous;
    const auto *at = static_cast<const unsigned char *>(data);
    while (bytes > 0) {
        // zlib's crc32 takes its length as uInt, so large buffers are fed in pieces of at most 1
        // GiB that fit it.
        const auto now = static_cast<uInt>(std::min<size_t>(bytes, 1U << 30));
        crc = static_cast<uint32_t>(crc32(crc, at, now));
        at += now;
        bytes -= now;
    }
    return crc;
#endif
}

uint32_t Crc32OfZeros(uint64_t bytes, uint32_t previous)
{
    uint32_t crc = previous;
    while (bytes > 0) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof zeros));
        // Each 4 KiB piece continues the previous CRC, so the result equals one CRC over all the
        // zero bytes.
        crc = Crc32(zeros, now, crc);
        bytes -= now;
    }
    return crc;
}

} // namespace Par2
