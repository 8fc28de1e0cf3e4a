// sync_orvane: the editor's transport linked to the companion synth studio's: options of the
// link, connecting and disconnecting it, play, stop and seek of both, and a report of how far
// apart the two transports are.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "editor/host_clock.h"
#include "editor/companion/orvane_link.h"

#include <QCoroTimer>

#include <chrono>
#include <cmath>

namespace quorl {

namespace {

using namespace std::chrono_literals;

// Seconds added to the host clock's present time when a seek restarts the companion, so that the
// start it is given lies ahead.
constexpr double seekLead = 0.15;

QCoro::Task<> pause(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QString stateText(OrvaneLink::State s)
{
    switch (s) {
    case OrvaneLink::State::off:
        return QStringLiteral("off");
    case OrvaneLink::State::connecting:
        return QStringLiteral("connecting");
    case OrvaneLink::State::connected:
        return QStringLiteral("connected");
    case OrvaneLink::State::unreachable:
        return QStringLiteral("unreachable");
    }
    // Reached only by a value outside the enumerators; the switch returns for each of the four
    // states.
    return QStringLiteral("off");
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double wholeAwayFromZero(double v) { return std::round(v); }

// The bar at zero as a beat, with the beats per bar of the clock known now (4 without one).
void applyBarAtZero(OrvaneLink &link, double bar)
{
    const double perBar = link.clock() ? double(link.clock()->beatsPerBar) : 4.0;
    // Bars count from 1 and beats from 0: bar 3 with four beats per bar is beat 8. A bar below 1
    // is treated as bar 1, beat 0.
    link.setBeatAtZero(std::max(0.0, bar - 1) * perBar);
}

// The clock is an optional and is tested before it is read; a link without one counts as not
// playing.
bool orvanePlaying(const OrvaneLink &link) { return link.isConnected() && link.clock() && link.clock()->playing; }

// Both transports and how far apart they are, as status and every action report them.
QJsonObject orvaneStatus(EditorModel &model)
{
    const OrvaneLink &link = model.orvaneLink();
    QJsonObject status{{QStringLiteral("port"), link.port()},
                       {QStringLiteral("orvane_beat_at_zero"), link.beatAtZero()},
                       {QStringLiteral("nudge_ms"), link.nudgeMs()},
                       {QStringLiteral("quorl"), QJsonObject{{QStringLiteral("playing"), model.isPlaying()},
                                                            {QStringLiteral("time"), model.playhead()}}},
                       {QStringLiteral("link"), stateText(link.state())}};
    if (link.state() == OrvaneLink::State::unreachable)
        status.insert(QStringLiteral("problem"), link.stateMessage());
    if (const std::optional<OrvaneClock> &clock = link.clock()) {
        // At least 1, so the divisions below never divide by zero.
        const double perBar = clock->beatsPerBar < 2 ? 1.0 : double(clock->beatsPerBar);
        // Beat 9.5 with four beats per bar gives floor(2.375) + 1, which is bar 3.
        status.insert(QStringLiteral("orvane"),
                      QJsonObject{{QStringLiteral("playing"), clock->playing},
                                  {QStringLiteral("tempo"), clock->tempo},
                                  {QStringLiteral("beat"), clock->beat},
                                  {QStringLiteral("bar"), std::floor(clock->beat / perBar) + 1},
                                  {QStringLiteral("beats_per_bar"), clock->beatsPerBar}});
        // The reverse of applyBarAtZero: beat 8 with four beats per bar is bar 3 again. It may be
        // fractional, as a beat can be set directly.
        status.insert(QStringLiteral("orvane_bar_at_zero"), link.beatAtZero() / perBar + 1);
        const double now = HostClock::now();
        const double duration = model.document().duration;
        // An offset is reported only when both sides play and the editor's start moment has come.
        // The positive duration also keeps fmod from dividing by zero.
        if (clock->playing && model.isPlaying() && model.playStartHost() <= now && duration > 0) {
            if (std::optional<double> t = link.quorlTime(now)) {
                // With looping on and a duration of 10 s, a companion time of 12.5 s is compared
                // as 2.5 s.
                if (*t >= duration && model.loopPlayback())
                    *t = std::fmod(*t, duration);
                // Started from 2 s and running for 3 s, the editor is at 5 s. Against a link time
                // of 4.98 s the offset is 20 ms; a positive value means the editor is ahead.
                const double ours = model.playStartTime() + std::max(0.0, now - model.playStartHost());
                status.insert(QStringLiteral("offset_ms"), wholeAwayFromZero((ours - *t) * 1000));
            }
        }
    }
    return status;
}

// The link's options are applied first, so the action already works with them, and every
// successful action ends in the same status report.
QCoro::Task<ToolResult> syncTool(ToolCall c)
{
    EditorModel *model = c.model;
    OrvaneLink &link = model->orvaneLink();

    if (const std::optional<double> port = AgentTools::optNum(c.args, QStringLiteral("port"))) {
        // The fraction is dropped, so 8000.7 becomes 8000. The range is tested before the
        // conversion to an integer, and the link itself may still refuse the port.
        const double whole = std::trunc(*port);
        if (whole < 0 || whole > 65535 || !link.setPort(qint64(whole)))
            throw ToolError(QStringLiteral("port must be a whole number from 0 to 65535."));
    }
    if (const std::optional<double> beat = AgentTools::optNum(c.args, QStringLiteral("orvane_beat_at_zero")))
        link.setBeatAtZero(std::max(0.0, *beat));
    // Kept in a variable because connecting applies it again. It comes after the beat, so the bar
    // wins when both are given.
    const std::optional<double> bar = AgentTools::optNum(c.args, QStringLiteral("orvane_bar_at_zero"));
    if (bar)
        applyBarAtZero(link, *bar);
    if (const std::optional<double> nudge = AgentTools::optNum(c.args, QStringLiteral("nudge_ms")))
        link.setNudgeMs(std::clamp(*nudge, -1000.0, 1000.0));

    const QJsonValue actionValue = c.args.value(QStringLiteral("action"));
    const QString action = actionValue.isString() ? actionValue.toString() : QStringLiteral("status");
    if (action == u"status") {
    } else if (action == u"connect") {
        model->setOrvaneLink(true);
        // Up to 20 pauses of 50 ms, about a second. A link still connecting after that is not an
        // error; the report shows its state.
        for (int i = 0; i < 20 && link.state() == OrvaneLink::State::connecting; ++i) {
            QCoro::Task<> wait = pause(50ms);
            co_await wait;
        }
        if (link.state() == OrvaneLink::State::unreachable)
            throw ToolError(link.stateMessage());
        // The clock may have become known while connecting. Bar 3 was beat 8 under the assumed
        // four beats per bar, but is beat 6 if the companion counts three.
        if (bar)
            applyBarAtZero(link, *bar);
    } else if (action == u"disconnect") {
        model->setOrvaneLink(false);
    } else if (action == u"play") {
        if (model->mode() != WorkspaceMode::motion)
            model->setMode(WorkspaceMode::motion);
        // Without a time, playback starts from the present playhead; a negative time is raised to
        // 0 below.
        const double from = AgentTools::optNum(c.args, QStringLiteral("time")).value_or(model->playhead());
        model->setCurrentTime(std::max(0.0, from));
        model->startPlayback();
        model->startClock(model->playhead());
    } else if (action == u"stop") {
        model->stopPlayback(true);
        // The companion gets its own stop only if it still counts as playing once the editor has
        // stopped.
        if (!model->isPlaying() && orvanePlaying(link))
            link.stop();
    } else if (action == u"seek") {
        model->seek(AgentTools::optNum(c.args, QStringLiteral("time")).value_or(0));
        // Needed only while the editor stands still and the companion plays: it is told to play
        // from the new playhead at a moment slightly ahead.
        if (!model->isPlaying() && orvanePlaying(link))
            link.play(model->playhead(), HostClock::now() + seekLead);
    } else {
        throw ToolError(QStringLiteral("action must be status, connect, disconnect, play, stop or seek."));
    }
    if (action == u"play" || action == u"stop" || action == u"seek") {
        // Time for the link to hear how the companion answered.
        QCoro::Task<> settle = pause(300ms);
        co_await settle;
    }
    // Built after the pauses, so it includes what the link learned during them.
    co_return QJsonValue(orvaneStatus(*model));
}

}  // namespace

// Registered in the coroutine place of the entry, because the tool suspends while it connects and
// settles.
void addSyncTools(ToolTable &table)
{
    table.insert(QStringLiteral("sync_orvane"), {nullptr, &syncTool});
}

}  // namespace quorl
