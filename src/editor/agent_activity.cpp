#include "editor/agent_activity.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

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

bool quiet(qint64 now) { return now >= lastCall + quietMs; }

// Waits on timers until the agent is quiet or the deadline has come.
void wait(const QPointer<QObject> &context, std::function<void()> refresh, qint64 deadline)
{
    const qint64 until = std::min(lastCall + quietMs, deadline);
    QTimer::singleShot(int(std::max<qint64>(until - nowMs(), 0)), Qt::PreciseTimer, context,
                       [context, refresh = std::move(refresh), deadline] {
                           const qint64 now = nowMs();
                           if (quiet(now) || now >= deadline)
                               refresh();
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
        QMetaObject::invokeMethod(context, std::move(refresh), Qt::QueuedConnection);
    else
        wait(QPointer<QObject>(context), std::move(refresh), now + longestWaitMs);
}

}  // namespace quorl::AgentActivity
