#include "editor/companion/peer_credentials.h"

#include <QFile>
#include <QList>

#include <array>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorl::PeerCredentials {

namespace {

// The netlink socket of the calling thread, opened on first use and kept: the agent server asks
// once per connection, and opening one each time cost as much as the question.
class DiagnosticsSocket {
public:
    ~DiagnosticsSocket() { reset(); }
    int fd()
    {
        if (fd_ < 0) {
            fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
            // The kernel answers while handling the request; the limit only guards against the
            // odd case.
            timeval limit{1, 0};
            if (fd_ >= 0)
                ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        }
        return fd_;
    }
    // After a failure nothing that may still arrive for an earlier question is read later.
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    quint32 nextSequence() { return ++sequence_; }

private:
    int fd_ = -1;
    quint32 sequence_ = 0;
};

thread_local DiagnosticsSocket diagnostics;

// One exact lookup: the socket with the peer's address as its source and ours as its
// destination. `family` AF_INET6 asks for an IPv6 socket connected through v4-mapped addresses.
std::optional<uid_t> askSocketDiagnostics(const LoopbackConnection &c, int family)
{
    const int fd = diagnostics.fd();
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = diagnostics.nextSequence();
    inet_diag_req_v2 &r = message.request;
    r.sdiag_family = quint8(family);
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_states = ~0u;
    r.id.idiag_sport = htons(c.peerPort);
    r.id.idiag_dport = htons(c.localPort);
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (family == AF_INET) {
        r.id.idiag_src[0] = htonl(c.peerAddress);
        r.id.idiag_dst[0] = htonl(c.localAddress);
    } else {
        r.id.idiag_src[2] = r.id.idiag_dst[2] = htonl(0xffff);
        r.id.idiag_src[3] = htonl(c.peerAddress);
        r.id.idiag_dst[3] = htonl(c.localAddress);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) !=
        ssize_t(sizeof message)) {
        diagnostics.reset();
        return std::nullopt;
    }
    // The answer to this question (an error message when no such socket exists); anything else
    // is not ours to read.
    alignas(nlmsghdr) std::array<char, 8192> reply;
    const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
    const auto *header = reinterpret_cast<const nlmsghdr *>(reply.data());
    if (n < ssize_t(sizeof(nlmsghdr)) || !NLMSG_OK(header, size_t(n)) || header->nlmsg_seq != message.header.nlmsg_seq) {
        diagnostics.reset();
        return std::nullopt;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    return uid_t(static_cast<const inet_diag_msg *>(NLMSG_DATA(header))->idiag_uid);
}

// "0100007F:1F93": an address as the kernel's words in memory order, in hex, and a port.
bool parseEndpoint(const QByteArray &text, bool ipv6, std::array<quint32, 4> &words, quint16 &port)
{
    const qsizetype colon = text.indexOf(':');
    const qsizetype digits = ipv6 ? 32 : 8;
    if (colon != digits || text.size() != colon + 5)
        return false;
    bool ok = true;
    for (qsizetype i = 0; i < digits / 8 && ok; ++i)
        words[size_t(i)] = text.mid(i * 8, 8).toUInt(&ok, 16);
    if (!ok)
        return false;
    port = quint16(text.mid(colon + 1).toUInt(&ok, 16));
    return ok;
}

std::array<quint32, 4> kernelWords(quint32 address, bool ipv6)
{
    if (!ipv6)
        return {htonl(address), 0, 0, 0};
    return {0, 0, htonl(0xffff), htonl(address)};
}

}  // namespace

std::optional<uid_t> uidInProcTable(const QByteArray &table, bool ipv6, const LoopbackConnection &c)
{
    const std::array<quint32, 4> peer = kernelWords(c.peerAddress, ipv6);
    const std::array<quint32, 4> local = kernelWords(c.localAddress, ipv6);
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line names the columns
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        std::array<quint32, 4> from{}, to{};
        quint16 fromPort = 0, toPort = 0;
        if (!parseEndpoint(fields[1], ipv6, from, fromPort) || !parseEndpoint(fields[2], ipv6, to, toPort))
            continue;
        if (from != peer || fromPort != c.peerPort || to != local || toPort != c.localPort)
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid_t(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> peerUidFromSocketDiagnostics(const LoopbackConnection &connection)
{
    if (std::optional<uid_t> uid = askSocketDiagnostics(connection, AF_INET))
        return uid;
    return askSocketDiagnostics(connection, AF_INET6);
}

std::optional<uid_t> peerUidFromProcTables(const LoopbackConnection &connection)
{
    for (const bool ipv6 : {false, true}) {
        QFile file(ipv6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        // These tables are generated as they are read: readAll, not size().
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (std::optional<uid_t> uid = uidInProcTable(file.readAll(), ipv6, connection))
            return uid;
    }
    return std::nullopt;
}

std::optional<uid_t> peerUid(const LoopbackConnection &connection)
{
    if (std::optional<uid_t> uid = peerUidFromSocketDiagnostics(connection))
        return uid;
    return peerUidFromProcTables(connection);
}

}  // namespace quorl::PeerCredentials
