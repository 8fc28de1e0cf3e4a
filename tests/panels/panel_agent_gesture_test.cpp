// The panels' controls that edit as they go (the timeline's parameter number, the compositing
// strip's opacity slider, the inspector's fields) while an agent edits the document through its
// tools: each scrub, drag or typed value is one gesture, an undo step of its own at its place in
// the history, with no state from its middle; it keys where the playhead stood as it began, and
// what is typed goes to the layer it was typed for.

#include "../editor/editor_test_support.h"
#include "../support/panel_controls.h"
#include "../support/window_pointer.h"

#include "agent/agent_tools.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/layers/animate_section.h"
#include "panels/layers/compositing_strip.h"
#include "panels/timeline/lanes.h"
#include "panels/timeline/timeline_view.h"
#include "widgets/caption.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_slider.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

namespace quorl::test {
namespace {

QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Pointer events straight to a widget.
void sendMouse(QWidget *w, QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A control that edits as it goes, driven by the pointer: a press, `steps` movements, a release.
struct Control {
    const char *what;
    std::function<void()> press;
    std::function<void(int step)> move;
    std::function<void()> release;
    // What it drives, as a document holds it.
    std::function<double(const QuorlDocument &)> read;
};

// A window's editor in the motion workspace, 10 s at 30 fps: a rectangle R (opacity 1) and a
// rectangle F beside it; R selected, with the timeline, the compositing strip and the inspector
// showing it.
class PanelAgentGesture : public EditorFixture {
protected:
    PanelAgentGesture()
    {
        AgentTools::setModel(&model);
        model.setShowStart(false);
        model.setUi(&ui);
    }
    ~PanelAgentGesture() override
    {
        inspector.reset();
        strip.reset();
        timeline.reset();
        AgentTools::setModel(nullptr);
    }

    std::unique_ptr<TimelineView> timeline;
    std::unique_ptr<CompositingStrip> strip;
    std::unique_ptr<InspectorPanel> inspector;

    void load(const std::function<void(Layer &r)> &prepareR = {})
    {
        inspector.reset();
        strip.reset();
        timeline.reset();
        QuorlDocument doc;
        doc.duration = 10;
        doc.fps = 30;
        model.setDocument(doc);
        model.resetState();
        Layer r = shape(QStringLiteral("R"), QPointF(300, 300));
        r->shape->edit().size.base = QSizeF(100, 100);
        Layer o = shape(QStringLiteral("O"), QPointF(600, 300));
        Layer f = shape(QStringLiteral("F"), QPointF(300, 600));
        if (prepareR)
            prepareR(r);
        setLayers({r, o, f});
        model.setMode(WorkspaceMode::motion);
        model.select(idOf("R"), false);
        timeline = std::make_unique<TimelineView>(model);
        timeline->resize(1320, 600);
        timeline->show();
        strip = std::make_unique<CompositingStrip>(&model);
        strip->resize(280, 28);
        strip->show();
        inspector = std::make_unique<InspectorPanel>(model);
        inspector->resize(280, 2400);
        inspector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
        settle();
    }
    void settle()
    {
        QApplication::processEvents();
        timeline->flush();
        strip->refresh();
        inspector->refreshNow();
    }
    // An agent's tool call.
    void tool(const QString &name, const QJsonObject &args)
    {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(name, args));
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool())
            << name.toStdString() << ": " << QJsonDocument(result).toJson().toStdString();
        settle();
    }
    void fillF() { tool(QStringLiteral("update_layer"), {{"id", idText(idOf("F"))}, {"fill", "#FF0000"}}); }
    bool filledF(const QuorlDocument &d) const { return (*d.layer(idOf("F")))->shape->fill.base == RGBA(1, 0, 0, 1); }

    SwissField *inspectorField(const QString &label)
    {
        for (SwissField *f : inspector->findChildren<SwissField *>())
            if (f->caption()->text() == label && f->isVisibleTo(inspector.get()))
                return f;
        ADD_FAILURE() << "no field " << label.toStdString();
        return nullptr;
    }

    // The timeline's number of R's opacity row, scrubbed left; the strip's slider dragged left;
    // the inspector's X scrubbed right.
    QList<Control> controls()
    {
        const QUuid r = idOf("R");
        const auto opacity = [r](const QuorlDocument &d) { return (*d.layer(r))->opacity.value(0); };
        const auto number = [this, r] {
            auto *row = dynamic_cast<ParamLane *>(timeline->lane(r.toString(QUuid::WithoutBraces) + QStringLiteral("/opacity")));
            return row ? row->fields().value(0) : nullptr;
        };
        const auto slider = [this] { return strip->opacitySlider(); };
        auto pointer = std::make_shared<WindowPointer>(inspector.get());
        auto at = std::make_shared<QPoint>();
        return {
            {"the timeline's parameter number", [number] { sendMouse(number(), QEvent::MouseButtonPress, {2, 9}); },
             [number](int step) { sendMouse(number(), QEvent::MouseMove, {2.0 - 5 * step, 9}); },
             [number] { sendMouse(number(), QEvent::MouseButtonRelease, {-28, 9}); }, opacity},
            {"the compositing strip's opacity slider", [slider] { sendMouse(slider(), QEvent::MouseButtonPress, {slider()->width() - 1.0, 8}); },
             [slider](int step) { sendMouse(slider(), QEvent::MouseMove, {slider()->width() * (1 - 0.06 * step), 8}); },
             [slider] { sendMouse(slider(), QEvent::MouseButtonRelease, {slider()->width() * 0.6, 8}); }, opacity},
            {"the inspector's X",
             [this, pointer, at] {
                 *at = pointer->at(inspectorField(QStringLiteral("X"))->caption());
                 pointer->press(*at);
             },
             [pointer, at](int step) { pointer->moveTo(*at + QPoint(5 * step, 0)); }, [pointer] { pointer->release(); },
             [r](const QuorlDocument &d) { return d.worldBounds(r, 0, false)->left(); }},
        };
    }
    // R's opacity keyed at 0 s (1) and 4 s, and its place at both (where it stands).
    static std::function<void(Layer &)> keyedAt0And4(double opacityAt4)
    {
        return [opacityAt4](Layer &r) {
            r->opacity.setKeyframe(1, 0);
            r->opacity.setKeyframe(opacityAt4, 4);
            r->transform.position.setKeyframe(QPointF(300, 300), 0);
            r->transform.position.setKeyframe(QPointF(300, 300), 4);
        };
    }
    void scrub(const Control &c, int steps, const std::function<void(int)> &during)
    {
        c.press();
        for (int step = 1; step <= steps; ++step) {
            c.move(step);
            settle();
            if (during)
                during(step);
        }
        c.release();
        settle();
    }
};

// Each control's scrub is one undo step at its place in the history: with the agent's fill of F
// after its 4th movement, the first undo takes back the scrub alone and the second the fill, and
// no state of the history holds the value from the scrub's middle. With the fill made before, the
// agent's undo during the scrub takes back the fill, and the scrub goes on.
TEST_F(PanelAgentGesture, AScrubIsOneStepAtItsPlaceInTheHistory)
{
    for (const bool undoDuring : {false, true}) {
        for (int i = 0; i < 3; ++i) {
            load();
            const Control c = controls()[i];
            SCOPED_TRACE(std::string(c.what) + (undoDuring ? ", the agent's undo during it" : ", the agent's fill during it"));
            if (undoDuring)
                fillF();
            const double start = c.read(model.document());
            const qsizetype before = steps();
            scrub(c, 6, [&](int step) {
                if (step != 4)
                    return;
                if (undoDuring) {
                    tool(QStringLiteral("undo"), {});
                    EXPECT_FALSE(filledF(model.document())) << "the agent's undo takes back the fill";
                } else {
                    fillF();
                }
            });
            const double end = c.read(model.document());
            ASSERT_GT(std::abs(end - start), 0.05) << "the scrub changed the value";
            for (const QuorlDocument &d : model.undoStack() + model.redoStack()) {
                const double held = c.read(d);
                EXPECT_TRUE(std::abs(held - start) < 1e-9 || std::abs(held - end) < 1e-9) << "a state from the scrub's middle: " << held;
            }
            if (undoDuring) {
                EXPECT_FALSE(filledF(model.document()));
                EXPECT_EQ(steps(), before) << "the fill's step undone, the scrub's taken";
                tool(QStringLiteral("undo"), {});
                EXPECT_DOUBLE_EQ(c.read(model.document()), start);
            } else {
                EXPECT_TRUE(filledF(model.document()));
                EXPECT_EQ(steps(), before + 2) << "the fill's step, then the scrub's";
                tool(QStringLiteral("undo"), {});
                EXPECT_DOUBLE_EQ(c.read(model.document()), start) << "the first undo takes back the scrub";
                EXPECT_TRUE(filledF(model.document())) << "and leaves the fill";
                tool(QStringLiteral("undo"), {});
                EXPECT_FALSE(filledF(model.document()));
            }
        }
    }
}

// A keyed property scrubbed with the playhead on its key at 0 s: the agent moves the playhead
// to 2 s during the scrub, and the scrub still drives the key at 0 s alone; so it does when the
// person holds still for more than a second meanwhile, which ends the scrub's undo step there and
// goes on as another on the same key.
TEST_F(PanelAgentGesture, AKeyedScrubKeysWhereItBegan)
{
    for (const bool pause : {false, true}) {
        for (int i = 0; i < 3; ++i) {
            load(keyedAt0And4(1));
            const Control c = controls()[i];
            SCOPED_TRACE(std::string(c.what) + (pause ? ", a pause of 1.3 s" : ""));
            model.seek(0);
            settle();
            const qsizetype before = steps();
            const double start = c.read(model.document());
            double atPause = start;
            scrub(c, 6, [&](int step) {
                if (step != 4)
                    return;
                atPause = c.read(model.document());
                if (pause)
                    time.wall += 1.3;
                tool(QStringLiteral("set_view"), {{"time", 2}});
            });
            const Layer r = named(QStringLiteral("R"));
            const bool opacity = i < 2;
            const QList<double> times = opacity ? r->opacity.keyframeTimes() : r->transform.position.keyframeTimes();
            EXPECT_EQ(times, (QList<double>{0, 4}));
            if (opacity) {
                EXPECT_LT(r->opacity.value(0), 0.9) << "the key at 0 s took the scrub";
                EXPECT_DOUBLE_EQ(r->opacity.value(4), 1);
            } else {
                EXPECT_GT(r->transform.position.value(0).x(), 310) << "the key at 0 s took the scrub";
                EXPECT_EQ(r->transform.position.value(4), QPointF(300, 300));
            }
            EXPECT_EQ(steps(), before + (pause ? 2 : 1)) << "a pause ends the step there";
            if (pause) {
                ASSERT_GE(model.undoStack().size(), 1);
                EXPECT_DOUBLE_EQ(c.read(model.undoStack().constLast()), atPause) << "the state at the pause";
            }
            for (const QuorlDocument &d : model.undoStack()) {
                const Layer held = *d.layer(r->id);
                EXPECT_EQ(opacity ? held->opacity.keyframeTimes() : held->transform.position.keyframeTimes(), (QList<double>{0, 4}))
                    << "a state with a key at the playhead the agent chose";
            }
        }
    }
}

// A keyed property scrubbed at its key at 0 s while the agent gives that key another easing: the
// scrub writes its value into the key, whose easing stays the agent's, and undo gives back the
// agent's key alone.
TEST_F(PanelAgentGesture, AScrubKeepsTheEasingTheAgentGivesItsKey)
{
    for (int i = 0; i < 3; ++i) {
        load(keyedAt0And4(0.5));
        const Control c = controls()[i];
        SCOPED_TRACE(c.what);
        const bool opacity = i < 2;
        model.seek(0);
        settle();
        const double start = c.read(model.document());
        scrub(c, 6, [&](int step) {
            if (step == 4)
                tool(QStringLiteral("set_keyframes"),
                     {{"id", idText(idOf("R"))}, {"property", opacity ? "opacity" : "position"}, {"replace", false},
                      {"keyframes", QJsonArray{QJsonObject{{"time", 0}, {"value", opacity ? QJsonValue(1) : QJsonValue(QJsonArray{300, 300})},
                                                           {"easing", "bounce"}}}}});
        });
        const auto first = [opacity](const Layer &l) {
            return opacity ? l->opacity.keyframes.value(0).easing : l->transform.position.keyframes.value(0).easing;
        };
        const Layer r = named(QStringLiteral("R"));
        EXPECT_GT(std::abs(c.read(model.document()) - start), 0.05) << "the key at 0 s took the scrub";
        EXPECT_EQ(first(r), Easing::bounce) << "the agent's easing";
        tool(QStringLiteral("undo"), {});
        EXPECT_DOUBLE_EQ(c.read(model.document()), start) << "the scrub undone";
        EXPECT_EQ(first(named(QStringLiteral("R"))), Easing::bounce) << "the agent's easing stays";
        tool(QStringLiteral("undo"), {});
        EXPECT_EQ(first(named(QStringLiteral("R"))), Easing::easeInOut);
    }
}

// The timeline's number of R's opacity and the inspector's X scrubbed from 1.6 s, while the document
// plays (pressed at 1.5 s, playback moving on before each movement, the first one's included) or
// with it still, R's opacity keyed from 1 at 0 s to 0.5 at 4 s and its place from 1 s to 3 s, so
// that both change as it plays; an agent's call, if any, after the third movement. The scrub
// writes into the key at the time it began the value it drives there plus its travel, whatever
// time the playhead has reached or the numbers show (a frame behind, at the first movement): what
// the same scrub writes, pressed at that time after the same call with the document still. So a
// call on another layer, or on the scrubbed value and then undone, changes nothing it writes; one
// on the scrubbed value at that time makes it go on from that value, as if pressed there.
TEST_F(PanelAgentGesture, AScrubWritesTheValueItDrivesPlusItsTravelWhetherOrNotTheDocumentPlays)
{
    constexpr double keyAt = 1.6;
    const auto keyed = [](Layer &r) {
        r->opacity.setKeyframe(1, 0);
        r->opacity.setKeyframe(0.5, 4);
        r->transform.position.setKeyframe(QPointF(300, 300), 1);
        r->transform.position.setKeyframe(QPointF(420, 300), 3);
    };
    // The agent's value of what each control drives (the timeline's number, the inspector's X).
    const QList<std::pair<int, QJsonObject>> controlled{{0, {{"opacity", 0.3}}}, {2, {{"position", QJsonArray{340, 280}}}}};
    struct Call {
        const char *what;
        std::function<void(const QJsonObject &)> make;
    };
    const auto fillO = [this](const QJsonObject &) { tool(QStringLiteral("update_layer"), {{"id", idText(idOf("O"))}, {"fill", "#00AA00"}}); };
    const auto setScrubbed = [this](const QJsonObject &value) {
        QJsonObject args = value;
        args.insert(QStringLiteral("id"), idText(idOf("R")));
        args.insert(QStringLiteral("at_time"), keyAt);
        tool(QStringLiteral("update_layer"), args);
    };
    const QList<Call> calls{
        {"no call", [](const QJsonObject &) {}},
        {"another layer's fill", fillO},
        {"the scrubbed value keyed where the scrub keys, then undone",
         [this, setScrubbed](const QJsonObject &value) {
             setScrubbed(value);
             tool(QStringLiteral("undo"), {});
         }},
        {"the scrubbed value keyed where the scrub keys", setScrubbed},
        {"the playhead sent to 3 s, then another layer's fill",
         [this, fillO](const QJsonObject &value) {
             tool(QStringLiteral("set_view"), {{"time", 3}});
             fillO(value);
         }},
    };
    for (const auto &[i, value] : controlled) {
        for (const Call &call : calls) {
            // The scrub pressed after the call, the document still at the time it keys.
            load(keyed);
            const Control c = controls()[i];
            call.make(value);
            model.seek(keyAt);
            settle();
            scrub(c, 6, {});
            const Layer pressedAfter = named(QStringLiteral("R"));
            for (const bool playing : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + call.what + (playing ? ", playing" : ", still"));
                load(keyed);
                const Control run = controls()[i];
                if (playing) {
                    model.seek(1);
                    model.togglePlay();
                    time.host += 0.5;
                    model.tick();
                } else {
                    model.seek(keyAt);
                }
                settle();
                run.press();
                for (int step = 1; step <= 6; ++step) {
                    // Played on to the movement, which meets the numbers as the last frame showed them.
                    if (playing) {
                        time.host += 0.1;
                        model.tick();
                    }
                    if (step == 1) {
                        ASSERT_NEAR(model.playhead(), keyAt, 1e-9) << "the scrub begins at 1.6 s";
                    }
                    run.move(step);
                    settle();
                    if (step == 3)
                        call.make(value);
                }
                run.release();
                settle();
                if (playing) {
                    EXPECT_GT(model.playhead(), keyAt + 0.4) << "played on";
                    model.togglePlay();
                }
                const Layer r = named(QStringLiteral("R"));
                EXPECT_TRUE(r->opacity == pressedAfter->opacity) << "opacity where the scrub keys " << r->opacity.value(keyAt) << " for "
                                                                 << pressedAfter->opacity.value(keyAt);
                EXPECT_TRUE(r->transform.position == pressedAfter->transform.position)
                    << "place where the scrub keys " << r->transform.position.value(keyAt).x() << " for "
                    << pressedAfter->transform.position.value(keyAt).x();
            }
        }
    }
}

// A control whose part the agent takes away during its gesture: Animate's In length typed while
// the agent removes the In transition, the fill's G slider dragged while the agent removes the
// fill, the corner radius typed while the agent turns the rectangle into outlines. The removal
// stays as the agent's step, and the control's change, which has nothing left to act on, takes
// none: no step of the history changes nothing, or only what no longer shows (the colour of a fill
// that is off, the corner of an outline).
TEST_F(PanelAgentGesture, AControlWhosePartTheAgentTakesAwayLeavesNoEmptyStep)
{
    struct Case {
        const char *what;
        std::function<void(Layer &)> prepare;
        std::function<void(const std::function<void()> &agent)> gesture;
        const char *tool;
        QJsonObject args;  // besides R's id or ids
        std::function<bool(const Layer &)> removed;
    };
    const auto typed = [this](const std::function<QLineEdit *()> &edit, const QString &first, const QString &rest) {
        return [=, this](const std::function<void()> &agent) {
            QLineEdit *e = edit();
            ASSERT_TRUE(e);
            inspector->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
            controls::beginTyping(e, first);
            agent();
            if (QLineEdit *now = edit()) {
                controls::typeMore(now, rest);
                QTest::keyClick(now, Qt::Key_Return);
            }
            settle();
        };
    };
    const auto animateIn = [this]() -> QLineEdit * {
        for (AnimateSection *s : inspector->findChildren<AnimateSection *>())
            if (s->isVisibleTo(inspector.get()) && s->durationField(true) && s->durationField(true)->isVisibleTo(inspector.get()))
                return s->durationField(true)->editor();
        return nullptr;
    };
    const auto corner = [this]() -> QLineEdit * {
        SwissField *f = controls::field(inspector.get(), QStringLiteral("\u25dc"));
        return f ? f->editor() : nullptr;
    };
    const auto greenSlider = [this](const std::function<void()> &agent) {
        Swatch *swatch = controls::shown<Swatch>(inspector.get());
        ASSERT_TRUE(swatch);
        ColorEditor *editor = controls::openColorEditor(swatch);
        ASSERT_TRUE(editor && editor->rows().size() > 1);
        QPointer<QWidget> slider = editor->rows()[1]->slider();
        const double w = slider->width();
        sendMouse(slider, QEvent::MouseButtonPress, {w * 0.2, slider->height() / 2.0});
        for (int step = 1; step <= 8; ++step) {
            if (slider)
                sendMouse(slider, QEvent::MouseMove, {w * (0.2 + 0.07 * step), slider->height() / 2.0});
            settle();
            if (step == 4)
                agent();
        }
        if (slider)
            sendMouse(slider, QEvent::MouseButtonRelease, {w * 0.76, slider->height() / 2.0});
        settle();
    };
    const QList<Case> cases{
        {"Animate's In length typed, the agent's set_transition in: null",
         [](Layer &r) { r->transitionIn = Transition{TransitionKind::fade, 1}; }, typed(animateIn, QStringLiteral("2"), QStringLiteral(".5")),
         "set_transition", {{"in", QJsonValue::Null}}, [](const Layer &l) { return !l->transitionIn; }},
        {"the fill's G slider, the agent's fill: null", {}, greenSlider, "update_layer", {{"fill", QJsonValue::Null}},
         [](const Layer &l) { return l->shape && l->shape->fillType == PaintType::none; }},
        {"the corner radius typed, the agent's create_outlines",
         [](Layer &r) { r->shape->type = ShapeType::rectangle; }, typed(corner, QStringLiteral("3"), QStringLiteral("0")), "create_outlines", {},
         [](const Layer &l) { return l->shape && l->shape->type == ShapeType::path; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.prepare);
        const QUuid r = idOf("R");
        const qsizetype before = steps();
        c.gesture([&] {
            QJsonObject args = c.args;
            if (QLatin1String(c.tool) == QLatin1String("update_layer"))
                args.insert(QStringLiteral("id"), idText(r));
            else
                args.insert(QStringLiteral("ids"), QJsonArray{idText(r)});
            tool(QString::fromLatin1(c.tool), args);
        });
        const std::optional<Layer> now = model.document().layer(r);
        ASSERT_TRUE(now);
        EXPECT_TRUE(c.removed(*now)) << "the agent's removal stays";
        EXPECT_EQ(steps(), before + 1) << "the agent's step alone";
        QList<QuorlDocument> line = model.undoStack();
        line.append(model.document());
        for (qsizetype i = 1; i < line.size(); ++i)
            EXPECT_FALSE(line[i - 1] == line[i]) << "step " << i << " of " << line.size() - 1 << " changes nothing";
    }
}

// A length typed into the Animate section goes to the layer selected when the typing began,
// though the agent selects another before it is committed.
TEST_F(PanelAgentGesture, ATypedLengthGoesToTheLayerItWasTypedFor)
{
    load([](Layer &) {});
    model.mutateDocument([&](QuorlDocument &d) {
        for (const QString &name : {QStringLiteral("R"), QStringLiteral("O")})
            d.update(idOf(name), [](Layer &l) { l->transitionIn = Transition{TransitionKind::fade, 1}; });
    });
    settle();
    AnimateSection *section = nullptr;
    for (AnimateSection *s : inspector->findChildren<AnimateSection *>())
        if (s->isVisibleTo(inspector.get()))
            section = s;
    ASSERT_TRUE(section);
    QPointer<SwissField> length = section->durationField(true);
    ASSERT_TRUE(length && length->isVisibleTo(inspector.get()));
    inspector->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
    length->editor()->setFocus();
    length->editor()->selectAll();
    QTest::keyClicks(length->editor(), QStringLiteral("2"));
    const qsizetype before = steps();
    tool(QStringLiteral("select"), {{"ids", QJsonArray{idText(idOf("O"))}}});
    if (length && length->isVisible())
        QTest::keyClick(length->editor(), Qt::Key_Return);
    settle();
    EXPECT_DOUBLE_EQ(named(QStringLiteral("R"))->transitionIn->duration, 2);
    EXPECT_DOUBLE_EQ(named(QStringLiteral("O"))->transitionIn->duration, 1);
    EXPECT_EQ(steps(), before + 1);
}

}  // namespace
}  // namespace quorl::test
