#pragma once

// The window's link to the companion application's transport: an MCP client of the companion's
// server on the loopback address. It polls the companion's clock, maps host time to document
// time through it, and asks the companion to play from a beat at a host time, or to stop.

#include "editor/companion/peer_credentials.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quorl {

class LoopbackPool;
class LoopbackPost;

// One snapshot of the companion's transport.
struct OrvaneClock {
    bool playing = false;
    double beat = 0;
    double tempo = 120;  // beats per minute, at least 1
    qint64 beatsPerBar = 4;
    std::optional<double> anchorHost;  // host seconds at which anchorBeat sounds
    std::optional<double> anchorBeat;
    bool anchored() const { return anchorHost && anchorBeat; }
    bool operator==(const OrvaneClock &) const = default;
};

class OrvaneLink : public QObject {
    Q_OBJECT
public:
    enum class State { off, connecting, connected, unreachable };
    static constexpr qint64 defaultPort = 7341;

    // At most this many requests are open at once; more wait for one to end. Each goes over a
    // connection kept from an earlier one when there is one, so no more connections are open.
    static constexpr int maxConnections = 2;

    // How long the loop waits; tests shorten them.
    struct Timing {
        double playingPoll = 0.05;
        double idlePoll = 0.12;
        double retry = 1.0;
        int requestTimeoutMs = 1500;
    };

    // Reads the port, beat at zero and nudge from the settings (the port else from
    // ORVANE_MCP_PORT); does not connect.
    explicit OrvaneLink(QObject *parent = nullptr);
    ~OrvaneLink() override;

    State state() const { return state_; }
    // The line the panel shows for an unreachable companion (what the link found on its port);
    // empty otherwise.
    QString stateMessage() const { return message_; }
    bool isConnected() const { return state_ == State::connected; }
    void setState(State s, const QString &message = {});

    const std::optional<OrvaneClock> &clock() const { return clock_; }
    void setClock(const std::optional<OrvaneClock> &clock);

    // Each setter stores the value in the settings; only 0…65535 is a port (else false and
    // nothing changes). A new port while the link is on is tried at once.
    qint64 port() const { return port_; }
    bool setPort(qint64 port);
    double beatAtZero() const { return beatAtZero_; }
    void setBeatAtZero(double beat);
    double nudgeMs() const { return nudgeMs_; }
    void setNudgeMs(double ms);
    // http://127.0.0.1:<port>/mcp
    QUrl endpoint() const;
    // The port as the settings and the environment give it.
    static qint64 resolvedPort();

    // Switches polling on (remembered in the settings as "OrvaneLink.on") or off.
    void connectLink();
    void disconnectLink();
    bool isOn() const { return pollGeneration_ != 0; }

    // Fire-and-forget: ask the companion to play so that the beat of document time `from`
    // sounds at host time `atHost`, or to stop. Polls in flight are dropped.
    void play(double from, double atHost);
    void stop();

    // beatAtZero + t × tempo/60 (120 bpm without a clock).
    double beat(double t) const;
    // The document time the companion's clock implies at host time h; none unless the clock
    // plays and is anchored.
    std::optional<double> quorlTime(double host, const std::optional<OrvaneClock> &clock = std::nullopt) const;

    // How a request may reach the companion: a poll may be sent again on a new connection when
    // a kept one cannot show that the answer read there is its own; a command (play, stop)
    // reaches it once, on a connection of its own, and its answer is taken as it comes.
    enum class Delivery { repeatable, once };
    // One tool call of the companion: the tool's text parsed as a JSON object. Throws
    // MediaError, in the words of the panel's line when the exchange itself failed.
    QCoro::Task<QJsonObject> call(QString name, QJsonObject arguments, Delivery delivery = Delivery::repeatable);
    // A clock from a sync_clock reply; MediaError when a number in it is not finite or out of range.
    static OrvaneClock clockFromReply(const QJsonObject &reply);

    // Called after each applied poll with the new clock and the one before.
    std::function<void(const OrvaneClock &, const std::optional<OrvaneClock> &)> onStatus;

    qint64 epoch() const { return epoch_; }
    void setTiming(const Timing &t) { timing_ = t; }
    // Only a companion whose socket belongs to this account is believed. Tests replace the
    // kernel's answer (connections believed under the old one are dropped).
    void setPeerUidLookup(PeerUidLookup lookup);

Q_SIGNALS:
    void stateChanged();
    void clockChanged();
    void portChanged();
    void beatAtZeroChanged();
    void nudgeMsChanged();
    void playRequested(double from, double atHost);
    void stopRequested();

private:
    QCoro::Task<QJsonObject> rpc(QString method, QJsonObject params, Delivery delivery = Delivery::repeatable);
    QCoro::Task<> poll(qint64 generation);
    QCoro::Task<> send(QJsonObject arguments);
    void receive(const OrvaneClock &clock, bool quiet);
    void markStopped();
    void startPolling();
    void begin(LoopbackPost *post);

    State state_ = State::off;
    QString message_;
    std::optional<OrvaneClock> clock_;
    qint64 port_ = defaultPort;
    double beatAtZero_ = 0;
    double nudgeMs_ = 0;
    qint64 epoch_ = 0;
    qint64 nextID_ = 0;
    qint64 pollGeneration_ = 0;  // 0: off
    qint64 generations_ = 0;
    Timing timing_;
    PeerUidLookup peerUid_ = &PeerCredentials::peerUid;
    std::unique_ptr<LoopbackPool> pool_;  // idle connections kept for the next requests
    int open_ = 0;                        // requests started and not yet finished
    QList<LoopbackPost *> waiting_;       // children, started in order as others finish
};

}  // namespace quorl
