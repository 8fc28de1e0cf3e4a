// A value typed into a panel goes whole to what it was typed for, whatever an agent changes while
// it is typed: its selection, the active artboard, the layer's group or a copy of it. The field
// keeps its text while the panel changes around it, and the commit (Return, Tab, a click
// elsewhere) writes the whole value to that layer, artboard or document, wherever it lies by then,
// as one undo step; Escape gives it up. A control writes only what it edits: W the width, X the
// left edge. A pause of a second in a text box, a scrub or a slider starts a new undo step.

#include "../editor/editor_test_support.h"
#include "../support/panel_controls.h"

#include "agent/agent_tools.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/layers/animate_section.h"
#include "panels/layers/layer_list_model.h"
#include "panels/layers/layers_panel.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

namespace quorl::test {
namespace {

using controls::Commit;

// A window's editor in the design workspace: a red rectangle R (200 × 200, its left edge at 300),
// a blue ellipse O (150 × 150) and a type layer T, on a white artboard; the inspector beside it.
class TypedValue : public EditorFixture {
public:
    // The cases below reach the window through these.
    using EditorFixture::model;
    using EditorFixture::select;
    using EditorFixture::time;
    using EditorFixture::idOf;

    TypedValue()
    {
        AgentTools::setModel(&model);
        model.setShowStart(false);
        model.setUi(&ui);
    }
    ~TypedValue() override
    {
        layers.reset();
        inspector.reset();
        AgentTools::setModel(nullptr);
    }

    std::unique_ptr<InspectorPanel> inspector;
    std::unique_ptr<LayersPanel> layers;

    void load()
    {
        layers.reset();
        inspector.reset();
        QuorlDocument doc;
        model.setDocument(doc);
        model.resetState();
        Layer r = shape(QStringLiteral("R"), QPointF(400, 400));
        r->shape->edit().size.base = QSizeF(200, 200);
        r->shape->fill.base = RGBA(1, 0, 0, 1);
        Layer o = shape(QStringLiteral("O"), QPointF(600, 800));
        o->shape->type = ShapeType::ellipse;
        o->shape->edit().size.base = QSizeF(150, 150);
        Layer t(LayerKind::text, QStringLiteral("T"));
        t->text = TextContent();
        t->text->string = QStringLiteral("Text");
        t->outTime = 10;
        setLayers({r, o, t});
        ids = {{QStringLiteral("R"), r->id}, {QStringLiteral("O"), o->id}, {QStringLiteral("T"), t->id}};
        inspector = std::make_unique<InspectorPanel>(model);
        inspector->resize(280, 2400);
        inspector->show();
        inspector->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
        settle();
    }
    // The panels follow what changed (as they would a moment later), and what they queued runs.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        inspector->refreshNow();
        if (layers)
            layers->rows()->refresh();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    void tool(const QString &name, const QJsonObject &args)
    {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(name, args));
        ASSERT_FALSE(result.value(QStringLiteral("isError")).toBool())
            << name.toStdString() << ": " << QJsonDocument(result).toJson().toStdString();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    double left(const QString &name) const { return model.document().worldBounds(ids.value(name), 0, false)->left(); }
    QSizeF size(const QString &name) const { return loaded(name)->shape->size().base; }
    // A layer of the active artboard by its id, as loaded (copies share the names).
    Layer loaded(const QString &name) const { return *model.document().layer(ids.value(name)); }
    QHash<QString, QUuid> ids;
};

// What is typed into which control, and what it must come to.
struct TypedCase {
    const char *what;
    std::function<void(TypedValue &)> prepare;  // what is selected, which workspace
    std::function<QWidget *(TypedValue &)> editor;
    QString first, rest;  // typed before the agent's call, and after it
    Commit commit;
    std::function<QString(const TypedValue &)> read;
    QString expected;
};

QList<TypedCase> typedCases()
{
    const auto selectR = [](TypedValue &f) { f.select({QStringLiteral("R")}); };
    const auto nothing = [](TypedValue &f) { f.model.select(std::optional<QUuid>(), false); };
    const auto number = [](const QString &label) {
        return [label](TypedValue &f) -> QWidget * {
            SwissField *field = controls::field(f.inspector.get(), label);
            return field ? field->editor() : nullptr;
        };
    };
    const auto text = [](double v) { return QString::number(v, 'g', 10); };
    return {
        {"X", selectR, number(QStringLiteral("X")), QStringLiteral("5"), QStringLiteral("00"), Commit::returnKey,
         [text](const TypedValue &f) { return text(f.left(QStringLiteral("R"))); }, QStringLiteral("500")},
        {"X with a Backspace after the call", selectR, number(QStringLiteral("X")), QStringLiteral("55"), QStringLiteral("\b00"),
         Commit::returnKey, [text](const TypedValue &f) { return text(f.left(QStringLiteral("R"))); }, QStringLiteral("500")},
        {"the corner radius", selectR, number(QStringLiteral("\u25dc")), QStringLiteral("2"), QStringLiteral("5"), Commit::tab,
         [text](const TypedValue &f) { return text(f.loaded(QStringLiteral("R"))->shape->cornerRadius().base); }, QStringLiteral("25")},
        {"W", selectR, number(QStringLiteral("W")), QStringLiteral("3"), QStringLiteral("00"), Commit::elsewhere,
         [text](const TypedValue &f) { return text(f.size(QStringLiteral("R")).width()); }, QStringLiteral("300")},
        {"Animate's Start",
         [](TypedValue &f) {
             f.model.setMode(WorkspaceMode::motion);
             f.select({QStringLiteral("R")});
         },
         [](TypedValue &f) -> QWidget * {
             auto *animate = controls::shown<AnimateSection>(f.inspector.get());
             return animate ? animate->startField()->editor() : nullptr;
         },
         QStringLiteral("1"), QStringLiteral(".5"), Commit::returnKey,
         [text](const TypedValue &f) { return text(f.loaded(QStringLiteral("R"))->inTime); }, QStringLiteral("1.5")},
        {"the artboard's W", nothing, number(QStringLiteral("W")), QStringLiteral("9"), QStringLiteral("00"), Commit::returnKey,
         [text](const TypedValue &f) { return text(f.model.document().width); }, QStringLiteral("900")},
        {"the text box", [](TypedValue &f) { f.select({QStringLiteral("T")}); },
         [](TypedValue &f) -> QWidget * { return controls::shown<QPlainTextEdit>(f.inspector.get()); }, QStringLiteral("Hel"),
         QStringLiteral("lo"), Commit::elsewhere, [](const TypedValue &f) { return f.loaded(QStringLiteral("T"))->text->string; },
         QStringLiteral("Hello")},
        {"the background's hex field", nothing,
         [](TypedValue &f) -> QWidget * {
             auto *editor = controls::shown<ColorEditor>(f.inspector.get());
             return editor ? controls::colorText(editor) : nullptr;
         },
         QStringLiteral("#00"), QStringLiteral("AAFF"), Commit::returnKey,
         [](const TypedValue &f) { return f.model.document().background().hexString(); }, QStringLiteral("#00AAFF")},
    };
}

// What the agent does while the person types.
struct AgentChange {
    const char *what;
    std::function<void(TypedValue &)> run;
    int steps;  // undo steps it takes
};

QList<AgentChange> agentChanges()
{
    return {
        {"selects O", [](TypedValue &f) { f.tool(QStringLiteral("select"), {{"ids", QJsonArray{uuidText(f.ids.value(QStringLiteral("O")))}}}); }, 0},
        {"selects nothing", [](TypedValue &f) { f.tool(QStringLiteral("select"), {{"ids", QJsonArray{}}}); }, 0},
        // The layer typed for when there is one (the copy is selected), else R.
        {"duplicates the layer",
         [](TypedValue &f) {
             const QUuid id = f.model.selectedLayer() ? (*f.model.selectedLayer())->id : f.ids.value(QStringLiteral("R"));
             f.tool(QStringLiteral("duplicate_layers"), {{"ids", QJsonArray{uuidText(id)}}});
         },
         1},
    };
}

// Every control against every change: the agent's call comes between two runs of keys. The field
// keeps its text through it, the commit writes the whole value as one step of its own, the undo
// takes that step back alone, and the panel then follows the agent's selection. Escape instead
// gives the value up: nothing is written, no step taken.
TEST_F(TypedValue, ATypedValueGoesWholeToWhatItWasTypedFor)
{
    for (const TypedCase &c : typedCases()) {
        // The text box writes as it goes: Escape there is no undo.
        const bool writesAsItGoes = c.first == QStringLiteral("Hel");
        for (const AgentChange &a : agentChanges()) {
            for (const Commit how : {c.commit, Commit::escape}) {
                if (how == Commit::escape && writesAsItGoes)
                    continue;
                SCOPED_TRACE(std::string(c.what) + ", the agent " + a.what + ", then " + controls::commitName(how));
                ASSERT_NO_FATAL_FAILURE(load());
                c.prepare(*this);
                settle();
                const QString before = c.read(*this);
                QPointer<QWidget> edit = c.editor(*this);
                ASSERT_TRUE(edit);
                controls::beginTyping(edit, c.first);
                const qsizetype stepsBefore = steps();
                a.run(*this);
                settle();
                ASSERT_TRUE(edit && edit->isVisible()) << "the field stays while the value is typed";
                EXPECT_TRUE(edit->hasFocus());
                EXPECT_EQ(c.read(*this), writesAsItGoes ? c.first : before) << "nothing half-typed was committed";
                controls::typeMore(edit, c.rest);
                controls::end(edit, how);
                settle();
                EXPECT_EQ(inspector->route(), inspector::routeFor(model).route) << "the panel follows the selection once the value is in";
                if (how == Commit::escape) {
                    EXPECT_EQ(c.read(*this), before);
                    EXPECT_EQ(steps(), stepsBefore + a.steps);
                    continue;
                }
                EXPECT_EQ(c.read(*this), c.expected);
                EXPECT_EQ(steps(), stepsBefore + a.steps + 1);
                model.undo();
                EXPECT_EQ(c.read(*this), before) << "the typed value is one step";
            }
        }
    }
}

// A value typed for a layer, then the agent makes another artboard active: the commit writes it to
// the layer on its own artboard, as one step.
TEST_F(TypedValue, ATypedValueFollowsItsLayerToAnArtboardNoLongerShown)
{
    struct Case {
        const char *label;
        QString first, rest;
        std::function<double(const Layer &r)> read;
        double expected;
    };
    const Case cases[] = {
        {"\u25dc", QStringLiteral("3"), QStringLiteral("0"), [](const Layer &r) { return r->shape->cornerRadius().base; }, 30},
        {"X", QStringLiteral("5"), QStringLiteral("00"), [](const Layer &r) { return r->transform.position.base.x() - 100; }, 500},
        {"W", QStringLiteral("2"), QStringLiteral("50"), [](const Layer &r) { return r->shape->size().base.width(); }, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(load());
        model.mutateDocument([](QuorlDocument &d) {
            Artboard second;
            second.name = QStringLiteral("Second");
            Layer q = shape(QStringLiteral("Q"), QPointF(100, 100));
            second.layers = {q};
            d.artboards.append(second);
        });
        select({QStringLiteral("R")});
        settle();
        const QUuid r = idOf(QStringLiteral("R"));
        const auto onFirst = [&] {
            const QList<Layer> &top = model.document().artboards[0].layers;
            return *std::find_if(top.cbegin(), top.cend(), [&](const Layer &l) { return l->id == r; });
        };
        const double before = c.read(onFirst());
        QPointer<SwissField> field = controls::field(inspector.get(), QString::fromUtf8(c.label));
        ASSERT_TRUE(field);
        controls::beginTyping(field->editor(), c.first);
        const qsizetype stepsBefore = steps();
        tool(QStringLiteral("select_artboard"), {{"artboard", uuidText(model.document().artboards[1].id)}});
        settle();
        ASSERT_EQ(model.document().activeIndex, 1);
        ASSERT_TRUE(field && field->isVisible());
        controls::typeMore(field->editor(), c.rest);
        controls::end(field->editor(), Commit::returnKey);
        settle();
        EXPECT_DOUBLE_EQ(c.read(onFirst()), c.expected);
        EXPECT_EQ(steps(), stepsBefore + 1);
        EXPECT_EQ(inspector->route(), inspector::Route::artboard);
        model.undo();
        EXPECT_DOUBLE_EQ(c.read(onFirst()), before);
    }
}

// W writes the width alone and X the left edge alone: what the agent set along the other axis
// meanwhile stays, and the undo of the field's step gives back the agent's state.
TEST_F(TypedValue, AFieldWritesOnlyItsOwnNumber)
{
    struct Case {
        const char *what;
        const char *label;
        bool scrubbed;  // else typed
        QString typed;
        QJsonObject agent;  // update_layer of R, less the id
        std::function<void(const Layer &r)> check;
        std::function<void(const Layer &r)> checkAfterUndo;
    };
    const Case cases[] = {
        {"W typed", "W", false, QStringLiteral("300"), {{"size", QJsonArray{200, 400}}},
         [](const Layer &r) { EXPECT_EQ(r->shape->size().base, QSizeF(300, 400)); },
         [](const Layer &r) { EXPECT_EQ(r->shape->size().base, QSizeF(200, 400)); }},
        {"W scrubbed", "W", true, QString(), {{"size", QJsonArray{200, 400}}},
         [](const Layer &r) { EXPECT_EQ(r->shape->size().base, QSizeF(260, 400)); },
         [](const Layer &r) { EXPECT_EQ(r->shape->size().base, QSizeF(200, 400)); }},
        {"H typed", "H", false, QStringLiteral("120"), {{"size", QJsonArray{50, 200}}},
         [](const Layer &r) { EXPECT_EQ(r->shape->size().base, QSizeF(50, 120)); },
         [](const Layer &r) { EXPECT_EQ(r->shape->size().base, QSizeF(50, 200)); }},
        {"X typed", "X", false, QStringLiteral("500"), {{"move_by", QJsonArray{0, 100}}},
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(600, 500)); },
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(400, 500)); }},
        {"Y scrubbed", "Y", true, QString(), {{"move_by", QJsonArray{-40, 0}}},
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(360, 460)); },
         [](const Layer &r) { EXPECT_EQ(r->transform.position.base, QPointF(360, 400)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(load());
        select({QStringLiteral("R")});
        settle();
        SwissField *field = controls::field(inspector.get(), QString::fromLatin1(c.label));
        ASSERT_TRUE(field);
        QJsonObject agent = c.agent;
        agent.insert(QStringLiteral("id"), uuidText(ids.value(QStringLiteral("R"))));
        if (c.scrubbed) {
            WindowPointer pointer(inspector.get());
            controls::scrub(pointer, field, 6, 10, [&](int step) {
                if (step == 3)
                    tool(QStringLiteral("update_layer"), agent);
            });
        } else {
            controls::beginTyping(field->editor(), c.typed.left(1));
            tool(QStringLiteral("update_layer"), agent);
            controls::typeMore(field->editor(), c.typed.mid(1));
            controls::end(field->editor(), Commit::returnKey);
        }
        settle();
        c.check(loaded(QStringLiteral("R")));
        model.undo();
        c.checkAfterUndo(loaded(QStringLiteral("R")));
    }
}

// A pause of a second or more between two writes of one control ends its step there: typing in the
// text box, a scrub of X, the opacity slider. Without the pause the whole is one step.
TEST_F(TypedValue, APauseOfASecondStartsANewStep)
{
    struct Case {
        const char *what;
        std::function<void(TypedValue &, const std::function<void()> &pause)> gesture;
        std::function<QString(const TypedValue &)> read;
    };
    const Case cases[] = {
        {"the text box",
         [](TypedValue &f, const std::function<void()> &pause) {
             f.select({QStringLiteral("T")});
             f.settle();
             QWidget *box = controls::shown<QPlainTextEdit>(f.inspector.get());
             ASSERT_TRUE(box);
             controls::beginTyping(box, QStringLiteral("ab"));
             pause();
             controls::typeMore(box, QStringLiteral("cd"));
             controls::end(box, Commit::tab);
         },
         [](const TypedValue &f) { return f.loaded(QStringLiteral("T"))->text->string; }},
        {"a scrub of X",
         [](TypedValue &f, const std::function<void()> &pause) {
             f.select({QStringLiteral("R")});
             f.settle();
             WindowPointer pointer(f.inspector.get());
             controls::scrub(pointer, controls::field(f.inspector.get(), QStringLiteral("X")), 6, 5, [&](int step) {
                 if (step == 3)
                     pause();
             });
         },
         [](const TypedValue &f) { return QString::number(f.left(QStringLiteral("R"))); }},
        {"the opacity slider",
         [](TypedValue &f, const std::function<void()> &pause) {
             f.select({QStringLiteral("R")});
             f.settle();
             WindowPointer pointer(f.inspector.get());
             SliderRow *row = controls::sliderRow(f.inspector.get(), QStringLiteral("Opacity"));
             ASSERT_TRUE(row);
             controls::dragSlider(pointer, row->slider(), 1, 0.4, 6, [&](int step) {
                 if (step == 3)
                     pause();
             });
         },
         [](const TypedValue &f) { return QString::number(f.loaded(QStringLiteral("R"))->opacity.base, 'f', 2); }},
    };
    for (const Case &c : cases) {
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (paused ? ", with a pause of 2 s" : ", without a pause"));
            ASSERT_NO_FATAL_FAILURE(load());
            QString atPause;
            const QString start = c.read(*this);
            const qsizetype before = steps();
            c.gesture(*this, [&] {
                atPause = c.read(*this);
                if (paused)
                    time.wall += 2;
                else
                    time.wall += 0.5;
            });
            settle();
            const QString end = c.read(*this);
            ASSERT_NE(end, atPause);
            EXPECT_EQ(steps(), before + (paused ? 2 : 1));
            model.undo();
            EXPECT_EQ(c.read(*this), paused ? atPause : start);
        }
    }
}

// A value typed for a property the agent keys while it is typed (the design workspace) goes to its
// base: the agent's keys stay, and undo takes back the typed value alone.
TEST_F(TypedValue, ATypedValueKeepsTheKeysAnAgentSetMeanwhile)
{
    struct Case {
        const char *label;
        QString first, rest;
        const char *property;
        QJsonArray keys;
        std::function<double(const TypedValue &)> read;  // what the field shows in the design workspace
        double expected;
        std::function<QList<double>(const Layer &)> keyTimes;
    };
    const auto times = [](const auto &track) {
        QList<double> out;
        for (const auto &k : track.keyframes)
            out << k.time;
        return out;
    };
    const auto positionTimes = [times](const Layer &l) { return times(l->transform.position); };
    const auto rotationTimes = [times](const Layer &l) { return times(*l->transform.rotation); };
    const Case cases[] = {
        {"Y", QStringLiteral("6"), QStringLiteral("00"), "position",
         QJsonArray{QJsonObject{{"time", 0}, {"value", QJsonArray{325, 425}}}, QJsonObject{{"time", 2}, {"value", QJsonArray{325, 825}}}},
         [](const TypedValue &f) { return f.model.document().worldBounds(f.ids.value(QStringLiteral("R")), designTime, false)->top(); }, 600,
         positionTimes},
        {"R", QStringLiteral("4"), QStringLiteral("5"), "rotation",
         QJsonArray{QJsonObject{{"time", 0}, {"value", 0}}, QJsonObject{{"time", 2}, {"value", 90}}},
         [](const TypedValue &f) { return f.loaded(QStringLiteral("R"))->transform.rotation->base; }, 45, rotationTimes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(load());
        select({QStringLiteral("R")});
        settle();
        SwissField *field = controls::field(inspector.get(), QString::fromLatin1(c.label));
        ASSERT_TRUE(field);
        const qsizetype start = steps();
        controls::beginTyping(field->editor(), c.first);
        tool(QStringLiteral("set_keyframes"),
             {{"id", uuidText(ids.value(QStringLiteral("R")))}, {"property", c.property}, {"keyframes", c.keys}});
        // The agent's keys, and the base it gives the design workspace (its first key's value).
        const Layer keyed = loaded(QStringLiteral("R"));
        const double agents = c.read(*this);
        controls::typeMore(field->editor(), c.rest);
        controls::end(field->editor(), Commit::returnKey);
        settle();
        EXPECT_NEAR(c.read(*this), c.expected, 1e-9);
        EXPECT_EQ(c.keyTimes(loaded(QStringLiteral("R"))), (QList<double>{0, 2})) << "the agent's keys";
        EXPECT_TRUE(loaded(QStringLiteral("R"))->transform.position.keyframes == keyed->transform.position.keyframes);
        EXPECT_TRUE(loaded(QStringLiteral("R"))->transform.rotation->keyframes == keyed->transform.rotation->keyframes);
        EXPECT_EQ(steps(), start + 2) << "the agent's step and the typed value's";
        model.undo();
        EXPECT_NEAR(c.read(*this), agents, 1e-9) << "the history holds the agent's change without the typed value";
        EXPECT_EQ(c.keyTimes(loaded(QStringLiteral("R"))), (QList<double>{0, 2}));
    }
}

// A number typed into a colour's channel writes as it goes, and goes whole to its colour in one
// step, whatever pause lies between its keys: the background's own editor and a fill's swatch.
TEST_F(TypedValue, ANumberTypedIntoAChannelIsOneStepWhateverItsPauses)
{
    struct Case {
        const char *what;
        std::function<ColorEditor *(TypedValue &)> editor;
        std::function<QString(const TypedValue &)> read;
        QString expected;
    };
    const Case cases[] = {
        {"the background's R",
         [](TypedValue &f) {
             f.model.select(std::optional<QUuid>(), false);
             f.settle();
             return controls::shown<ColorEditor>(f.inspector.get());
         },
         [](const TypedValue &f) { return f.model.document().background().hexString(); }, QStringLiteral("#64FFFF")},
        {"the fill's R",
         [](TypedValue &f) -> ColorEditor * {
             f.select({QStringLiteral("R")});
             f.settle();
             Swatch *swatch = controls::shown<Swatch>(f.inspector.get());
             return swatch ? controls::openColorEditor(swatch) : nullptr;
         },
         [](const TypedValue &f) { return f.loaded(QStringLiteral("R"))->shape->fill.base.hexString(); }, QStringLiteral("#640000")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(load());
        ColorEditor *editor = c.editor(*this);
        ASSERT_TRUE(editor);
        QPointer<QLineEdit> edit = controls::channelText(editor, 0);
        ASSERT_TRUE(edit);
        const QString before = c.read(*this);
        const qsizetype start = steps();
        controls::beginTyping(edit, QStringLiteral("1"));
        time.wall += 1.1;
        controls::typeMore(edit, QStringLiteral("00"));
        controls::end(edit, Commit::returnKey);
        settle();
        EXPECT_EQ(c.read(*this), c.expected);
        EXPECT_EQ(steps(), start + 1) << "one step for the whole number";
        model.undo();
        EXPECT_EQ(c.read(*this), before);
    }
}

// A number typed into a channel, then a slider of the editor dragged before the number is committed:
// the drag's value is the colour, and the commit that follows (seconds later) writes nothing more,
// so the history holds no empty step and the document reads as it did after the drag.
TEST_F(TypedValue, AChannelNumberASliderTookOverLeavesNoEmptyStep)
{
    for (const int slider : {0, 1}) {
        SCOPED_TRACE(slider == 0 ? "the typed row's slider" : "another row's slider");
        ASSERT_NO_FATAL_FAILURE(load());
        select({QStringLiteral("R")});
        settle();
        Swatch *swatch = controls::shown<Swatch>(inspector.get());
        ASSERT_TRUE(swatch);
        ColorEditor *editor = controls::openColorEditor(swatch);
        ASSERT_TRUE(editor);
        QPointer<QLineEdit> red = controls::channelText(editor, 0);
        controls::beginTyping(red, QStringLiteral("1"));
        WindowPointer pointer(editor->window());
        controls::dragSlider(pointer, editor->rows()[slider]->slider(), 0.2, 0.6, 4);
        settle();
        const QuorlDocument dragged = model.document();
        const qsizetype afterDrag = steps();
        model.setDirty(false);
        time.wall += 2;
        controls::end(red, Commit::tab);
        settle();
        EXPECT_EQ(steps(), afterDrag);
        EXPECT_TRUE(model.document() == dragged);
        EXPECT_FALSE(model.isDirty());
    }
}

// A rename in the layers panel keeps its field and text while the agent groups the layer (into a
// closed group), duplicates it or moves it; Return names the layer it was typed for, as one step.
TEST_F(TypedValue, ARenameGoesToItsLayerWhateverTheAgentDoesToTheTree)
{
    struct Change {
        const char *what;
        std::function<void(TypedValue &)> run;
    };
    const Change changes[] = {
        {"groups it with O", [](TypedValue &f) {
             f.tool(QStringLiteral("group_layers"), {{"ids", QJsonArray{uuidText(f.idOf(QStringLiteral("R"))), uuidText(f.idOf(QStringLiteral("O")))}}});
         }},
        {"duplicates it", [](TypedValue &f) { f.tool(QStringLiteral("duplicate_layers"), {{"ids", QJsonArray{uuidText(f.idOf(QStringLiteral("R")))}}}); }},
        {"brings it to the front", [](TypedValue &f) {
             f.tool(QStringLiteral("arrange"), {{"ids", QJsonArray{uuidText(f.idOf(QStringLiteral("R")))}}, {"to", "front"}});
         }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_NO_FATAL_FAILURE(load());
        layers = std::make_unique<LayersPanel>(&model);
        layers->resize(280, 420);
        layers->show();
        layers->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(layers.get()));
        settle();
        const QUuid r = idOf(QStringLiteral("R"));
        QPointer<QLineEdit> field = controls::renameLayerRow(layers->list(), r);
        ASSERT_TRUE(field);
        controls::beginTyping(field, QStringLiteral("Ty"));
        const qsizetype before = steps();
        change.run(*this);
        settle();
        ASSERT_TRUE(field && field->isVisible()) << "the field stays open";
        EXPECT_EQ(field->text(), QStringLiteral("Ty"));
        EXPECT_EQ((*model.document().layer(r))->name, QStringLiteral("R"));
        controls::typeMore(field, QStringLiteral("ped"));
        controls::end(field, Commit::returnKey);
        settle();
        EXPECT_EQ((*model.document().layer(r))->name, QStringLiteral("Typed"));
        EXPECT_EQ(steps(), before + 2);
        model.undo();
        EXPECT_EQ((*model.document().layer(r))->name, QStringLiteral("R"));
    }
}

}  // namespace
}  // namespace quorl::test
