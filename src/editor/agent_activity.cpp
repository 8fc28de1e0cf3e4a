#include "editor/agent_activity.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <memory>

namespace quorl::AgentActivity {

namespace {

std::function<qint64()> &clock()
{
    static std::function<qint64()> c;
    return c;
}

qint64 nowMs()
{
    if (clock())
        return clock()();
    static QElapsedTimer real = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return real.elapsed();
}

constexpr qint64 never = std::numeric_limits<qint64>::min() / 2;
qint64 lastCall = never;
int outstanding = 0;

// Counts a refresh as waiting for as long as the functor that runs it lives: it goes when the
// refresh ran, or with the timer or queued call its context took along.
struct Waiting {
    Waiting() { ++outstanding; }
    ~Waiting() { --outstanding; }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
};

bool quiet(qint64 now) { return now >= lastCall + quietMs; }

// When the view followed last: kept on the view itself, which takes it along when it goes.
constexpr const char *followedAt = "quorlFollowedAt";

qint64 lastRun(const QObject *context)
{
    bool ok = false;
    const qint64 at = context->property(followedAt).toLongLong(&ok);
    return ok ? at : never;
}

void run(QObject *context, const std::function<void()> &refresh)
{
    context->setProperty(followedAt, nowMs());
    refresh();
}

// Waits on timers until the agent is quiet and the view followed a frame ago or more, or until
// the deadline has come.
void wait(const QPointer<QObject> &context, std::function<void()> refresh, qint64 deadline)
{
    const qint64 until = std::min(std::max(lastCall + quietMs, lastRun(context) + frameMs), deadline);
    QTimer::singleShot(int(std::max<qint64>(until - nowMs(), 0)), Qt::PreciseTimer, context,
                       [context, refresh = std::move(refresh), deadline, counted = std::make_shared<Waiting>()] {
                           const qint64 now = nowMs();
                           if ((quiet(now) && now >= lastRun(context) + frameMs) || now >= deadline)
                               run(context, refresh);
                           else
                               wait(context, refresh, deadline);
                       });
}

}  // namespace

void setClock(std::function<qint64()> c)
{
    clock() = std::move(c);
    lastCall = never;
}

void note() { lastCall = nowMs(); }

void whenQuiet(QObject *context, std::function<void()> refresh)
{
    const qint64 now = nowMs();
    if (quiet(now))
        QMetaObject::invokeMethod(
            context, [context, refresh = std::move(refresh), counted = std::make_shared<Waiting>()] { run(context, refresh); },
            Qt::QueuedConnection);
    else
        wait(QPointer<QObject>(context), std::move(refresh), now + longestWaitMs);
}

int waiting() { return outstanding; }

}  // namespace quorl::AgentActivity
