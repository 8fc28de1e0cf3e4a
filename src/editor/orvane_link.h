#pragma once

// The window's link to the companion application's transport. Until the link speaks to the
// companion it only carries its state and announces the play and stop requests the playback
// clock makes, so the clock's side of the contract is complete and observable.

#include <QObject>
#include <QString>

namespace quorl {

class OrvaneLink : public QObject {
    Q_OBJECT
public:
    enum class State { off, connecting, connected, unreachable };

    explicit OrvaneLink(QObject *parent = nullptr) : QObject(parent) {}

    State state() const { return state_; }
    QString stateMessage() const { return message_; }
    bool isConnected() const { return state_ == State::connected; }
    void setState(State s, const QString &message = {});

    // Fire-and-forget: ask the companion to play from a document time at a host time, or stop.
    void play(double from, double atHost);
    void stop();

    int epoch() const { return epoch_; }

Q_SIGNALS:
    void stateChanged();
    void playRequested(double from, double atHost);
    void stopRequested();

private:
    State state_ = State::off;
    QString message_;
    int epoch_ = 0;
};

}  // namespace quorl
