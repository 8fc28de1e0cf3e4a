// Finding the account behind the other end of a loopback connection.

#include "editor/companion/peer_credentials.h"
#include "../support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorl;

namespace {

// A listening socket, a client connected to it and the accepted end, all on 127.0.0.1.
struct LoopbackPair {
    // A value of -1 marks an end that was never opened, which the destructor skips.
    int listener = -1, client = -1, accepted = -1;
    LoopbackConnection seen;  // as the accepting side sees it

    // One thread can play both sides: a connect over loopback completes once the kernel has queued
    // it on the listener, so the accept can follow it.
    explicit LoopbackPair(int clientFamily)
    {
        quint16 port = 0;
        listener = quorl::test::listenLoopback(port, 1);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (clientFamily == AF_INET) {
            client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        } else {
            // A dual-stack client reaching the IPv4 listener through a v4-mapped address.
            client = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 mapped{};
            mapped.sin6_family = AF_INET6;
            // Already in network byte order, so it is copied without another htons.
            mapped.sin6_port = address.sin_port;
            inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
            ::connect(client, reinterpret_cast<const sockaddr *>(&mapped), sizeof mapped);
        }
        sockaddr_in peer{};
        // accept4 reads the buffer's size from here and overwrites it with the size of the address
        // it stored.
        length = sizeof peer;
        accepted = ::accept4(listener, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        // Kept in host byte order, our end first and then the peer's. The listener is IPv4, so the
        // dual-stack client also appears here as plain 127.0.0.1.
        seen = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port), ntohl(peer.sin_addr.s_addr),
                ntohs(peer.sin_port)};
    }
    ~LoopbackPair()
    {
        for (int fd : {accepted, client, listener})
            if (fd >= 0)
                ::close(fd);
    }
};

}  // namespace

TEST(PeerCredentials, TheKernelNamesTheOwnerOfTheConnectingSocket)
{
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4 client" : "dual-stack client");
        LoopbackPair pair(family);
        ASSERT_GE(pair.accepted, 0);
        // This process opened the client socket itself, so its own effective uid is the answer.
        // Both lookups are checked on their own before peerUid, so neither can hide a failure of
        // the other.
        EXPECT_EQ(PeerCredentials::peerUidFromSocketDiagnostics(pair.seen), ::geteuid());
        EXPECT_EQ(PeerCredentials::peerUidFromProcTables(pair.seen), ::geteuid());
        EXPECT_EQ(PeerCredentials::peerUid(pair.seen), ::geteuid());

        // The listening side is no peer, and a port nobody uses names nobody.
        LoopbackConnection reversed{pair.seen.peerAddress, pair.seen.peerPort, pair.seen.localAddress, 1};
        EXPECT_EQ(PeerCredentials::peerUid(reversed), std::nullopt);
    }
}

TEST(PeerCredentials, ProcTablesAreMatchedOnBothEnds)
{
    // 127.0.0.1:50000 connected to 127.0.0.1:4051, owned by 1234; its server side owned by 1000.
    const QByteArray tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:0FD3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
        "   1: 0100007F:0FD3 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
        "   2: 0100007F:C350 0100007F:0FD3 01 00000000:00000000 00:00000000 00000000  1234        0 3 1 0\n";
    // The IPv4 address in its v4-mapped form, each 32-bit word printed as a little-endian machine
    // does: FFFF0000 holds the bytes 00 00 FF FF, and 0100007F is 127.0.0.1.
    const QByteArray tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:C351 0000000000000000FFFF00000100007F:0FD3 01 00000000:00000000 "
        "00:00000000 00000000  4321        0 4 1 0\n";
    const LoopbackConnection v4{INADDR_LOOPBACK, 4051, INADDR_LOOPBACK, 50000};
    const LoopbackConnection v6{INADDR_LOOPBACK, 4051, INADDR_LOOPBACK, 50001};
    // The peer's own row has its port as the local one: C350 is 50000 and 0FD3 is 4051, so row 2
    // gives 1234. Row 1 is the same connection seen from the server, and matching it would give
    // 1000.
    EXPECT_EQ(PeerCredentials::uidInProcTable(tcp, false, v4), uid_t(1234));
    // Port 50001 (C351) stands only in the IPv6 table.
    EXPECT_EQ(PeerCredentials::uidInProcTable(tcp, false, v6), std::nullopt);
    EXPECT_EQ(PeerCredentials::uidInProcTable(tcp6, true, v6), uid_t(4321));
    EXPECT_EQ(PeerCredentials::uidInProcTable(tcp6, true, v4), std::nullopt);
    // Rows that don't parse must give no uid, not 0, which would name root.
    EXPECT_EQ(PeerCredentials::uidInProcTable("garbage\n  0: zz:zz yy:yy\n", false, v4), std::nullopt);
}
