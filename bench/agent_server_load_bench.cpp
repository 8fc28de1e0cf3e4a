// Requests per second of the agent server under many clients, beside nginx on the same machine
// in the same run. Both serve one request per connection: nginx returns a fixed small JSON body
// with "Connection: close" from a private configuration (one worker process, as our server has
// one network thread); our server answers `ping`. One load generator, in a process of its own,
// drives both: N client threads, each connecting, posting the request, reading the reply to its
// end and closing, over and over. Rounds alternate between the two servers (and which goes first), at 8 and at 64
// clients; the medians, their ratio and the median of each round's ratio (ours ÷ nginx, above 1 is
// faster) are printed.
//
// With --slow=N, instead: how long one client waits for each ping, asked one after another, while
// N slow clients (silent, trickling their heads, trickling their bodies, reopening whatever the
// server closes) hold the server's places. Each round prints the median, the 99th percentile and
// the longest wait, and the failed pings. With --slow=N --bodies, the same slow clients beside
// requests on their way instead of pings: a 2 MiB body sent steadily (64 KiB every 31 ms), and
// four at once whose body follows the head 0.4 s later; each round prints how many were answered
// and how many cut off.
//
// With --calls=N: how long one client waits for each ping while N tool calls wait for the editor
// (its thread held busy meanwhile); a ping not answered within 2 s counts as failed.
//
// With --streaming=N: the same while N clients each send a request whose body arrives steadily
// (1 KiB every 62 ms) and one more connection says nothing.
//
//   agent_server_load_bench [--rounds=N] [--seconds=S] [--clients=8,64] [--nginx=/usr/sbin/nginx]
//                           [--tool]   (also a cheap tool call, which goes through the main thread)
//                           [--slow=200 [--bodies]] [--calls=140] [--streaming=128]

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "editor/editor_model.h"

#include "../tests/support/loopback.h"
#include "../tests/support/slow_clients.h"
#include "../tests/support/streaming_clients.h"
#include "bench_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace quorl;
using namespace std::chrono_literals;

namespace {

struct Options {
    int rounds = 5;
    double seconds = 1.0;
    std::vector<int> clients{8, 64};
    QString nginx = QStringLiteral("/usr/sbin/nginx");
    bool tool = false;
    int slow = 0;  // slow clients beside one pinging client, instead of the comparison
    bool bodies = false;  // beside the slow clients, requests on their way instead of pings
    int calls = 0;  // tool calls waiting beside one pinging client, instead of the comparison
    int streaming = 0;  // bodies on their way and a silent connection beside one pinging client
};

std::string post(const QByteArray &body)
{
    return ("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body)
        .toStdString();
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// One exchange on a fresh connection: whether a whole "200" reply came before the server closed
// (or, with a wait, within it). The request goes in pieces, `pause` apart.
bool exchangeOnce(quint16 port, const std::vector<std::string> &pieces, std::chrono::milliseconds pause = 0ms,
                  std::chrono::milliseconds wait = 0ms)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return false;
    if (wait.count() > 0) {
        timeval limit{time_t(wait.count() / 1000), suseconds_t(wait.count() % 1000 * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    bool ok = true;
    for (std::size_t i = 0; ok && i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(pause);
        ok = sendAll(fd, pieces[i].data(), pieces[i].size());
    }
    char buffer[4096];
    std::string head;  // the status line's start
    while (ok) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        if (head.size() < 12)
            head.append(buffer, std::min<std::size_t>(std::size_t(n), 12 - head.size()));
    }
    ::close(fd);
    return ok && head == "HTTP/1.1 200";
}

bool exchangeOnce(quint16 port, const std::string &request)
{
    return exchangeOnce(port, std::vector<std::string>{request});
}

struct Load {
    double perSecond = 0;
    long failures = 0;
};

// One client's pings, one after another, while slow clients hold places.
struct Waits {
    double median = 0, p99 = 0, longest = 0;  // milliseconds
    long pings = 0, failures = 0;
    long closed = 0;  // slow clients' connections the server closed meanwhile
};

// Pings one after another for `seconds`, each waiting for its answer `wait` at most (0: as long
// as it takes).
Waits pings(quint16 port, const std::string &request, double seconds, std::chrono::milliseconds wait = 0ms)
{
    std::vector<double> waits;
    Waits w;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const auto begun = std::chrono::steady_clock::now();
        const bool ok = exchangeOnce(port, {request}, 0ms, wait);
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
        w.failures += !ok;
    }
    std::sort(waits.begin(), waits.end());
    w.pings = long(waits.size());
    if (!waits.empty()) {
        w.median = waits[waits.size() / 2];
        w.p99 = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
        w.longest = waits.back();
    }
    return w;
}

// In the load process: `slow` slow clients for a second first, so that they hold every place the
// server has, then pings for `seconds`.
Waits pingBesideSlowClients(quint16 port, const std::string &request, int slow, double seconds)
{
    test::SlowClients holders(port, slow);
    std::this_thread::sleep_for(1s);
    const long closedBefore = holders.closed();
    Waits w = pings(port, request, seconds);
    w.closed = holders.closed() - closedBefore;
    return w;
}

// In the load process: `calls` tool calls sent and left waiting for their answers, then pings for
// `seconds`, each given 2 s.
Waits pingBesideWaitingCalls(quint16 port, const std::string &ping, const std::string &call, int calls, double seconds)
{
    test::allowDescriptors(rlim_t(2 * calls + 256));
    std::vector<int> waiting;
    for (int i = 0; i < calls; ++i)
        if (const int fd = connectTo(port); fd >= 0) {
            sendAll(fd, call.data(), call.size());
            waiting.push_back(fd);
        }
    Waits w = pings(port, ping, seconds, 2s);
    for (const int fd : waiting)
        ::close(fd);
    return w;
}

// In the load process: `streaming` requests whose bodies arrive steadily and one silent
// connection, then pings for `seconds`, each given 2 s.
Waits pingBesideStreamingClients(quint16 port, const std::string &ping, int streaming, double seconds)
{
    test::StreamingClients streams(port, streaming);
    const int silent = connectTo(port);
    Waits w = pings(port, ping, seconds, 2s);
    w.closed = streams.ended();
    if (silent >= 0)
        ::close(silent);
    return w;
}

// Requests on their way beside slow clients: how many were answered and how many cut off.
struct Carried {
    long steadyAnswered = 0, steadyCut = 0;  // 2 MiB sent steadily
    long lateAnswered = 0, lateCut = 0;      // a body 0.4 s after its head
    long closed = 0;                         // slow clients' connections the server closed meanwhile
};

// In the load process: `slow` slow clients for a second first, then for `seconds` one 2 MiB body
// sent steadily after another, and beside each, four requests whose body follows its head 0.4 s
// later.
Carried carryBesideSlowClients(quint16 port, const std::string &ping, int slow, double seconds)
{
    test::SlowClients holders(port, slow);
    std::this_thread::sleep_for(1s);
    const long closedBefore = holders.closed();
    const std::size_t head = ping.find("\r\n\r\n") + 4;
    const std::string pingBody = ping.substr(head);
    const std::string large = post(QByteArray::fromStdString(pingBody) + QByteArray(2 * 1024 * 1024 - qsizetype(pingBody.size()), ' '));
    const std::size_t largeHead = large.find("\r\n\r\n") + 4;
    std::vector<std::string> steady{large.substr(0, largeHead)};
    for (std::size_t at = largeHead; at < large.size(); at += 64 * 1024)
        steady.push_back(large.substr(at, 64 * 1024));
    const std::vector<std::string> late{ping.substr(0, head), pingBody};
    Carried c;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<std::thread> lates;
        std::atomic<long> lateAnswered{0}, lateCut{0};
        for (int i = 0; i < 4; ++i)
            lates.emplace_back([&] { (exchangeOnce(port, late, 400ms) ? lateAnswered : lateCut)++; });
        (exchangeOnce(port, steady, 31ms) ? c.steadyAnswered : c.steadyCut)++;
        for (std::thread &t : lates)
            t.join();
        c.lateAnswered += lateAnswered;
        c.lateCut += lateCut;
    }
    c.closed = holders.closed() - closedBefore;
    return c;
}

// `clients` threads hammering the port for `seconds` (after a short warm-up that is not counted).
// Runs in the load process.
Load driveHere(quint16 port, const std::string &request, int clients, double seconds)
{
    std::atomic<bool> counting{false}, stop{false};
    std::vector<long> done(std::size_t(clients), 0), failed(std::size_t(clients), 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            long ok = 0, bad = 0;
            bool was = false;
            while (!stop.load(std::memory_order_relaxed)) {
                const bool now = counting.load(std::memory_order_relaxed);
                if (now && !was)
                    ok = bad = 0;
                was = now;
                (exchangeOnce(port, request) ? ok : bad)++;
            }
            done[std::size_t(c)] = ok;
            failed[std::size_t(c)] = bad;
        });
    std::this_thread::sleep_for(200ms);
    counting = true;
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    Load load;
    for (int c = 0; c < clients; ++c) {
        load.perSecond += double(done[std::size_t(c)]);
        load.failures += failed[std::size_t(c)];
    }
    load.perSecond /= elapsed;
    return load;
}

// The load generator in a process of its own, forked before any thread exists: clients in the
// server's process would share its file table, and every socket they open and close would contend
// with the server's own (nginx has a process to itself).
class LoadProcess {
public:
    bool start()
    {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            return false;
        child_ = ::fork();
        if (child_ < 0)
            return false;
        if (child_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            serve(::fdopen(down[0], "r"), ::fdopen(up[1], "w"));
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        toChild_ = ::fdopen(down[1], "w");
        fromChild_ = ::fdopen(up[0], "r");
        return toChild_ && fromChild_;
    }
    ~LoadProcess()
    {
        if (toChild_)
            std::fclose(toChild_);
        if (fromChild_)
            std::fclose(fromChild_);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }
    Load drive(quint16 port, const std::string &request, int clients, double seconds)
    {
        ask('l', port, clients, seconds, request);
        Load load;
        if (std::fscanf(fromChild_, "%lf %ld", &load.perSecond, &load.failures) != 2)
            load.failures = -1;
        return load;
    }
    Waits pingBesideSlow(quint16 port, const std::string &request, int slow, double seconds)
    {
        ask('s', port, slow, seconds, request);
        return waits();
    }
    Waits pingBesideStreaming(quint16 port, const std::string &ping, int streaming, double seconds)
    {
        ask('t', port, streaming, seconds, ping);
        return waits();
    }
    Waits pingBesideCalls(quint16 port, const std::string &ping, const std::string &call, int calls, double seconds)
    {
        ask('c', port, calls, seconds, ping + call);
        return waits();
    }
    Carried requestsBesideSlow(quint16 port, const std::string &ping, int slow, double seconds)
    {
        ask('b', port, slow, seconds, ping);
        Carried c;
        if (std::fscanf(fromChild_, "%ld %ld %ld %ld %ld", &c.steadyAnswered, &c.steadyCut, &c.lateAnswered, &c.lateCut,
                        &c.closed) != 5)
            c.steadyCut = c.lateCut = -1;
        return c;
    }

private:
    // What the load process is to do: l(oad), s(low clients), c(alls), b(odies), (s)t(reaming), with a count of
    // clients and the request bytes (for calls, a ping's then a tool call's, each a whole request).
    void ask(char what, quint16 port, int count, double seconds, const std::string &request)
    {
        std::fprintf(toChild_, "%c %u %d %f %zu\n", what, unsigned(port), count, seconds, request.size());
        std::fwrite(request.data(), 1, request.size(), toChild_);
        std::fflush(toChild_);
    }
    Waits waits()
    {
        Waits w;
        if (std::fscanf(fromChild_, "%lf %lf %lf %ld %ld %ld", &w.median, &w.p99, &w.longest, &w.pings, &w.failures,
                        &w.closed) != 6)
            w.failures = -1;
        return w;
    }

    static void serve(FILE *in, FILE *out)
    {
        char what = 0;
        unsigned port = 0;
        int count = 0;
        double seconds = 0;
        std::size_t length = 0;
        while (std::fscanf(in, " %c %u %d %lf %zu", &what, &port, &count, &seconds, &length) == 5 &&
               std::fgetc(in) == '\n') {
            std::string request(length, '\0');
            if (std::fread(request.data(), 1, length, in) != length)
                break;
            if (what == 's' || what == 'c' || what == 't') {
                Waits w;
                if (what == 's') {
                    w = pingBesideSlowClients(quint16(port), request, count, seconds);
                } else if (what == 't') {
                    w = pingBesideStreamingClients(quint16(port), request, count, seconds);
                } else {
                    // The ping's request ends where its announced body does.
                    const std::size_t head = request.find("\r\n\r\n") + 4;
                    const std::size_t at = request.find("Content-Length: ") + 16;
                    const std::size_t pingEnd = head + std::stoul(request.substr(at, request.find('\r', at) - at));
                    w = pingBesideWaitingCalls(quint16(port), request.substr(0, pingEnd), request.substr(pingEnd), count,
                                               seconds);
                }
                std::fprintf(out, "%f %f %f %ld %ld %ld\n", w.median, w.p99, w.longest, w.pings, w.failures, w.closed);
            } else if (what == 'b') {
                const Carried c = carryBesideSlowClients(quint16(port), request, count, seconds);
                std::fprintf(out, "%ld %ld %ld %ld %ld\n", c.steadyAnswered, c.steadyCut, c.lateAnswered, c.lateCut,
                             c.closed);
            } else {
                const Load load = driveHere(quint16(port), request, count, seconds);
                std::fprintf(out, "%f %ld\n", load.perSecond, load.failures);
            }
            std::fflush(out);
        }
    }

    pid_t child_ = -1;
    FILE *toChild_ = nullptr;
    FILE *fromChild_ = nullptr;
};

LoadProcess *loadProcess = nullptr;

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// nginx on a free loopback port with everything it writes in `dir`.
class Nginx {
public:
    bool start(const QString &program, const QString &dir)
    {
        port_ = test::freePort();
        QString user;
        if (::geteuid() == 0) {
            // Its worker would otherwise switch to an account that may not exist here.
            const passwd *pw = ::getpwuid(::geteuid());
            const group *gr = ::getgrgid(::getegid());
            if (pw && gr)
                user = QStringLiteral("user %1 %2;\n").arg(QString::fromLocal8Bit(pw->pw_name),
                                                            QString::fromLocal8Bit(gr->gr_name));
        }
        const QString config = QStringLiteral(
                                   "daemon off;\n"
                                   "worker_processes 1;\n"
                                   "%1"
                                   "pid %2/nginx.pid;\n"
                                   "error_log %2/error.log warn;\n"
                                   "events { worker_connections 1024; }\n"
                                   "http {\n"
                                   "  access_log off;\n"
                                   "  client_body_temp_path %2/body;\n"
                                   "  proxy_temp_path %2/proxy;\n"
                                   "  fastcgi_temp_path %2/fastcgi;\n"
                                   "  uwsgi_temp_path %2/uwsgi;\n"
                                   "  scgi_temp_path %2/scgi;\n"
                                   "  keepalive_timeout 0;\n"
                                   "  server {\n"
                                   "    listen 127.0.0.1:%3;\n"
                                   "    location / {\n"
                                   "      default_type application/json;\n"
                                   "      return 200 '{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}';\n"
                                   "    }\n"
                                   "  }\n"
                                   "}\n")
                                   .arg(user, dir)
                                   .arg(port_);
        QFile file(dir + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(program, {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                                 QStringLiteral("-c"), dir + QStringLiteral("/nginx.conf")});
        if (!process_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
            if (accepts(port_))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    ~Nginx()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

Options parse(const QStringList &arguments)
{
    Options o;
    for (const QString &a : arguments.mid(1)) {
        if (a.startsWith(u"--rounds="))
            o.rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(u"--seconds="))
            o.seconds = std::max(0.1, a.mid(10).toDouble());
        else if (a.startsWith(u"--nginx="))
            o.nginx = a.mid(8);
        else if (a == u"--tool")
            o.tool = true;
        else if (a.startsWith(u"--slow="))
            o.slow = std::max(1, a.mid(7).toInt());
        else if (a == u"--bodies")
            o.bodies = true;
        else if (a.startsWith(u"--calls="))
            o.calls = std::max(1, a.mid(8).toInt());
        else if (a.startsWith(u"--streaming="))
            o.streaming = std::max(1, a.mid(12).toInt());
        else if (a.startsWith(u"--clients=")) {
            o.clients.clear();
            for (const QString &n : a.mid(10).split(u',', Qt::SkipEmptyParts))
                o.clients.push_back(std::max(1, n.toInt()));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            std::exit(2);
        }
    }
    return o;
}

double loadAverage()
{
    double one = 0;
    return ::getloadavg(&one, 1) == 1 ? one : -1;
}

// Rounds of ours against nginx at each client count; false when a request failed.
bool compare(const Options &o, quint16 ours, quint16 nginx, const char *what, const std::string &ourRequest,
             const std::string &nginxRequest)
{
    bool clean = true;
    for (const int clients : o.clients) {
        std::vector<double> a, b, ratios;
        for (int r = 0; r < o.rounds; ++r) {
            Load x, y;
            if (r % 2 == 0) {
                x = loadProcess->drive(ours, ourRequest, clients, o.seconds);
                y = loadProcess->drive(nginx, nginxRequest, clients, o.seconds);
            } else {
                y = loadProcess->drive(nginx, nginxRequest, clients, o.seconds);
                x = loadProcess->drive(ours, ourRequest, clients, o.seconds);
            }
            a.push_back(x.perSecond);
            b.push_back(y.perSecond);
            ratios.push_back(y.perSecond > 0 ? x.perSecond / y.perSecond : 0);
            std::printf("%s, %d clients, round %d: ours %.0f/s, nginx %.0f/s (load %.1f)\n", what, clients, r + 1,
                        x.perSecond, y.perSecond, loadAverage());
            if (x.failures || y.failures) {
                std::printf("  failed requests: ours %ld, nginx %ld\n", x.failures, y.failures);
                clean = false;
            }
            std::fflush(stdout);
        }
        const double oursMedian = bench::median(a), nginxMedian = bench::median(b);
        // The machine's speed drifts between rounds (other work, clocks); the ratio within each
        // round, where both ran back to back, is the steadier figure.
        std::printf("%s, %d clients: ours %.0f requests/s, nginx %.0f requests/s, ratio %.2f; median of the "
                    "rounds' ratios %.2f\n",
                    what, clients, oursMedian, nginxMedian, nginxMedian > 0 ? oursMedian / nginxMedian : 0.0,
                    bench::median(ratios));
        std::fflush(stdout);
    }
    return clean;
}

// Rounds of pings beside slow clients; false when a ping failed.
bool pingsBesideSlowClients(const Options &o, quint16 ours, const std::string &ping)
{
    bool clean = true;
    std::vector<double> medians, p99s;
    for (int r = 0; r < o.rounds; ++r) {
        const Waits w = loadProcess->pingBesideSlow(ours, ping, o.slow, o.seconds);
        medians.push_back(w.median);
        p99s.push_back(w.p99);
        std::printf("ping beside %d slow clients, round %d: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms, "
                    "%ld pings, %ld failed; %ld slow connections closed by the server (load %.1f)\n",
                    o.slow, r + 1, w.median, w.p99, w.longest, w.pings, w.failures, w.closed, loadAverage());
        std::fflush(stdout);
        clean = clean && w.failures == 0;
    }
    std::printf("ping beside %d slow clients: median of the rounds' medians %.1f ms, of their 99th percentiles %.1f ms\n",
                o.slow, bench::median(medians), bench::median(p99s));
    return clean;
}

// Rounds of requests on their way beside slow clients; false when one was cut off.
bool requestsOnTheirWay(const Options &o, quint16 ours, const std::string &ping)
{
    Carried all;
    for (int r = 0; r < o.rounds; ++r) {
        const Carried c = loadProcess->requestsBesideSlow(ours, ping, o.slow, o.seconds);
        std::printf("beside %d slow clients, round %d: 2 MiB sent steadily: %ld answered, %ld cut off; body 0.4 s after "
                    "its head: %ld answered, %ld cut off; %ld slow connections closed by the server (load %.1f)\n",
                    o.slow, r + 1, c.steadyAnswered, c.steadyCut, c.lateAnswered, c.lateCut, c.closed, loadAverage());
        std::fflush(stdout);
        all.steadyAnswered += c.steadyAnswered;
        all.steadyCut += c.steadyCut;
        all.lateAnswered += c.lateAnswered;
        all.lateCut += c.lateCut;
    }
    std::printf("beside %d slow clients: 2 MiB sent steadily cut off %ld of %ld times, a body 0.4 s after its head %ld "
                "of %ld\n",
                o.slow, all.steadyCut, all.steadyCut + all.steadyAnswered, all.lateCut, all.lateCut + all.lateAnswered);
    return all.steadyCut == 0 && all.lateCut == 0;
}

// Rounds of pings while tool calls wait for the editor, whose thread `hold` keeps busy for each
// round; false when a ping failed.
bool pingsBesideWaitingCalls(const Options &o, quint16 ours, const std::string &ping, const std::string &call,
                             const std::function<void(bool)> &hold)
{
    bool clean = true;
    std::vector<double> medians;
    for (int r = 0; r < o.rounds; ++r) {
        hold(true);
        const Waits w = loadProcess->pingBesideCalls(ours, ping, call, o.calls, o.seconds);
        hold(false);
        medians.push_back(w.median);
        std::printf("ping while %d tool calls wait, round %d: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms, "
                    "%ld pings, %ld unanswered within 2 s (load %.1f)\n",
                    o.calls, r + 1, w.median, w.p99, w.longest, w.pings, w.failures, loadAverage());
        std::fflush(stdout);
        clean = clean && w.failures == 0;
    }
    std::printf("ping while %d tool calls wait: median of the rounds' medians %.1f ms\n", o.calls, bench::median(medians));
    return clean;
}

// Rounds of pings beside bodies on their way and a silent connection; false when a ping failed.
bool pingsBesideStreamingClients(const Options &o, quint16 ours, const std::string &ping)
{
    bool clean = true;
    std::vector<double> medians;
    for (int r = 0; r < o.rounds; ++r) {
        const Waits w = loadProcess->pingBesideStreaming(ours, ping, o.streaming, o.seconds);
        medians.push_back(w.median);
        std::printf("ping beside %d bodies on their way and a silent connection, round %d: median %.1f ms, 99th "
                    "percentile %.1f ms, longest %.1f ms, %ld pings, %ld unanswered within 2 s; %ld streams ended by "
                    "the server (load %.1f)\n",
                    o.streaming, r + 1, w.median, w.p99, w.longest, w.pings, w.failures, w.closed, loadAverage());
        std::fflush(stdout);
        clean = clean && w.failures == 0;
    }
    std::printf("ping beside %d bodies on their way: median of the rounds' medians %.1f ms\n", o.streaming,
                bench::median(medians));
    return clean;
}

}  // namespace

int main(int argc, char **argv)
{
    // First of all, while this process has one thread.
    LoadProcess load;
    if (!load.start()) {
        std::fprintf(stderr, "could not start the load process\n");
        return 1;
    }
    loadProcess = &load;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const Options options = parse(app.arguments());
    const bool againstNginx = !options.slow && !options.calls && !options.streaming;
    if (againstNginx && !QFile::exists(options.nginx)) {
        std::fprintf(stderr, "%s not found (scripts/deps.sh installs nginx-light)\n", qPrintable(options.nginx));
        return 1;
    }
    QTemporaryDir dir;
    Nginx nginx;
    if (againstNginx && (!dir.isValid() || !nginx.start(options.nginx, dir.path()))) {
        std::fprintf(stderr, "nginx did not start; its log: %s\n", qPrintable(dir.filePath(QStringLiteral("error.log"))));
        dir.setAutoRemove(false);
        return 1;
    }

    // A tool call needs a document; ping does not.
    EditorModel model;
    model.setShowStart(false);
    AgentTools::setModel(&model);
    MCPServer server;
    server.start(test::freePort());
    if (!server.listening()) {
        std::fprintf(stderr, "agent server did not start: %s\n", qPrintable(server.lastError().value_or(QString())));
        return 1;
    }
    std::printf("load average at the start %.1f, %u cores\n", loadAverage(), std::thread::hardware_concurrency());

    // The main thread keeps its event loop turning, as in the program; the clients run beside it.
    bool clean = true;
    std::thread driver([&] {
        const std::string ping = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
        if (options.slow) {
            clean = options.bodies ? requestsOnTheirWay(options, server.port(), ping)
                                   : pingsBesideSlowClients(options, server.port(), ping);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        if (options.streaming) {
            clean = pingsBesideStreamingClients(options, server.port(), ping);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        if (options.calls) {
            // The editor's thread busy for each round, as with calls that wait long: none is
            // answered until the round ends, and then all are, before the next.
            std::atomic<bool> busy{false};
            const auto hold = [&](bool on) {
                busy = on;
                if (on)
                    QMetaObject::invokeMethod(&app, [&busy] { while (busy) std::this_thread::sleep_for(1ms); }, Qt::QueuedConnection);
                else
                    QMetaObject::invokeMethod(&app, [] {}, Qt::BlockingQueuedConnection);
            };
            clean = pingsBesideWaitingCalls(
                options, server.port(), ping,
                post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_artboards"}})"), hold);
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        clean = compare(options, server.port(), nginx.port(), "ping", ping, ping);
        if (options.tool)
            clean = compare(options, server.port(), nginx.port(), "tool call",
                            post(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_artboards"}})"),
                            ping) &&
                    clean;
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    std::printf("load average at the end %.1f\n", loadAverage());
    AgentTools::setModel(nullptr);
    return clean ? 0 : 1;
}
