#pragma once

// Clients that hold connections to a loopback server without ever finishing a request: a third
// say nothing, a third trickle their request head a byte at a time, a third send a whole head and
// trickle its body. Each connection the server closes is opened again at once, as a peer would
// that means to keep its places. One thread drives them all.

#include "loopback.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorl::test {

class SlowClients {
public:
    // `count` connections to the port, a byte to each trickling one every `period`.
    SlowClients(quint16 port, int count, std::chrono::milliseconds period = std::chrono::milliseconds(50))
        : port_(port), period_(period), slots_(std::size_t(count))
    {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            slots_[i].kind = Kind(i % 3);
        allowDescriptors(rlim_t(3 * count + 256));
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClients()
    {
        stop_ = true;
        thread_.join();
        for (Slot &s : slots_)
            if (s.fd >= 0)
                ::close(s.fd);
    }
    SlowClients(const SlowClients &) = delete;
    SlowClients &operator=(const SlowClients &) = delete;

    // How many times the server has closed one of them so far.
    long closed() const { return closed_.load(); }

private:
    enum class Kind { silent, trickledHead, trickledBody };
    struct Slot {
        Kind kind = Kind::silent;
        int fd = -1;
        bool connected = false;
    };

    void open(Slot &s)
    {
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        s.connected = false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s.fd >= 0 && ::connect(s.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            connected(s);
    }
    void connected(Slot &s)
    {
        s.connected = true;
        static const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        static const std::string wholeHead =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
        if (s.kind == Kind::trickledHead)
            ::send(s.fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        else if (s.kind == Kind::trickledBody)
            ::send(s.fd, wholeHead.data(), wholeHead.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    void reopen(Slot &s)
    {
        if (s.fd >= 0)
            ::close(s.fd);
        ++closed_;
        open(s);
    }

    void run()
    {
        for (Slot &s : slots_)
            open(s);
        auto nextTrickle = std::chrono::steady_clock::now() + period_;
        std::vector<pollfd> polled(slots_.size());
        while (!stop_) {
            for (std::size_t i = 0; i < slots_.size(); ++i)
                polled[i] = {slots_[i].fd, short(slots_[i].connected ? POLLIN : POLLOUT), 0};
            const auto now = std::chrono::steady_clock::now();
            const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(nextTrickle - now).count());
            ::poll(polled.data(), polled.size(), std::clamp(wait, 0, 20));
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                Slot &s = slots_[i];
                if (s.fd < 0) {
                    open(s);
                    continue;
                }
                const short events = polled[i].revents;
                if (!events)
                    continue;
                if (!s.connected) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error == 0 && (events & POLLOUT))
                        connected(s);
                    else
                        reopen(s);
                    continue;
                }
                // Whatever the server says (a refusal, its end), only its end matters here.
                char scratch[512];
                const ssize_t n = ::recv(s.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    reopen(s);
            }
            if (std::chrono::steady_clock::now() >= nextTrickle) {
                nextTrickle += period_;
                for (Slot &s : slots_)
                    if (s.connected && s.kind != Kind::silent)
                        ::send(s.fd, s.kind == Kind::trickledHead ? "a" : " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }

    const quint16 port_;
    const std::chrono::milliseconds period_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<long> closed_{0};
    std::thread thread_;
};

}  // namespace quorl::test
