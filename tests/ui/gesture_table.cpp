#include "gesture_table.h"

#include "../sound/sound_test_support.h"

#include "editor/files/still_export.h"
#include "render/video_frame_provider.h"
#include "sound/sound_file.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace quorl::test::gestures {

// ---- for rows ------------------------------------------------------------------------------------------

QPointF centreOf(GestureTable &t, const QString &name)
{
    const std::optional<QRectF> b = t.model().document().worldBounds(t.id(name), pressTime, false);
    return b ? b->center() : QPointF();
}

QPointF cornerOf(GestureTable &t, int handle)
{
    const std::optional<SelectionFrame> f = t.model().selectionFrame();
    return f ? f->transform.map(frameHandle(f->rect, handle)) : QPointF();
}

Row dragRow(const char *name, std::optional<Tool> tool, QString subject, std::function<QPointF(GestureTable &)> from, QPointF by,
            std::function<Print(const GestureTable &, const QuorlDocument &)> grabbed, Qt::KeyboardModifiers pressMods,
            Qt::KeyboardModifiers moveMods)
{
    auto start = std::make_shared<QPointF>();
    return Row{
        name, tool, subject,
        [=](GestureTable &t) {
            *start = from(t);
            t.press(*start, pressMods);
        },
        [=](GestureTable &t, int k) { t.moveTo(*start + by * k / double(steps), moveMods); },
        [=](GestureTable &t) { t.release(t.pointer, moveMods); },
        [=](GestureTable &t) {
            t.key(Qt::Key_Escape);
            t.release(t.pointer, moveMods);
        },
        grabbed};
}

Print nodesOfSubject(const GestureTable &t, const QuorlDocument &d) { return GestureTable::nodesOf(d, t.subject()); }

Print madeNamed(const QuorlDocument &d, const QString &name)
{
    for (const QuorlDocument &one : GestureTable::eachArtboard(d))
        for (const Layer &l : one.allLayers())
            if (l->name.startsWith(name))
                return GestureTable::nodesOf(d, l->id);
    return {};
}

std::function<void(GestureTable &)> agentSetsShown(QStringList properties)
{
    return [properties](GestureTable &t) {
        const std::optional<Layer> l = GestureTable::find(t.model().document(), t.subject());
        ASSERT_TRUE(l) << "no layer to read";
        const Transform2D &tr = (*l)->transform;
        QJsonObject args{{"id", GestureTable::text(t.subject())}};
        for (const QString &p : properties) {
            if (p == u"position") {
                const QPointF v = tr.position.value(pressTime);
                args.insert(p, QJsonArray{v.x(), v.y()});
            } else if (p == u"rotation") {
                args.insert(p, tr.rotation.value(pressTime));
            } else if (p == u"scale") {
                const QSizeF v = tr.scale.value(pressTime);
                args.insert(p, QJsonArray{v.width(), v.height()});
            } else if (p == u"opacity") {
                args.insert(p, (*l)->opacity.value(pressTime));
            } else if (p == u"text" && (*l)->text) {
                args.insert(p, (*l)->text->string);
            } else {
                ADD_FAILURE() << "no reading of " << p.toStdString();
            }
        }
        t.tool(QStringLiteral("update_layer"), args);
    };
}

// ---- the columns ---------------------------------------------------------------------------------------

namespace {

std::optional<QString> needsSubject(const Row &r)
{
    if (r.subject.isEmpty())
        return r.noLayer.isEmpty() ? QStringLiteral("the path is drawn off the document until it is finished: there is no layer for the change to act on")
                                   : r.noLayer;
    return std::nullopt;
}
// A change of the grabbed layer itself: an Alt-drag's is the copy its first movement lays, the
// gesture's own, which the agent's calls do not meet.
std::optional<QString> needsGrabbedLayer(const Row &r)
{
    if (const std::optional<QString> why = needsSubject(r))
        return why;
    if (r.pressStep)
        return QStringLiteral("what it grabs is the copy its first movement lays, the gesture's own: the agent's calls meet the document "
                              "without the gesture, which has no copy");
    return std::nullopt;
}
std::optional<QString> always(const Row &) { return std::nullopt; }

// A row with the agent's edit `edit` of what it drives (one that grabs no layer may still have
// one, for a document's setting); `lacking` says why another has none.
std::function<std::optional<QString>(const Row &)> needsAgentEdit(std::function<void(GestureTable &)> Row::*edit, QString lacking)
{
    return [edit, lacking](const Row &r) -> std::optional<QString> {
        if (r.*edit)
            return std::nullopt;
        if (const std::optional<QString> why = needsGrabbedLayer(r))
            return why;
        return lacking;
    };
}
Landing full(const Row &) { return Landing::full; }
Landing gone(const Row &) { return Landing::gone; }
void nothingToKeep(GestureTable &, const Row &) {}

// What the agent's edit of what the gesture drives needs: a layer, and keys on what it drives.
std::optional<QString> needsKeys(const Row &r)
{
    if (const std::optional<QString> why = needsGrabbedLayer(r))
        return why;
    if (r.keyed.isEmpty())
        return QStringLiteral("what this gesture drives has no keys");
    return std::nullopt;
}

// Clearing needs keys there at the press, and the table lays them on the layers' places alone: the
// agent's clearing a track without keys changes nothing, yet keeps its step, as every call the
// agent was told succeeded does.
std::optional<QString> needsLaidKeys(const Row &r)
{
    if (const std::optional<QString> why = needsKeys(r))
        return why;
    if (r.keyed != QLatin1String("position"))
        return QStringLiteral("what this gesture drives has no keys at the press: clearing them changes nothing");
    return std::nullopt;
}

// The agent's change of the grabbed layer holds, unless the layer is a copy an Alt-drag made, which
// Escape takes back with the change.
void keptOnSubject(GestureTable &t, const std::function<bool(const QuorlDocument &)> &holds, const char *what)
{
    if (!GestureTable::find(t.model().document(), t.subject()))
        EXPECT_TRUE(t.madeCopy) << "the layer went";
    else
        EXPECT_TRUE(holds(t.model().document())) << what;
}

bool keyedElsewhere(const GestureTable &t, const QuorlDocument &d)
{
    const std::optional<Layer> l = GestureTable::find(d, t.subject());
    if (!l)
        return false;
    const QList<double> times = GestureTable::keyTimes(*l, t.row().keyed);
    return std::any_of(times.cbegin(), times.cend(), [](double time) { return std::fabs(time - elsewhere) < 1e-4; });
}

// The track cleared: the keys it had at the press are gone, but for the gesture's own, at the
// press's time (and, where the track had none, at the layer's In point, where auto-key starts it).
bool unkeyed(const GestureTable &t, const QuorlDocument &d)
{
    const std::optional<Layer> l = GestureTable::find(d, t.subject());
    const std::optional<Layer> was = GestureTable::find(t.pressDocument, t.id(t.row().subject));
    if (!l || !was)
        return false;
    const bool wasKeyed = !GestureTable::keyTimes(*was, t.row().keyed).isEmpty();
    const QList<double> times = GestureTable::keyTimes(*l, t.row().keyed);
    return std::all_of(times.cbegin(), times.cend(), [&](double time) {
        return std::fabs(time - pressTime) < 1e-4 || (!wasKeyed && std::fabs(time - (*l)->inTime) < 1e-4);
    });
}

// The agent's edit of the keys of what the gesture drives, held by the documents `inState` says.
Column keysColumn(const char *name, std::function<void(GestureTable &)> perform,
                  bool (*inState)(const GestureTable &, const QuorlDocument &), const char *what,
                  std::optional<QString> (*applies)(const Row &) = needsKeys)
{
    Column c{name, std::move(perform), applies, full,
             [inState, what](GestureTable &t, const Row &) {
                 keptOnSubject(t, [&](const QuorlDocument &d) { return inState(t, d); }, what);
             },
             {}, {}, true, inState};
    c.changesDriven = true;
    return c;
}

// A key of what the gesture drives with the easing the agent gave it.
bool easedByAgent(const GestureTable &t, const QuorlDocument &d)
{
    const std::optional<Layer> l = GestureTable::find(d, t.subject());
    if (!l)
        return false;
    const QString track = AgentTools::trackIDs().value(t.row().keyed, t.row().keyed);
    bool eased = false;
    l->visitTracks([&](const QString &id, const QString &, const TrackRef &ref) {
        if (id == track)
            for (double time : ref.keyframeTimes())
                eased = eased || ref.easingAt(time) == Easing::bounce;
    });
    return eased;
}

// Where the agent trims the grabbed layer's In point, and splits its clip: inside the clip the
// press found, on a whole second (the split is made at the playhead, which lies on a frame).
constexpr double agentIn = 0.25;
double splitTime(const GestureTable &t)
{
    const std::optional<Layer> l = GestureTable::find(t.pressDocument, t.id(t.row().subject));
    return l ? std::round(((*l)->inTime + (*l)->outTime) / 2) : 5;
}
// The second part of the agent's split: a layer the press did not find, beginning at the split.
std::optional<Layer> splitPart(const GestureTable &t, const QuorlDocument &d)
{
    const double at = splitTime(t);
    for (const QuorlDocument &one : GestureTable::eachArtboard(d))
        for (const Layer &l : one.allLayers())
            if (!GestureTable::find(t.pressDocument, l->id) && l->id != t.madeCopy && std::fabs(l->inTime - at) < 1e-9)
                return l;
    return std::nullopt;
}

// The agent's file laid under the motion, as set_soundtrack keeps a replaced soundtrack's start,
// volume, fades and mute (a first one starts at 0 at full volume): those of the soundtrack without
// the gesture, as the press found it.
bool soundReplaced(const GestureTable &t, const QuorlDocument &d)
{
    if (!d.soundtrack || QFileInfo(d.soundtrack->path).fileName() != QFileInfo(t.file).fileName())
        return false;
    const Soundtrack kept = t.pressDocument.soundtrack.value_or(Soundtrack{});
    const Soundtrack &s = *d.soundtrack;
    return s.start == kept.start && s.volume == kept.volume && s.fadeIn == kept.fadeIn && s.fadeOut == kept.fadeOut && s.muted == kept.muted
           && !s.ops;
}

// The grabbed layer's group L changed by the agent: it carries what lies in it.
Column parentChange(const char *name, QJsonObject change, std::function<bool(const Layer &)> holds)
{
    const auto inState = [holds](const GestureTable &t, const QuorlDocument &d) {
        const std::optional<Layer> l = GestureTable::find(d, t.id(QStringLiteral("L")));
        return l && holds(*l);
    };
    Column c{name,
             [change](GestureTable &t) {
                 QJsonObject args = change;
                 args.insert(QStringLiteral("id"), GestureTable::text(t.id(QStringLiteral("L"))));
                 t.tool(QStringLiteral("update_layer"), args);
             },
             needsSubject, [](const Row &r) { return r.traces ? Landing::traced : Landing::carried; },
             [inState](GestureTable &t, const Row &) { EXPECT_TRUE(inState(t, t.model().document())) << "the agent's change of L"; },
             {}, {}, true, inState};
    c.changesDriven = true;
    return c;
}

// The person's middle or right button pressed, moved three times and let go at the pointer: over
// the panel control being dragged, or on the canvas.
void otherButton(GestureTable &t, Qt::MouseButton button)
{
    if (QWidget *top = t.controlWindow) {
        QWindow *w = top->windowHandle();
        const QPointF at = t.overControl;
        QTest::mousePress(w, button, {}, at.toPoint());
        for (int i = 1; i <= 3; ++i)
            QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, (at + QPointF(6 * i, 4 * i)).toPoint());
        QTest::mouseRelease(w, button, {}, (at + QPointF(18, 12)).toPoint());
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, at.toPoint());
        return;
    }
    const QPointF at = t.pointer;
    t.press(at, {}, button);
    for (int i = 1; i <= 3; ++i)
        t.moveTo(at + QPointF(6 * i, 4 * i));
    t.release(at + QPointF(18, 12), {}, button);
    t.moveTo(at);
}

// The agent's edit of another property of what the gesture grabbed than it drives: its opacity,
// or its turn for a row that drives the opacity; another setting of what a row grabbed that is no
// layer, where it has one.
void agentEditsOther(GestureTable &t)
{
    if (t.row().agentOther) {
        t.row().agentOther(t);
        return;
    }
    const bool turn = t.row().drivesOpacity;
    t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.subject())}, {turn ? "rotation" : "opacity", turn ? 30 : 0.5}});
}
bool otherEdited(const GestureTable &t, const QuorlDocument &d)
{
    if (t.row().otherHeld)
        return t.row().otherHeld(t, d);
    const std::optional<Layer> l = GestureTable::find(d, t.subject());
    return l && (t.row().drivesOpacity ? (*l)->transform.rotation.value(pressTime) == 30 : (*l)->opacity.value(pressTime) == 0.5);
}

// The agent's edit of S, beside the gesture.
void agentEditsS(GestureTable &t) { t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.id("S"))}, {"opacity", 0.5}}); }
bool sEdited(const GestureTable &t, const QuorlDocument &d)
{
    const std::optional<Layer> s = GestureTable::find(d, t.id("S"));
    return s && (*s)->opacity.value(pressTime) == 0.5;
}

// The agent's step before the press on what the gesture is to grab (the layer the row names; a
// row that names none: its other setting, or S): a blend mode, which no gesture drives, or that
// other setting. Undone and redone while the gesture is held.
QUuid blendedByAgent(const GestureTable &t) { return t.row().subject.isEmpty() ? t.id(QStringLiteral("S")) : t.id(t.row().subject); }
void agentEditsGrabbed(GestureTable &t)
{
    if (t.row().subject.isEmpty() && t.row().agentOther) {
        t.row().agentOther(t);
        return;
    }
    t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(blendedByAgent(t))}, {"blend_mode", "multiply"}});
}
bool grabbedEdited(const GestureTable &t, const QuorlDocument &d)
{
    if (t.row().subject.isEmpty() && t.row().otherHeld)
        return t.row().otherHeld(t, d);
    const std::optional<Layer> l = GestureTable::find(d, blendedByAgent(t));
    return l && (*l)->blendMode == BlendMode::multiply;
}
// Whether the agent's undo during the gesture takes back a step of the gesture's own (typing's)
// rather than the step before it.
bool undoesOwnStep(const Row &r) { return r.ownsNewestStep; }
// Where the gesture lands over the agent's undo: one whose own step it takes back goes on over the
// document without it.
Landing overUndo(const Row &r) { return undoesOwnStep(r) ? Landing::takenBack : Landing::full; }

}  // namespace

const QList<Column> &columns()
{
    static const QList<Column> table = [] {
        QList<Column> out;
        // The gesture writes over what the agent set of what it drives: its steps follow the pointer,
        // Escape takes back the gesture alone, leaving what the agent set (a stroke, drawn off the
        // document, lies over it).
        out << Column{"AgentSameProperty", [](GestureTable &t) { t.row().agentSame(t); },
                      needsAgentEdit(&Row::agentSame, QStringLiteral("no tool of the agent sets what this gesture drives")),
                      [](const Row &r) { return r.overAgentSame; }, nothingToKeep, {}, {}, true,
                      [](const GestureTable &, const QuorlDocument &) { return true; }};
        out.last().changesDriven = true;
        // Opacity, or a turn for a row that drives the opacity itself; another setting of what a
        // row grabbed that is no layer, where it has one.
        out << Column{"AgentOtherProperty", agentEditsOther,
                      [](const Row &r) -> std::optional<QString> {
                          if (r.agentOther)
                              return std::nullopt;
                          return needsGrabbedLayer(r);
                      },
                      full,
                      [](GestureTable &t, const Row &r) {
                          if (r.otherHeld) {
                              EXPECT_TRUE(r.otherHeld(t, t.model().document())) << "the agent's setting";
                              return;
                          }
                          // On a copy an Alt-drag made, the edit goes with the copy when Escape takes it back.
                          const std::optional<Layer> l = GestureTable::find(t.model().document(), t.subject());
                          if (!l)
                              EXPECT_TRUE(t.madeCopy) << "the layer went";
                          else if (r.drivesOpacity)
                              EXPECT_DOUBLE_EQ((*l)->transform.rotation.value(pressTime), 30) << "the agent's turn";
                          else
                              EXPECT_DOUBLE_EQ((*l)->opacity.value(pressTime), 0.5) << "the agent's opacity";
                      },
                      {}, {}, true, otherEdited};
        out << Column{"AgentOtherLayer", agentEditsS, always, full,
                      [](GestureTable &t, const Row &) { EXPECT_TRUE(sEdited(t, t.model().document())) << "S's opacity"; },
                      {QStringLiteral("S")}, {}, true, sEdited};
        out << Column{"DeleteLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("delete_layers"), {{"ids", GestureTable::list({t.subject()})}}); },
                      needsGrabbedLayer, gone,
                      [](GestureTable &t, const Row &) { EXPECT_FALSE(GestureTable::find(t.model().document(), t.subject())) << "deleted"; }};
        out << Column{"DeleteParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("delete_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, gone,
                      [](GestureTable &t, const Row &) { EXPECT_FALSE(GestureTable::find(t.model().document(), t.id("L"))) << "deleted"; },
                      {QStringLiteral("R"), QStringLiteral("T"), QStringLiteral("P")}};
        out << Column{"DuplicateLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("duplicate_layers"), {{"ids", GestureTable::list({t.subject()})}}); },
                      needsGrabbedLayer, full,
                      [](GestureTable &t, const Row &) {
                          // A copy of a group holds copies of its layers: those count as one.
                          QSet<QUuid> made, inside;
                          for (const Layer &l : t.model().document().allLayers())
                              if (!GestureTable::find(t.pressDocument, l->id) && l->id != t.madeCopy) {
                                  made.insert(l->id);
                                  for (const Layer &child : l->children)
                                      inside.insert(child->id);
                              }
                          EXPECT_EQ((made - inside).size(), 1) << "the agent's copy stays";
                      },
                      {}, {}, true,
                      [](const GestureTable &t, const QuorlDocument &d) {
                          for (const QuorlDocument &one : GestureTable::eachArtboard(d))
                              for (const Layer &l : one.allLayers())
                                  if (!GestureTable::find(t.pressDocument, l->id) && l->id != t.madeCopy)
                                      return true;
                          return false;
                      }};
        out << Column{"DuplicateParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("duplicate_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          int containers = 0;
                          for (const Layer &l : t.model().document().layers())
                              containers += l.isContainer() ? 1 : 0;
                          EXPECT_EQ(containers, 2) << "L and its copy";
                      },
                      {}, {}, true,
                      [](const GestureTable &, const QuorlDocument &d) {
                          return std::count_if(d.layers().cbegin(), d.layers().cend(), [](const Layer &l) { return l.isContainer(); }) == 2;
                      }};
        out << Column{"GroupLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("group_layers"), {{"ids", GestureTable::list({t.subject()})}}); },
                      needsGrabbedLayer, full,
                      [](GestureTable &t, const Row &) {
                          const std::optional<IndexPath> path = t.model().document().find(t.subject());
                          if (!path)
                              EXPECT_TRUE(t.madeCopy) << "the layer went";
                          else
                              EXPECT_EQ(path->size(), 3) << "in a new group inside L";
                      },
                      {}, {}, true,
                      [](const GestureTable &t, const QuorlDocument &d) {
                          const std::optional<IndexPath> path = d.find(t.subject());
                          return path && path->size() == 3;
                      }};
        out << Column{"GroupParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("group_layers"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          const std::optional<IndexPath> path = t.model().document().find(t.id("L"));
                          ASSERT_TRUE(path);
                          EXPECT_EQ(path->size(), 2) << "L in a new group";
                      },
                      {}, {}, true,
                      [](const GestureTable &t, const QuorlDocument &d) {
                          const std::optional<IndexPath> path = d.find(t.id("L"));
                          return path && path->size() == 2;
                      }};
        // The group the gesture grabbed is taken apart: the gesture goes with it, its own step
        // before the ungrouping's.
        out << Column{"UngroupLayer",
                      [](GestureTable &t) { t.tool(QStringLiteral("ungroup"), {{"ids", GestureTable::list({t.subject()})}}); },
                      [](const Row &r) -> std::optional<QString> {
                          if (const std::optional<QString> why = needsSubject(r))
                              return why;
                          if (!r.grabsGroup)
                              return QStringLiteral("the layer this gesture grabs is never a group: a press on a group's child with the selection tool picks the group only to move it, which the Move row and UngroupParent cover");
                          return std::nullopt;
                      },
                      gone,
                      [](GestureTable &t, const Row &) {
                          EXPECT_FALSE(GestureTable::find(t.model().document(), t.subject())) << "the group taken apart";
                          const std::optional<Layer> group = GestureTable::find(t.pressDocument, t.id(t.row().subject));
                          ASSERT_TRUE(group);
                          for (const Layer &child : (*group)->children)
                              EXPECT_TRUE(GestureTable::find(t.model().document(), child->id)) << child->name.toStdString() << " stays";
                      }};
        out << Column{"UngroupParent",
                      [](GestureTable &t) { t.tool(QStringLiteral("ungroup"), {{"ids", GestureTable::list({t.id("L")})}}); },
                      needsSubject, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_FALSE(GestureTable::find(t.model().document(), t.id("L"))) << "L ungrouped";
                          EXPECT_TRUE(GestureTable::find(t.model().document(), t.subject()) || t.madeCopy);
                      },
                      {}, {}, true, [](const GestureTable &t, const QuorlDocument &d) { return !GestureTable::find(d, t.id("L")); }};
        // The last step outside the gesture is undone: K's (an Alt-copy's copy is the gesture's), or
        // typing's own, which goes on as another.
        out << Column{"AgentUndo", [](GestureTable &t) { t.tool(QStringLiteral("undo")); }, always, overUndo,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_EQ(bool(GestureTable::named(t.model().document(), QStringLiteral("K"))), undoesOwnStep(r)) << "the last step undone";
                      },
                      {QStringLiteral("K")}, {}, false,
                      [](const GestureTable &, const QuorlDocument &d) { return !GestureTable::named(d, QStringLiteral("K")); }};
        // K, undone before the press, is redone.
        out << Column{"AgentRedo", [](GestureTable &t) { t.tool(QStringLiteral("redo")); }, always, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_TRUE(GestureTable::named(t.model().document(), QStringLiteral("K"))) << "K redone";
                      },
                      {QStringLiteral("K")}, [](GestureTable &t) { t.tool(QStringLiteral("undo")); }, true,
                      [](const GestureTable &, const QuorlDocument &d) { return bool(GestureTable::named(d, QStringLiteral("K"))); }};
        out << Column{"SelectOthers",
                      [](GestureTable &t) { t.tool(QStringLiteral("select"), {{"ids", GestureTable::list({t.id("S")})}}); },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_EQ(t.selectionAfterChange, QSet<QUuid>{t.id("S")});
                          if (!r.subject.isEmpty()) {
                              EXPECT_FALSE(t.model().selection().contains(t.subject())) << "the gesture took no selection back";
                          }
                      }};
        out << Column{"SelectNone",
                      [](GestureTable &t) { t.tool(QStringLiteral("select"), {{"ids", QJsonArray()}}); },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_TRUE(t.selectionAfterChange.isEmpty());
                          if (!r.subject.isEmpty()) {
                              EXPECT_FALSE(t.model().selection().contains(t.subject())) << "the gesture took no selection back";
                          }
                      }};
        out << Column{"AnotherArtboard",
                      [](GestureTable &t) { t.tool(QStringLiteral("select_artboard"), {{"artboard", "B"}}); },
                      always, [](const Row &r) { return r.showsSequenced ? Landing::full : Landing::cut; },
                      [](GestureTable &t, const Row &r) {
                          if (r.showsSequenced)
                              EXPECT_EQ(t.model().document().activeIndex, t.artboardAlone) << "the artboard the gesture's steps show";
                          else
                              EXPECT_EQ(t.model().document().activeIndex, 1) << "B shown";
                          EXPECT_FALSE(t.canvas()->textEditor()) << "no text editor over B";
                          EXPECT_TRUE(t.canvas()->controller()->state().penNodes.isEmpty()) << "no path left drawing";
                      }};
        out << Column{"AgentPlayhead", [](GestureTable &t) { t.tool(QStringLiteral("set_view"), {{"time", 3}}); }, always, full,
                      [](GestureTable &t, const Row &r) {
                          if (r.seeksPlayhead)
                              EXPECT_DOUBLE_EQ(t.model().playhead(), t.playheadAlone) << "where the gesture's steps sought it";
                          else
                              EXPECT_DOUBLE_EQ(t.model().playhead(), 3);
                      }};
        out << Column{"NewDocument", [](GestureTable &t) { t.tool(QStringLiteral("new_document"), {{"width", 400}, {"height", 300}}); },
                      always, gone,
                      [](GestureTable &t, const Row &) {
                          EXPECT_FALSE(GestureTable::named(t.model().document(), QStringLiteral("R"))) << "a new document";
                          EXPECT_FALSE(t.model().canUndo());
                      },
                      {}, {}, false};
        out << Column{"OpenDocument", [](GestureTable &t) { t.tool(QStringLiteral("open_document"), {{"path", t.file}}); },
                      always, [](const Row &) { return Landing::asOpened; },
                      [](GestureTable &t, const Row &) {
                          const DocumentRead read = readDocumentFileNow(t.file);
                          ASSERT_TRUE(read);
                          EXPECT_TRUE(t.model().document() == *read.document) << "the document as its file holds it";
                          EXPECT_FALSE(t.model().canUndo());
                      },
                      {}, [](GestureTable &t) {
                          t.file = t.path(QStringLiteral("opened.quorl"));
                          ASSERT_FALSE(QCoro::waitFor(saveDocumentFile(t.model().document(), t.file)));
                      },
                      false};
        out << Column{"SaveDocument",
                      [](GestureTable &t) {
                          t.file = t.path(QStringLiteral("saved.quorl"));
                          t.tool(QStringLiteral("save_document"), {{"path", t.file}});
                      },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          const DocumentRead read = readDocumentFileNow(t.file);
                          ASSERT_TRUE(read);
                          // An Alt-drag's copy, made at its first movement, is held where it was made.
                          const Print held = t.madeCopy ? GestureTable::nodesOf(*read.document, *t.madeCopy) : r.grabbed(t, *read.document);
                          const Print atPress = t.madeCopy ? GestureTable::nodesOf(t.pressDocument, t.id("R")) : r.grabbed(t, t.pressDocument);
                          // One that ends at the save and goes on (typing) is in the file as far as it went.
                          if (r.landsOver && r.landsOver(t.column()) == Landing::resumed)
                              EXPECT_TRUE(held.near(t.cutEnd)) << "the file holds the gesture as far as it went: " << held.show();
                          // The copy is the gesture's: the document without it has none.
                          else if (t.madeCopy)
                              EXPECT_FALSE(held.present) << "the file holds the document without the gesture, and no copy: " << held.show();
                          else
                              EXPECT_TRUE(held.near(atPress)) << "the file holds the document without the gesture: " << held.show();
                      }};
        const auto tracedOrFull = [](const Row &r) { return r.traces ? Landing::traced : Landing::full; };
        out << Column{"MiddleButton", [](GestureTable &t) { otherButton(t, Qt::MiddleButton); }, always, tracedOrFull, nothingToKeep};
        out << Column{"RightButton", [](GestureTable &t) { otherButton(t, Qt::RightButton); }, always, tracedOrFull, nothingToKeep};
        // The next key is the selection's (every layer's, with none selected) as the document has
        // it when the keys are pressed: a timeline drag may have moved it from where the press
        // found it. The playhead stays there, though the gesture carried it before (a key drag);
        // with no key after it, the keys leave the playhead where the gesture alone leaves it. An
        // artboard's bar seeks it after every step, and so takes it back there.
        out << Column{"PlayheadKeys",
                      [](GestureTable &t) {
                          const EditorModel &m = t.model();
                          const QList<Layer> layers = m.selection().isEmpty() ? m.document().allLayers() : m.selectedLayers();
                          t.nextKeyAtChange.reset();
                          for (const Layer &l : layers)
                              for (double time : l.allKeyframeTimes())
                                  if (time > m.playhead() + keyframeTolerance && (!t.nextKeyAtChange || time < *t.nextKeyAtChange))
                                      t.nextKeyAtChange = time;
                          t.key(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
                      },
                      always, full,
                      [](GestureTable &t, const Row &r) {
                          if (r.seeksPlayhead)
                              EXPECT_DOUBLE_EQ(t.model().playhead(), t.playheadAlone) << "where the gesture's steps sought it";
                          else
                              EXPECT_DOUBLE_EQ(t.model().playhead(), t.nextKeyAtChange.value_or(t.playheadAlone)) << "at the next key";
                      }};
        out << Column{"Play",
                      [](GestureTable &t) {
                          t.key(Qt::Key_Return, Qt::ControlModifier);
                          ASSERT_TRUE(QTest::qWaitFor([&] { return t.model().playhead() > pressTime; }, patience)) << "playing";
                      },
                      always, full,
                      [](GestureTable &t, const Row &) { EXPECT_GT(t.model().playhead(), pressTime) << "played on"; }};
        out << Column{"WorkspaceSwitch", [](GestureTable &t) { t.key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier); }, always, full,
                      [](GestureTable &t, const Row &) { EXPECT_EQ(t.model().mode(), WorkspaceMode::design); }};
        // Closing the window asks about the unsaved changes in the window's own question; its
        // Cancel, clicked as a person clicks it, keeps the window open.
        out << Column{"ModalQuestion",
                      [](GestureTable &t) {
                          QTimer answer;
                          answer.setInterval(20);
                          QObject::connect(&answer, &QTimer::timeout, [&] {
                              auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                              if (!box || !box->isVisible())
                                  return;
                              for (QAbstractButton *b : box->buttons())
                                  if (b->text() == QStringLiteral("Cancel")) {
                                      answer.stop();
                                      t.questionsShown << box->text();
                                      QTest::mouseClick(b, Qt::LeftButton);
                                      return;
                                  }
                          });
                          answer.start();
                          t.key(Qt::Key_W, Qt::ControlModifier);
                          EXPECT_TRUE(QTest::qWaitFor([&] { return !t.questionsShown.isEmpty() && !QApplication::activeModalWidget(); }, patience))
                              << "the question shown and answered";
                          // The window comes back to the front as the question closes, as a window
                          // manager gives it back (the offscreen platform leaves none active).
                          if (QApplication::activeWindow() != t.window) {
                              t.window->activateWindow();
                              EXPECT_TRUE(QTest::qWaitForWindowActive(t.window));
                          }
                      },
                      always, [](const Row &r) { return r.resumesAfterQuestion ? Landing::resumed : Landing::cut; },
                      [](GestureTable &t, const Row &) {
                          EXPECT_EQ(t.asking.saveQuestions.size(), 1) << "asked once";
                          ASSERT_EQ(t.questionsShown.size(), 1) << "in the question's window";
                          EXPECT_TRUE(t.questionsShown.first().startsWith(QStringLiteral("Save changes to \u201c"))) << t.questionsShown.first().toStdString();
                          EXPECT_TRUE(t.window->isVisible()) << "Cancel keeps the window";
                      },
                      {}, [](GestureTable &t) {
                          t.asking.saveQuestions.clear();
                          t.questionsShown.clear();
                          t.model().setUi(&t.asking);
                      }};
        out << Column{"SecondWindow",
                      [](GestureTable &t) {
                          t.key(Qt::Key_N, Qt::ControlModifier);
                          ASSERT_TRUE(QTest::qWaitFor([&] { return EditorWindow::all().size() == 2; }, patience));
                          QPointer<EditorWindow> second = EditorWindow::all().last();
                          ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
                          second->close();
                          ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, patience));
                          t.window->activateWindow();
                          ASSERT_TRUE(QTest::qWaitForWindowActive(t.window));
                      },
                      always, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_EQ(AgentTools::model(), &t.model()) << "the agent serves the window left open";
                          const QJsonObject reply = QCoro::waitFor(AgentTools::call(QStringLiteral("get_document"), {}));
                          EXPECT_FALSE(reply.value(QStringLiteral("isError")).toBool());
                      }};
        // The agent keys what the gesture drives at another time than the press's, merged with
        // the keys there: the gesture's own key goes in beside them.
        out << keysColumn("AgentKeysElsewhere", [](GestureTable &t) {
            t.tool(QStringLiteral("set_keyframes"),
                   {{"id", GestureTable::text(t.subject())}, {"property", t.row().keyed},
                    {"keyframes", QJsonArray{QJsonObject{{"time", elsewhere}, {"value", t.row().keyedValue}}}}, {"replace", false}});
        }, keyedElsewhere, "the agent's key");
        // The agent clears the animation of what the gesture drives: the gesture writes its value
        // into the track left without keys.
        out << keysColumn("AgentClearsAnimation", [](GestureTable &t) {
            t.tool(QStringLiteral("clear_animation"), {{"ids", GestureTable::list({t.subject()})}, {"property", t.row().keyed}});
        }, unkeyed, "no keys come back", needsLaidKeys);
        // The agent sets a value of what the gesture drives at another time than the press's.
        out << keysColumn("AgentValueAtTime", [](GestureTable &t) {
            t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.subject())}, {"at_time", elsewhere}, {t.row().keyed, t.row().keyedValue}});
        }, keyedElsewhere, "the agent's key");
        // The agent sets what the gesture drives to the very value the gesture shows then: the call
        // is the agent's all the same, kept in a state of its own, and Escape leaves it.
        out << Column{"AgentSetsShownValue", [](GestureTable &t) { t.row().agentShown(t); },
                      [](const Row &r) -> std::optional<QString> {
                          if (r.pressesAgain)
                              return QStringLiteral("its own change is laid over whatever value the agent sets, as AgentSameProperty shows: a value equal to the one it shows is no other");
                          return needsAgentEdit(&Row::agentShown, QStringLiteral("no tool of the agent sets exactly the value this gesture shows"))(r);
                      },
                      full, nothingToKeep, {}, {}, true, [](const GestureTable &, const QuorlDocument &) { return true; }, true};
        // The agent undoes the step that made the grabbed layer: the gesture goes with it, and what it
        // did up to then stays a state of its own, to redo after the making. Typing in place holds the
        // newest step: the undo takes back the typing, and the layer stays.
        out << Column{"AgentUndoesMaking", [](GestureTable &t) { t.tool(QStringLiteral("undo")); },
                      [](const Row &r) -> std::optional<QString> {
                          if (const std::optional<QString> why = needsSubject(r))
                              return why;
                          if (r.pressStep)
                              return QStringLiteral("what it grabs is the copy its first movement lays, which is the gesture's own: no step makes it");
                          return std::nullopt;
                      },
                      [](const Row &r) { return r.ownsNewestStep ? Landing::takenBack : Landing::gone; },
                      [](GestureTable &t, const Row &r) {
                          if (r.ownsNewestStep) {
                              EXPECT_TRUE(GestureTable::find(t.model().document(), t.subject())) << "the layer stays";
                              return;
                          }
                          EXPECT_FALSE(GestureTable::find(t.model().document(), t.subject())) << "the making undone";
                          if (t.shownAtChange.near(r.grabbed(t, t.pressDocument)))
                              return;
                          const QList<QuorlDocument> walk = t.line();
                          EXPECT_TRUE(std::any_of(walk.cbegin(), walk.cend(), [&](const QuorlDocument &d) { return r.grabbed(t, d).near(t.shownAtChange); }))
                              << "a state holds what the gesture did up to the undo: " << t.shownAtChange.show();
                      },
                      {}, [](GestureTable &t) {
                          // The grabbed layer is made by a step of its own, the newest, as an agent's add_shape makes one.
                          const QUuid made = t.id(t.row().subject);
                          const QuorlDocument with = t.model().document();
                          QuorlDocument without = with;
                          ASSERT_EQ(without.remove({made}).size(), 1) << "the grabbed layer on the artboard shown";
                          t.model().mutateDocument([&](QuorlDocument &d) { d = without; });
                          t.model().checkpoint();
                          t.model().mutateDocument([&](QuorlDocument &d) { d = with; });
                          t.model().select(std::optional<QUuid>(made), false);
                          t.settle();
                      },
                      true, [](const GestureTable &t, const QuorlDocument &d) { return !GestureTable::find(d, t.subject()); }};
        // The agent exports a picture: it draws the document without the gesture, as at the press.
        out << Column{"AgentExport",
                      [](GestureTable &t) {
                          t.file = t.path(QStringLiteral("exported.png"));
                          t.tool(QStringLiteral("export"), {{"path", t.file}, {"time", pressTime}, {"scale", 1}});
                      },
                      [](const Row &r) -> std::optional<QString> {
                          if (r.pressStep)
                              return QStringLiteral("its first movement lays a copy over the original, which the picture without the drag holds: the Move row draws the same drag without it");
                          return std::nullopt;
                      },
                      full,
                      [](GestureTable &t, const Row &) {
                          const QImage written(t.file);
                          VideoFrameProvider frames(true);
                          const std::optional<QImage> atPress = renderStill(t.pressDocument, pressTime, 1, &frames);
                          ASSERT_FALSE(written.isNull()) << "exported";
                          ASSERT_TRUE(atPress);
                          ASSERT_EQ(written.size(), atPress->size());
                          const Difference d = compare(written, *atPress);
                          EXPECT_LE(d.most, 1) << "the export is " << d.most << " levels from the document at the press at (" << d.at.x()
                                               << ", " << d.at.y() << ")";
                      }};
        // The agent gives the key the gesture drives another easing (and its own value): the
        // gesture's value goes into that key, the easing stays the agent's.
        out << keysColumn("AgentEasesKey", [](GestureTable &t) {
            t.tool(QStringLiteral("set_keyframes"),
                   {{"id", GestureTable::text(t.subject())}, {"property", t.row().keyed}, {"replace", false},
                    {"keyframes", QJsonArray{QJsonObject{{"time", t.row().keyAt.value_or(pressTime)}, {"value", t.row().keyedValue}, {"easing", "bounce"}}}}});
        }, easedByAgent, "the agent's easing");
        // The agent trims the grabbed layer's clip at its start. A clip moved meanwhile goes along
        // from where the agent left it.
        out << Column{"AgentTrim",
                      [](GestureTable &t) {
                          t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.subject())}, {"in", agentIn}});
                      },
                      needsGrabbedLayer, full,
                      [](GestureTable &t, const Row &r) {
                          // Where the gesture writes the In point itself, or moves the clip, where it lands says it all.
                          if (landingOf(r, t.column()) == Landing::full)
                              keptOnSubject(t, [&t](const QuorlDocument &d) { return (*GestureTable::find(d, t.subject()))->inTime == agentIn; },
                                            "the agent's In point");
                      },
                      {}, {}, true,
                      [](const GestureTable &t, const QuorlDocument &d) {
                          const std::optional<Layer> l = GestureTable::find(d, t.subject());
                          return l && (*l)->inTime == agentIn;
                      }};
        // The agent splits the grabbed layer's clip in the middle: the second part stays as the
        // split made it, the gesture goes on with the first.
        out << Column{"AgentSplit",
                      [](GestureTable &t) {
                          t.tool(QStringLiteral("split_layer"), {{"id", GestureTable::text(t.subject())}, {"time", splitTime(t)}});
                      },
                      needsGrabbedLayer, full,
                      [](GestureTable &t, const Row &) {
                          if (!GestureTable::find(t.model().document(), t.subject())) {
                              EXPECT_TRUE(t.madeCopy) << "the layer went";
                              return;
                          }
                          const std::optional<Layer> part = splitPart(t, t.model().document());
                          const std::optional<Layer> was = GestureTable::find(t.pressDocument, t.id(t.row().subject));
                          ASSERT_TRUE(part) << "the split's second part";
                          ASSERT_TRUE(was);
                          EXPECT_DOUBLE_EQ((*part)->outTime, (*was)->outTime) << "the second part ends where the clip did";
                      },
                      {}, {}, true,
                      [](const GestureTable &t, const QuorlDocument &d) {
                          const std::optional<Layer> l = GestureTable::find(d, t.subject());
                          return l && std::fabs((*l)->outTime - splitTime(t)) < 1e-9 && splitPart(t, d);
                      }};
        out << parentChange("ParentMoved", {{"move_by", QJsonArray{30, -20}}},
                            [](const Layer &l) { return l->transform.position.value(pressTime) == QPointF(30, -20); });
        out << parentChange("ParentScaled", {{"scale", 0.8}},
                            [](const Layer &l) { return l->transform.scale.value(pressTime) == QSizeF(0.8, 0.8); });
        out << parentChange("ParentTurned", {{"rotation", 12}}, [](const Layer &l) { return l->transform.rotation.value(pressTime) == 12; });
        // The agent's undo of its own edit of what the gesture grabbed, the newest step at the press:
        // the gesture goes on from what the undo left. Where the gesture holds the newest step itself
        // (typing), the undo takes back that step instead.
        out << Column{"AgentUndoesItsEdit", [](GestureTable &t) { t.tool(QStringLiteral("undo")); }, always, overUndo,
                      [](GestureTable &t, const Row &r) {
                          EXPECT_EQ(grabbedEdited(t, t.model().document()), undoesOwnStep(r)) << "the newest step undone";
                      },
                      {QStringLiteral("S")}, agentEditsGrabbed, false,
                      [](const GestureTable &t, const QuorlDocument &d) { return grabbedEdited(t, d) == undoesOwnStep(t.row()); }};
        // The agent's redo of its edit of what the gesture grabbed, undone before the press: the
        // gesture goes on over what the redo gave.
        out << Column{"AgentRedoesItsEdit", [](GestureTable &t) { t.tool(QStringLiteral("redo")); }, always, full,
                      [](GestureTable &t, const Row &) { EXPECT_TRUE(grabbedEdited(t, t.model().document())) << "the edit redone"; },
                      {QStringLiteral("S")},
                      [](GestureTable &t) {
                          agentEditsGrabbed(t);
                          t.tool(QStringLiteral("undo"));
                      },
                      true, [](const GestureTable &t, const QuorlDocument &d) { return grabbedEdited(t, d); }};
        // The agent's undo and redo of its edit of what the gesture grabbed, and then another edit of
        // it: the undo and the redo leave the document as it was, the gesture going on over it, and
        // the edit's state holds the gesture as far as it went. Typing, which holds the newest step
        // itself, is taken back and redone, and goes on as another step.
        out << Column{"AgentUndoRedoEdit",
                      [](GestureTable &t) {
                          t.tool(QStringLiteral("undo"));
                          t.tool(QStringLiteral("redo"));
                          (t.row().subject.isEmpty() ? agentEditsS : agentEditsOther)(t);
                      },
                      needsGrabbedLayer,
                      [](const Row &r) { return r.ownsNewestStep ? Landing::resumed : Landing::full; },
                      [](GestureTable &t, const Row &) {
                          EXPECT_TRUE(grabbedEdited(t, t.model().document())) << "the edit undone and redone";
                          EXPECT_TRUE((t.row().subject.isEmpty() ? sEdited : otherEdited)(t, t.model().document())) << "the edit after";
                      },
                      {QStringLiteral("S")}, agentEditsGrabbed, true,
                      [](const GestureTable &t, const QuorlDocument &d) {
                          return grabbedEdited(t, d) && (t.row().subject.isEmpty() ? sEdited : otherEdited)(t, d);
                      }};
        // The agent lays another sound file under the motion: its call sees the document without
        // the gesture, also once the file has been read, and is one step of its own. A gesture on
        // the soundtrack it replaces ends there.
        out << Column{"AgentReplacesSoundtrack",
                      [](GestureTable &t) { t.tool(QStringLiteral("set_soundtrack"), {{"path", t.file}}); },
                      always, full,
                      [](GestureTable &t, const Row &) {
                          EXPECT_TRUE(soundReplaced(t, t.model().document())) << "the agent's file, with the settings its call keeps";
                      },
                      {}, [](GestureTable &t) {
                          t.file = t.path(QStringLiteral("other.wav"));
                          if (!QFileInfo::exists(t.file))
                              AudioIO::write(monoSine(3, 8000), t.file);
                      },
                      true, soundReplaced};
        return out;
    }();
    return table;
}

// ---- the cell ----------------------------------------------------------------------------------------

namespace {

std::string kindNames(const std::set<DriveKind> &kinds)
{
    std::string out = kinds.empty() ? "none" : "";
    for (DriveKind k : kinds)
        out += (out.empty() ? "" : ", ") + std::string(driveKindName(k));
    return out;
}

}  // namespace

Landing landingOf(const Row &row, const Column &column)
{
    if (row.pressesAgain && column.changesDriven)
        return Landing::overChange;
    return row.landsOver ? row.landsOver(column).value_or(column.landing(row)) : column.landing(row);
}

void GestureTable::check()
{
    const Row &r = row();
    const Column &c = column();
    if (const std::optional<QString> why = c.cannotApply(r))
        GTEST_SKIP() << why->toStdString();

    const Landing landing = landingOf(r, c);
    // A gesture pressed again over a change travels from a press laid anew (a turn's, about the
    // centre the change left): at whole pixels the two runs would round their travel apart.
    // A panel's control is driven through its window: the columns' presses on the canvas stay a
    // person's, which take the keys from a field.
    exactPointer = r.pressesAgain && !r.pressStep && GetParam().rows != &panelRows();

    // The gesture alone, to the end and let go after the change's step: what the cell measures by;
    // for a change that carries it, followed by the change.
    QList<Print> during;
    run(nullptr, Finish::release, steps, &during);
    // The kind of drive the row says its gesture opens is the one it opens, and the only one.
    const std::set<DriveKind> declared = r.drive ? std::set<DriveKind>{*r.drive} : std::set<DriveKind>{};
    EXPECT_EQ(driven, declared) << "the kinds of drive the gesture opened: " << kindNames(driven) << "; the row says " << kindNames(declared);
    playheadAlone = model().playhead();
    artboardAlone = model().document().activeIndex;
    shownAtChange = during.value(changeAfter - 1);
    const Print start = r.grabbed(*this, pressDocument);
    const Print fullEnd = r.grabbed(*this, model().document());
    Print thenChange = fullEnd;
    if (landing == Landing::carried) {
        c.perform(*this);
        settle();
        thenChange = r.grabbed(*this, model().document());
    }
    run(nullptr, Finish::release, changeAfter);
    cutEnd = r.grabbed(*this, model().document());
    ASSERT_FALSE(fullEnd.near(start)) << "the gesture changes what it grabbed";
    // For a gesture laid over the change: the change alone, then the gesture.
    Print overChange;
    if (landing == Landing::overChange) {
        run(nullptr, Finish::release, steps, nullptr, &c);
        overChange = r.grabbed(*this, model().document());
    }
    // For a gesture the change takes back: its steps after the change alone, from the press.
    Print takenBack;
    if (landing == Landing::takenBack) {
        lay();
        if (c.prepare)
            c.prepare(*this);
        r.press(*this);
        for (int k = changeAfter + 1; k <= steps; ++k) {
            wall += pace;
            r.step(*this, k);
        }
        r.release(*this);
        settle();
        takenBack = r.grabbed(*this, model().document());
    }

    // The change alone, without the gesture: what Escape leaves, and what the history holds with
    // the change. What an Alt-drag grabs is the copy its press makes, lying where the original does.
    Print alone = start, escaped = start;
    if (c.setsShown) {
        alone = escaped = shownAtChange;
    } else if (c.inState) {
        lay();
        if (c.prepare)
            c.prepare(*this);
        // What the rows read by the press's document (an artboard by its id) is this lay's.
        pressDocument = model().document();
        c.perform(*this);
        settle();
        alone = escaped = r.grabbed(*this, model().document());
    }

    for (const Finish finish : {Finish::release, Finish::escape}) {
        if (finish == Finish::escape && !r.escape)
            continue;
        const std::string what = finish == Finish::release ? "let go" : "Escape";
        SCOPED_TRACE(what);
        ui.saveQuestions.clear();
        run(&c, finish);
        const bool undoes = finish == Finish::escape;

        // The outside change is kept, and the gesture landed as the column says.
        c.kept(*this, r);
        const Print end = r.grabbed(*this, model().document());
        switch (landing) {
        case Landing::full:
        case Landing::resumed:
            EXPECT_TRUE(end.near(undoes ? escaped : fullEnd)) << "the gesture on what it grabbed: " << end.show() << " for " << (undoes ? escaped : fullEnd).show();
            break;
        case Landing::carried:
            EXPECT_TRUE(end.near(undoes ? escaped : thenChange))
                << "the gesture on what it grabbed, carried by the change: " << end.show() << " for " << (undoes ? escaped : thenChange).show();
            break;
        case Landing::overChange:
            EXPECT_TRUE(end.near(undoes ? escaped : overChange))
                << "the gesture laid over the change: " << end.show() << " for " << (undoes ? escaped : overChange).show();
            break;
        case Landing::takenBack:
            EXPECT_TRUE(end.near(undoes ? start : takenBack))
                << "the gesture taken back by the change, going on over it: " << end.show() << " for " << (undoes ? start : takenBack).show();
            break;
        case Landing::cut:
            EXPECT_TRUE(end.near(cutEnd)) << "ended as its release at the change: " << end.show() << " for " << cutEnd.show();
            break;
        case Landing::split:
            EXPECT_TRUE(end.near(undoes ? cutEnd : fullEnd)) << "landed at the change and went on: " << end.show();
            break;
        case Landing::gone:
            EXPECT_FALSE(end.present) << "went with its layer or document: " << end.show();
            break;
        case Landing::asOpened:
            EXPECT_TRUE(end.near(start)) << "as the file holds it: " << end.show();
            break;
        case Landing::overAgents:
            ASSERT_TRUE(afterChange);
            EXPECT_EQ(end.near(r.grabbed(*this, *afterChange)), undoes) << "laid over the agent's edit: " << end.show();
            break;
        case Landing::traced:
            EXPECT_EQ(end.near(start), undoes) << "the stroke with every movement in it: " << end.show();
            EXPECT_TRUE(end.present || undoes) << "the stroke with every movement in it";
            break;
        }
        if (landing != Landing::gone && landing != Landing::asOpened)
            expectOthersUnchanged(what);

        // The history: no state from the middle of the gesture, no key set away from its time, the
        // document at the press among them, every step a change.
        QList<Print> halfWay;
        for (qsizetype k = 0; k < during.size(); ++k)
            if (k + 1 < steps && !during[k].near(start) && !during[k].near(fullEnd)
                && !(during[k].near(cutEnd) && (landing == Landing::cut || landing == Landing::gone || landing == Landing::resumed
                     || landing == Landing::split)))
                halfWay << during[k];
        const QList<QuorlDocument> walk = line();
        const QuorlDocument last = model().document();
        bool pressHeld = false;
        for (qsizetype i = 0; i < walk.size(); ++i) {
            const std::string at = what + ", state " + std::to_string(i) + " of " + std::to_string(walk.size() - 1);
            const Print held = r.grabbed(*this, walk[i]);
            // The state with the change alone may read as a point the gesture passed (a parent
            // moved by as much as the pointer had travelled): it is the one the history must hold.
            const bool changeAlone = c.inState && held.near(alone);
            for (const Print &h : halfWay)
                EXPECT_FALSE(held.near(h) && !changeAlone) << at << ": holds the gesture half-way, " << held.show();
            // A copy its press made lies over its original only as that press made it, which no
            // release shows: no redo gives it.
            if (r.pressStep && i > model().undoStack().size()) {
                EXPECT_FALSE(held.present && held.near(nodesOf(pressDocument, id(r.subject)))) << at << ": a redo gives the copy over its original";
            }
            if (!r.subject.isEmpty())
                expectKeysKept(walk[i], at);
            // Whichever artboard each state shows.
            QuorlDocument shown = walk[i];
            shown.activeIndex = pressDocument.activeIndex;
            pressHeld = pressHeld || shown == pressDocument;
            if (i > 0) {
                QuorlDocument a = walk[i - 1], b = walk[i];
                a.activeIndex = b.activeIndex = 0;
                EXPECT_FALSE(a == b) << at << ": a step that changes nothing";
            }
        }
        if (c.keepsPressDocument) {
            EXPECT_TRUE(pressHeld) << "the document at the press is one of the states";
        }
        // A change that ended the gesture (it went, or ended as its release at the change) left no
        // gesture to be without; nor did one made to an Alt-drag's copy, which Escape takes back
        // with the copy from every state. Without an Alt-drag, its copy lies where the original
        // does, or, where its press's step holds the whole gesture, is not there at all. One that
        // resumed ended at the change as its own step: the change holds over it as far as it went.
        const bool wentWithCopy = undoes && madeCopy && c.inState && !c.inState(*this, last);
        if (landing != Landing::gone && landing != Landing::asOpened && landing != Landing::cut && !wentWithCopy) {
            const Print without = undoes ? escaped : alone;
            const bool held = std::any_of(walk.cbegin(), walk.cend(), [&](const QuorlDocument &d) {
                const Print p = r.grabbed(*this, d);
                return (!c.inState || c.inState(*this, d))
                    && (p.near(without) || (r.pressStep && p.near(start)) || (landing == Landing::resumed && p.near(cutEnd)));
            });
            EXPECT_TRUE(held) << "a state holds the outside change without the gesture's: " << without.show();
        }
        const qsizetype back = model().undoStack().size();
        for (qsizetype i = 0; i < back; ++i)
            model().undo();
        EXPECT_TRUE(model().document() == walk.first()) << "undoing everything";
        for (qsizetype i = 0; i < back; ++i)
            model().redo();
        EXPECT_TRUE(model().document() == last) << "and redoing it";

        expectShowsFullRender(what);
    }
}

void PrintTo(const Cell &cell, std::ostream *out)
{
    *out << (*cell.rows)[cell.row].name << " against " << columns()[cell.column].name;
}

std::vector<Cell> cells(const QList<Row> &rows)
{
    std::vector<Cell> out;
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(columns().size()); ++c)
            out.push_back(Cell{&rows, r, c});
    return out;
}

std::string cellName(const ::testing::TestParamInfo<Cell> &info)
{
    return std::string((*info.param.rows)[info.param.row].name) + "_" + columns()[info.param.column].name;
}

}  // namespace quorl::test::gestures
