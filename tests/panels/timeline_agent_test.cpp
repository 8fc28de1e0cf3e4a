// The timeline's drags while an agent edits the document through its tools: a drag changes only
// the times it drives (keys, in and out points) on the layer as it is now, every other change
// the agent made meanwhile stays and nothing deleted comes back, and the history holds the
// agent's steps and the drag as steps of their own, none from the middle of the drag.

#include "../editor/editor_test_support.h"
#include "../sound/sound_test_support.h"
#include "../support/shown_menu.h"

#include "agent/agent_tools.h"
#include "sound/sound_file.h"
#include "panels/timeline/layer_lane.h"
#include "panels/timeline/lanes.h"
#include "panels/timeline/timeline_view.h"
#include "widgets/swiss_slider.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace quorl::test {
namespace {

QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QJsonArray ids(std::initializer_list<QUuid> list)
{
    QJsonArray out;
    for (const QUuid &id : list)
        out.append(text(id));
    return out;
}

Layer timed(Layer l)
{
    l->inTime = 0;
    l->outTime = 10;
    return l;
}

// A window's editor in the motion workspace, 10 s at 30 fps, in a timeline whose track is 1000
// points wide (100 points a second): a group G (children A and B, position keys at 1 s and
// 3 s), a rectangle X beside it, and R with position keys at 2 s and 5 s.
class TimelineAgent : public EditorFixture {
protected:
    TimelineAgent()
    {
        AgentTools::setModel(&model);
        model.setShowStart(false);
    }
    ~TimelineAgent() override { AgentTools::setModel(nullptr); }

    std::unique_ptr<TimelineView> view;

    void load()
    {
        QuorlDocument doc;
        doc.duration = 10;
        doc.fps = 30;
        model.setDocument(doc);
        model.resetState();
        Layer g = timed(group(QStringLiteral("G"), {timed(shape(QStringLiteral("A"), QPointF(-20, 0))), timed(shape(QStringLiteral("B"), QPointF(20, 0)))},
                              QPointF(100, 100)));
        g->transform.position.setKeyframe(QPointF(100, 100), 1);
        g->transform.position.setKeyframe(QPointF(300, 100), 3);
        Layer r = timed(shape(QStringLiteral("R"), QPointF(200, 300)));
        r->transform.position.setKeyframe(QPointF(200, 300), 2);
        r->transform.position.setKeyframe(QPointF(250, 300), 5);
        setLayers({g, timed(shape(QStringLiteral("X"), QPointF(400, 400))), r});
        model.setMode(WorkspaceMode::motion);
        view = std::make_unique<TimelineView>(model);
        view->resize(1320, 600);
        view->flush();
    }
    // An agent's tool call.
    void tool(const QString &name, const QJsonObject &args)
    {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(name, args));
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool())
            << name.toStdString() << ": " << QJsonDocument(result).toJson().toStdString();
        view->flush();
    }
    // The lane of a row, found again at each event: the rows follow the document.
    TrackLane *lane(const QString &key) const { return view->lane(key); }
    static QString key(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }
    void send(const QString &row, QEvent::Type type, QPointF at)
    {
        TrackLane *w = lane(row);
        ASSERT_TRUE(w) << row.toStdString();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        view->flush();
    }
    // A drag along a row from a time by `seconds` in `steps` steps, `during` after each step.
    void drag(const QString &row, double from, double seconds, int steps, const std::function<void(int)> &during)
    {
        const double x = lane(row)->xOf(from);
        send(row, QEvent::MouseButtonPress, QPointF(x, 13));
        for (int step = 1; step <= steps; ++step) {
            send(row, QEvent::MouseMove, QPointF(x + seconds * 100 * step / steps, 13));
            if (during)
                during(step);
        }
        send(row, QEvent::MouseButtonRelease, QPointF(x + seconds * 100, 13));
    }
    QList<double> keyTimes(const Layer &l) const { return l->transform.position.keyframeTimes(); }
    // Position keys of R at these times and points, in place of its own.
    void keyR(const QList<std::pair<double, QPointF>> &keys)
    {
        model.mutateDocument([&](QuorlDocument &d) {
            d.update(idOf("R"), [&](Layer &l) {
                l->transform.position.keyframes.clear();
                for (const auto &[t, p] : keys)
                    l->transform.position.setKeyframe(p, t);
            });
        });
        view->flush();
    }
    // Two sound files, a.wav and b.wav of these lengths, in a folder of the test's own that also
    // holds the sound cache.
    struct Sounds {
        std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
        QString a, b;
    };
    static Sounds sounds(double a, double b)
    {
        Sounds s;
        EXPECT_TRUE(s.folder->isValid());
        qputenv("XDG_CACHE_HOME", s.folder->filePath(QStringLiteral("cache")).toUtf8());
        s.a = s.folder->filePath(QStringLiteral("a.wav"));
        s.b = s.folder->filePath(QStringLiteral("b.wav"));
        AudioIO::write(monoSine(a, 8000), s.a);
        AudioIO::write(monoSine(b, 8000), s.b);
        return s;
    }
    // Artboard B after the first, placed at 3-6 s, with a layer "On B" keyed at 4 s; the first
    // artboard placed at `first` when given.
    void addB(std::optional<TimeSpan> first = std::nullopt)
    {
        model.mutateDocument([&](QuorlDocument &d) {
            Artboard b;
            b.name = QStringLiteral("B");
            b.span = TimeSpan{3, 6};
            Layer on = timed(shape(QStringLiteral("On B"), QPointF(100, 100)));
            on->transform.position.setKeyframe(QPointF(100, 100), 4);
            b.layers = {on};
            d.artboards.append(b);
            d.artboards[0].span = first;
        });
        model.resetState();
    }
    // The same, B shown.
    void loadShowingB(std::optional<TimeSpan> first = std::nullopt)
    {
        load();
        addB(first);
        model.selectArtboard(1);
        view->flush();
    }
    static TimeSpan spanOfB(const QuorlDocument &d) { return d.artboards.value(1).span.value_or(TimeSpan{-1, -1}); }
    // The key times of B's layer.
    static QList<double> keysOnB(const QuorlDocument &d) { return d.artboards.value(1).layers.value(0)->transform.position.keyframeTimes(); }
    static bool near(const QList<double> &a, const QList<double> &b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > 1e-6)
                return false;
        return true;
    }
};

// A keyframe, clip or trim drag of the group G, with an agent's edit after its fourth step: after
// the release the agent's edit is there, and the drag did its part.
TEST_F(TimelineAgent, ADragChangesOnlyTheTimesItDrives)
{
    enum class Drag { key, clip, trim };
    struct Case {
        const char *what;
        Drag drag;
        std::function<void()> agent;
        std::function<void()> agentStays;
        // The agent's keys replaced the track's, the dragged key among them: the drag has no key
        // left to drive.
        bool keyReplaced = false;
    };
    const auto intoG = [this] { tool(QStringLiteral("move_layers"), {{"ids", ids({idOf("X")})}, {"parent_id", text(idOf("G"))}}); };
    const auto inG = [this] {
        const std::optional<IndexPath> path = model.document().find(idOf("X"));
        EXPECT_TRUE(path && path->size() == 2) << "X is in G";
    };
    const auto deleteB = [this] { tool(QStringLiteral("delete_layers"), {{"ids", ids({idOf("B")})}}); };
    const auto bGone = [this] { EXPECT_FALSE(has(QStringLiteral("B"))); };
    const auto rename = [this] { tool(QStringLiteral("update_layer"), {{"id", text(idOf("G"))}, {"name", "Renamed"}}); };
    const auto renamed = [this] { EXPECT_TRUE(has(QStringLiteral("Renamed"))); };
    const auto fill = [this] { tool(QStringLiteral("update_layer"), {{"id", text(idOf("A"))}, {"fill", "#FF0000"}}); };
    const auto filled = [this] { EXPECT_EQ(named(QStringLiteral("A"))->shape->fill.base, RGBA(1, 0, 0, 1)); };
    const auto turnKeys = [this] {
        tool(QStringLiteral("set_keyframes"), {{"id", text(idOf("G"))}, {"property", "rotation"},
                                               {"keyframes", QJsonArray{QJsonObject{{"time", 0}, {"value", 0}}, QJsonObject{{"time", 4}, {"value", 90}}}}});
    };
    const auto turned = [this] { EXPECT_EQ(named(QStringLiteral("G"))->transform.rotation->keyframes.size(), 2); };
    const auto keyAt6 = [this] {
        tool(QStringLiteral("set_keyframes"), {{"id", text(idOf("G"))}, {"property", "position"}, {"replace", false},
                                               {"keyframes", QJsonArray{QJsonObject{{"time", 6}, {"value", QJsonArray{500, 100}}}}}});
    };
    const auto hasKeyAt6 = [this] { EXPECT_TRUE(named(QStringLiteral("G"))->transform.position.hasKeyframe(6)); };
    const auto without3 = [this] {
        tool(QStringLiteral("set_keyframes"), {{"id", text(idOf("G"))}, {"property", "position"},
                                               {"keyframes", QJsonArray{QJsonObject{{"time", 1.5}, {"value", QJsonArray{100, 100}}}}}});
    };
    const auto no3 = [this] { EXPECT_FALSE(named(QStringLiteral("G"))->transform.position.hasKeyframe(3)); };
    const auto moveBy = [this] { tool(QStringLiteral("update_layer"), {{"id", text(idOf("X"))}, {"move_by", QJsonArray{10, 20}}}); };
    const auto moved = [this] { EXPECT_EQ(named(QStringLiteral("X"))->transform.position.base, QPointF(410, 420)); };
    const QList<Case> cases{
        {"a key drag, X moved into G", Drag::key, intoG, inG},
        {"a key drag, B deleted", Drag::key, deleteB, bGone},
        {"a key drag, G renamed", Drag::key, rename, renamed},
        {"a key drag, A filled", Drag::key, fill, filled},
        {"a key drag, keys on another track", Drag::key, turnKeys, turned},
        {"a key drag, a key added at 6 s", Drag::key, keyAt6, hasKeyAt6},
        {"a key drag, the key at 3 s taken away", Drag::key, without3, no3, true},
        {"a key drag, X moved", Drag::key, moveBy, moved},
        {"a clip move, X moved into G", Drag::clip, intoG, inG},
        {"a clip move, B deleted", Drag::clip, deleteB, bGone},
        {"a clip move, G renamed", Drag::clip, rename, renamed},
        {"a trim, X moved into G", Drag::trim, intoG, inG},
        {"a trim, B deleted", Drag::trim, deleteB, bGone},
    };
    for (const Case &c : cases) {
        load();
        model.select(idOf("G"), false);
        view->flush();
        const QString row = key(idOf("G"));
        const auto during = [&](int step) {
            if (step == 4)
                c.agent();
        };
        switch (c.drag) {
        case Drag::key: drag(row, 1, 1.5, 12, during); break;
        case Drag::clip: drag(row, 5, 1, 12, during); break;
        case Drag::trim: drag(row, 10 - 0.02, -2, 12, during); break;
        }
        c.agentStays();
        ASSERT_TRUE(model.document().find(idOf("X"))) << c.what << ": X is lost";
        const Layer group = model.document().layers().first();
        switch (c.drag) {
        case Drag::key:
            if (c.keyReplaced) {
                EXPECT_EQ(keyTimes(group), QList<double>{1.5}) << c.what << ": the agent's keys alone";
                break;
            }
            EXPECT_TRUE(group->transform.position.hasKeyframe(2.5)) << c.what << ": the dragged key";
            EXPECT_FALSE(group->transform.position.hasKeyframe(1)) << c.what;
            break;
        case Drag::clip:
            EXPECT_NEAR(group->inTime, 1, 1e-9) << c.what;
            EXPECT_TRUE(group->transform.position.hasKeyframe(2)) << c.what << ": the keys travel with the clip";
            break;
        case Drag::trim: EXPECT_NEAR(group->outTime, 8, 1e-9) << c.what; break;
        }
    }
}

// A key of R dragged while the agent moves R into a group away from it keeps R where the agent's
// move left it on the artboard.
TEST_F(TimelineAgent, ALayerMovedIntoAGroupDuringItsKeyDragStaysWhereTheAgentPutIt)
{
    load();
    tool(QStringLiteral("group_layers"), {{"ids", ids({idOf("X")})}, {"name", "Far"}});
    tool(QStringLiteral("update_layer"), {{"id", text(idOf("Far"))}, {"move_by", QJsonArray{100, 100}}});
    model.select(idOf("R"), false);
    view->flush();
    const QTransform before = model.document().worldTransform(idOf("R"), 5);
    drag(key(idOf("R")), 2, 1, 10, [&](int step) {
        if (step == 4)
            tool(QStringLiteral("move_layers"), {{"ids", ids({idOf("R")})}, {"parent_id", text(idOf("Far"))}});
    });
    const QTransform after = model.document().worldTransform(idOf("R"), 5);
    EXPECT_NEAR(after.dx(), before.dx(), 1e-6);
    EXPECT_NEAR(after.dy(), before.dy(), 1e-6);
    EXPECT_TRUE(named(QStringLiteral("R"))->transform.position.hasKeyframe(3));
}

// A key dragged on its parameter row goes on when the agent selects another layer, though the row
// shows only while its layer is selected.
TEST_F(TimelineAgent, AKeyDragGoesOnWhenTheAgentSelectsAnotherLayer)
{
    load();
    model.select(idOf("R"), false);
    view->flush();
    const QString row = key(idOf("R")) + QStringLiteral("/position");
    ASSERT_TRUE(lane(row));
    drag(row, 2, 1, 10, [&](int step) {
        if (step == 4)
            tool(QStringLiteral("select"), {{"ids", ids({idOf("X")})}});
    });
    EXPECT_TRUE(near(keyTimes(named(QStringLiteral("R"))), {3, 5}));
    EXPECT_EQ(model.undoStack().size(), 1) << "the drag, one step";
    EXPECT_FALSE(lane(row)) << "and the row goes once the drag has ended";
}

// An agent's undo during a keyframe drag undoes the step before it; the drag goes on and becomes
// a step of its own, and neither undo nor redo gives its key a time from the middle of the drag.
TEST_F(TimelineAgent, AnAgentsUndoDuringAKeyDragUndoesTheStepBeforeIt)
{
    load();
    model.select(idOf("G"), false);
    view->flush();
    tool(QStringLiteral("set_keyframes"), {{"id", text(idOf("G"))}, {"property", "rotation"},
                                           {"keyframes", QJsonArray{QJsonObject{{"time", 0}, {"value", 0}}, QJsonObject{{"time", 4}, {"value", 90}}}}});
    drag(key(idOf("G")), 1, 1.5, 12, [&](int step) {
        if (step == 4)
            tool(QStringLiteral("undo"), {});
    });
    const Layer end = named(QStringLiteral("G"));
    EXPECT_TRUE(near(keyTimes(end), {2.5, 3})) << QStringList([&] { QStringList o; for (double t : keyTimes(end)) o << QString::number(t); return o; }()).join(QStringLiteral(" ")).toStdString();
    EXPECT_FALSE(end->transform.rotation.isAnimated()) << "the agent's undo took back its keys";
    for (const QuorlDocument &d : model.undoStack() + model.redoStack()) {
        const QList<double> times = d.layers().first()->transform.position.keyframeTimes();
        EXPECT_TRUE(near(times, {1, 3}) || near(times, {2.5, 3})) << "a key from the middle of the drag";
    }
    tool(QStringLiteral("undo"), {});
    EXPECT_TRUE(near(keyTimes(named(QStringLiteral("G"))), {1, 3})) << "the first undo takes back the drag alone";
    EXPECT_FALSE(named(QStringLiteral("G"))->transform.rotation.isAnimated());
    tool(QStringLiteral("redo"), {});
    EXPECT_TRUE(near(keyTimes(named(QStringLiteral("G"))), {2.5, 3}));
}

// A trim writes only the end it drags: the other end, set by the agent during the drag, stays,
// for a layer's clip and for an artboard's span; and the first undo takes back the trim alone.
TEST_F(TimelineAgent, ATrimWritesOnlyTheEndItDrags)
{
    struct Case {
        const char *what;
        QString row;
        double from, by;
        std::function<void()> agent;
        std::function<std::pair<double, double>()> ends;
        std::pair<double, double> after, undone;
    };
    const auto clip = [this] {
        const Layer r = named(QStringLiteral("R"));
        return std::pair(r->inTime, r->outTime);
    };
    const auto span = [this] {
        const TimeSpan s = *model.document().artboards[0].span;
        return std::pair(s.start, s.end);
    };
    const auto setR = [this](const char *end, double t) {
        return [this, end, t] { tool(QStringLiteral("update_layer"), {{"id", text(idOf("R"))}, {end, t}}); };
    };
    const QList<Case> cases{
        {"the clip's end to 7 s, the agent's in at 1 s", QString(), 10 - 0.02, -3, setR("in", 1), clip, {1, 7}, {1, 10}},
        {"the clip's start to 2 s, the agent's out at 8 s", QString(), 0.02, 2, setR("out", 8), clip, {2, 8}, {0, 8}},
        {"the span's start to 6 s, the agent's end at 9 s", QStringLiteral("artboards"), 5.01, 1,
         [this] { tool(QStringLiteral("update_artboard"), {{"artboard", text(model.document().artboards[0].id)}, {"end", 9}}); }, span, {6, 9}, {5, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load();
        model.mutateDocument([](QuorlDocument &d) { d.artboards[0].span = TimeSpan{5, 10}; });
        model.select(idOf("R"), false);
        view->flush();
        const qsizetype before = model.undoStack().size();
        drag(c.row.isEmpty() ? key(idOf("R")) : c.row, c.from, c.by, 12, [&](int step) {
            if (step == 4)
                c.agent();
        });
        EXPECT_EQ(c.ends(), c.after);
        EXPECT_EQ(model.undoStack().size(), before + 2) << "the agent's step and the trim's";
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(c.ends(), c.undone) << "the first undo takes back the trim alone";
    }
}

// R's clip moved 2 s later by its bar while the agent trims it or splits it: the move shifts the
// clip as the agent left it, keys and ends, and the history holds the agent's edit alone as a state
// of its own, then the move; the split's second part stays where the split put it.
TEST_F(TimelineAgent, AClipMovedWhileTheAgentTrimsOrSplitsItShiftsTheClipAsTheAgentLeftIt)
{
    struct Case {
        const char *what;
        const char *tool;
        QJsonObject args;  // besides R's id
        std::pair<double, double> agents, end;  // R's ends after the agent's call alone, and at the end
    };
    const QList<Case> cases{
        {"the agent's in at 1 s", "update_layer", {{"in", 1}}, {1, 10}, {3, 12}},
        {"the agent's out at 8 s", "update_layer", {{"out", 8}}, {0, 8}, {2, 10}},
        {"the agent's split at 8 s", "split_layer", {{"time", 8}}, {0, 8}, {2, 10}},
    };
    const auto ends = [](const Layer &l) { return std::pair(l->inTime, l->outTime); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load();
        model.select(idOf("R"), false);
        view->flush();
        const QUuid r = idOf("R");
        const qsizetype before = steps();
        drag(key(r), 7, 2, 12, [&](int step) {
            if (step != 4)
                return;
            QJsonObject args = c.args;
            args.insert(QStringLiteral("id"), text(r));
            tool(QString::fromLatin1(c.tool), args);
        });
        EXPECT_EQ(ends(*model.document().layer(r)), c.end);
        EXPECT_TRUE(near(keyTimes(*model.document().layer(r)), {4, 7})) << "its keys went along";
        const auto second = [&](const QuorlDocument &d) -> std::optional<Layer> {
            for (const Layer &l : d.layers())
                if (l->name == QStringLiteral("R (2)"))
                    return l;
            return std::nullopt;
        };
        if (const std::optional<Layer> part = second(model.document())) {
            EXPECT_EQ(ends(*part), (std::pair(8.0, 10.0))) << "the split's second part stays where the split put it";
            EXPECT_TRUE(near(keyTimes(*part), {2, 5})) << "with R's keys as the press found them";
        } else {
            EXPECT_STRNE(c.tool, "split_layer") << "the split's second part";
        }
        EXPECT_EQ(steps(), before + 2) << "the agent's step, then the move's";
        for (const QuorlDocument &d : model.undoStack() + model.redoStack()) {
            const std::pair<double, double> held = ends(*d.layer(r));
            EXPECT_TRUE(held == std::pair(0.0, 10.0) || held == c.agents || held == c.end)
                << "a state with R's clip at " << held.first << "-" << held.second;
        }
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(ends(*model.document().layer(r)), c.agents) << "the first undo takes back the move alone";
        EXPECT_TRUE(near(keyTimes(*model.document().layer(r)), {2, 5}));
        EXPECT_EQ(second(model.document()).has_value(), QLatin1String(c.tool) == QLatin1String("split_layer"));
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(ends(*model.document().layer(r)), (std::pair(0.0, 10.0)));
    }
}

// Artboard B's span (3-6 s) moved 2 s later by its bar while the agent sets its end or its start:
// the move shifts the span as the agent left it, ends and layers, and the history holds the agent's
// span alone as a state of its own, then the move. A span that ended within the document stays
// within it.
TEST_F(TimelineAgent, ASpanMovedWhileTheAgentSetsItsEndsShiftsTheSpanAsTheAgentLeftIt)
{
    struct Case {
        const char *what;
        QJsonObject args;      // besides B's name
        TimeSpan agents, end;  // B's span after the agent's call alone, and at the end
        double key;            // the key of B's layer at 4 s at the end
    };
    const QList<Case> cases{
        {"the agent's end at 7.5 s", {{"end", 7.5}}, {3, 7.5}, {5, 9.5}, 6},
        {"the agent's start at 2 s", {{"start", 2}, {"end", 6}}, {2, 6}, {4, 8}, 5},
        {"the agent's end at 9 s, a second from the document's end", {{"end", 9}}, {3, 9}, {4, 10}, 5},
    };
    const auto span = spanOfB;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadShowingB();
        const qsizetype before = steps();
        QJsonObject answer;
        drag(QStringLiteral("artboards"), 4.5, 2, 12, [&](int step) {
            if (step != 4)
                return;
            QJsonObject args = c.args;
            args.insert(QStringLiteral("artboard"), QStringLiteral("B"));
            answer = QCoro::waitFor(AgentTools::call(QStringLiteral("update_artboard"), args));
            view->flush();
        });
        const QJsonObject told = QJsonDocument::fromJson(answer.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString().toUtf8())
                                     .object()
                                     .value(QStringLiteral("span"))
                                     .toObject();
        EXPECT_EQ(told.value(QStringLiteral("start")).toDouble(), c.agents.start) << "the agent is told the span without the move";
        EXPECT_EQ(told.value(QStringLiteral("end")).toDouble(), c.agents.end);
        EXPECT_EQ(span(model.document()), c.end);
        const auto key = keysOnB;
        EXPECT_TRUE(near(key(model.document()), {c.key})) << "B's animation went along";
        EXPECT_EQ(steps(), before + 2) << "the agent's step, then the move's";
        for (const QuorlDocument &d : model.undoStack() + model.redoStack()) {
            const TimeSpan held = span(d);
            EXPECT_TRUE((held == TimeSpan{3, 6}) || held == c.agents || held == c.end) << "a state with B at " << held.start << "-" << held.end;
        }
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(span(model.document()), c.agents) << "the first undo takes back the move alone";
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(span(model.document()), (TimeSpan{3, 6}));
        EXPECT_TRUE(near(key(model.document()), {4}));
    }
}

// The soundtrack dragged 2 s later while the agent changes its volume or edits its sound: the
// history holds the agent's change at the start the press found, then the drag's, and no state
// holds the start from the middle of the drag.
TEST_F(TimelineAgent, ASoundtrackDragLeavesNoStartFromItsMiddleInTheHistory)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_CACHE_HOME", folder.filePath(QStringLiteral("cache")).toUtf8());
    const QString a = folder.filePath(QStringLiteral("a.wav"));
    AudioIO::write(monoSine(8, 8000), a);
    struct Case {
        const char *what;
        const char *tool;
        QJsonObject args;
        std::function<bool(const Soundtrack &)> changed;
    };
    const QList<Case> cases{
        {"set_soundtrack's volume", "set_soundtrack", {{"volume", 0.5}}, [](const Soundtrack &s) { return s.volume == 0.5; }},
        {"edit_sound's gain", "edit_sound", {{"ops", QJsonArray{QJsonObject{{"kind", "gain"}, {"db", -6}}}}},
         [](const Soundtrack &s) { return s.ops && s.ops->size() == 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load();
        tool(QStringLiteral("set_soundtrack"), {{"path", a}, {"start", 1}});
        const qsizetype before = steps();
        drag(QStringLiteral("sound"), 2, 2, 12, [&](int step) {
            if (step == 4)
                tool(QString::fromLatin1(c.tool), c.args);
        });
        ASSERT_TRUE(model.document().soundtrack);
        EXPECT_NEAR(model.document().soundtrack->start, 3, 1e-9);
        EXPECT_TRUE(c.changed(*model.document().soundtrack)) << "the agent's change stays";
        EXPECT_EQ(steps(), before + 2) << "the agent's step, then the drag's";
        for (const QuorlDocument &d : model.undoStack().mid(before)) {
            const double start = d.soundtrack ? d.soundtrack->start : 1;
            EXPECT_TRUE(std::abs(start - 1) < 1e-9 || std::abs(start - 3) < 1e-9) << "a state with the soundtrack starting at " << start;
        }
        tool(QStringLiteral("undo"), {});
        ASSERT_TRUE(model.document().soundtrack);
        EXPECT_NEAR(model.document().soundtrack->start, 1, 1e-9) << "the first undo takes back the drag alone";
        EXPECT_TRUE(c.changed(*model.document().soundtrack));
        tool(QStringLiteral("undo"), {});
        ASSERT_TRUE(model.document().soundtrack);
        EXPECT_FALSE(c.changed(*model.document().soundtrack));
    }
}

// The bar of artboard B (3-6 s) moved 2 s later, B shown at the press or not (the move shows it,
// sequenced at the span's start), after the agent set B's end to 7 s and with the agent's undo of
// that end during the move (its reply shows the artboard shown before it): the move goes on to the
// release over B as the undo left it, as it would had the person pressed there, one step after the
// state the undo gave.
TEST_F(TimelineAgent, ASpanDragGoesOnWhenItsArtboardIsShown)
{
    struct Case {
        const char *what;
        bool shown;                    // B shown at the press
        std::optional<int> undoAfter;  // the agent's end set before the press, undone after this step
    };
    const QList<Case> cases{
        {"B not shown", false, std::nullopt},
        {"B shown, the agent's end undone after step 5", true, 5},
        {"B not shown, the agent's end undone after step 3", false, 3},
        {"B not shown, the agent's end undone after step 5", false, 5},
        {"B not shown, the agent's end undone after step 9", false, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load();
        addB(TimeSpan{0, 3});
        if (c.shown)
            model.selectArtboard(1);
        else
            model.seek(1);
        view->flush();
        ASSERT_EQ(model.document().activeIndex, c.shown ? 1 : 0);
        if (c.undoAfter)
            tool(QStringLiteral("update_artboard"), {{"artboard", "B"}, {"end", 7}});
        const qsizetype before = steps();
        drag(QStringLiteral("artboards"), 4.5, 2, 12, [&](int step) {
            if (c.undoAfter && step == *c.undoAfter)
                tool(QStringLiteral("undo"), {});
        });
        EXPECT_EQ(spanOfB(model.document()), (TimeSpan{5, 8}));
        EXPECT_TRUE(near(keysOnB(model.document()), {6})) << "B's animation went along";
        EXPECT_EQ(model.document().activeIndex, 1) << "B shown";
        EXPECT_NEAR(model.playhead(), 5, 1e-9) << "at the span's start";
        EXPECT_EQ(steps(), before + (c.undoAfter ? 0 : 1)) << "the agent's step taken back, the move's taken";
        for (const QuorlDocument &d : model.undoStack() + model.redoStack()) {
            const TimeSpan held = spanOfB(d);
            EXPECT_EQ(held, (TimeSpan{3, 6})) << "a state with B at " << held.start << "-" << held.end;
        }
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(spanOfB(model.document()), (TimeSpan{3, 6})) << "the first undo takes back the move";
        EXPECT_TRUE(near(keysOnB(model.document()), {4}));
    }
}

// A drag of B's bar that cannot change its span takes no step: a move of the span the agent
// stretched to the document's end, a trim of its end past the document's end. The first undo
// takes back what came before the drag.
TEST_F(TimelineAgent, ASpanDragThatCannotMoveTakesNoStep)
{
    struct Case {
        const char *what;
        QJsonObject args;  // the agent's, besides B's name
        double from, by;
        TimeSpan agents;  // B's span as the agent's call left it
    };
    const QList<Case> cases{
        {"a move after the agent's start at 2 s", {{"start", 2}}, 4.5, 2, {2, 10}},
        {"a trim of the end after the agent's end at 10 s", {{"end", 10}}, 10 - 0.02, 1, {3, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadShowingB();
        QJsonObject args = c.args;
        args.insert(QStringLiteral("artboard"), QStringLiteral("B"));
        tool(QStringLiteral("update_artboard"), args);
        ASSERT_EQ(spanOfB(model.document()), c.agents);
        const qsizetype before = steps();
        drag(QStringLiteral("artboards"), c.from, c.by, 12, {});
        EXPECT_EQ(spanOfB(model.document()), c.agents);
        EXPECT_EQ(steps(), before) << "a step that changes nothing";
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(spanOfB(model.document()), (TimeSpan{3, 6})) << "the first undo takes back the agent's span";
    }
}

// Artboard B's bar moved 2 s later, still or while the document plays: after every step the
// playhead stands at the span's start, wherever playback took it between the steps.
TEST_F(TimelineAgent, AnArtboardsBarSeeksThePlayheadToItsStartAfterEveryStep)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "still");
        loadShowingB(TimeSpan{0, 3});
        if (playing)
            model.togglePlay();
        drag(QStringLiteral("artboards"), 4.5, 2, 12, [&](int step) {
            EXPECT_NEAR(model.playhead(), spanOfB(model.document()).start, 1e-9) << "after step " << step;
            if (!playing)
                return;
            // Playback moves the playhead on before the next step.
            const double stepped = model.playhead();
            time.host += 0.1;
            model.tick();
            EXPECT_GT(model.playhead(), stepped) << "played on after step " << step;
        });
        EXPECT_EQ(spanOfB(model.document()), (TimeSpan{5, 8}));
        if (model.isPlaying())
            model.togglePlay();
    }
}

// R's key at 2 s dragged 2 s later, on its parameter row and on its clip row, still or while the
// document plays; after the fourth step the agent sends the playhead to 6 s. After every step the
// playhead stands on the key, as a key pressed where the agent sent it would carry it, wherever the
// agent or playback took it between the steps.
TEST_F(TimelineAgent, AKeyDragCarriesThePlayheadAfterEveryStepWhereverTheAgentSentIt)
{
    for (const bool playing : {false, true}) {
        for (const bool clipRow : {false, true}) {
            SCOPED_TRACE(std::string(playing ? "playing" : "still") + (clipRow ? ", on the clip row" : ", on the parameter row"));
            load();
            model.select(idOf("R"), false);
            view->flush();
            if (playing)
                model.togglePlay();
            const QString row = key(idOf("R")) + (clipRow ? QString() : QStringLiteral("/position"));
            drag(row, 2, 2, 12, [&](int step) {
                const double key = 2 + step / 6.0;  // five frames a step
                EXPECT_NEAR(model.playhead(), key, 1e-9) << "on the key after step " << step;
                if (step == 4) {
                    tool(QStringLiteral("set_view"), {{"time", 6}});
                    EXPECT_NEAR(model.playhead(), 6, 1e-9);
                }
                if (playing) {
                    const double was = model.playhead();
                    time.host += 0.1;
                    model.tick();
                    EXPECT_GT(model.playhead(), was) << "played on after step " << step;
                }
            });
            EXPECT_EQ(keyTimes(named(QStringLiteral("R"))), (QList<double>{4, 5}));
            if (model.isPlaying())
                model.togglePlay();
            else
                EXPECT_NEAR(model.playhead(), 4, 1e-9) << "the playhead where the key was let go";
        }
    }
}

// The agent lays another file under the motion while the person drags the soundtrack's clip or its
// volume slider: the soundtrack grabbed is gone, and the gesture ends there as its release would
// over the document without it. The call keeps the start and volume the soundtrack has without the
// gesture, or sets its own, though reading the file made it wait meanwhile, and tells the agent
// so. The history holds the soundtrack as the press found it and the agent's file, nothing of the
// gesture, also when the agent's undo later gives the grabbed soundtrack back.
TEST_F(TimelineAgent, ASoundtrackReplacedDuringItsDragKeepsTheSettingsWithoutTheDrag)
{
    // The sound row's volume slider dragged from its right end to 20 %, `during` after each step.
    const auto slide = [&](const std::function<void(int)> &during) {
        auto *slider = lane(QStringLiteral("sound"))->findChild<SwissSlider *>();
        ASSERT_TRUE(slider);
        const auto mouse = [&](QEvent::Type type, double x) {
            QMouseEvent e(type, QPointF(x, slider->height() / 2.0), slider->mapToGlobal(QPointF(x, 0)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &e);
        };
        const double from = slider->width() - 1.0, to = slider->width() * 0.2;
        mouse(QEvent::MouseButtonPress, from);
        for (int step = 1; step <= 12; ++step) {
            mouse(QEvent::MouseMove, from + (to - from) * step / 12);
            during(step);
        }
        mouse(QEvent::MouseButtonRelease, to);
        view->flush();
    };
    const auto clip = [&](const std::function<void(int)> &during) { drag(QStringLiteral("sound"), 2, 2, 12, during); };
    struct Case {
        const char *what;
        std::function<void(const std::function<void(int)> &)> gesture;
        double length;              // of the agent's file
        QJsonObject args;           // the call's, besides the file
        std::optional<std::pair<double, double>> sets;  // the start and volume it sets; none keeps them
        bool undoAfter9 = false;    // the agent's undo after step 9
    };
    const QJsonObject startAndVolume{{"start", 2}, {"volume", 0.3}};
    const QList<Case> cases{
        {"its clip dragged 2 s later", clip, 3, {}, {}},
        {"its clip dragged, a 150 s file", clip, 150, {}, {}},
        {"its clip dragged, the file with a start and a volume", clip, 3, startAndVolume, std::pair(2.0, 0.3)},
        {"its clip dragged, the agent's undo after step 9", clip, 3, {}, {}, true},
        {"its volume slid down", slide, 3, {}, {}},
        {"its volume slid down, the file with a start and a volume", slide, 3, startAndVolume, std::pair(2.0, 0.3)},
        {"its volume slid down, the agent's undo after step 9", slide, 3, {}, {}, true},
    };
    const auto settings = [](const Soundtrack &s) { return std::pair(s.start, s.volume); };
    const auto file = [](const Soundtrack &s) { return QFileInfo(s.path).fileName(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Sounds files = sounds(4, c.length);
        load();
        tool(QStringLiteral("set_soundtrack"), {{"path", files.a}, {"start", 1}});
        ASSERT_TRUE(model.document().soundtrack);
        const std::pair<double, double> pressed = settings(*model.document().soundtrack);
        const std::pair<double, double> agents = c.sets.value_or(pressed);
        const qsizetype before = steps();
        QJsonObject told;
        c.gesture([&](int step) {
            if (step == 9 && c.undoAfter9)
                tool(QStringLiteral("undo"), {});
            if (step != 4)
                return;
            QJsonObject args = c.args;
            args.insert(QStringLiteral("path"), files.b);
            const QJsonObject reply = QCoro::waitFor(AgentTools::call(QStringLiteral("set_soundtrack"), args));
            told = QJsonDocument::fromJson(reply.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString().toUtf8())
                       .object()
                       .value(QStringLiteral("soundtrack"))
                       .toObject();
            view->flush();
        });
        EXPECT_EQ(std::pair(told.value(QStringLiteral("start")).toDouble(), told.value(QStringLiteral("volume")).toDouble()), agents)
            << "the agent is told the settings without the gesture, or its own";
        for (const QuorlDocument &d : model.undoStack().mid(before) + QList<QuorlDocument>{model.document()} + model.redoStack()) {
            ASSERT_TRUE(d.soundtrack);
            const std::pair<double, double> held = settings(*d.soundtrack);
            EXPECT_EQ(held, file(*d.soundtrack) == QStringLiteral("b.wav") ? agents : pressed)
                << "a state with " << file(*d.soundtrack).toStdString() << " at " << held.first << ", volume " << held.second;
        }
        ASSERT_TRUE(model.document().soundtrack);
        if (c.undoAfter9) {
            EXPECT_EQ(file(*model.document().soundtrack), QStringLiteral("a.wav")) << "the agent's undo took back its file";
            EXPECT_EQ(steps(), before) << "and the gesture took no step";
            tool(QStringLiteral("redo"), {});
            ASSERT_TRUE(model.document().soundtrack);
            EXPECT_EQ(file(*model.document().soundtrack), QStringLiteral("b.wav"));
            continue;
        }
        EXPECT_EQ(file(*model.document().soundtrack), QStringLiteral("b.wav"));
        EXPECT_EQ(steps(), before + 1) << "the agent's step alone";
        tool(QStringLiteral("undo"), {});
        ASSERT_TRUE(model.document().soundtrack);
        EXPECT_EQ(file(*model.document().soundtrack), QStringLiteral("a.wav")) << "the first undo takes back the agent's file";
    }
}

// The agent replaces a track's keys while a key dragged over another stands on it: its call acts on
// the track without the drag, so the dragged key goes with the keys replaced, and neither it nor the
// one it passed over comes back over the agent's keys.
TEST_F(TimelineAgent, AKeyPassedOverDoesNotComeBackOverTheAgentsKeys)
{
    for (const bool clipRow : {false, true}) {
        SCOPED_TRACE(clipRow ? "on the clip row" : "on the parameter row");
        load();
        keyR({{1, QPointF(400, 400)}, {3, QPointF(700, 400)}});
        model.select(idOf("R"), false);
        view->flush();
        const QString row = key(idOf("R")) + (clipRow ? QString() : QStringLiteral("/position"));
        ASSERT_TRUE(lane(row));
        drag(row, 1, 3, 12, [&](int step) {
            if (step == 8)  // the dragged key stands on the one at 3 s
                tool(QStringLiteral("set_keyframes"),
                     {{"id", text(idOf("R"))}, {"property", "position"},
                      {"keyframes", QJsonArray{QJsonObject{{"time", 3}, {"value", QJsonArray{900, 900}}},
                                               QJsonObject{{"time", 5}, {"value", QJsonArray{100, 100}}}}}});
        });
        const AnimatablePoint &track = named(QStringLiteral("R"))->transform.position;
        ASSERT_TRUE(near(track.keyframeTimes(), {3, 5}));
        EXPECT_EQ(track.keyframes[0].value, QPointF(900, 900)) << "the agent's key stays";
        EXPECT_EQ(track.keyframes[1].value, QPointF(100, 100));
    }
}

// A key drag whose layer the agent deletes writes nothing more, but the playhead still follows
// the pointer to the release; then the row goes.
TEST_F(TimelineAgent, AKeyDragWhoseLayerIsGoneStillSeeks)
{
    for (const bool clipRow : {false, true}) {
        SCOPED_TRACE(clipRow ? "on the clip row" : "on the parameter row");
        load();
        model.select(idOf("R"), false);
        view->flush();
        const QString row = key(idOf("R")) + (clipRow ? QString() : QStringLiteral("/position"));
        drag(row, 2, 3, 12, [&](int step) {
            if (step == 6) {
                EXPECT_NEAR(model.playhead(), 3.5, 1e-9);
                tool(QStringLiteral("delete_layers"), {{"ids", ids({idOf("R")})}});
            }
        });
        EXPECT_FALSE(has(QStringLiteral("R")));
        EXPECT_NEAR(model.playhead(), 5, 1e-9) << "the playhead went on with the pointer";
        view->flush();
        EXPECT_FALSE(lane(row)) << "and the row goes once the drag has ended";
    }
}

// The soundtrack's drag writes the start of the soundtrack it grabbed: once the agent replaces it
// with another file and another start, the drag writes nothing more.
TEST_F(TimelineAgent, ASoundtrackDragWritesNothingOnceTheSoundtrackIsReplaced)
{
    const Sounds files = sounds(8, 8);
    const QString &a = files.a, &b = files.b;
    load();
    tool(QStringLiteral("set_soundtrack"), {{"path", a}, {"start", 1}});
    ASSERT_TRUE(model.document().soundtrack);
    drag(QStringLiteral("sound"), 2, 2, 12, [&](int step) {
        if (step == 4)
            tool(QStringLiteral("set_soundtrack"), {{"path", b}, {"start", 0.5}});
    });
    const Soundtrack now = *model.document().soundtrack;
    EXPECT_EQ(QFileInfo(now.path).fileName(), QStringLiteral("b.wav"));
    EXPECT_NEAR(now.start, 0.5, 1e-9);
    // The drag moved the replacing file no further.
    for (const QuorlDocument &d : model.undoStack() + model.redoStack())
        if (d.soundtrack && QFileInfo(d.soundtrack->path).fileName() == QStringLiteral("b.wav")) {
            EXPECT_LT(d.soundtrack->start, 2) << "a state where the drag moved the new soundtrack";
        }
}

// The clip bar's menu, open while the agent groups its layer (and its row goes into the
// collapsed group), acts on the layer where it lies now.
TEST_F(TimelineAgent, AClipBarsMenuActsOnItsLayerAfterTheAgentGroupsIt)
{
    load();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    TrackLane *row = lane(key(idOf("R")));
    const QPoint at = QPointF(row->xOf(8), 13).toPoint();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &e);
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    tool(QStringLiteral("group_layers"), {{"ids", ids({idOf("R")})}, {"name", "Box"}});
    // The timeline lets go of the row's lane, as its event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(lane(key(idOf("R")))) << "the row went";
    ASSERT_TRUE(menu) << "the menu stays open";
    QAction *fade = shownAction(menu, {QStringLiteral("In Transition"), QStringLiteral("Fade")});
    ASSERT_TRUE(fade);
    fade->trigger();
    menu->close();
    const std::optional<Transition> in = named(QStringLiteral("R"))->transitionIn;
    ASSERT_TRUE(in);
    EXPECT_EQ(in->kind, TransitionKind::fade);
}

}  // namespace
}  // namespace quorl::test
