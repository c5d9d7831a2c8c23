#include "DiscardNntpServer.h"

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t ReadSize = 1 << 20;
constexpr char Terminator[] = "\r\n.\r\n";
constexpr std::size_t TerminatorSize = sizeof(Terminator) - 1;
// A command line longer than this is not NNTP; the connection is dropped.
constexpr std::size_t MaxCommandLine = 4096;

// The first "\r\n.\r\n" that lies wholly in data, as the offset just past it,
// or 0. Looks for the dot with memchr: in yEnc bodies a dot is rare (about one
// byte in 256), and memchr runs several times faster than memmem for a
// five-byte needle on such data.
std::size_t FindTerminatorEnd(const char *data, std::size_t size)
{
    if (size < TerminatorSize) {
        return 0;
    }
    const char *dot = data + 2;
    const char *const last = data + size - 2; // a dot here has its "\r\n" after it
    while (dot < last) {
        dot =
            static_cast<const char *>(std::memchr(dot, '.', static_cast<std::size_t>(last - dot)));
        if (dot == nullptr) {
            return 0;
        }
        if (dot[-2] == '\r' && dot[-1] == '\n' && dot[1] == '\r' && dot[2] == '\n') {
            return static_cast<std::size_t>(dot - data) + 3;
        }
        ++dot;
    }
    return 0;
}

bool SendAll(int socket, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace

bool DiscardNntpServer::DelayedSend(int socket, std::string_view text) const
{
    // A provider's round trip, modelled at the server: every answer waits.
    if (ReplyDelayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ReplyDelayMilliseconds));
    return SendAll(socket, text);
}

namespace {

bool StartsWithWord(std::string_view line, std::string_view word)
{
    if (line.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = line[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != word[i]) {
            return false;
        }
    }
    return line.size() == word.size() || line[word.size()] == ' ';
}

} // namespace

DiscardNntpServer::DiscardNntpServer() = default;

DiscardNntpServer::~DiscardNntpServer()
{
    Stop();
}

bool DiscardNntpServer::Start(std::uint16_t port)
{
    Stop();
    Stopping = false;
    ListenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenSocket < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(ListenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(ListenSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(ListenSocket, 64) != 0 ||
        ::getsockname(ListenSocket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(ListenSocket);
        ListenSocket = -1;
        return false;
    }
    ListenPort = ntohs(address.sin_port);
    Acceptor = std::thread(&DiscardNntpServer::AcceptLoop, this);
    return true;
}

void DiscardNntpServer::Stop()
{
    if (ListenSocket < 0) {
        return;
    }
    Stopping = true;
    // Wakes the blocked accept() and recv() calls.
    ::shutdown(ListenSocket, SHUT_RDWR);
    Acceptor.join();
    ::close(ListenSocket);
    ListenSocket = -1;
    std::vector<std::thread> workers;
    {
        const std::lock_guard<std::mutex> guard(Lock);
        for (const int socket : Sockets) {
            ::shutdown(socket, SHUT_RDWR);
        }
        workers.swap(Workers);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
}

void DiscardNntpServer::AcceptLoop()
{
    while (!Stopping) {
        const int socket = ::accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::lock_guard<std::mutex> guard(Lock);
        if (Stopping) {
            ::close(socket);
            return;
        }
        Sockets.push_back(socket);
        Workers.emplace_back(&DiscardNntpServer::Serve, this, socket);
        Connections.fetch_add(1, std::memory_order_relaxed);
    }
}

void DiscardNntpServer::Serve(int socket)
{
    const std::unique_ptr<char[]> buffer(new char[ReadSize]);
    std::string command; // a command line not yet ended
    bool inArticle = false;
    // The last bytes of the article so far, for a terminator split across reads;
    // an article starts after the CR LF of the POST line.
    char tail[TerminatorSize - 1];
    std::size_t tailSize = 0;
    bool open = SendAll(socket, "200 discard server ready\r\n");

    // With a rate cap, reads are paced: after n bytes the next read waits
    // n / rate. Small reads (about 5 ms worth) keep the pace even rather than
    // bursty. Idle time earns at most 20 ms of credit, as on a real link, which
    // is also what makes up for a thread that wakes late on a busy machine.
    using Clock = std::chrono::steady_clock;
    const double rate = RateCapBytesPerSecond;
    const std::size_t readSize =
        rate > 0 ? std::clamp(static_cast<std::size_t>(rate / 200), std::size_t{4096}, ReadSize)
                 : ReadSize;
    Clock::time_point nextRead = Clock::now();

    while (open) {
        if (rate > 0) {
            std::this_thread::sleep_until(nextRead);
        }
        const ssize_t received = ::recv(socket, buffer.get(), readSize, 0);
        if (received <= 0) {
            break;
        }
        if (rate > 0) {
            nextRead = std::max(nextRead, Clock::now() - std::chrono::milliseconds(20)) +
                       std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(received) / rate));
        }
        Bytes.fetch_add(received, std::memory_order_relaxed);
        const char *data = buffer.get();
        std::size_t size = static_cast<std::size_t>(received);
        while (open && size > 0) {
            if (inArticle) {
                // A terminator that straddles the previous read and this one.
                std::size_t end = 0;
                if (tailSize > 0) {
                    char window[2 * TerminatorSize];
                    std::memcpy(window, tail, tailSize);
                    const std::size_t head = std::min(size, TerminatorSize - 1);
                    std::memcpy(window + tailSize, data, head);
                    const void *hit = memmem(window, tailSize + head, Terminator, TerminatorSize);
                    if (hit != nullptr) {
                        end = static_cast<const char *>(hit) - window + TerminatorSize - tailSize;
                    }
                }
                if (end == 0) {
                    end = FindTerminatorEnd(data, size);
                }
                if (end == 0) {
                    // Keep the last bytes, joined to the old tail when this read is short.
                    char joined[2 * TerminatorSize];
                    std::memcpy(joined, tail, tailSize);
                    const std::size_t take = std::min(size, TerminatorSize - 1);
                    std::memcpy(joined + tailSize, data + size - take, take);
                    const std::size_t total = tailSize + take;
                    tailSize = std::min(total, TerminatorSize - 1);
                    std::memcpy(tail, joined + total - tailSize, tailSize);
                    break;
                }
                inArticle = false;
                Articles.fetch_add(1, std::memory_order_relaxed);
                open = DelayedSend(socket, "240 article received\r\n");
                data += end;
                size -= end;
                continue;
            }
            const void *newline = std::memchr(data, '\n', size);
            const std::size_t take = newline ? static_cast<const char *>(newline) - data + 1 : size;
            command.append(data, take);
            data += take;
            size -= take;
            if (command.size() > MaxCommandLine) {
                open = false;
                break;
            }
            if (newline == nullptr) {
                break;
            }
            std::string_view line(command);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.remove_suffix(1);
            }
            if (StartsWithWord(line, "POST")) {
                open = DelayedSend(socket, "340 send article\r\n");
                inArticle = true;
                tail[0] = '\r';
                tail[1] = '\n';
                tailSize = 2;
            } else if (StartsWithWord(line, "GROUP")) {
                open = DelayedSend(socket, "411 no such group\r\n");
            } else if (StartsWithWord(line, "AUTHINFO USER")) {
                open = DelayedSend(socket, "381 password required\r\n");
            } else if (StartsWithWord(line, "AUTHINFO PASS")) {
                open = DelayedSend(socket, "281 authentication accepted\r\n");
            } else if (StartsWithWord(line, "MODE READER")) {
                open = DelayedSend(socket, "200 posting allowed\r\n");
            } else if (StartsWithWord(line, "QUIT")) {
                DelayedSend(socket, "205 bye\r\n");
                open = false;
            } else {
                open = DelayedSend(socket, "500 command not recognized\r\n");
            }
            command.clear();
        }
    }
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Sockets.erase(std::find(Sockets.begin(), Sockets.end(), socket));
    }
    ::close(socket);
}
