#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// An NNTP server on 127.0.0.1 that accepts every article and throws it away,
// fast enough that a benchmark measures the client, not the server: plain
// POSIX sockets, one thread per connection, 1 MiB reads, the terminator found
// with memchr. No Qt, so it runs beside any event loop. It can model a real
// provider: a delay before every reply (the round trip) and a cap on how fast
// each connection is read (the provider's per-connection speed limit).
//
//     200 discard server ready
//     GROUP x -> 411     AUTHINFO USER x -> 381     AUTHINFO PASS x -> 281
//     POST -> 340, then the article through "\r\n.\r\n" -> 240 article received
//     MODE READER -> 200     QUIT -> 205 and close     anything else -> 500
class DiscardNntpServer final
{
public:
    DiscardNntpServer();
    ~DiscardNntpServer(); // Stop()
    DiscardNntpServer(const DiscardNntpServer &) = delete;
    DiscardNntpServer &operator=(const DiscardNntpServer &) = delete;

    bool Start(std::uint16_t port = 0); // false when it cannot listen
    void Stop();                        // closes every connection and joins its thread
    std::uint16_t Port() const { return ListenPort; }
    // Every reply but the greeting waits this long first (a distant
    // provider's round trip); set before Start.
    void SetReplyDelay(int milliseconds) { ReplyDelayMilliseconds = milliseconds; }
    // Each connection is read at most this fast, in 10^6 bytes per second
    // (0: as fast as it comes); set before Start. The client feels it as a
    // full receive window, as from a provider that limits each connection.
    void SetRateCap(double megabytesPerSecond) { RateCapBytesPerSecond = megabytesPerSecond * 1e6; }

    std::int64_t ArticleCount() const { return Articles.load(std::memory_order_relaxed); }
    std::int64_t BytesReceived() const { return Bytes.load(std::memory_order_relaxed); }
    int ConnectionCount() const { return Connections.load(std::memory_order_relaxed); }

private:
    void AcceptLoop();
    void Serve(int socket);
    bool DelayedSend(int socket, std::string_view text) const;

    int ListenSocket = -1;
    std::uint16_t ListenPort = 0;
    std::thread Acceptor;
    std::mutex Lock; // guards Sockets and Workers
    std::vector<int> Sockets;
    std::vector<std::thread> Workers;
    std::atomic<bool> Stopping{false};
    std::atomic<std::int64_t> Articles{0};
    std::atomic<std::int64_t> Bytes{0};
    std::atomic<int> Connections{0};
    int ReplyDelayMilliseconds = 0;
    double RateCapBytesPerSecond = 0;
};
