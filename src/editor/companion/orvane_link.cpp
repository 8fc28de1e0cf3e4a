/*
 * Polls a JSON-RPC server on a loopback port for its playback clock, and converts between that
 * clock's beats and document seconds. poll() sends initialize, then repeats sync_clock through
 * call() and rpc(); an accepted answer goes through receive() into clock_ and on to onStatus.
 * play() and stop() send commands alongside the polling. Two counters keep the overlapping
 * coroutines apart: pollGeneration_ ends a poll that has been replaced, and epoch_ discards a
 * poll's reply if a command was issued or answered while it was in flight.
 */
#include "editor/companion/orvane_link.h"

#include "editor/companion/loopback_post.h"
#include "model/media_error.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <chrono>
#include <cmath>
#include <limits>

namespace quorl {
namespace {

const QString portKey = QStringLiteral("OrvaneLink.port");
const QString beatKey = QStringLiteral("OrvaneLink.beatAtZero");
const QString nudgeKey = QStringLiteral("OrvaneLink.nudgeMs");
// EditorModel::restoreOrvaneLink() spells this key out itself, so a change here must be made there
// too.
const QString onKey = QStringLiteral("OrvaneLink.on");

// Zero passes as a port. The upper bound keeps the quint16 cast in rpc() lossless.
bool isPort(qint64 p)
{
    return p >= 0 && p <= 65535;
}

// A stored integer (an int-typed QVariant or integer text), else none.
std::optional<qint64> storedInteger(const QVariant &v)
{
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // Going through text refuses a stored 80.5, where a direct integer conversion would round it.
    const qint64 n = v.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A missing, unreadable or non-finite setting gives 0, which means no offset for either value read
// this way.
double storedDouble(const QString &key)
{
    bool ok = false;
    const double v = QSettings().value(key).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Negative waits become 0 and fractions of a millisecond are cut: 0.25 gives 250 ms.
std::chrono::milliseconds ms(double seconds)
{
    return std::chrono::milliseconds(qint64(std::max(0.0, seconds) * 1000));
}

MediaError noAnswer()
{
    return MediaError(QStringLiteral("Orvane didn't answer."));
}

QString unanswered(qint64 port)
{
    return QStringLiteral("Orvane isn't answering on port %1. Open Orvane (its MCP server starts with it).").arg(port);
}

// What the link found when an exchange failed on the wire.
QString problem(LoopbackPost::Failure failure, quint16 port)
{
    switch (failure) {
    case LoopbackPost::Failure::unanswered: break;
    case LoopbackPost::Failure::otherAccount:
        return QStringLiteral("Port %1 belongs to another account, so Quorl won't talk to it.").arg(port);
    case LoopbackPost::Failure::unknownOwner:
        return QStringLiteral("Quorl can't tell which account owns port %1, so it won't talk to it.").arg(port);
    case LoopbackPost::Failure::notAnAnswer: return QStringLiteral("The reply on port %1 wasn't a valid answer.").arg(port);
    case LoopbackPost::Failure::tooLarge: return QStringLiteral("The reply on port %1 was too large.").arg(port);
    }
    return unanswered(port);
}

// Whether a reply names request `id`. On a kept connection, one that does not may answer an
// earlier request (a late second answer): taken for this one, it would show a stale clock.
bool namesRequest(const QByteArray &reply, qint64 id)
{
    const QJsonValue named = QJsonDocument::fromJson(reply).object().value(QStringLiteral("id"));
    // The id may come back as a number or as text: request 7 matches both 7 and "7". A reply that
    // isn't a JSON object has no id and so matches nothing.
    return named.isString() ? named.toString() == QString::number(id) : named.isDouble() && named.toDouble() == double(id);
}

// An exchange that failed on the wire; its message is what the panel shows.
class TransportError : public MediaError {
public:
    // A type of its own lets poll() show this message as it is, while other errors become the
    // general "isn't answering" text.
    TransportError(LoopbackPost::Failure failure, quint16 port) : MediaError(problem(failure, port)) {}
};

}  // namespace

OrvaneLink::OrvaneLink(QObject *parent)
    : QObject(parent)
    , port_(resolvedPort())
    , beatAtZero_(storedDouble(beatKey))
    , nudgeMs_(storedDouble(nudgeKey))
    , pool_(std::make_unique<LoopbackPool>())
{
}

// The polling task holds the link weakly and ends at its next step.
OrvaneLink::~OrvaneLink() = default;

// The stored port wins, then the environment, then the default. A value that is out of range falls
// through to the next source instead of failing.
qint64 OrvaneLink::resolvedPort()
{
    if (const std::optional<qint64> stored = storedInteger(QSettings().value(portKey)); stored && isPort(*stored))
        return *stored;
    const QByteArray env = qgetenv("ORVANE_MCP_PORT");
    // Digits to the very end: `$` would also match before a final line feed.
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    // The pattern also refuses surrounding spaces, which toLongLong() would skip. A sign is let
    // through, so "-1" gets this far and is stopped by isPort().
    if (!env.isEmpty() && decimal.match(QString::fromLatin1(env)).hasMatch()) {
        bool ok = false;
        const qint64 p = env.toLongLong(&ok);
        if (ok && isPort(p))
            return p;
    }
    return defaultPort;
}

void OrvaneLink::setPeerUidLookup(PeerUidLookup lookup)
{
    peerUid_ = std::move(lookup);
    // A kept connection is reused without asking for its owner again, so those checked by the
    // former lookup must not be carried over.
    pool_->clear();
}

void OrvaneLink::setState(State s, const QString &message)
{
    // Only the unreachable state carries a message. Repeated retries that fail in the same way
    // therefore compare equal and emit nothing.
    const QString m = s == State::unreachable ? message : QString();
    if (s == state_ && m == message_)
        return;
    state_ = s;
    message_ = m;
    Q_EMIT stateChanged();
}

void OrvaneLink::setClock(const std::optional<OrvaneClock> &clock)
{
    if (clock == clock_)
        return;
    clock_ = clock;
    Q_EMIT clockChanged();
}

bool OrvaneLink::setPort(qint64 port)
{
    if (!isPort(port))
        return false;
    // Stored even if it equals the current port: that one may have come from the environment or
    // the default, and storing it gives it precedence at the next start.
    QSettings().setValue(portKey, port);
    if (port != port_) {
        port_ = port;
        pool_->clear();
        Q_EMIT portChanged();
        // What the link said about the old port no longer holds: it asks the new one now.
        if (isOn())
            startPolling();
    }
    return true;
}

void OrvaneLink::setBeatAtZero(double beat)
{
    // A NaN or infinity would spoil later results of beat() and quorlTime(), so it is dropped
    // before it is stored.
    if (!std::isfinite(beat))
        return;
    QSettings().setValue(beatKey, beat);
    if (beat != beatAtZero_) {
        beatAtZero_ = beat;
        Q_EMIT beatAtZeroChanged();
    }
}

void OrvaneLink::setNudgeMs(double ms)
{
    if (!std::isfinite(ms))
        return;
    QSettings().setValue(nudgeKey, ms);
    if (ms != nudgeMs_) {
        nudgeMs_ = ms;
        Q_EMIT nudgeMsChanged();
    }
}

QUrl OrvaneLink::endpoint() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(int(port_));
    url.setPath(QStringLiteral("/mcp"));
    return url;
}

void OrvaneLink::connectLink()
{
    // The wish to be connected is saved even if polling already runs. A generation of 0 means no
    // poll is wanted; any other value stops a second one from starting.
    QSettings().setValue(onKey, true);
    if (pollGeneration_ != 0)
        return;
    startPolling();
}

// A polling task of a new generation; one of an older generation ends at its next step.
void OrvaneLink::startPolling()
{
    setState(State::connecting);
    // generations_ is not reset when the link goes off. If poll 1 is still asleep when the link is
    // switched off and on, the new poll is 2 and the old one can't take itself for current.
    pollGeneration_ = ++generations_;
    poll(pollGeneration_);
}

void OrvaneLink::disconnectLink()
{
    QSettings().setValue(onKey, false);
    // Cleared before the signals below go out. A poll still waiting finds itself outdated when it
    // resumes, and leaves without touching the clock or the state.
    pollGeneration_ = 0;
    pool_->clear();
    setClock(std::nullopt);
    setState(State::off);
}

double OrvaneLink::beat(double t) const
{
    const double tempo = clock_ ? clock_->tempo : 120;
    // With beat 4 at zero and tempo 120, t = 3 gives 4 + 6 = beat 10. quorlTime() undoes this
    // step.
    return beatAtZero_ + t * tempo / 60;
}

std::optional<double> OrvaneLink::quorlTime(double host, const std::optional<OrvaneClock> &given) const
{
    const std::optional<OrvaneClock> &k = given ? given : clock_;
    if (!k || !k->playing || !k->anchored())
        return std::nullopt;
    // With anchor beat 16 at host 50, tempo 120, a nudge of 100 ms and host 52.1, b is 16 + 2.0 *
    // 2 = 20. If beat 4 lies at zero, t is 16 * 60 / 120 = 8 s. The division relies on
    // clockFromReply() keeping the tempo at 1 or more.
    const double b = *k->anchorBeat + (host - nudgeMs_ / 1000 - *k->anchorHost) * k->tempo / 60;
    const double t = (b - beatAtZero_) * 60 / k->tempo;
    // A peer's numbers are each finite, yet far enough apart they overflow here: such a time
    // would become the playhead (NaN once looped into the document).
    if (!std::isfinite(t))
        return std::nullopt;
    return t;
}

void OrvaneLink::markStopped()
{
    // A poll already in flight may describe the time before the command; the new epoch makes
    // poll() ignore its reply.
    ++epoch_;
    if (clock_ && clock_->playing) {
        OrvaneClock c = *clock_;
        c.playing = false;
        setClock(c);
    }
}

void OrvaneLink::play(double from, double atHost)
{
    markStopped();
    Q_EMIT playRequested(from, atHost);
    // The nudge comes off here as it does in quorlTime(). With 100 ms, host 50 is sent as 49.9,
    // and an anchor at that time maps host 50 back to `from` while the tempo holds.
    send(QJsonObject{{QStringLiteral("action"), QStringLiteral("play")},
                     {QStringLiteral("beat"), beat(from)},
                     {QStringLiteral("host_time"), atHost - nudgeMs_ / 1000}});
}

void OrvaneLink::stop()
{
    markStopped();
    Q_EMIT stopRequested();
    send(QJsonObject{{QStringLiteral("action"), QStringLiteral("stop")}});
}

QCoro::Task<> OrvaneLink::send(QJsonObject arguments)
{
    // Callers don't await this task, so the link may be gone by the time it resumes.
    const QPointer<OrvaneLink> self(this);
    std::optional<OrvaneClock> answer;
    try {
        // Delivery::once gives the command a connection of its own, so it is not repeated as a
        // request on a kept connection can be.
        QCoro::Task<QJsonObject> calling = call(QStringLiteral("sync_clock"), arguments, Delivery::once);
        const QJsonObject reply = co_await calling;
        answer = clockFromReply(reply);
    } catch (...) {
        // Dropped: the next poll brings the real clock.
    }
    if (!self || !answer)
        co_return;
    // Counted again on the answer: a poll that began after the command was issued may still have
    // been answered before it took effect.
    ++self->epoch_;
    // Quiet, so onStatus is not called. The next poll then has this clock as its previous one, and
    // followOrvane() sees no jump in our own command.
    self->receive(*answer, true);
}

void OrvaneLink::begin(LoopbackPost *post)
{
    // Connected before start(), which can finish the post before it returns. A finished post gives
    // up its slot, and the one waiting longest takes it.
    connect(post, &LoopbackPost::finished, this, [this] {
        --open_;
        if (!waiting_.isEmpty() && open_ < maxConnections) {
            ++open_;
            waiting_.takeFirst()->start();
        }
    });
    if (open_ < maxConnections) {
        // Counted before start(), since a post that finishes at once lowers the count during that
        // call.
        ++open_;
        post->start();
    } else {
        // The deadline begins in start(), so time spent in this queue does not use up the
        // request's timeout.
        waiting_.append(post);
    }
}

QCoro::Task<QJsonObject> OrvaneLink::rpc(QString method, QJsonObject params, Delivery delivery)
{
    const qint64 id = ++nextID_;
    // Copied before the wait, so that an error names the port that was asked even if setPort()
    // changes it meanwhile.
    const quint16 port = quint16(port_);
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    LoopbackPost::Limits limits;
    limits.timeoutMs = timing_.requestTimeoutMs;
    // The request belongs to the link: when the link goes, so does the request, and this task is
    // never resumed (it must not outlive what it waits on).
    auto *post = new LoopbackPost(port, "/mcp",
                                  {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}},
                                  QJsonDocument(body).toJson(QJsonDocument::Compact), limits, peerUid_, pool_.get(), this);
    post->setAnswerCheck([id](const QByteArray &reply) { return namesRequest(reply, id); });
    post->setOwnConnection(delivery == Delivery::once);
    // GCC 12 can destroy temporaries of a co_await expression twice: every awaited value is named.
    auto finished = qCoro(post, &LoopbackPost::finished);
    begin(post);
    // A post that finished during begin() has already emitted its signal; waiting for it now would
    // never end.
    if (!post->isFinished())
        co_await finished;
    // The task may be running inside the post's own finished() signal, so deletion is left to the
    // event loop. The owner also covers the throws below.
    std::unique_ptr<LoopbackPost, void (*)(LoopbackPost *)> owned(post, [](LoopbackPost *p) { p->deleteLater(); });
    if (!post->response())
        throw TransportError(post->failure(), port);
    if (post->response()->status != 200)
        throw noAnswer();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(post->response()->body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw noAnswer();
    const QJsonObject object = doc.object();
    if (object.value(QStringLiteral("error")).isObject()) {
        const QJsonObject error = object.value(QStringLiteral("error")).toObject();
        const QJsonValue message = error.value(QStringLiteral("message"));
        throw MediaError(QStringLiteral("Orvane: ") + (message.isString() ? message.toString() : QStringLiteral("error")));
    }
    // A missing result becomes an empty object. poll() ignores the one from initialize, and call()
    // refuses one without content.
    co_return object.value(QStringLiteral("result")).toObject();
}

QCoro::Task<QJsonObject> OrvaneLink::call(QString name, QJsonObject arguments, Delivery delivery)
{
    QCoro::Task<QJsonObject> exchange = rpc(
        QStringLiteral("tools/call"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}, delivery);
    const QJsonObject result = co_await exchange;
    const QJsonArray content = result.value(QStringLiteral("content")).toArray();
    // A tool's answer is JSON wrapped as text in the first content item, so it is parsed a second
    // time below.
    const QString text = content.isEmpty() ? QString() : content.first().toObject().value(QStringLiteral("text")).toString();
    // Checked before parsing, because the text is then used as an error message rather than as
    // JSON.
    if (result.value(QStringLiteral("isError")) == QJsonValue(true))
        throw MediaError(QStringLiteral("Orvane: ") + text);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        throw MediaError(QStringLiteral("Orvane sent an unexpected reply to ") + name + u'.');
    co_return doc.object();
}

OrvaneClock OrvaneLink::clockFromReply(const QJsonObject &reply)
{
    // A peer's numbers reach the playback clock only when finite and in range.
    const auto refuse = [] { return MediaError(QStringLiteral("Orvane sent an unexpected reply to sync_clock.")); };
    // A missing or non-numeric field takes the fallback, while a non-finite number refuses the
    // whole reply.
    const auto number = [&](const QJsonValue &v, double fallback) {
        if (!v.isDouble())
            return fallback;
        const double d = v.toDouble();
        if (!std::isfinite(d))
            throw refuse();
        return d;
    };
    OrvaneClock c;
    c.playing = reply.value(QStringLiteral("playing")).toBool(false);
    c.beat = number(reply.value(QStringLiteral("beat")), 0);
    c.tempo = number(reply.value(QStringLiteral("tempo")), 120);
    // Tempos of 0 or -30 become 1, which keeps the divisions by tempo away from zero.
    if (!(c.tempo > 1))
        c.tempo = 1;
    const double bpb = std::trunc(number(reply.value(QStringLiteral("beats_per_bar")), 4));
    // Converting a double beyond qint64's range is undefined; these bounds lie just inside it.
    // Truncation has already made 3.9 into 3.
    if (bpb < -9.0e18 || bpb > 9.0e18)
        throw refuse();
    c.beatsPerBar = qint64(bpb);
    const QJsonValue anchor = reply.value(QStringLiteral("anchor"));
    if (anchor.isObject()) {
        const QJsonObject a = anchor.toObject();
        // A half that isn't a number stays empty. Falling back to 0 would pass for a real anchor
        // at host time 0.
        if (a.value(QStringLiteral("host_time")).isDouble())
            c.anchorHost = number(a.value(QStringLiteral("host_time")), 0);
        if (a.value(QStringLiteral("beat")).isDouble())
            c.anchorBeat = number(a.value(QStringLiteral("beat")), 0);
    }
    return c;
}

void OrvaneLink::receive(const OrvaneClock &clock, bool quiet)
{
    // Copied before setClock() overwrites it; followOrvane() compares the two anchors to tell a
    // jump from steady playing.
    const std::optional<OrvaneClock> previous = clock_;
    setClock(clock);
    // Runs even if the clock is unchanged and setClock() emitted nothing, so local drift is
    // checked at each accepted poll.
    if (!quiet && onStatus)
        onStatus(clock, previous);
}

QCoro::Task<> OrvaneLink::poll(qint64 generation)
{
    const QPointer<OrvaneLink> self(this);
    // To be asked after each wait: the link may have been deleted, switched off or given a newer
    // poll meanwhile.
    const auto current = [&] { return self && self->pollGeneration_ == generation; };
    while (current()) {
        // What the panel says once an exchange fails: what the link found on the wire; a reply
        // that came whole but holds no clock says only that Orvane isn't answering.
        std::optional<QString> failed;
        try {
            QCoro::Task<QJsonObject> opening = rpc(
                QStringLiteral("initialize"),
                QJsonObject{{QStringLiteral("protocolVersion"), QStringLiteral("2025-06-18")},
                            {QStringLiteral("capabilities"), QJsonObject()},
                            {QStringLiteral("clientInfo"),
                             QJsonObject{{QStringLiteral("name"), QStringLiteral("quorl")}, {QStringLiteral("version"), QStringLiteral("1")}}}});
            co_await opening;
        } catch (const TransportError &e) {
            failed = e.message();
        } catch (...) {
            failed = unanswered(port_);
        }
        while (!failed && current()) {
            // Noted before the request goes out, to be compared once its reply is in.
            const qint64 e = epoch_;
            std::optional<OrvaneClock> answer;
            try {
                QCoro::Task<QJsonObject> polling = call(QStringLiteral("sync_clock"), QJsonObject());
                const QJsonObject reply = co_await polling;
                answer = clockFromReply(reply);
            } catch (const TransportError &e) {
                failed = e.message();
            } catch (...) {
                failed = unanswered(port_);
            }
            // Comes before the failure is handled, so an outdated poll can't clear the clock or
            // state of its successor.
            if (!current())
                co_return;
            if (failed)
                break;
            setState(State::connected);
            // A play or stop issued or answered meanwhile makes this reply stale.
            if (epoch_ == e)
                receive(*answer, false);
            // Read after receive(), so a clock that has just started or stopped sets the pace of
            // the very next poll.
            const double wait = clock_ && clock_->playing ? timing_.playingPoll : timing_.idlePoll;
            QCoro::Task<> pause = QCoro::sleepFor(ms(wait));
            co_await std::move(pause);
        }
        if (!current())
            co_return;
        // With the clock gone, the next good answer has no previous one, and followOrvane() takes
        // it as a jump.
        setClock(std::nullopt);
        // The state stays unreachable through the retries until a sync_clock reply yields a clock;
        // a successful initialize alone does not change it.
        setState(State::unreachable, *failed);
        QCoro::Task<> retry = QCoro::sleepFor(ms(timing_.retry));
        co_await std::move(retry);
    }
}

}  // namespace quorl
