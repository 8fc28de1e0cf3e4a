// The agent server's network side (Boost.Beast on a thread of its own) and its hand-over to the
// main thread. All Beast code of the program lives in this file: it is slow to compile.
// Every awaitable is a named local before it is awaited: GCC 12 destroys temporaries in a
// co_await expression twice.

#include "agent/mcp_server.h"

#include "agent/agent_tools.h"
#include "agent/http_request.h"
#include "agent/rpc.h"
#include "model/json_writer.h"
#include "model/memory_reuse.h"
#include "model/text_layout.h"
#include "render/memory_guard.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <condition_variable>
#include <deque>
#include <future>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quorl {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Everything runs on the one io_context: its own executor type, rather than the type-erased
// default, spares every operation of every connection the erased copies.
using Executor = net::io_context::executor_type;
template <class T>
using Awaitable = net::awaitable<T, Executor>;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Acceptor = net::basic_socket_acceptor<tcp, Executor>;
using Stream = beast::basic_stream<tcp, Executor>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;

namespace {

constexpr auto drainTime = std::chrono::seconds(1);
// How long a connection may take to send its request head before it may be dropped to make room.
constexpr auto evictionGrace = std::chrono::milliseconds(500);
// How long, at the ceiling, a request whose head has come keeps its place however slowly the rest
// comes: a client busy between its writes may send the body a good while after the head.
constexpr auto bodyGrace = std::chrono::seconds(1);
// How long, at the ceiling, a connection that has sent nothing keeps its place.
constexpr auto silenceGrace = std::chrono::milliseconds(100);
// How fast what a connection sent counts less in telling whether its bytes are arriving: by half
// every quarter second. A request whose bytes lately come to at least `arrivingPace` is arriving
// (about 3 KiB a second, steadily): one sending its body piece by piece is, whichever of its pieces
// the server read last, and one trickling a byte at a time never is.
constexpr double pacingHalfLife = 0.25;
constexpr double arrivingPace = 1024;
// What send() writes without waiting: far less than any socket's send buffer.
constexpr std::size_t smallResponse = 4096;

void printLine(const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Something thrown on the network thread, caught where it would otherwise have ended the program.
// Allocates nothing: running out of memory is the likeliest cause.
void reportThrown(const char *where, std::exception_ptr thrown) noexcept
{
    const char *what = "an unknown exception";
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "MCP server: %s ended on %s\n", where, what);
    std::fflush(stderr);
}

// Asks the client to come back in a moment: the server is busy, the request itself is fine.
QByteArray busy(const char *why)
{
    return HTTPRequest::response(503, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(why)}},
                                 {{QStringLiteral("Retry-After"), QStringLiteral("1")}});
}

// Whether something already accepts connections on the loopback port: another Quorl, most
// likely, which would otherwise make our bind fail with a less helpful message.
bool portServed(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Loopback answers at once; the limit only guards against a filtering firewall.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// What a call that threw where nothing should gets.
QByteArray internalError(const std::exception &e)
{
    return HTTPRequest::response(
        500, RPC::error(QJsonValue::Null, -32603, QStringLiteral("Internal error: ") + QString::fromUtf8(e.what())));
}

// What the responses the writers made and have not yet sent whole hold together. A client that
// reads slowly, or not at all, keeps its response until it has been sent or the connection ends;
// without a bound, enough of them asking for a large document at once take more than a memory
// group allows, and the kernel ends the program with its unsaved work. A response that would pass
// the bound waits, made, until others have been sent: one alone always goes, so that a document
// that landed can always be read.
struct ReplyBudget {
    std::mutex lock;
    std::condition_variable room;
    std::size_t held = 0;  // guarded by lock
    bool closing = false;  // guarded by lock
    // Nothing set: a quarter of the soft limit as it stands at each response, as much as the
    // largest document may take.
    std::atomic<std::size_t> limit{0};
    std::atomic<int> waiting{0};

    std::size_t bound() const
    {
        const std::size_t set = limit.load();
        return set > 0 ? set : std::size_t(MemoryGuard::softLimit() / 4);
    }
};

// Bytes of a response counted in the budget for as long as it exists.
class ReplyHold {
public:
    // Smaller responses are never held up: they cost less than waiting would.
    static constexpr std::size_t unheld = 64 * 1024;

    ReplyHold() = default;
    ReplyHold(const ReplyHold &) = delete;
    ReplyHold &operator=(const ReplyHold &) = delete;
    ReplyHold(ReplyHold &&o) noexcept : budget_(std::exchange(o.budget_, nullptr)), bytes_(o.bytes_) {}
    ReplyHold &operator=(ReplyHold &&o) noexcept
    {
        if (this != &o) {
            release();
            budget_ = std::exchange(o.budget_, nullptr);
            bytes_ = o.bytes_;
        }
        return *this;
    }
    ~ReplyHold() { release(); }

    // Room for `bytes` more, once there is some, or once `gone` says nobody waits for them any
    // more or the server closes (then nothing is held).
    static ReplyHold take(ReplyBudget &budget, std::size_t bytes, const std::function<bool()> &gone)
    {
        if (bytes <= unheld)
            return {};
        const std::size_t bound = budget.bound();
        std::unique_lock locked(budget.lock);
        const auto fits = [&] { return budget.held == 0 || budget.held + bytes <= bound; };
        if (!fits()) {
            ++budget.waiting;
            // A connection that ended meanwhile wakes nobody: looked at now and then.
            while (!budget.room.wait_for(locked, std::chrono::milliseconds(250),
                                         [&] { return budget.closing || fits(); }))
                if (gone())
                    break;
            --budget.waiting;
            if (!fits())
                return {};
        }
        budget.held += bytes;
        ReplyHold hold;
        hold.budget_ = &budget;
        hold.bytes_ = bytes;
        return hold;
    }

private:
    void release()
    {
        if (ReplyBudget *budget = std::exchange(budget_, nullptr)) {
            {
                std::lock_guard locked(budget->lock);
                budget->held -= bytes_;
            }
            budget->room.notify_all();
        }
    }

    ReplyBudget *budget_ = nullptr;
    std::size_t bytes_ = 0;
};

// The response the main thread hands back to a connection waiting for it.
struct MCPServer::Reply {
    explicit Reply(const Executor &executor) : executor(executor), ready(executor) {}
    const Executor executor;
    Timer ready;  // waited on until cancelled by the delivery of `bytes`
    std::optional<QByteArray> bytes;
    ReplyHold hold;  // the budget's count of `bytes`, until they are sent or the connection ends
    std::atomic<bool> left{false};  // the client closed its connection before `bytes` came
};

// What the bodies of the requests being received hold together.
struct BodyBudget {
    std::atomic<std::size_t> limit{MCPServer::bodyBudget};  // beyond each body's allowance
    std::size_t charged = 0;                                 // network thread only
    std::atomic<std::size_t> held{0};                        // every body's room, allowances included
};

// A request body held as its bytes arrive, against the budget, rather than set aside whole as
// soon as the head announces its length: a head costs nothing however large a body it promises.
// The room doubles as the body grows, never past the announced length.
struct HeldBody {
    class value_type {
    public:
        value_type() = default;
        value_type(const value_type &) = delete;
        value_type &operator=(const value_type &) = delete;
        ~value_type() { drop(); }

        const char *data() const { return bytes_.data(); }
        std::size_t size() const { return bytes_.size(); }
        std::size_t capacity() const { return bytes_.capacity(); }
        // Counted against `budget` from now on (set before the parser reads a byte).
        void countIn(BodyBudget &budget) { budget_ = &budget; }
        // Frees the bytes (the request no longer needs them) and what they counted.
        void drop()
        {
            std::vector<char>().swap(bytes_);
            account();
        }
        // Room for `wanted` bytes, when the budget has it (and memory does).
        bool grow(std::size_t wanted)
        {
            const auto over = [](std::size_t room) { return room > MCPServer::bodyAllowance ? room - MCPServer::bodyAllowance : 0; };
            if (budget_ && budget_->charged - over(bytes_.capacity()) + over(wanted) > budget_->limit.load())
                return false;
            try {
                bytes_.reserve(wanted);
            } catch (const std::bad_alloc &) {
                return false;
            }
            account();
            return true;
        }
        void append(const char *data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

    private:
        // Brings the budget up to the room held now.
        void account()
        {
            if (!budget_)
                return;
            const std::size_t room = bytes_.capacity();
            const std::size_t over = room > MCPServer::bodyAllowance ? room - MCPServer::bodyAllowance : 0;
            budget_->charged = budget_->charged - charged_ + over;
            budget_->held += room - counted_;  // wraps as it shrinks: unsigned arithmetic
            charged_ = over;
            counted_ = room;
        }

        std::vector<char> bytes_;
        BodyBudget *budget_ = nullptr;
        std::size_t charged_ = 0;  // what it counts against the budget
        std::size_t counted_ = 0;  // what it counts in `held`
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : body_(body)
        {
        }
        void init(const boost::optional<std::uint64_t> &length, error_code &ec)
        {
            length_ = length;
            ec = {};
        }
        template <class Buffers>
        std::size_t put(const Buffers &buffers, error_code &ec)
        {
            const std::size_t extra = net::buffer_size(buffers);
            const std::size_t needed = body_.size() + extra;
            if (needed > body_.capacity()) {
                constexpr std::size_t firstRoom = 4096;
                std::size_t wanted = std::max({needed, 2 * body_.capacity(), firstRoom});
                if (length_)
                    wanted = std::max(needed, std::min<std::size_t>(wanted, std::size_t(*length_)));
                if (!body_.grow(wanted)) {
                    ec = net::error::no_buffer_space;
                    return 0;
                }
            }
            for (const auto piece : beast::buffers_range_ref(buffers))
                body_.append(static_cast<const char *>(piece.data()), piece.size());
            ec = {};
            return extra;
        }
        void finish(error_code &ec) { ec = {}; }

    private:
        value_type &body_;
        boost::optional<std::uint64_t> length_;
    };
};

// How a connection the accept loop could not finish by itself goes on, on the reactor.
struct Continuation {
    enum Stage { reading, handing, writing, draining } stage = reading;
    std::string read;     // reading: the bytes read so far, parsed again from their start
    bool headRead = false;  // reading: they hold the whole request head
    QJsonValue message;   // handing: the message for the main thread
    QByteArray unsent;    // writing: what is left of the response
    bool allRead = false;  // handing, writing: the request was read to its end with nothing after it
};

namespace {

// A connection's descriptor until something else takes it: closed if the accept loop's frame is
// destroyed meanwhile.
struct OwnedDescriptor {
    int fd = -1;
    OwnedDescriptor() = default;
    OwnedDescriptor(const OwnedDescriptor &) = delete;
    OwnedDescriptor &operator=(const OwnedDescriptor &) = delete;
    ~OwnedDescriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int release() { return std::exchange(fd, -1); }
};

}  // namespace

struct MCPServer::Core {
    explicit Core(MCPServer *owner) : owner(owner)
    {
        thread = std::thread([this] {
            // Something thrown out of a handler is reported and the thread goes on: it serves
            // every connection, and the program's unsaved work is worth more than any of them.
            for (;;) {
                try {
                    ioc.run();
                    return;
                } catch (...) {
                    reportThrown("a network task", std::current_exception());
                }
            }
        });
    }
    ~Core()
    {
        {
            std::lock_guard locked(writing);
            closing = true;
        }
        toWrite.notify_all();
        {
            std::lock_guard locked(replies.lock);
            replies.closing = true;
        }
        replies.room.notify_all();
        for (std::thread &writer : writers)
            writer.join();
        work.reset();
        ioc.stop();
        if (thread.joinable())
            thread.join();
        // Destroying the io_context now ends the connections still open (and their frames).
    }

    // One open connection as the accept loop sees it when it must make room.
    struct Peer {
        Stream *stream = nullptr;
        std::chrono::steady_clock::time_point accepted;
        std::chrono::steady_clock::time_point lastHeard;
        double pace = 0;        // the bytes heard, each counting less as it ages (pacingHalfLife)
        bool reading = true;    // false once its request went to the main thread
        bool headDone = false;  // its request head has arrived whole
        bool spoke = false;     // a byte of its request has arrived
        // What it holds: a place while its request is read or a response sent without the
        // editor, a call once its request waits for the editor (and until it ends), a room
        // among those waiting while it sends an answer that no place was free for, nothing once
        // dropped (its socket already closed).
        enum class Holds { place, call, extra, nothing } holds = Holds::place;

        // The bytes it sent lately, as they count at `now`.
        double paceAt(std::chrono::steady_clock::time_point now) const
        {
            return pace * std::exp2(-std::chrono::duration<double>(now - lastHeard).count() / pacingHalfLife);
        }
        void heard(std::size_t bytes, std::chrono::steady_clock::time_point now)
        {
            pace = paceAt(now) + double(bytes);
            lastHeard = now;
            spoke = spoke || bytes > 0;
        }
    };

    MCPServer *const owner;  // outlives the thread: ~MCPServer destroys this first
    net::io_context ioc{1};
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    std::shared_ptr<Acceptor> acceptor;  // the current listener, if any
    std::atomic<std::int64_t> idleMs{30000};
    std::atomic<std::int64_t> headMs{10000};
    PeerUidLookup peerUid = &PeerCredentials::peerUid;  // written only while stopped
    const uid_t ownUid = ::geteuid();

    // A newcomer waiting for a place, watched meanwhile for a whole request that needs none.
    struct Waiting {
        Waiting(Socket socket, Continuation rest) : socket(std::move(socket)), rest(std::move(rest)) {}
        Socket socket;
        Continuation rest;  // reading: what it sent so far
        const std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };

    // Io thread only: the connections holding places, those whose request waits for the editor
    // and the answers sent beyond the places, each connection once; the newcomers waiting for a
    // place, longest waiting first, and whether a coroutine admits them; its wake-up; that of an
    // accept loop waiting for a descriptor.
    int open = 0;
    int calls = 0;
    int extra = 0;
    std::list<Peer> peers;
    std::list<std::shared_ptr<Waiting>> lobby;
    bool admitting = false;
    Timer placeFreed{ioc, Timer::time_point::max()};
    Timer slotFreed{ioc, Timer::time_point::max()};
    BodyBudget bodies;
    std::thread thread;

    bool ownPeer(const tcp::endpoint &local, const tcp::endpoint &remote) const;
    bool makeRoom(Timer::time_point &due);
    void drop(Peer &peer);
    void freed();
    void listen(std::shared_ptr<Acceptor> listener, quint64 generation);
    Awaitable<void> acceptLoop(std::shared_ptr<Acceptor> listener, quint64 generation);
    std::optional<Continuation> answerAtOnce(int fd);
    std::optional<Continuation> settle(int fd, const char *data, std::size_t size, bool more);
    void carryOn(Socket socket, Continuation rest);
    std::list<std::shared_ptr<Waiting>>::iterator leaving(Timer::time_point &due);
    bool roomToWait(Timer::time_point &due);
    void waitForPlace(Socket socket, Continuation rest);
    void watch(const std::shared_ptr<Waiting> &waiting);
    void heardWhileWaiting(const std::shared_ptr<Waiting> &waiting, error_code ec);
    Awaitable<void> admit();
    void spawn(Socket socket, Continuation rest, Peer::Holds holds);
    Awaitable<void> connection(Socket socket, Continuation rest, Peer::Holds holds, std::chrono::milliseconds idle,
                               std::chrono::milliseconds head);
    Awaitable<void> exchange(Stream &stream, Peer &peer, std::chrono::milliseconds idle,
                             std::chrono::milliseconds head, std::string already);
    Awaitable<void> serveOnMain(Stream &stream, QJsonValue message, std::chrono::milliseconds idle, bool allRead);
    void watchDeparture(Socket &socket, std::shared_ptr<bool> watching, std::weak_ptr<CallerPresence> caller,
                        std::weak_ptr<Reply> reply);
    // The first read of every connection lands here (network thread only).
    std::array<char, 16384> firstRead{};

    // Messages for the main thread and the replies coming back, each list handed over whole: one
    // wake-up of the other side serves everything that arrived since its last one.
    std::mutex handoff;
    struct Handed {
        QJsonValue message;
        std::weak_ptr<Reply> reply;
        Caller caller;
    };
    std::vector<Handed> toMain;                                               // guarded by handoff
    struct Delivery {
        std::weak_ptr<Reply> reply;
        QByteArray bytes;
        ReplyHold hold;
    };
    std::vector<Delivery> toNetwork;                                          // guarded by handoff
    bool mainWoken = false;     // a wake-up of the main thread is on its way; guarded by handoff
    bool networkWoken = false;  // the same for the network thread
    bool serving = false;       // main thread only: within serveMessages()
    // Main thread only: the messages being served, each until its reply is handed over (or it
    // was cut short), by number.
    struct UnderWay {
        QJsonValue message;
        std::weak_ptr<Reply> reply;
    };
    std::map<quint64, UnderWay> underWay;
    quint64 lastCall = 0;
    // Connections whose request went to the main thread and whose response is not yet sent
    // whole (or that ended otherwise). Any thread reads it.
    std::atomic<int> answersOwed{0};

    // Responses whose views are still to be written, oldest first, and the threads that write
    // them: a whole document's view takes a while, which neither the main thread (the calls
    // after it) nor the network thread (every connection) may spend. A response finding every
    // writer busy starts another, up to four, so that no view waits for another's writing.
    std::mutex writing;
    std::condition_variable toWrite;
    std::deque<std::pair<LaterJSONResponse, std::weak_ptr<Reply>>> unwritten;  // guarded by writing
    bool closing = false;                                                      // guarded by writing
    std::size_t idleWriters = 0;                                               // guarded by writing
    std::vector<std::thread> writers;                                          // guarded by writing
    std::function<void()> beforeWriting;  // set while no call is under way
    ReplyBudget replies;

    void handOver(QJsonValue message, std::weak_ptr<Reply> reply, Caller caller);  // network thread
    void serveMessages();                                             // main thread
    void replied(std::weak_ptr<Reply> reply, QByteArray bytes);       // main thread
    void writeLater(LaterJSONResponse response, std::weak_ptr<Reply> reply);  // main thread
    void writeResponses();                                            // writing thread
    void wakeNetwork(std::unique_lock<std::mutex> &locked);           // any thread
    void deliverReplies();                                            // network thread
};

namespace {

auto redirect(error_code &ec) { return net::redirect_error(net::use_awaitable_t<Executor>(), ec); }

// After the last response: no more sending, and read what the peer still sends for a moment, so
// that closing with unread bytes does not reset the connection before the peer has read us.
// When the request was read to its end and nothing has come since (`allRead`, and the socket
// holds nothing), there is nothing to reset: the connection is closed at once.
Awaitable<void> drain(Stream &stream)
{
    error_code ec;
    stream.expires_after(drainTime);
    std::array<char, 16384> scratch;
    while (!ec) {
        Awaitable<std::size_t> read = stream.async_read_some(net::buffer(scratch), redirect(ec));
        co_await std::move(read);
    }
    stream.socket().close(ec);
}

Awaitable<void> finish(Stream &stream, bool allRead)
{
    error_code ec;
    stream.socket().shutdown(net::socket_base::shutdown_send, ec);
    if (!ec && allRead && stream.socket().available(ec) == 0 && !ec) {
        stream.socket().close(ec);
        co_return;
    }
    Awaitable<void> drained = drain(stream);
    co_await std::move(drained);
}

Awaitable<void> send(Stream &stream, const QByteArray &bytes, std::chrono::milliseconds idle, bool allRead)
{
    error_code ec;
    net::const_buffer rest(bytes.constData(), size_t(bytes.size()));
    // A small response is handed to the kernel at once and held back (MSG_MORE) until the
    // shutdown in finish(), which sends it with the end of the connection in one segment: on
    // loopback every segment costs the server as much as its peer.
    if (rest.size() <= smallResponse) {
        // Never waits (MSG_DONTWAIT); what does not fit goes out through the write below.
        const ssize_t sent = ::send(stream.socket().native_handle(), rest.data(), rest.size(),
                                    MSG_MORE | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            co_return;
        rest += std::size_t(std::max<ssize_t>(sent, 0));
    }
    if (rest.size() > 0) {
        stream.expires_after(idle);
        Awaitable<std::size_t> write = net::async_write(stream, rest, redirect(ec));
        co_await std::move(write);
    }
    if (!ec) {
        Awaitable<void> done = finish(stream, allRead);
        co_await std::move(done);
    }
}

QString text(beast::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QByteArrayView bytes(beast::string_view s) { return QByteArrayView(s.data(), qsizetype(s.size())); }

}  // namespace

bool MCPServer::Core::ownPeer(const tcp::endpoint &local, const tcp::endpoint &remote) const
{
    if (!local.address().is_v4() || !remote.address().is_v4())
        return false;
    const LoopbackConnection c{local.address().to_v4().to_uint(), local.port(), remote.address().to_v4().to_uint(),
                               remote.port()};
    // A peer whose owner the kernel does not tell is refused like a foreign one.
    const std::optional<uid_t> uid = peerUid ? peerUid(c) : std::nullopt;
    return uid && *uid == ownUid;
}

// Whether a newcomer may come in now, past maxConnections making room for it; when not, `due`
// is when to look again (a connection that ends meanwhile wakes the waiting newcomers sooner). A
// connection dropped here frees its place at once. A few peers that open connections and trickle,
// or say nothing at all, cannot lock everyone else out, and a real client does not wait behind
// them:
// - past maxConnections, a connection that has not sent a whole request head after
//   `evictionGrace` goes, the one quiet longest first;
// - when none has had that long, the newcomer comes in all the same, up to connectionCeiling;
// - at the ceiling, the oldest connection that has not sent a whole request head goes at once,
//   one that has sent nothing at all once it has had `silenceGrace` (a client's request may
//   follow its connect a moment later): admitting waits on no clock while such connections
//   hold places;
// - only when none of those can go now does a request whose head has come: of those that have
//   had `bodyGrace` and whose bytes are not arriving, the one whose bytes come slowest.
// A request whose head has come is on its way, its body a moment behind or arriving piece by
// piece as fast as its client sends: the quiet between two pieces does not make it a dawdler.
// A connection whose bytes are waiting to be read is sending now and stays, as does a request
// whose head has come and whose bytes are arriving; one whose request is being answered is never
// dropped.
bool MCPServer::Core::makeRoom(Timer::time_point &due)
{
    if (open < maxConnections)
        return true;
    const auto now = std::chrono::steady_clock::now();
    due = now + evictionGrace;
    // Bytes the server has not read yet: the peer is sending now.
    const auto sending = [now](Peer &p) {
        int waiting = 0;
        if (::ioctl(p.stream->socket().native_handle(), FIONREAD, &waiting) != 0 || waiting == 0)
            return false;
        p.heard(0, now);
        return true;
    };
    std::vector<Peer *> overdue;
    for (Peer &p : peers) {
        if (!p.reading || p.headDone)
            continue;
        if (now - p.accepted < evictionGrace)
            due = std::min(due, p.accepted + evictionGrace);
        else
            overdue.push_back(&p);
    }
    std::sort(overdue.begin(), overdue.end(), [](const Peer *a, const Peer *b) { return a->lastHeard < b->lastHeard; });
    for (Peer *p : overdue)
        if (!sending(*p)) {
            drop(*p);
            break;
        }
    if (open < connectionCeiling)
        return true;
    // The peers' list is in the order they came.
    for (Peer &p : peers) {
        if (!p.reading || p.headDone)
            continue;
        if (!p.spoke && now - p.accepted < silenceGrace) {
            due = std::min(due, p.accepted + silenceGrace);
            continue;
        }
        if (!sending(p)) {
            drop(p);
            return true;
        }
    }
    std::vector<std::pair<double, Peer *>> stalled;
    for (Peer &p : peers) {
        if (!p.reading || !p.headDone)
            continue;
        if (now - p.accepted < bodyGrace)
            due = std::min(due, p.accepted + bodyGrace);
        else if (const double pace = p.paceAt(now); pace < arrivingPace)
            stalled.emplace_back(pace, &p);
    }
    std::sort(stalled.begin(), stalled.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[pace, p] : stalled)
        if (!sending(*p)) {
            drop(*p);
            return true;
        }
    return false;
}

void MCPServer::Core::drop(Peer &peer)
{
    error_code ec;
    peer.reading = false;  // once is enough
    // Its place is free as soon as its socket is: the newcomer waiting for it need not wait for
    // the connection's coroutine to wind down, nor have a second connection dropped meanwhile.
    peer.holds = Peer::Holds::nothing;
    --open;
    // Reset rather than closed in order: nothing is owed to a peer that never finished its
    // request, and a closed connection would linger in the kernel's tables for a minute, which
    // peers that reconnect as fast as they are dropped would fill with thousands (and the owner
    // lookup reads those tables where the kernel's socket diagnostics are missing).
    peer.stream->socket().set_option(net::socket_base::linger(true, 0), ec);
    peer.stream->socket().close(ec);
}

// A place or a descriptor is free: whoever waits for one looks again.
void MCPServer::Core::freed()
{
    placeFreed.cancel();
    slotFreed.cancel();
}

// Runs the accept loop; when something thrown ends it while the listener is open, it is reported
// and the loop taken up again a moment later.
void MCPServer::Core::listen(std::shared_ptr<Acceptor> listener, quint64 generation)
{
    net::co_spawn(ioc, acceptLoop(listener, generation), [this, listener, generation](std::exception_ptr thrown) {
        if (!thrown)
            return;
        reportThrown("the accept loop", thrown);
        if (!listener->is_open())
            return;
        auto pause = std::make_shared<Timer>(ioc);
        pause->expires_after(std::chrono::milliseconds(100));
        pause->async_wait([this, listener, generation, pause](error_code) {
            if (listener->is_open())
                listen(listener, generation);
        });
    });
}

Awaitable<void> MCPServer::Core::acceptLoop(std::shared_ptr<Acceptor> listener, quint64 generation)
{
    // Every connection the listener accepts has the listener's own address and port at our end.
    error_code unknown;
    const tcp::endpoint local = listener->local_endpoint(unknown);
    // Other work on this thread gets its turn after this many connections taken in a row.
    constexpr int turn = 16;
    int taken = 0;
    // How long to wait before trying again when the process is out of descriptors.
    constexpr auto firstPause = std::chrono::milliseconds(10), longestPause = std::chrono::milliseconds(1000);
    auto pause = firstPause;
    for (;;) {
        error_code ec;
        if (++taken > turn) {
            taken = 0;
            Awaitable<void> yield = net::post(ioc, net::use_awaitable_t<Executor>());
            co_await std::move(yield);
            if (!listener->is_open())
                co_return;  // stopped
        }
        // Every room for newcomers waiting for a place is taken, by ones so fresh that none may
        // make room yet (a flood of them): the next connections wait in the kernel's queue until
        // one may, a second at most, rather than be turned away.
        for (Timer::time_point due; !roomToWait(due);) {
            taken = 0;
            error_code waited;
            slotFreed.expires_at(due);
            Awaitable<void> wait = slotFreed.async_wait(redirect(waited));
            co_await std::move(wait);
            if (!listener->is_open())
                co_return;  // stopped
        }
        // Taken straight from the kernel and non-blocking from the start: a connection answered
        // at once (answerAtOnce) never meets the reactor.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        OwnedDescriptor socket;
        socket.fd = ::accept4(listener->native_handle(), reinterpret_cast<sockaddr *>(&address), &length,
                              SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket.fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                taken = 0;
                Awaitable<void> wait = listener->async_wait(Acceptor::wait_read, redirect(ec));
                co_await std::move(wait);
                if (!listener->is_open() || ec == net::error::operation_aborted)
                    co_return;  // stopped
                if (!ec)
                    continue;
            } else if (error == ECONNABORTED || error == EPROTO || error == EINTR) {
                continue;  // that peer gave up; others may come
            } else if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors or memory for now: the connection waits in the kernel's queue
                // until one of ours ends or a while has passed, each while longer than the last.
                taken = 0;
                error_code waited;
                slotFreed.expires_after(pause);
                Awaitable<void> wait = slotFreed.async_wait(redirect(waited));
                co_await std::move(wait);
                pause = std::min(pause * 2, longestPause);
                if (!listener->is_open())
                    co_return;  // stopped
                continue;
            } else {
                ec.assign(error, boost::system::system_category());
            }
            const QString description = QString::fromStdString(ec.message());
            listener->close(ec);
            QMetaObject::invokeMethod(
                owner, [owner = owner, generation, description] { owner->listenerFailed(generation, description); },
                Qt::QueuedConnection);
            co_return;
        }
        pause = firstPause;
        // Another account on this machine: closed before a byte is read, and never holding a
        // place among the connections.
        tcp::endpoint remote;  // told by the accept itself
        if (address.ss_family == AF_INET && length == sizeof(sockaddr_in)) {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
            remote = tcp::endpoint(net::ip::address_v4(ntohl(v4.sin_addr.s_addr)), ntohs(v4.sin_port));
        }
        if (unknown || !ownPeer(local, remote))
            continue;
        // Nothing here waits: a newcomer that must wait for anything does so aside, and the next
        // one is taken at once. What is thrown (memory running out) costs this newcomer only.
        try {
            // A request that is all there is answered at once and never holds a place.
            std::optional<Continuation> rest = answerAtOnce(socket.fd);
            if (!rest)
                continue;
            Socket handed(ioc);
            handed.assign(tcp::v4(), socket.fd, ec);
            if (ec)
                continue;
            socket.release();
            carryOn(std::move(handed), std::move(*rest));
        } catch (...) {
            reportThrown("a new connection", std::current_exception());
        }
    }
}

// Most requests arrive whole before their connection is accepted. Such a request is read with
// one call, parsed and routed as the reactor's path would (the same parser and limits, the same
// checks), answered with one send and closed, with no timer armed and no registration with the
// reactor. Anything else (a request not all there, bytes after it, a parse error or a limit
// passed, a tool call, a response the socket does not take at once, a peer still sending) goes on
// on the reactor from where this stopped; nullopt when the connection is done (the caller closes
// it).
std::optional<Continuation> MCPServer::Core::answerAtOnce(int fd)
{
    const ssize_t n = ::recv(fd, firstRead.data(), firstRead.size(), 0);
    // Nothing yet, or the peer's end or an error, which the reactor's read meets again.
    if (n <= 0)
        return Continuation{};
    // A read that filled the buffer: more may be waiting.
    std::optional<Continuation> rest = settle(fd, firstRead.data(), std::size_t(n), std::size_t(n) == firstRead.size());
    if (rest && rest->stage == Continuation::reading)
        rest->read.assign(firstRead.data(), std::size_t(n));
    return rest;
}

// What answerAtOnce does with the bytes a connection has sent so far (`more`: others may be
// waiting unread). A reading continuation comes back without them: the caller has them.
std::optional<Continuation> MCPServer::Core::settle(int fd, const char *data, std::size_t size, bool more)
{
    http::request_parser<HeldBody> parser;
    parser.body_limit(HTTPRequest::bodyLimit);
    parser.header_limit(std::uint32_t(HTTPRequest::headerLimit));
    parser.eager(true);
    parser.get().body().countIn(bodies);
    error_code ec;
    const std::size_t used = parser.put(net::buffer(data, size), ec);
    if (more || ec || !parser.is_done() || used != size) {
        // A request whose head is all here is on its way from the start: making room for
        // newcomers must not take it for a peer still dawdling over its head.
        Continuation rest;
        rest.headRead = parser.is_header_done();
        return rest;
    }

    // Routing reads the last Host and the last Origin (names as sent: any case).
    http::request<HeldBody> &message = parser.get();
    std::optional<QByteArrayView> host, origin;
    for (const auto &field : message) {
        if (beast::iequals(field.name_string(), "host"))
            host = bytes(field.value());
        else if (beast::iequals(field.name_string(), "origin"))
            origin = bytes(field.value());
    }
    const HeldBody::value_type &body = message.body();
    const RoutedRequest routed = route(bytes(message.method_string()), bytes(message.target()), host, origin,
                                       QByteArray::fromRawData(body.data(), qsizetype(body.size())));
    QByteArray answer;
    if (routed.response)
        answer = *routed.response;
    else if (!RPC::callsATool(routed.message))
        answer = answerWithoutEditor(routed.message);
    else if (calls >= maxCalls)
        answer = busy("too many tool calls waiting");
    else {
        Continuation rest;
        rest.stage = Continuation::handing;
        rest.message = routed.message;
        rest.allRead = true;
        return rest;
    }

    // A small response waits (MSG_MORE) for the shutdown, which sends it with the end of the
    // connection in one segment.
    const int flags = (std::size_t(answer.size()) <= smallResponse ? MSG_MORE : 0) | MSG_DONTWAIT | MSG_NOSIGNAL;
    const ssize_t sent = ::send(fd, answer.constData(), std::size_t(answer.size()), flags);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return std::nullopt;
    if (sent < answer.size()) {
        Continuation rest;
        rest.stage = Continuation::writing;
        rest.unsent = answer.sliced(std::max<ssize_t>(sent, 0));
        rest.allRead = true;
        return rest;
    }
    int waiting = 0;
    if (::shutdown(fd, SHUT_WR) == 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0)
        return std::nullopt;
    // The peer sent something more, or the shutdown failed: read what comes for a moment, so
    // that the close does not reset the connection before the peer has read us.
    Continuation rest;
    rest.stage = Continuation::draining;
    return rest;
}

// Where a newcomer that answerAtOnce could not finish goes on. A tool call waits for the editor,
// holding no place (settle has counted the calls). Anything else needs a place: when none can be
// made, a request still to be read waits for one aside (the accept loop has seen to it that there
// is room to), and an answer already begun goes on beyond the places, `maxWaiting` of them at
// most. Newcomers take places in the order they came.
void MCPServer::Core::carryOn(Socket socket, Continuation rest)
{
    if (rest.stage == Continuation::handing) {
        spawn(std::move(socket), std::move(rest), Peer::Holds::call);
        return;
    }
    Timer::time_point due;
    if (lobby.empty() && makeRoom(due)) {
        spawn(std::move(socket), std::move(rest), Peer::Holds::place);
    } else if (rest.stage == Continuation::reading) {
        if (int(lobby.size()) >= maxWaiting) {
            const auto going = leaving(due);
            if (going == lobby.end())
                return;  // no room after all: closed here
            error_code ec;
            (*going)->socket.set_option(net::socket_base::linger(true, 0), ec);  // reset, as drop() does
            lobby.erase(going);  // its socket closes with it
        }
        waitForPlace(std::move(socket), std::move(rest));
    } else if (extra < maxWaiting) {
        spawn(std::move(socket), std::move(rest), Peer::Holds::extra);
    }
    // else: answers beyond the places are all taken; this one is closed here
}

// When all the rooms for newcomers waiting for a place are taken, the one that makes room for
// another, as among the places: the one waiting longest that has not sent a whole request head (one
// that has sent nothing once it has had `silenceGrace`), else the one waiting longest whose head
// came `bodyGrace` ago or more, one whose bytes do not wait to be read first (a large request waits
// for its place with the rest of its body unread: it is sending now). lobby.end() when none may
// yet; `due` is when one may.
std::list<std::shared_ptr<MCPServer::Core::Waiting>>::iterator MCPServer::Core::leaving(Timer::time_point &due)
{
    const auto now = std::chrono::steady_clock::now();
    due = Timer::time_point::max();
    auto quiet = lobby.end(), sending = lobby.end();
    for (auto at = lobby.begin(); at != lobby.end(); ++at) {
        Waiting &w = **at;
        if (!w.rest.headRead) {
            if (!w.rest.read.empty() || now - w.since >= silenceGrace)
                return at;
            due = std::min(due, w.since + silenceGrace);
        } else if (now - w.since < bodyGrace) {
            due = std::min(due, w.since + bodyGrace);
        } else {
            int unread = 0;
            auto &first = ::ioctl(w.socket.native_handle(), FIONREAD, &unread) == 0 && unread == 0 ? quiet : sending;
            if (first == lobby.end())
                first = at;
        }
    }
    return quiet != lobby.end() ? quiet : sending;
}

// Whether a newcomer that must wait for a place would find room to; when not, `due` is when one
// waiting may make room (a second at most: all are that fresh).
bool MCPServer::Core::roomToWait(Timer::time_point &due)
{
    return int(lobby.size()) < maxWaiting || leaving(due) != lobby.end();
}

void MCPServer::Core::waitForPlace(Socket socket, Continuation rest)
{
    auto waiting = std::make_shared<Waiting>(std::move(socket), std::move(rest));
    lobby.push_back(waiting);
    watch(waiting);
    if (std::exchange(admitting, true))
        return;
    net::co_spawn(ioc, admit(), [this](std::exception_ptr thrown) {
        admitting = false;
        if (thrown)
            reportThrown("admitting a waiting connection", thrown);
    });
}

// A waiting newcomer's bytes are read as they come, up to what answerAtOnce reads at most: a whole
// request that needs no place is served from here.
void MCPServer::Core::watch(const std::shared_ptr<Waiting> &waiting)
{
    if (waiting->rest.read.size() >= firstRead.size())
        return;  // it has sent a good deal: it waits for its place to send the rest
    waiting->socket.async_wait(Socket::wait_read, [this, weak = std::weak_ptr<Waiting>(waiting)](error_code ec) {
        if (ec == net::error::operation_aborted)
            return;
        // Gone from the lobby meanwhile (admitted or closed): nothing to do.
        if (const std::shared_ptr<Waiting> w = weak.lock())
            heardWhileWaiting(w, ec);
    });
}

void MCPServer::Core::heardWhileWaiting(const std::shared_ptr<Waiting> &waiting, error_code ec)
{
    const auto at = std::find(lobby.begin(), lobby.end(), waiting);
    if (at == lobby.end())
        return;
    std::string &read = waiting->rest.read;
    const std::size_t had = read.size();
    ssize_t n = -1;
    if (!ec) {
        read.resize(firstRead.size());
        n = ::recv(waiting->socket.native_handle(), read.data() + had, read.size() - had, MSG_DONTWAIT);
        read.resize(had + std::size_t(std::max<ssize_t>(n, 0)));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            watch(waiting);
            return;
        }
    }
    // The peer's end or an error: it no longer waits.
    if (n <= 0) {
        lobby.erase(at);
        freed();
        return;
    }
    std::optional<Continuation> rest = settle(waiting->socket.native_handle(), read.data(), read.size(),
                                              read.size() == firstRead.size());
    if (rest && rest->stage == Continuation::reading) {
        waiting->rest.headRead = rest->headRead;
        watch(waiting);
        return;
    }
    Socket socket = std::move(waiting->socket);
    lobby.erase(at);
    freed();
    if (!rest)
        return;  // answered; its socket closes here
    // A tool call, or an answer on its way: neither needs a place.
    if (rest->stage == Continuation::handing || extra < maxWaiting)
        spawn(std::move(socket), std::move(*rest),
              rest->stage == Continuation::handing ? Peer::Holds::call : Peer::Holds::extra);
}

// Gives the waiting newcomers their places, in the order they came, as places are made.
Awaitable<void> MCPServer::Core::admit()
{
    while (!lobby.empty()) {
        Timer::time_point due;
        if (makeRoom(due)) {
            const std::shared_ptr<Waiting> first = std::move(lobby.front());
            lobby.pop_front();
            error_code ignored;
            first->socket.cancel(ignored);  // its watch
            spawn(std::move(first->socket), std::move(first->rest), Peer::Holds::place);
            freed();  // a room among those waiting
            continue;
        }
        error_code waited;
        placeFreed.expires_at(due);
        Awaitable<void> wait = placeFreed.async_wait(redirect(waited));
        co_await std::move(wait);
    }
}

void MCPServer::Core::spawn(Socket socket, Continuation rest, Peer::Holds holds)
{
    net::co_spawn(ioc,
                  connection(std::move(socket), std::move(rest), holds, std::chrono::milliseconds(idleMs.load()),
                             std::chrono::milliseconds(headMs.load())),
                  [](std::exception_ptr thrown) {
                      if (thrown)
                          reportThrown("a connection", thrown);
                  });
    // Counted once it is sure to run (it starts later, from the queue): it uncounts itself at its end.
    ++(holds == Peer::Holds::call ? calls : holds == Peer::Holds::extra ? extra : open);
}

Awaitable<void> MCPServer::Core::connection(Socket socket, Continuation rest, Peer::Holds holds,
                                            std::chrono::milliseconds idle, std::chrono::milliseconds head)
{
    Stream stream(std::move(socket));
    std::optional<std::list<Peer>::iterator> peer;
    try {
        Peer joining;
        joining.stream = &stream;
        joining.accepted = std::chrono::steady_clock::now();
        joining.heard(rest.read.size(), joining.accepted);
        joining.reading = rest.stage == Continuation::reading;
        joining.headDone = rest.headRead;
        joining.holds = holds;
        peer = peers.insert(peers.end(), joining);
        if (rest.stage == Continuation::reading) {
            Awaitable<void> served = exchange(stream, **peer, idle, head, std::move(rest.read));
            co_await std::move(served);
        } else if (rest.stage == Continuation::handing) {
            Awaitable<void> served = serveOnMain(stream, std::move(rest.message), idle, rest.allRead);
            co_await std::move(served);
        } else if (rest.stage == Continuation::writing) {
            Awaitable<void> sent = send(stream, rest.unsent, idle, rest.allRead);
            co_await std::move(sent);
        } else {
            Awaitable<void> drained = drain(stream);
            co_await std::move(drained);
        }
    } catch (...) {
        // Nothing here throws on purpose (errors are codes); a stray one (memory running out)
        // ends this peer only.
        reportThrown("a connection", std::current_exception());
    }
    error_code ec;
    stream.socket().close(ec);
    switch (peer ? (*peer)->holds : holds) {
    case Peer::Holds::place: --open; break;
    case Peer::Holds::call: --calls; break;
    case Peer::Holds::extra: --extra; break;
    case Peer::Holds::nothing: break;
    }
    if (peer)
        peers.erase(*peer);
    freed();
}

Awaitable<void> MCPServer::Core::exchange(Stream &stream, Peer &peer, std::chrono::milliseconds idle,
                                          std::chrono::milliseconds head, std::string already)
{
    beast::flat_buffer buffer;
    if (!already.empty()) {
        const auto room = buffer.prepare(already.size());
        net::buffer_copy(room, net::buffer(already));
        buffer.commit(already.size());
        std::string().swap(already);
    }
    http::request_parser<HeldBody> parser;
    parser.body_limit(HTTPRequest::bodyLimit);
    parser.header_limit(std::uint32_t(HTTPRequest::headerLimit));
    parser.get().body().countIn(bodies);
    error_code ec;

    // The head must arrive whole by a fixed time, however it trickles in; each read may also
    // wait `idle` at most. After the head, only the idle limit holds: a large body may take long.
    const auto headDeadline = std::chrono::steady_clock::now() + head;
    while (!ec && !parser.is_header_done()) {
        stream.expires_at(std::min(headDeadline, std::chrono::steady_clock::now() + idle));
        Awaitable<std::size_t> read = http::async_read_some(stream, buffer, parser, redirect(ec));
        const std::size_t n = co_await std::move(read);
        peer.heard(n, std::chrono::steady_clock::now());
        peer.spoke = peer.spoke || !ec;
    }
    peer.headDone = parser.is_header_done();
    if (!ec && !parser.is_done() && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        static constexpr char goOn[] = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(idle);
        Awaitable<std::size_t> write = net::async_write(stream, net::buffer(goOn, sizeof goOn - 1), redirect(ec));
        co_await std::move(write);
    }
    while (!ec && !parser.is_done()) {
        stream.expires_after(idle);
        Awaitable<std::size_t> read = http::async_read_some(stream, buffer, parser, redirect(ec));
        const std::size_t n = co_await std::move(read);
        peer.heard(n, std::chrono::steady_clock::now());
    }
    peer.reading = false;

    // Limits passed and a length that is no number are answered, not dropped, so the peer
    // learns what was wrong (a body that is too large as soon as its head says so). A body the
    // budget has no room for now is let go at once, and its client asked to come back.
    std::optional<std::pair<int, const char *>> refusal;
    if (ec == http::error::header_limit)
        refusal = {431, "request head too large"};
    else if (ec == http::error::body_limit)
        refusal = {413, "request body too large"};
    else if (ec == http::error::bad_content_length)
        refusal = {400, "bad Content-Length"};
    if (refusal || ec == net::error::no_buffer_space) {
        parser.get().body().drop();
        const QByteArray reply =
            refusal ? HTTPRequest::response(refusal->first,
                                            QJsonObject{{QStringLiteral("error"), QString::fromLatin1(refusal->second)}})
                    : busy("too many request bodies being received");
        Awaitable<void> sent = send(stream, reply, idle, false);
        co_await std::move(sent);
        co_return;
    }
    if (ec)
        co_return;  // malformed, cut short or idle: no response
    const bool allRead = buffer.size() == 0;  // nothing sent after the request

    http::request<HeldBody> &message = parser.get();
    QList<std::pair<QString, QString>> fields;
    fields.reserve(8);
    for (const auto &field : message)
        fields.append({text(field.name_string()), text(field.value())});
    HeldBody::value_type &body = message.body();
    // Routing and the JSON parse happen here, off the main thread; the body is only borrowed, and
    // let go before anything is sent.
    const RoutedRequest routed = route(HTTPRequest::fromParts(
        text(message.method_string()), text(message.target()), fields,
        QByteArray::fromRawData(body.data(), qsizetype(body.size()))));
    body.drop();
    if (routed.response) {
        Awaitable<void> sent = send(stream, *routed.response, idle, allRead);
        co_await std::move(sent);
        co_return;
    }

    // Methods that read nothing of the editor are answered here, whatever the main thread is
    // doing.
    if (!RPC::callsATool(routed.message)) {
        const QByteArray answer = answerWithoutEditor(routed.message);  // outlives the send
        Awaitable<void> sent = send(stream, answer, idle, allRead);
        co_await std::move(sent);
        co_return;
    }

    // From here it waits for the editor, holding a call rather than a place; past maxCalls of
    // them, its client is asked to come back.
    if (calls >= maxCalls) {
        const QByteArray answer = busy("too many tool calls waiting");
        Awaitable<void> sent = send(stream, answer, idle, allRead);
        co_await std::move(sent);
        co_return;
    }
    --open;
    ++calls;
    peer.holds = Peer::Holds::call;
    freed();
    Awaitable<void> served = serveOnMain(stream, routed.message, idle, allRead);
    co_await std::move(served);
}

Awaitable<void> MCPServer::Core::serveOnMain(Stream &stream, QJsonValue message, std::chrono::milliseconds idle,
                                             bool allRead)
{
    // Counted until the response is sent, or the connection ended some other way.
    struct Owed {
        std::atomic<int> &count;
        explicit Owed(std::atomic<int> &count) : count(count) { ++count; }
        ~Owed() { --count; }
    } const owed(answersOwed);
    // The message goes to the main thread; the connection waits here for the bytes to send.
    auto reply = std::make_shared<Reply>(stream.get_executor());
    reply->ready.expires_at(Timer::time_point::max());
    auto caller = std::make_shared<CallerPresence>();
    auto watching = std::make_shared<bool>(true);
    watchDeparture(stream.socket(), watching, caller, reply);
    handOver(std::move(message), reply, std::move(caller));
    while (!reply->bytes) {
        error_code waited;
        Awaitable<void> wait = reply->ready.async_wait(redirect(waited));
        co_await std::move(wait);
    }
    *watching = false;
    error_code ignored;
    stream.socket().cancel(ignored);
    Awaitable<void> sent = send(stream, *reply->bytes, idle, allRead);
    co_await std::move(sent);
}

// While its call runs, a client that closes its connection has left: the main thread is told, so
// that a script it started stops instead of running for nobody. Bytes sent after the request are
// dropped as they come.
void MCPServer::Core::watchDeparture(Socket &socket, std::shared_ptr<bool> watching,
                                     std::weak_ptr<CallerPresence> caller, std::weak_ptr<Reply> reply)
{
    socket.async_wait(Socket::wait_read, [this, &socket, watching, caller, reply](error_code ec) {
        if (!*watching || ec == net::error::operation_aborted)
            return;
        if (!ec) {
            std::array<char, 4096> scratch;
            const ssize_t n = ::recv(socket.native_handle(), scratch.data(), scratch.size(), MSG_DONTWAIT);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) {
                watchDeparture(socket, watching, caller, reply);
                return;
            }
        }
        *watching = false;
        if (const std::shared_ptr<Reply> r = reply.lock())
            r->left = true;
        QMetaObject::invokeMethod(
            owner,
            [caller] {
                if (const Caller c = caller.lock())
                    c->leave();
            },
            Qt::QueuedConnection);
    });
}

void MCPServer::Core::handOver(QJsonValue message, std::weak_ptr<Reply> reply, Caller caller)
{
    std::lock_guard locked(handoff);
    toMain.push_back({std::move(message), std::move(reply), std::move(caller)});
    if (std::exchange(mainWoken, true))
        return;  // the wake-up on its way takes this one too
    QMetaObject::invokeMethod(owner, [this] { serveMessages(); }, Qt::QueuedConnection);
}

void MCPServer::Core::serveMessages()
{
    std::vector<Handed> messages;
    {
        std::lock_guard locked(handoff);
        messages.swap(toMain);
        mainWoken = false;
    }
    // Most tools finish before their task returns: their replies go back in one wake-up after
    // the last message.
    serving = true;
    for (Handed &handed : messages) {
        const quint64 call = ++lastCall;
        underWay.emplace(call, UnderWay{handed.message, handed.reply});
        // Fire and forget: the task runs to its end on its own and then hands the bytes over.
        [](Core *core, QPointer<MCPServer> alive, quint64 call, QJsonValue m, Caller caller) -> QCoro::Task<> {
            Answer answer;
            try {
                QCoro::Task<Answer> task = MCPServer::answer(std::move(m), std::move(caller));
                answer = co_await task;
            } catch (const std::exception &e) {
                answer = internalError(e);
            }
            // A server that is gone takes nothing (its connections went with it), and a call cut
            // short at the program's end was answered already.
            if (!alive)
                co_return;
            const auto owed = core->underWay.find(call);
            if (owed == core->underWay.end())
                co_return;
            std::weak_ptr<Reply> reply = std::move(owed->second.reply);
            core->underWay.erase(owed);
            if (auto *later = std::get_if<LaterJSONResponse>(&answer))
                core->writeLater(std::move(*later), std::move(reply));
            else
                core->replied(std::move(reply), std::move(std::get<QByteArray>(answer)));
        }(this, owner, call, std::move(handed.message), std::move(handed.caller));
    }
    serving = false;
    std::unique_lock locked(handoff);
    if (!toNetwork.empty())
        wakeNetwork(locked);
}

void MCPServer::Core::replied(std::weak_ptr<Reply> reply, QByteArray bytes)
{
    std::unique_lock locked(handoff);
    toNetwork.push_back({std::move(reply), std::move(bytes), {}});
    if (!serving)
        wakeNetwork(locked);
}

void MCPServer::Core::writeLater(LaterJSONResponse response, std::weak_ptr<Reply> reply)
{
    std::lock_guard locked(writing);
    unwritten.emplace_back(std::move(response), std::move(reply));
    // Each writer keeps the shaped texts it laid out: the first as many as the main thread, the
    // others, there only while views are written side by side, as many as a renderer's thread.
    constexpr std::size_t most = 4;
    if (idleWriters < unwritten.size() && writers.size() < most) {
        try {
            writers.emplace_back([this, first = writers.empty()] {
                MemoryReuse::reserveThreadHeap(16 << 20);
                if (first)
                    TextLayout::keepShapesAsTheMainThread();
                writeResponses();
            });
        } catch (const std::system_error &) {
            // No thread to be had: the writers there are take it in turn.
            if (writers.empty())
                throw;
        }
    }
    toWrite.notify_one();
}

void MCPServer::Core::writeResponses()
{
    std::unique_lock locked(writing);
    for (;;) {
        ++idleWriters;
        toWrite.wait(locked, [this] { return closing || !unwritten.empty(); });
        --idleWriters;
        if (closing)
            return;
        auto [response, reply] = std::move(unwritten.front());
        unwritten.pop_front();
        locked.unlock();
        QByteArray bytes;
        ReplyHold hold;
        // A connection that is gone takes nothing, and needs nothing written.
        if (!reply.expired()) {
            if (beforeWriting)
                beforeWriting();
            try {
                bytes = response.write();
            } catch (const std::exception &e) {
                bytes = internalError(e);
            }
        }
        response = {};  // the document it held goes here, not on the network thread
        hold = ReplyHold::take(replies, std::size_t(bytes.size()), [&reply] {
            const std::shared_ptr<Reply> r = reply.lock();
            return !r || r->left.load();
        });
        {
            std::unique_lock handing(handoff);
            toNetwork.push_back({std::move(reply), std::move(bytes), std::move(hold)});
            wakeNetwork(handing);
        }
        locked.lock();
    }
}

void MCPServer::Core::wakeNetwork(std::unique_lock<std::mutex> &)
{
    if (!std::exchange(networkWoken, true))
        net::post(ioc, [this] { deliverReplies(); });
}

void MCPServer::Core::deliverReplies()
{
    std::vector<Delivery> delivered;
    {
        std::lock_guard locked(handoff);
        delivered.swap(toNetwork);
        networkWoken = false;
    }
    for (Delivery &d : delivered) {
        // A connection that is gone (dropped meanwhile) takes nothing.
        if (const std::shared_ptr<Reply> r = d.reply.lock()) {
            r->bytes = std::move(d.bytes);
            r->hold = std::move(d.hold);
            r->ready.cancel();
        }
    }
}

// ---- the server object, on the main thread ---------------------------------------------------

MCPServer &MCPServer::shared()
{
    static MCPServer server;
    return server;
}

MCPServer::MCPServer(QObject *parent) : QObject(parent), core_(std::make_unique<Core>(this)) {}

MCPServer::~MCPServer()
{
    core_.reset();
}

quint16 MCPServer::configuredPort()
{
    bool ok = false;
    const qlonglong stored = QSettings().value(QStringLiteral("AgentServerPort")).toLongLong(&ok);
    // 0 means the default; so does anything that is no port number.
    if (!ok || stored <= 0 || stored > 65535)
        return defaultPort;
    return quint16(stored);
}

bool MCPServer::enabledByDefault()
{
    const QVariant stored = QSettings().value(QStringLiteral("AgentServerEnabled"));
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The settings file keeps booleans as text.
    if (stored.typeId() == QMetaType::QString) {
        if (stored.toString() == u"false")
            return false;
    }
    return true;
}

void MCPServer::setIdleTimeout(std::chrono::milliseconds timeout)
{
    core_->idleMs.store(timeout.count());
}

void MCPServer::setHeadTimeout(std::chrono::milliseconds timeout)
{
    core_->headMs.store(timeout.count());
}

void MCPServer::setBodyBudget(std::size_t bytes)
{
    core_->bodies.limit.store(bytes);
}

std::size_t MCPServer::bodyMemory() const
{
    return core_->bodies.held.load();
}

void MCPServer::setBeforeWriting(std::function<void()> hook)
{
    core_->beforeWriting = std::move(hook);
}

void MCPServer::setReplyBudget(std::size_t bytes)
{
    core_->replies.limit.store(bytes);
}

std::size_t MCPServer::replyMemory() const
{
    std::lock_guard locked(core_->replies.lock);
    return core_->replies.held;
}

int MCPServer::repliesWaitingForRoom() const
{
    return core_->replies.waiting.load();
}

void MCPServer::setPeerUidLookup(PeerUidLookup lookup)
{
    // The accept loop reads it on the network thread; it runs only while listening.
    if (!listening_)
        core_->peerUid = std::move(lookup);
}

void MCPServer::start()
{
    if (listening_)
        return;
    start(configuredPort());
}

void MCPServer::start(quint16 port)
{
    if (listening_)
        return;
    port_ = port;
    if (portServed(port)) {
        lastError_ = QStringLiteral("Port %1 is already served by another Quorl.").arg(port);
        printLine(QStringLiteral("MCP server: ") + *lastError_);
        return;
    }

    auto listener = std::make_shared<Acceptor>(core_->ioc);
    error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    // Opened here rather than by Asio, which leaves it open across exec: a script host or any
    // other child would otherwise hold the port open after Quorl has let it go.
    if (const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); fd < 0)
        ec.assign(errno, boost::system::system_category());
    else if (listener->assign(endpoint.protocol(), fd, ec); ec)
        ::close(fd);
    if (!ec)
        listener->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        listener->bind(endpoint, ec);
    if (!ec)
        listener->listen(net::socket_base::max_listen_connections, ec);
    if (!ec)
        listener->non_blocking(true, ec);  // the accept loop takes connections until none is left
    if (ec) {
        lastError_ = QString::fromStdString(ec.message());
        return;
    }

    const quint64 generation = ++generation_;
    core_->acceptor = listener;
    Core *core = core_.get();
    net::post(core->ioc, [core, listener, generation] {
        core->listen(listener, generation);
    });
    listening_ = true;
    lastError_.reset();
    Q_EMIT listeningChanged(true);
}

void MCPServer::stop()
{
    if (!listening_)
        return;
    ++generation_;
    listening_ = false;
    // Closed on the network thread, which owns it, and waited for, so that a start right after
    // can bind the port again.
    std::shared_ptr<Acceptor> listener = std::move(core_->acceptor);
    Core *core = core_.get();
    std::promise<void> closed;
    net::post(core->ioc, [core, listener, &closed] {
        error_code ec;
        listener->close(ec);
        core->slotFreed.cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    Q_EMIT listeningChanged(false);
}

namespace {

// Runs the event loop until `done` holds or the deadline has passed; whether it holds.
bool serveUntil(const std::function<bool()> &done, const QDeadlineTimer &deadline)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    // The program is ending: a click or a key now would start work nobody waits for.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

}  // namespace

bool MCPServer::waitForCalls(QDeadlineTimer deadline)
{
    Core *core = core_.get();
    return serveUntil([core] { return core->underWay.empty() && core->answersOwed.load() == 0; }, deadline);
}

void MCPServer::cutCallsShort(QDeadlineTimer deadline)
{
    Core *core = core_.get();
    for (auto &[call, owed] : std::exchange(core->underWay, {}))
        core->replied(std::move(owed.reply), answerCutShort(owed.message));
    // Sent before the program ends.
    serveUntil([core] { return core->answersOwed.load() == 0; }, deadline);
}

void MCPServer::listenerFailed(quint64 generation, const QString &description)
{
    if (generation != generation_ || !listening_)
        return;  // an older listener, or already stopped
    core_->acceptor.reset();
    listening_ = false;
    lastError_ = description;
    printLine(QStringLiteral("MCP server failed on port %1: %2").arg(port_).arg(description));
    Q_EMIT listeningChanged(false);
}

namespace {

// The HTTP response that carries the replies written into `body`.
QByteArray carrying(const QJsonValue &message, bool answered, const QByteArray &body)
{
    if (!answered)
        return HTTPRequest::response(202);
    HTTPHeaders extra;
    // A batch gets no session.
    if (message.isObject() && message.toObject().value(QStringLiteral("method")).toString() == u"initialize")
        extra.append({QStringLiteral("Mcp-Session-Id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()});
    return HTTPRequest::jsonResponse(200, body, extra);
}

QByteArray invalidRequest()
{
    return HTTPRequest::response(400, RPC::error(QJsonValue::Null, -32600, QStringLiteral("Invalid Request")));
}

}  // namespace

namespace {

// The response carrying `answer`'s reply to the message, or to each message of a batch.
QByteArray answeringEach(const QJsonValue &message, const std::function<bool(const QJsonObject &, JsonOut &)> &answer)
{
    QByteArray body;
    JsonWriter out(body);
    bool any = false;
    if (message.isArray()) {
        const QJsonArray batch = message.toArray();
        out.beginArray();
        for (const QJsonValue &element : batch)
            any = answer(element.toObject(), out) || any;
        out.endArray();
    } else {
        any = answer(message.toObject(), out);
    }
    return carrying(message, any, body);
}

}  // namespace

QByteArray MCPServer::answerWithoutEditor(const QJsonValue &message)
{
    if (!message.isArray() && !message.isObject())
        return invalidRequest();
    return answeringEach(message, &RPC::answerWithoutEditor);
}

QByteArray MCPServer::answerCutShort(const QJsonValue &message)
{
    const QString why = AgentTools::quitBeforeTheCallEnded();
    return answeringEach(message, [&why](const QJsonObject &m, JsonOut &out) { return RPC::answerCutShort(m, why, out); });
}

QCoro::Task<MCPServer::Answer> MCPServer::answer(QJsonValue message, Caller caller)
{
    // Replies are written once, as text, straight from the values they report; the views are
    // left out, to be written at their places by whoever writes the response.
    QByteArray body;
    JsonWriter out(body);
    out.keepTextsForLater();
    bool answered = false;
    if (message.isArray()) {
        // A batch: one message after another, each awaited before the next.
        const QJsonArray batch = message.toArray();
        out.beginArray();
        for (const QJsonValue &element : batch) {
            QCoro::Task<bool> task = RPC::answer(element.toObject(), out, caller);
            const bool one = co_await task;
            answered = answered || one;
        }
        out.endArray();
    } else if (message.isObject()) {
        QCoro::Task<bool> task = RPC::answer(message.toObject(), out, std::move(caller));
        answered = co_await task;
    } else {
        co_return invalidRequest();
    }
    std::vector<JsonWriter::LaterText> texts = out.takeLaterTexts();
    if (texts.empty())
        co_return carrying(message, answered, body);
    co_return LaterJSONResponse{200, {}, body, std::move(texts)};
}

QCoro::Task<QByteArray> MCPServer::dispatch(QJsonValue message, Caller caller)
{
    QCoro::Task<Answer> task = answer(std::move(message), std::move(caller));
    Answer answer = co_await task;
    if (const auto *later = std::get_if<LaterJSONResponse>(&answer))
        co_return later->write();
    co_return std::get<QByteArray>(std::move(answer));
}

}  // namespace quorl
