#pragma once

// Clients each sending one request whose body arrives steadily and never ends while they run: a
// whole head announcing a large body, then a piece of it every period. A server sees requests on
// their way at every place it has, none of which it may drop to make room. One thread drives them
// all; a connection the server closes stays closed.

#include "loopback.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorl::test {

class StreamingClients {
public:
    // `count` connections to the port, each with its head sent when this returns (in the order
    // they connected), then `piece` bytes of body to each every `period`.
    StreamingClients(quint16 port, int count, std::size_t piece = 1024,
                     std::chrono::milliseconds period = std::chrono::milliseconds(62))
        : piece_(piece, ' '), period_(period)
    {
        allowDescriptors(rlim_t(3 * count + 256));
        static const std::string head =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 60000000\r\n\r\n";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
                || ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) {
                ::close(fd);
                continue;
            }
            fds_.push_back(fd);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~StreamingClients()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    StreamingClients(const StreamingClients &) = delete;
    StreamingClients &operator=(const StreamingClients &) = delete;

    // How many connected and sent their heads.
    int connected() const { return int(fds_.size()); }
    // How many of them the server has ended so far (answered, refused or dropped).
    long ended() const { return ended_.load(); }

private:
    void run()
    {
        std::vector<pollfd> polled(fds_.size());
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (std::chrono::steady_clock::now() >= next) {
                next += period_;
                for (const int fd : fds_)
                    if (fd >= 0)
                        ::send(fd, piece_.data(), piece_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            for (std::size_t i = 0; i < fds_.size(); ++i)
                polled[i] = {fds_[i], POLLIN, 0};
            ::poll(polled.data(), polled.size(), 10);
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0 || !polled[i].revents)
                    continue;
                char scratch[512];
                const ssize_t n = ::recv(fds_[i], scratch, sizeof scratch, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
                    continue;
                ::close(fds_[i]);
                fds_[i] = -1;
                ++ended_;
            }
        }
    }

    const std::string piece_;
    const std::chrono::milliseconds period_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<long> ended_{0};
    std::thread thread_;
};

}  // namespace quorl::test
