// The table of every gesture a person makes (the rows) against every change that comes from
// outside while it is held (the columns), in the whole window: the pointer and the keys go through
// the window as the window system delivers them, the agent calls the tools as its server does.
// Each cell lays one small document, presses, takes three steps, makes the change, takes five more
// and lets go (or presses Escape), and then holds the same checks:
//   - the outside change is kept;
//   - the gesture acted on what it grabbed at the press, at the press's time: it went on to the
//     end, or ended as its release would at the change, or went with its layer or its document,
//     or was carried by a change of the group it lies in, as the column says; it is measured
//     against the same gesture made without the change (and then the change, for a carried one),
//     and Escape leaves what the change alone leaves;
//   - no other layer changed;
//   - every state undo and redo walk through is one the person or the agent made: none holds the
//     gesture half-way or a key it set at another time (keys the agent set stay), the document at
//     the press is among them, one holds the outside change without the gesture's (unless the
//     change ended the gesture), each step changes something, and undoing everything and redoing
//     it gives back both ends;
//   - the window shows what a full render shows.
//
// The columns and the checks live here; each file of rows (the canvas's gestures, the panels'
// controls) keeps its own list and runs the same columns over it:
//
//     namespace quorl::test::gestures {
//     const QList<Row> &panelRows() { static const QList<Row> rows{...}; return rows; }
//     class PanelGestures : public GestureTable {};
//     TEST_P(PanelGestures, Cell) { check(); }
//     INSTANTIATE_TEST_SUITE_P(Every, PanelGestures, ::testing::ValuesIn(cells(panelRows())), cellName);
//     }
//
// A row names the kind of drive its gesture opens (drive_kind.h), which every cell checks, and
// every kind the program makes has a row (gesture_kinds_test.cpp).
//
// A row names the gesture, the tool to choose (or none), the layer it grabs in the document `lay`
// makes (empty when it makes a new one), its drivers (the press, step k of `steps`, the release
// and, when it has one, Escape: any of them may drive any widget of the window) and what it
// grabbed as a document holds it (`grabbed`). A column that cannot apply to a row says why in its
// `cannotApply`; a new column needs no change to the rows.

#pragma once

#include "agent/agent_tools.h"
#include "app/window_editor_ui.h"
#include "canvas/canvas_view.h"
#include "editor/files/document_io.h"

#include "ui_test_support.h"
#include "../canvas/canvas_window_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>

#include <QScopeGuard>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Its own namespace: the suites' sources are compiled in batches, and these names are common.
namespace quorl::test::gestures {

inline constexpr int steps = 8;          // pointer steps (or keys) of every gesture
inline constexpr int changeAfter = 3;    // the outside change comes after this step
inline constexpr double pressTime = 1;   // the playhead at the press, in the motion workspace
inline constexpr double elsewhere = 2.5;  // where the agent keys what the gesture drives, away from the press

// What a gesture grabbed, as one document holds it: absent, or numbers (places on the artboard at
// the press's time) and a text.
struct Print {
    bool present = false;
    QList<double> numbers;
    QString text;

    bool near(const Print &o) const
    {
        if (present != o.present || text != o.text || numbers.size() != o.numbers.size())
            return false;
        for (qsizetype i = 0; i < numbers.size(); ++i)
            if (!(std::fabs(numbers[i] - o.numbers[i]) < 1e-6))
                return false;
        return true;
    }
    std::string show() const
    {
        if (!present)
            return "absent";
        QStringList parts;
        for (double v : numbers)
            parts << QString::number(v, 'f', 3);
        return (text + QLatin1Char(' ') + parts.join(QLatin1Char(','))).toStdString();
    }
};

class GestureTable;
struct Column;

// How a gesture ends once the change came: it goes on to the end, ends as its release would at
// the change, or goes with its layer or document (absent, or as the opened file holds it).
// A gesture that traces the pointer (a stroke) takes in every movement made while it is held; one
// that resumes ends at the change as its own step and goes on as another. One split by the change
// lands what it had there (as its release would) and goes on as another entry, which its Escape
// gives up alone. A carried one goes on to the end in the frame of the group it lies in, which the
// change moved: it lands where the gesture alone and then the change put what it grabbed. One laid
// over the change writes its own change into what the change left (a clip moved while the agent
// trims or splits it): it lands where the change alone and then the gesture put what it grabbed.
// One taken back by the change (typing, whose step the agent's undo takes back) goes on over what
// the change left: it lands where its steps after the change alone, from the press, put it.
enum class Landing { full, cut, gone, asOpened, overAgents, traced, resumed, split, carried, overChange, takenBack };

// A gesture: its drivers may do anything a person does (a canvas drag, a panel's field or slider,
// a timeline drag, a rename), through the window.
struct Row {
    const char *name;
    std::optional<Tool> tool;  // chosen before the press; none leaves the select tool
    QString subject;  // the layer it grabs; empty when it makes a new one
    std::function<void(GestureTable &)> press;
    std::function<void(GestureTable &, int)> step;
    std::function<void(GestureTable &)> release;
    std::function<void(GestureTable &)> escape;  // none: its Escape keeps what it did, as the release
    std::function<Print(const GestureTable &, const QuorlDocument &)> grabbed;
    bool traces = false;     // it takes in every movement of the pointer, not only where it ends
    // Its first movement lays a copy of what it pressed (an Alt-copy's): the copy is the gesture's,
    // in no state of the history before it ends.
    bool pressStep = false;
    // Its own step is the newest while it is held (typing in place, whose step stands from where it
    // began): the agent's undo takes back what it did so far, as its own step, rather than the step
    // before it, and it goes on as another.
    bool ownsNewestStep = false;
    // The agent's edit of what the gesture drives, and how the gesture lands over it; none when
    // the agent has no tool that sets it.
    std::function<void(GestureTable &)> agentSame = {};
    Landing overAgentSame = Landing::full;
    // An editing mode (typing) that a modal question interrupts: it goes on after the answer.
    bool resumesAfterQuestion = false;
    // Why a row that grabs no layer has none (a pen path's until it is finished, a panel
    // control's of the artboard), for the columns that change the grabbed layer.
    QString noLayer = {};
    // How the row lands over a column where that differs from the column's rule (a typed value
    // goes whole to its layer on an artboard no longer shown); none keeps the column's.
    std::function<std::optional<Landing>(const Column &)> landsOver = {};
    // It moves keys or the layer's span in time (a timeline drag): the check that keys stay where
    // the press found them does not apply.
    bool retimes = false;
    // It drives the layer's opacity: the agent's edit of another property turns the layer instead.
    bool drivesOpacity = false;
    // What the row adds to the document before it is laid (a soundtrack, an artboard's span, a
    // clip's In point away from its keys): its own, so the other rows' cells stay as they are.
    std::function<void(GestureTable &, QuorlDocument &)> dress = {};
    // The agent's name of an animated property the gesture drives (as set_keyframes,
    // clear_animation and update_layer's at_time take it), and a value of it the agent sets at
    // another time than the press's; none when what it drives has no keys.
    QString keyed = {};
    QJsonValue keyedValue = {};
    // Its subject is a group: the ungroup column takes it apart.
    bool grabsGroup = false;
    // The time of the key it drives at the press, where that is not the press's time (a key's drag).
    std::optional<double> keyAt = {};
    // For a row that grabs no layer: the agent's edit of another setting of what it grabbed (the
    // soundtrack's volume while its start is dragged), and whether a document holds it.
    std::function<void(GestureTable &)> agentOther = {};
    std::function<bool(const GestureTable &, const QuorlDocument &)> otherHeld = {};
    // The agent's edit that sets what the gesture drives to the very value the window shows at the
    // change (an agent may read it off a picture, or meet it by chance, as a Shift-turn's step);
    // none where no tool sets that value exactly.
    std::function<void(GestureTable &)> agentShown = {};
    // The kind of drive the gesture opens; none for one that edits the document only as it ends
    // (a stroke, a path being drawn).
    std::optional<DriveKind> drive = {};
    // The layers its gesture changes besides what it grabbed (a span's move carries its artboard's
    // layers in time).
    QStringList touches = {};
    // Its steps aim at the pointer's place itself, not its travel (a resize's held corner goes
    // under the pointer): pressed again over another's change, it goes to the same places.
    bool aimsAtPointer = false;
    // An artboard's bar: it goes on whichever artboard another shows, and every step shows the one
    // sequenced at the playhead; a move's steps seek the playhead to the span's start first. So the
    // artboard shown, and for a move the playhead, end where the gesture alone leaves them, wherever
    // another sent them meanwhile.
    bool showsSequenced = false;
    // Its steps seek the playhead (a span's move to the span's start, a key's drag to the key): the
    // playhead ends where the gesture alone leaves it, wherever another sent it meanwhile.
    bool seeksPlayhead = false;
    // Its own change is laid over whatever another's change leaves of what it drives, as if the
    // person had pressed there (the canvas's drags and typing): where a column changes what it
    // drives, it lands where the change alone and then the gesture put what it grabbed.
    bool pressesAgain = false;
    // The time its press lies at on its layer's clip row, over a handle that a key's diamond there
    // would cover whole (a trim's): the agent never sends the playhead there, since a key it made
    // at that time would take the press of the oracle's person, who presses after the calls.
    std::optional<double> pressedAt = {};
};

// The lists of rows: the canvas's gestures and the panels' controls.
const QList<Row> &canvasRows();
const QList<Row> &panelRows();

struct Column {
    const char *name;
    std::function<void(GestureTable &)> perform;
    std::function<std::optional<QString>(const Row &)> cannotApply;
    std::function<Landing(const Row &)> landing;
    std::function<void(GestureTable &, const Row &)> kept;
    QStringList touches = {};  // the layers it changes besides the gesture's
    std::function<void(GestureTable &)> prepare = {};  // before the press
    bool keepsPressDocument = true;  // the document at the press stays in the history
    // Whether a document holds the outside change: the history holds one that does, without the
    // gesture's change. None: the change is none of the document's (the selection, the playhead,
    // a window), and any state will do.
    std::function<bool(const GestureTable &, const QuorlDocument &)> inState = {};
    // The change sets what the gesture drives to what the gesture shows at the change: that is
    // what the change alone leaves.
    bool setsShown = false;
    // The change changes what the gesture drives, or where it lies (its group).
    bool changesDriven = false;
};

// The columns, the same for every list of rows.
const QList<Column> &columns();
// How the row lands over the column.
Landing landingOf(const Row &row, const Column &column);

// One cell: a row of some list, and a column.
struct Cell {
    const QList<Row> *rows;
    int row;
    int column;
};
void PrintTo(const Cell &cell, std::ostream *out);
// Every cell of these rows against every column, and the cell's test name ("Row_Column").
std::vector<Cell> cells(const QList<Row> &rows);
std::string cellName(const ::testing::TestParamInfo<Cell> &info);

class GestureTable : public WindowFixture, public ::testing::WithParamInterface<Cell> {
public:
    const Row &row() const { return (*GetParam().rows)[GetParam().row]; }
    const Column &column() const { return columns()[GetParam().column]; }
    // The cell's test: the row alone, then with the column's change let go and escaped, each
    // followed by the checks.
    void check();

    void SetUp() override
    {
        WindowFixture::SetUp();
        window->resize(1100, 760);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ui.saveAnswer = SaveChoice::cancel;
        asking.window = window;
    }
    void TearDown() override
    {
        for (EditorWindow *w : EditorWindow::all())
            if (w != window)
                delete w;
        WindowFixture::TearDown();
    }

    CanvasView *canvas() const { return window->findChild<CanvasView *>(); }

    // The editor's wall clock, which the table moves itself: by `pace` before each step, as a
    // person's steps come, and by the pauses a test makes. A step the loaded machine takes long
    // over is no pause of the person's, which would end a control's undo step there.
    static constexpr double pace = 0.1;
    double wall = 1000;
    void pause(double seconds) { wall += seconds; }
    // The host clock playback runs on: the system's, unless a test holds it, when it moves only as
    // the test moves it and a document playing meanwhile plays exactly as far.
    std::optional<double> heldHost;

    // ---- the person ----------------------------------------------------------------------------
    QPoint at(QPointF artboard) const
    {
        return canvas()->mapTo(window, canvas()->controller()->view().toView(artboard)).toPoint();
    }
    QPointF viewOffset(QPointF artboard, QPointF viewDelta) const
    {
        const ViewTransform &v = canvas()->controller()->view();
        return v.toArtboard(v.toView(artboard) + viewDelta);
    }
    // The pointer at the very place on the artboard, not the whole pixel nearest it: a run that
    // presses again elsewhere (gesture_property.h) then travels exactly as far.
    bool exactPointer = false;
    void press(QPointF p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        if (exactPointer) {
            held |= button;
            exactly(QEvent::MouseButtonPress, p, button, mods);
        } else {
            QTest::mousePress(window->windowHandle(), button, mods, at(p));
        }
        pointer = p;
    }
    void moveTo(QPointF p, Qt::KeyboardModifiers mods = {})
    {
        if (exactPointer)
            exactly(QEvent::MouseMove, p, Qt::NoButton, mods);
        else
            QTest::mouseEvent(QTest::MouseMove, window->windowHandle(), Qt::NoButton, mods, at(p));
        pointer = p;
    }
    void release(QPointF p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        if (exactPointer) {
            held &= ~Qt::MouseButtons(button);
            exactly(QEvent::MouseButtonRelease, p, button, mods);
        } else {
            QTest::mouseRelease(window->windowHandle(), button, mods, at(p));
        }
    }
    Qt::MouseButtons held;
    void exactly(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::KeyboardModifiers mods)
    {
        const QPointF local = canvas()->controller()->view().toView(p);
        QMouseEvent event(type, local, canvas()->mapToGlobal(local), button, held, mods);
        QApplication::sendEvent(canvas(), &event);
    }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(window->windowHandle(), Qt::Key(k), mods); }
    void type(QChar c) { QTest::keyClick(window->windowHandle(), c.toLatin1()); }
    // The events posted so far, and then the views catching up with the agent's edits (they give
    // way while it is at work, a frame at a time): a person acts on what the window shows.
    void settle(int turns = 3)
    {
        for (int i = 0; i < turns; ++i)
            QApplication::processEvents();
        const QDeadlineTimer deadline(2000);
        bool waited = false;
        while (AgentActivity::waiting() > 0 && !deadline.hasExpired()) {
            QTest::qWait(1);
            waited = true;
        }
        if (waited)
            for (int i = 0; i < turns; ++i)
                QApplication::processEvents();
    }

    // ---- the agent ------------------------------------------------------------------------------
    QJsonObject tool(const QString &name, const QJsonObject &args = {})
    {
        const QJsonObject result = QCoro::waitFor(AgentTools::call(name, args));
        const QJsonArray content = result.value(QStringLiteral("content")).toArray();
        const QString body = content.isEmpty() ? QString() : content.first().toObject().value(QStringLiteral("text")).toString();
        EXPECT_FALSE(result.value(QStringLiteral("isError")).toBool()) << name.toStdString() << ": " << body.toStdString();
        return QJsonDocument::fromJson(body.toUtf8()).object();
    }
    static QString text(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
    static QJsonArray list(std::initializer_list<QUuid> ids)
    {
        QJsonArray out;
        for (const QUuid &id : ids)
            out.append(text(id));
        return out;
    }

    // ---- the document ---------------------------------------------------------------------------
    // Two artboards, A shown. On A, the container L holds the path square R, the type T and the
    // pixels P, each keyed at 0 s and 4 s; S and (an agent's step) K beside it. The motion
    // workspace at 1 s; the subject of the row selected, its tool chosen.
    void lay()
    {
        // The window has the keys, as after a question window closed over it.
        if (QApplication::activeWindow() != window) {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        }
        model().setUi(&ui);
        model().setTool(Tool::select);
        if (model().isPlaying())
            model().togglePlay();
        if (canvas()->controller()->state().editingTextID)
            canvas()->controller()->endTextEditing();
        QuorlDocument doc;
        doc.width = 400;
        doc.height = 300;
        doc.artboards[0].name = QStringLiteral("A");
        Layer r = coloured(pathLayer(QStringLiteral("R"), {{-25, -25}, {25, -25}, {25, 25}, {-25, 25}}, true), RGBA(0.85, 0.2, 0.2, 1));
        r->transform.position.base = QPointF(100, 90);
        r->transform.position.setKeyframe(QPointF(100, 90), 0);
        r->transform.position.setKeyframe(QPointF(100, 210), 4);
        Layer t = textLayer(QStringLiteral("T"), {250, 70}, QStringLiteral("Hello"));
        t->transform.position.setKeyframe(QPointF(250, 70), 0);
        t->transform.position.setKeyframe(QPointF(250, 110), 4);
        Layer p(LayerKind::raster, QStringLiteral("P"));
        QImage pixels(100, 60, Bitmap::format);
        pixels.fill(QColor(220, 225, 240));
        p->raster = RasterContent{PixelImage(pixels)};
        p->outTime = 10;
        p->transform.position.base = QPointF(300, 225);
        p->transform.position.setKeyframe(QPointF(300, 225), 0);
        p->transform.position.setKeyframe(QPointF(300, 245), 4);
        Layer s = coloured(rect(QStringLiteral("S"), {190, 260}, {40, 40}), RGBA(0.2, 0.7, 0.3, 1));
        doc.artboards[0].layers = {containerGroup(QStringLiteral("L"), {}, {r, t, p}), s};
        Artboard b;
        b.name = QStringLiteral("B");
        b.layers = {coloured(rect(QStringLiteral("On B"), {200, 150}, {80, 80}), RGBA(0.5, 0.5, 0.9, 1))};
        doc.artboards.append(b);
        if (row().dress)
            row().dress(*this, doc);
        model().setDocument(doc);
        model().setFileURL(std::nullopt);
        model().resetState();
        settle();  // the fit a reset asks for
        canvas()->controller()->setView(ViewTransform{1.2, QPointF(30, 20)});
        model().setMode(WorkspaceMode::motion);
        model().seek(pressTime);
        tool(QStringLiteral("add_shape"), {{"type", "rectangle"}, {"x", 330}, {"y", 20}, {"width", 30}, {"height", 30}, {"name", "K"}});
        for (const Layer &l : model().document().allLayers())
            ids.insert(l->name, l->id);
        if (!row().subject.isEmpty())
            model().select(std::optional<QUuid>(ids.value(row().subject)), false);
        else
            model().select(std::optional<QUuid>(ids.value(QStringLiteral("R"))), false);
        if (row().tool)
            model().setTool(*row().tool);
        ui.saveQuestions.clear();
        madeCopy.reset();
        controlWindow.clear();
        settle();
    }
    QUuid id(const QString &name) const { return ids.value(name); }
    // The layer the gesture grabbed: the row's subject, or the copy an Alt-drag made.
    QUuid subject() const { return madeCopy.value_or(ids.value(row().subject)); }

    // The document with each artboard shown in turn.
    static QList<QuorlDocument> eachArtboard(const QuorlDocument &d)
    {
        QList<QuorlDocument> out;
        for (qsizetype i = 0; i < d.artboards.size(); ++i) {
            out << d;
            out.last().activeIndex = i;
        }
        return out;
    }
    // The document with the artboard that holds a layer shown, and the layer.
    static std::optional<QuorlDocument> onArtboardOf(const QuorlDocument &d, const QUuid &id)
    {
        for (const QuorlDocument &one : eachArtboard(d))
            if (one.layer(id))
                return one;
        return std::nullopt;
    }
    static std::optional<Layer> find(const QuorlDocument &d, const QUuid &id)
    {
        const std::optional<QuorlDocument> on = onArtboardOf(d, id);
        return on ? on->layer(id) : std::nullopt;
    }
    // The nodes of a path layer (points and handles) on the artboard at the press's time.
    static Print nodesOf(const QuorlDocument &d, const QUuid &id, std::optional<int> only = std::nullopt)
    {
        const std::optional<QuorlDocument> on = onArtboardOf(d, id);
        if (!on)
            return {};
        const Layer l = *on->layer(id);
        Print out{true, {}, {}};
        if (!l->shape)
            return out;
        const QTransform w = on->worldTransform(id, pressTime);
        int index = 0;
        for (const Subpath &s : l->shape->subpaths)
            for (const PathNode &n : s.nodes) {
                if (!only || *only == index)
                    for (QPointF q : {n.point, n.inHandle, n.outHandle})
                        out.numbers << w.map(q).x() << w.map(q).y();
                ++index;
            }
        return out;
    }
    // The first layer of that name on any artboard.
    static std::optional<QUuid> named(const QuorlDocument &d, const QString &name)
    {
        for (const QuorlDocument &one : eachArtboard(d)) {
            for (const Layer &l : one.allLayers())
                if (l->name == name)
                    return l->id;
        }
        return std::nullopt;
    }

    // ---- one run of the row ---------------------------------------------------------------------
    enum class Finish { release, escape };
    // Lays the document, presses, steps; the change (if any) after `changeAfter` steps; the end.
    // `cutAt` lets go after that step instead. The prints after each step go to `during`. `first`
    // makes its change before the press. The kinds of drive the gesture opened go to `driven`.
    void run(const Column *change, Finish finish, int cutAt = steps, QList<Print> *during = nullptr, const Column *first = nullptr)
    {
        lay();
        for (const Column *c : {change, first})
            if (c && c->prepare)
                c->prepare(*this);
        pressDocument = model().document();
        driven.clear();
        const QMetaObject::Connection watch = QObject::connect(&model(), &EditorModel::documentChanged, [this] {
            if (const GestureDrive *open = model().gestureUnderWay())
                driven.insert(open->kind());
        });
        const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
        if (first) {
            first->perform(*this);
            settle();
        }
        const Row &r = row();
        r.press(*this);
        // The gesture alone, to its end: where a row that aims at the pointer goes, over a change too.
        const bool alone = !change && !first && cutAt == steps;
        if (alone)
            aimedAlone.clear();
        for (int k = 1; k <= cutAt; ++k) {
            wall += pace;
            if (first && r.aimsAtPointer && k <= aimedAlone.size())
                moveTo(aimedAlone[k - 1]);
            else
                r.step(*this, k);
            if (alone)
                aimedAlone.append(pointer);
            if (during)
                during->append(r.grabbed(*this, model().document()));
            if (change && k == changeAfter) {
                afterChange.reset();
                change->perform(*this);
                settle();
                afterChange = model().document();
                selectionAfterChange = model().selection();
            }
        }
        if (finish == Finish::escape && r.escape)
            r.escape(*this);
        else
            r.release(*this);
        if (model().isPlaying())
            model().togglePlay();
        settle();
    }
    // The copy an Alt-drag made, once it is there.
    void noteCopy()
    {
        for (const Layer &l : model().document().allLayers())
            if (!madeCopy && !find(pressDocument, l->id))
                madeCopy = l->id;
    }

    // The window as it shows the canvas, and a full render of it, the same after the paints came.
    void expectShowsFullRender(const std::string &what)
    {
        CanvasView *view = canvas();
        const QPoint corner = view->mapTo(window, QPoint(0, 0));
        const auto difference = [&] {
            const QImage shown = window->screen()->grabWindow(window->winId(), corner.x(), corner.y(), view->width(), view->height()).toImage();
            QRegion area(view->rect());
            if (view->textEditor())
                area -= view->textEditor()->geometry().adjusted(-2, -2, 2, 2);
            if (shown.size() != view->size())
                return Difference{256, {}};
            return compare(shown, wholeRender(*view, model(), corner), area);
        };
        Difference d = difference();
        const QDeadlineTimer deadline(patience);
        while (d.most > 1 && !deadline.hasExpired()) {
            QTest::qWait(50);
            d = difference();
        }
        EXPECT_LE(d.most, 1) << what << ": the window is " << d.most << " levels from a full render at (" << d.at.x() << ", "
                             << d.at.y() << ")";
    }

    // ---- the checks -------------------------------------------------------------------------------
    // Every document undo and redo walk through, in their order, the present one among them.
    QList<QuorlDocument> line()
    {
        QList<QuorlDocument> out = model().undoStack();
        out.append(model().document());
        for (auto it = model().redoStack().crbegin(); it != model().redoStack().crend(); ++it)
            out.append(*it);
        return out;
    }
    // The keys of the layer's place, turn and scale.
    static QList<double> transformKeyTimes(const Layer &l)
    {
        const Transform2D &tr = l->transform;
        QList<double> times;
        for (const auto &k : tr.position.keyframes)
            times << k.time;
        for (const auto &k : tr.rotation->keyframes)
            times << k.time;
        for (const auto &k : tr.scale->keyframes)
            times << k.time;
        return times;
    }
    // The key times of a layer's track, named as the agent names it.
    static QList<double> keyTimes(const Layer &l, const QString &property)
    {
        const QString track = AgentTools::trackIDs().value(property, property);
        QList<double> out;
        l.visitTracks([&](const QString &id, const QString &, const TrackRef &ref) {
            if (id == track)
                out = ref.keyframeTimes();
        });
        return out;
    }
    // Keys the gesture did not set stay: the grabbed layer keeps keys only at 0 s, 4 s, the
    // press's time, its In point (where auto-key starts a track) and where the agent's change put
    // them, and its place at 0 s and 4 s as the press or the change left it (a place that has no
    // keys moves whole).
    void expectKeysKept(const QuorlDocument &d, const std::string &what) const
    {
        const QUuid grabbed = subject();
        const std::optional<QuorlDocument> on = onArtboardOf(d, grabbed);
        const std::optional<QuorlDocument> was = onArtboardOf(pressDocument, id(row().subject));
        if (!on || !was || row().retimes)
            return;
        const std::optional<QuorlDocument> changed = afterChange ? onArtboardOf(*afterChange, grabbed) : std::nullopt;
        const QList<double> agents = changed ? transformKeyTimes(*changed->layer(grabbed)) : QList<double>();
        const double in = (*on->layer(grabbed))->inTime;
        for (double time : transformKeyTimes(*on->layer(grabbed))) {
            const bool theAgents = std::any_of(agents.cbegin(), agents.cend(), [&](double a) { return std::fabs(a - time) < 1e-4; });
            EXPECT_TRUE(theAgents || std::fabs(time) < 1e-4 || std::fabs(time - pressTime) < 1e-4 || std::fabs(time - 4) < 1e-4
                        || std::fabs(time - in) < 1e-4)
                << what << ": a key at " << time << " s, set away from the press's time";
        }
        const auto same = [](const QTransform &a, const QTransform &b) {
            return std::fabs(a.dx() - b.dx()) < 1e-6 && std::fabs(a.dy() - b.dy()) < 1e-6;
        };
        const QTransform atPress = on->worldTransform(grabbed, pressTime);
        const bool unkeyed = (*on->layer(grabbed))->transform.position.keyframes.isEmpty();
        for (double time : {0.0, 4.0}) {
            const QTransform now = on->worldTransform(grabbed, time);
            const bool kept = same(now, was->worldTransform(id(row().subject), time))
                || (changed && same(now, changed->worldTransform(grabbed, time))) || (unkeyed && same(now, atPress));
            EXPECT_TRUE(kept) << what << ": the place at " << time << " s is (" << now.dx() << ", " << now.dy() << ")";
        }
    }
    // Layers of the document at the press keep their own values (their children aside), unless the
    // gesture or the change is theirs.
    void expectOthersUnchanged(const std::string &what)
    {
        // An Alt-drag's original stays where it was, but for the agent's calls on it.
        QSet<QUuid> exempt{subject(), id(QStringLiteral("L"))};
        if (row().pressStep)
            exempt.insert(id(row().subject));
        for (const QString &name : column().touches + row().touches)
            exempt.insert(id(name));
        for (const QuorlDocument &one : eachArtboard(pressDocument)) {
            for (const Layer &before : one.allLayers()) {
                if (exempt.contains(before->id))
                    continue;
                const std::optional<Layer> after = find(model().document(), before->id);
                if (!after) {
                    ADD_FAILURE() << what << ": " << before->name.toStdString() << " went";
                    continue;
                }
                Layer a1 = *after, b1 = before;
                a1->children.clear();
                b1->children.clear();
                EXPECT_TRUE(a1 == b1) << what << ": " << before->name.toStdString() << " changed";
            }
        }
    }

    QHash<QString, QUuid> ids;
    std::optional<QUuid> madeCopy;
    QPointF pointer;
    QList<QPointF> aimedAlone;  // the pointer at each step of the gesture alone
    // A panel control's drag holds the pointer over that control, in its window's coordinates:
    // another button is pressed there. None for the canvas's gestures.
    QPointer<QWidget> controlWindow;
    QPointF overControl;
    QuorlDocument pressDocument;
    std::optional<QuorlDocument> afterChange;
    Print cutEnd;  // what the gesture grabbed, let go at the change
    Print shownAtChange;  // what the gesture alone shows right after the change's step
    QSet<QUuid> selectionAfterChange;
    std::set<DriveKind> driven;  // the kinds of drive the last run's gesture opened
    QString file;  // written by a column that saves or opens
    // Asks "Save changes to …?" in the window's own question, as the window does, and notes it.
    struct AskingUi : FakeUi {
        QPointer<QWidget> window;
        SaveChoice askToSaveChanges(const QString &name) override
        {
            saveQuestions << name;
            return WindowEditorUi(window, false).askToSaveChanges(name);
        }
    };
    AskingUi asking;
    QStringList questionsShown;  // the texts of the questions answered through their window
    double playheadAlone = pressTime;        // where the gesture made without a change left the playhead
    qsizetype artboardAlone = 0;             // and the artboard it left shown
    std::optional<double> nextKeyAtChange;  // the key the playhead keys go to, found as they are pressed

protected:
    EditorClocks clocks() override
    {
        return {[this] { return wall; }, [this, system = EditorClocks::system().host] { return heldHost ? *heldHost : system(); }};
    }
};

// ---- for rows --------------------------------------------------------------------------------------

// Where a layer's bounds centre at the press's time, and a handle of the selection frame.
QPointF centreOf(GestureTable &t, const QString &name);
QPointF cornerOf(GestureTable &t, int handle);
// A drag from where `from` is at the press by `by`, in `steps` equal steps.
Row dragRow(const char *name, std::optional<Tool> tool, QString subject, std::function<QPointF(GestureTable &)> from, QPointF by,
            std::function<Print(const GestureTable &, const QuorlDocument &)> grabbed, Qt::KeyboardModifiers pressMods = {},
            Qt::KeyboardModifiers moveMods = {});
// The nodes of the grabbed path layer; those of the first layer whose name begins so.
Print nodesOfSubject(const GestureTable &t, const QuorlDocument &d);
Print madeNamed(const QuorlDocument &d, const QString &name);
// The agent sets these properties of the grabbed layer (as update_layer names them: position,
// rotation, scale, opacity, text) to the values the window shows at the press's time.
std::function<void(GestureTable &)> agentSetsShown(QStringList properties);

}  // namespace quorl::test::gestures
