#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace Par2 {

using Md5Digest = std::array<uint8_t, 16>;

// An MD5 stream over OpenSSL's libcrypto (its assembly is as fast as a
// single MD5 chain gets). Not copyable; one per thread at a time.
class Md5Stream
{
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream &) = delete;
    Md5Stream &operator=(const Md5Stream &) = delete;

    void Add(const void *data, size_t bytes);
    // Adds `bytes` zero bytes (a short last slice is hashed as if padded).
    void AddZeros(uint64_t bytes);
    // The digest of everything added; the stream starts over.
    Md5Digest Finish();

private:
    evp_md_ctx_st *Context;
};

Md5Digest Md5Of(const void *data, size_t bytes);

// CRC-32 as zip and PAR2 use it (reflected 0xEDB88320, ~0 in and out);
// `previous` continues an earlier value.
uint32_t Crc32(const void *data, size_t bytes, uint32_t previous = 0);
uint32_t Crc32OfZeros(uint64_t bytes, uint32_t previous);

} // namespace Par2
