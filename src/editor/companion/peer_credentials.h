#pragma once

// Who is at the other end of a loopback TCP connection. Any account on the machine can connect to
// a port on 127.0.0.1, or listen on one; the kernel's socket table knows which account owns a
// socket (what SO_PEERCRED tells for a Unix socket). The agent server serves only its own
// account's clients, and the companion link talks only to a port its own account serves.

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace quorl {

// Both ends of an accepted IPv4 connection, addresses and ports in host byte order. With our end
// 0.0.0.0:0, the peer's address and port name the socket listening there.
struct LoopbackConnection {
    quint32 localAddress = 0;
    quint16 localPort = 0;
    quint32 peerAddress = 0;
    quint16 peerPort = 0;
};

// The user id owning the peer's socket, or nothing when the kernel does not say.
using PeerUidLookup = std::function<std::optional<uid_t>(const LoopbackConnection &)>;

namespace PeerCredentials {

// Asks the kernel's socket diagnostics (sock_diag over netlink) for the socket bound to the
// peer's address and port and connected to ours, as an IPv4 socket or as an IPv6 one speaking to
// a v4-mapped address; where that interface is missing, reads /proc/net/tcp and tcp6.
std::optional<uid_t> peerUid(const LoopbackConnection &connection);

// The two sources on their own, for tests.
std::optional<uid_t> peerUidFromSocketDiagnostics(const LoopbackConnection &connection);
std::optional<uid_t> peerUidFromProcTables(const LoopbackConnection &connection);

// The owner of a socket in the text of /proc/net/tcp (`ipv6` false) or /proc/net/tcp6 (true).
std::optional<uid_t> uidInProcTable(const QByteArray &table, bool ipv6, const LoopbackConnection &connection);

}  // namespace PeerCredentials

}  // namespace quorl
