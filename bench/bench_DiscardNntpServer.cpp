// How fast the discard server sinks articles over loopback, so that a poster
// benchmarked against it knows the server is not its limit. Each connection
// plays POST, 340, article, 240 with 768 KiB articles of yEnc-like bytes.
#include "DiscardNntpServer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An article is headers, then 128-byte lines with CR LF until it reaches this size, then the dot
// line; it ends slightly larger, since only whole lines are added.
constexpr std::size_t ArticleSize = std::size_t{768} * 1024;

// Opens a blocking TCP connection to the loopback port and returns its descriptor, or -1 when
// connecting fails; TCP_NODELAY keeps the short POST line from waiting to be coalesced with later
// data.
int Connect(std::uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

// Reads one reply line; true when it starts with `code`.
bool Reply(int socket, const char *code)
{
    char line[256];
    std::size_t size = 0;
    while (size < sizeof line) {
        // One byte per recv, so nothing past this line's LF is consumed and the next reply stays
        // in the socket for the next call; a closed or failing socket, or no LF within 256 bytes,
        // is a failure.
        const ssize_t got = ::recv(socket, line + size, 1, 0);
        if (got <= 0) {
            return false;
        }
        size += static_cast<std::size_t>(got);
        if (line[size - 1] == '\n') {
            return std::memcmp(line, code, 3) == 0;
        }
    }
    return false;
}

bool SendAll(int socket, const char *data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string MakeArticle()
{
    std::string article = "From: bench <bench@example.invalid>\r\nNewsgroups: alt.binaries.test\r\n"
                          "Subject: bench\r\n\r\n";
    // Bytes like a yEnc body: any value but NUL, CR and LF, 128 to a line.
    std::uint32_t random = 12345;
    while (article.size() < ArticleSize) {
        for (int i = 0; i < 128; ++i) {
            random = random * 1664525U + 1013904223U;
            // The generator's top byte becomes the article byte; NUL, CR and LF are replaced by
            // '=' so no byte breaks a line.
            char byte = static_cast<char>(random >> 24);
            if (byte == '\0' || byte == '\r' || byte == '\n') {
                byte = '=';
            }
            article += byte;
        }
        article += "\r\n";
    }
    article += ".\r\n";
    return article;
}

bool PostArticles(std::uint16_t port, const std::string &article, int count)
{
    const int socket = Connect(port);
    // The greeting comes first; each step is chained with &&, so the first failed send or
    // unexpected code stops the loop and the result is false.
    bool ok = socket >= 0 && Reply(socket, "200");
    for (int i = 0; ok && i < count; ++i) {
        ok = SendAll(socket, "POST\r\n", 6) && Reply(socket, "340") &&
             SendAll(socket, article.data(), article.size()) && Reply(socket, "240");
    }
    if (socket >= 0) {
        ::close(socket);
    }
    return ok;
}

void SinkRate(benchmark::State &state)
{
    const int connections = static_cast<int>(state.range(0));
    constexpr int ArticlesPerConnection = 64;
    DiscardNntpServer server;
    if (!server.Start()) {
        state.SkipWithError("cannot listen");
        return;
    }
    const std::string article = MakeArticle();
    for (auto _ : state) {
        std::vector<std::thread> clients;
        clients.reserve(static_cast<std::size_t>(connections));
        // char rather than bool: threads each writing their own element of a vector<bool> would
        // share packed words.
        std::vector<char> results(static_cast<std::size_t>(connections), 0);
        for (int c = 0; c < connections; ++c) {
            clients.emplace_back([&, c] {
                results[static_cast<std::size_t>(c)] =
                    PostArticles(server.Port(), article, ArticlesPerConnection);
            });
        }
        for (std::thread &client : clients) {
            client.join();
        }
        for (const char result : results) {
            if (!result) {
                // One failed dialogue voids the run instead of reporting a rate over bytes that
                // were not all posted.
                state.SkipWithError("the dialogue failed");
                return;
            }
        }
    }
    // With Arg(2) and 10 iterations this counts 10 × 2 × 64 = 1280 articles of article.size()
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * connections *
                            ArticlesPerConnection * static_cast<std::int64_t>(article.size()));
}

} // namespace

// Real time, because the work runs on client threads and in the server, not on the benchmark's own
// thread.
BENCHMARK(SinkRate)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
