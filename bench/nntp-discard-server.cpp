// Runs the discard NNTP server until SIGINT or SIGTERM, for measuring a poster
// (ours or another) against a server that is never the limit.
//   nntp-discard-server [PORT [DELAY_MS [MB_PER_S]]]
// prints the port it listens on, one line (PORT 0: any free port).
//   DELAY_MS: every reply but the greeting waits that long (a distant provider)
//   MB_PER_S: each connection is read at most this fast, in 10^6 bytes per
//             second, decimals allowed (a provider's per-connection cap); 0: none
#include "DiscardNntpServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int delay = argc > 2 ? std::atoi(argv[2]) : 0;
    char *capEnd = nullptr;
    const double cap = argc > 3 ? std::strtod(argv[3], &capEnd) : 0.0;
    if (argc > 4 || port < 0 || port > 65535 || delay < 0 || !(cap >= 0 && cap < 1e6) ||
        (argc > 3 && (capEnd == argv[3] || *capEnd != '\0'))) {
        std::fprintf(stderr, "usage: nntp-discard-server [PORT [DELAY_MS [MB_PER_S]]]\n");
        return 2;
    }
    // Blocked before any thread starts, so that only sigwait() sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    DiscardNntpServer server;
    server.SetReplyDelay(delay);
    server.SetRateCap(cap);
    if (!server.Start(static_cast<std::uint16_t>(port))) {
        std::perror("nntp-discard-server: cannot listen");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    std::fprintf(stderr, "nntp-discard-server: %lld articles, %lld bytes, %d connections\n",
                 static_cast<long long>(server.ArticleCount()),
                 static_cast<long long>(server.BytesReceived()), server.ConnectionCount());
    return 0;
}
