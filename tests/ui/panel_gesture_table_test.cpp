// The panels' controls as rows of the gesture table (gesture_table.h): the inspector's numbers
// typed and scrubbed, the compositing strip's opacity slider, a colour editor's channel slider,
// typed channel number and hex text, a type layer's text box, Animate's start and lengths, the
// corner radius, the document's width and background, the timeline's number typed and scrubbed,
// its key drags (on a parameter's row and on the clip's), its trims, clip drag, span trim and move,
// the soundtrack's drag and volume slider, and the renames of a layer and an artboard. Each drives the window's own widgets; a typed
// value's steps are its keys, a drag's its movements.
// To add a row: append it to `panelRows()`; the columns and the checks need no change.

#include "gesture_table.h"

#include "../sound/sound_test_support.h"
#include "../support/panel_controls.h"

#include "panels/inspector/inspector_panel.h"
#include "panels/layers/animate_section.h"
#include "panels/layers/compositing_strip.h"
#include "panels/layers/layers_panel.h"
#include "panels/timeline/layer_lane.h"
#include "sound/sound_file.h"
#include "widgets/swiss_slider.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollArea>

namespace quorl::test::gestures {
namespace {

// ---- where the controls are --------------------------------------------------------------------

InspectorPanel *inspector(const GestureTable &t) { return t.window->findChild<InspectorPanel *>(); }
LayersPanel *layersPanel(const GestureTable &t) { return t.window->findChild<LayersPanel *>(); }
TimelineView *timeline(const GestureTable &t) { return t.window->findChild<TimelineView *>(); }

// A widget of the timeline's rows, scrolled into view: the pointer reaches it through the window.
template <class W>
W *shownInTimeline(const GestureTable &t, W *w)
{
    if (auto *rows = timeline(t)->findChild<QScrollArea *>(); rows && w)
        rows->ensureWidgetVisible(w, 0, 0);
    return w;
}

// The inspector's field, scrolled into view.
SwissField *inspectorField(GestureTable &t, const QString &label)
{
    inspector(t)->refreshNow();
    SwissField *f = controls::field(inspector(t), label);
    if (f)
        inspector(t)->scrollArea()->ensureWidgetVisible(f);
    EXPECT_TRUE(f) << "no field " << label.toStdString();
    return f;
}

// The layer of that name on the shown artboard, changed by `change`.
void layerNamed(QuorlDocument &d, const QString &name, const std::function<void(Layer &)> &change)
{
    for (const Layer &l : d.allLayers())
        if (l->name == name) {
            d.update(l->id, change);
            return;
        }
    ADD_FAILURE() << "no layer " << name.toStdString();
}

// ---- what a control drives, as a document holds it -----------------------------------------------

Print number(double v) { return Print{true, {v}, {}}; }

// A property of the grabbed layer, wherever it lies.
std::function<Print(const GestureTable &, const QuorlDocument &)> ofSubject(std::function<double(const QuorlDocument &, const Layer &)> read)
{
    return [read](const GestureTable &t, const QuorlDocument &d) {
        const std::optional<QuorlDocument> on = GestureTable::onArtboardOf(d, t.subject());
        return on ? number(read(*on, *on->layer(t.subject()))) : Print{};
    };
}
Print leftOfSubject(const GestureTable &t, const QuorlDocument &d)
{
    return ofSubject([&t](const QuorlDocument &on, const Layer &l) { return on.worldBounds(l->id, pressTime, false)->left(); })(t, d);
}
Print widthOfSubject(const GestureTable &t, const QuorlDocument &d)
{
    return ofSubject([](const QuorlDocument &on, const Layer &l) { return on.worldBounds(l->id, pressTime, false)->width(); })(t, d);
}
Print opacityOfSubject(const GestureTable &t, const QuorlDocument &d)
{
    return ofSubject([](const QuorlDocument &, const Layer &l) { return l->opacity.value(pressTime); })(t, d);
}
Print fillOfSubject(const GestureTable &t, const QuorlDocument &d)
{
    const std::optional<Layer> l = GestureTable::find(d, t.subject());
    if (!l || !(*l)->shape)
        return {};
    return Print{true, {}, (*l)->shape->fill.value(pressTime).hexString()};
}
// The artboard the row began on (A), by its id: absent once the document is another.
std::function<Print(const GestureTable &, const QuorlDocument &)> ofArtboardA(std::function<Print(const QuorlDocument &, const Artboard &)> read)
{
    return [read](const GestureTable &t, const QuorlDocument &d) {
        for (const Artboard &a : d.artboards)
            if (a.id == t.pressDocument.artboards.value(0).id)
                return read(d, a);
        return Print{};
    };
}

// A setting of the soundtrack the row dresses the document with (its file "tone"): absent once
// another file replaced it.
std::function<Print(const GestureTable &, const QuorlDocument &)> ofTone(double Soundtrack::*setting)
{
    return [setting](const GestureTable &, const QuorlDocument &d) {
        return d.soundtrack && d.soundtrack->name == QStringLiteral("tone") ? number((*d.soundtrack).*setting) : Print{};
    };
}

// ---- rows ----------------------------------------------------------------------------------------

// The document's soundtrack: a 4 s tone at 1 s, at that volume.
std::function<void(GestureTable &, QuorlDocument &)> tone(double volume)
{
    return [volume](GestureTable &t, QuorlDocument &d) {
        const QString file = t.path(QStringLiteral("tone.wav"));
        if (!QFileInfo::exists(file))
            AudioIO::write(monoSine(4, 8000), file);
        Soundtrack s;
        s.path = file;
        s.name = QStringLiteral("tone");
        s.sourceDuration = 4;
        s.start = 1;
        s.volume = volume;
        d.soundtrack = s;
    };
}

// A gesture on the soundtrack ends once the agent lays another file under the motion, as its
// release would over the document without the soundtrack it grabbed: nothing of it stays.
std::optional<Landing> goesWithTone(const Column &c)
{
    if (QLatin1String(c.name) == QLatin1String("AgentReplacesSoundtrack"))
        return Landing::gone;
    return std::nullopt;
}

// A value typed into the line edit or text box `edit` gives: its text selected (or the caret at its
// end), one key a step (End once the text is typed), Return or Tab, Escape.
Row typedRow(const char *name, QString subject, std::function<QWidget *(GestureTable &)> edit, QString text,
             std::function<Print(const GestureTable &, const QuorlDocument &)> grabbed, bool append = false, int commitKey = Qt::Key_Return)
{
    auto held = std::make_shared<QPointer<QWidget>>();
    const auto key = [held](int k) {
        if (*held)
            QTest::keyClick(*held, Qt::Key(k));
    };
    Row row{name, std::nullopt, subject,
            [=](GestureTable &t) {
                *held = edit(t);
                ASSERT_TRUE(*held) << "the control is shown";
                (*held)->setFocus(Qt::MouseFocusReason);
                if (append)
                    QTest::keyClick(*held, Qt::Key_End, Qt::ControlModifier);
                else if (auto *line = qobject_cast<QLineEdit *>(held->data()))
                    line->selectAll();
            },
            [=](GestureTable &t, int k) {
                if (*held && k <= text.size())
                    QTest::keyClick(*held, text.at(k - 1).toLatin1());
                else
                    key(Qt::Key_End);
                t.settle();
            },
            [=](GestureTable &) { key(commitKey); },
            [=](GestureTable &) { key(Qt::Key_Escape); },
            std::move(grabbed)};
    // Nothing is written before the commit: a typed value goes whole, over the agent's edit and to
    // its layer on an artboard no longer shown; its Escape leaves what the agent set.
    row.overAgentSame = Landing::overAgents;
    row.resumesAfterQuestion = true;
    row.landsOver = [](const Column &c) -> std::optional<Landing> {
        if (QLatin1String(c.name) == QLatin1String("AnotherArtboard"))
            return Landing::full;
        return std::nullopt;
    };
    return row;
}

// A typed row as a person types it: keys reach the field only while it has the keyboard. The
// keyboard in another window (a second window of theirs, a question) is the person there, who comes
// back to the field and goes on. Once the keyboard went elsewhere in the field's own window (their
// own press on the canvas, a workspace switch that hides the field), the field committed what was
// typed so far as Return would, and the keys after it are not the field's, though the keyboard may
// come back to it: over the columns of `cutBy` the row so ends as its release at the change.
Row typedByPerson(Row row, QStringList cutBy)
{
    struct Held {
        QPointer<QWidget> field;
        QPointer<QWidget> window;
        bool lost = false;
        QMetaObject::Connection watch;
    };
    auto held = std::make_shared<Held>();
    const auto ownWindow = [held](const QWidget *w) { return w->window() == held->window || w->window() == held->field->window(); };
    const auto holds = [held, ownWindow] {
        if (!held->field || held->lost || !held->field->isVisible())
            return false;
        const QWidget *now = QApplication::focusWidget();
        return !now || now == held->field || !ownWindow(now);
    };
    row.press = [held, ownWindow, press = row.press](GestureTable &t) {
        QObject::disconnect(held->watch);
        press(t);
        held->field = QApplication::focusWidget();
        held->window = t.window;
        held->lost = false;
        held->watch = QObject::connect(qApp, &QApplication::focusChanged, [held, ownWindow](QWidget *old, QWidget *now) {
            if (old && old == held->field && now && ownWindow(now))
                held->lost = true;
        });
    };
    row.step = [holds, step = row.step](GestureTable &t, int k) {
        if (holds())
            step(t, k);
        else
            t.settle();
    };
    for (std::function<void(GestureTable &)> *end : {&row.release, &row.escape})
        if (*end)
            *end = [held, holds, was = *end](GestureTable &t) {
                if (holds())
                    was(t);
                QObject::disconnect(held->watch);
            };
    row.landsOver = [cutBy, was = row.landsOver](const Column &c) -> std::optional<Landing> {
        if (cutBy.contains(QLatin1String(c.name)))
            return Landing::cut;
        return was ? was(c) : std::nullopt;
    };
    return row;
}

// A typed row whose field keeps the keys through a commit (a panel's number): another window
// taking them (a second window, the window's question) lands what was typed so far, and the
// person, back, types on into the same field as a new entry.
Row landsAtAnotherWindow(Row row)
{
    row.landsOver = [was = row.landsOver](const Column &c) -> std::optional<Landing> {
        if (QLatin1String(c.name) == QLatin1String("SecondWindow") || QLatin1String(c.name) == QLatin1String("ModalQuestion"))
            return Landing::split;
        return was ? was(c) : std::nullopt;
    };
    return row;
}

// A drag of `target` from `from` to `to` (its own coordinates at the press), through its window as
// a person makes it; no Escape. The pointer moves over the window: a control laid out anew under
// it (a number whose text narrows, a row pushed down) does not carry the pointer along, and another
// button pressed meanwhile is pressed over the control.
Row pointerRow(const char *name, QString subject, std::function<QWidget *(GestureTable &)> target, std::function<QPointF(QWidget *)> from,
               std::function<QPointF(QWidget *)> to, std::function<Print(const GestureTable &, const QuorlDocument &)> grabbed)
{
    struct Held {
        QPointer<QWidget> window;
        QPointF start;  // in the window
        QPointF by;
    };
    auto held = std::make_shared<Held>();
    const auto window = [held]() -> QWindow * { return held->window ? held->window->windowHandle() : nullptr; };
    return Row{name, std::nullopt, subject,
               [=](GestureTable &t) {
                   QWidget *widget = target(t);
                   ASSERT_TRUE(widget) << "the control is shown";
                   held->window = widget->window();
                   const QPointF start = from(widget);
                   held->by = to(widget) - start;
                   held->start = widget->mapTo(held->window, start);
                   t.controlWindow = held->window;
                   t.overControl = held->start;
                   QTest::mousePress(window(), Qt::LeftButton, {}, held->start.toPoint());
               },
               [=](GestureTable &t, int k) {
                   t.overControl = held->start + held->by * k / double(steps);
                   if (QWindow *w = window())
                       QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, t.overControl.toPoint());
                   t.settle();
               },
               [=](GestureTable &t) {
                   if (QWindow *w = window())
                       QTest::mouseRelease(w, Qt::LeftButton, {}, t.overControl.toPoint());
               },
               {}, std::move(grabbed)};
}

// Sets the grabbed layer's values through the agent's update_layer.
std::function<void(GestureTable &)> agentSets(QJsonObject values)
{
    return [values](GestureTable &t) {
        QJsonObject args = values;
        args.insert(QStringLiteral("id"), GestureTable::text(t.subject()));
        t.tool(QStringLiteral("update_layer"), args);
    };
}

const QString artboardOnly = QStringLiteral("the control edits the artboard, not a layer: there is no layer for the change to act on");

// What the agent keys of what the row drives, at another time than the press's.
void keys(Row &row, const char *property, QJsonValue value)
{
    row.keyed = QString::fromLatin1(property);
    row.keyedValue = std::move(value);
}

// The row over G, a group around R inside L keyed like R at 0 s and 4 s, instead of R: the
// controls that can grab a group.
Row onGroup(Row row, const char *name)
{
    row.name = name;
    row.subject = QStringLiteral("G");
    row.grabsGroup = true;
    row.dress = [](GestureTable &, QuorlDocument &d) {
        for (Layer &child : d.artboards[0].layers[0]->children)
            if (child->name == QStringLiteral("R")) {
                child = group(QStringLiteral("G"), {child});
                child->transform.position.setKeyframe(QPointF(), 0);
                child->transform.position.setKeyframe(QPointF(), 4);
            }
    };
    return row;
}

}  // namespace

const QList<Row> &panelRows()
{
    static const QList<Row> table = [] {
        QList<Row> out;
        const QString r = QStringLiteral("R");
        // The person's own press on the canvas takes the keyboard from every field; another window
        // (a second one, the window's question) takes it from all but those whose keyboard comes
        // back with their text.
        const QStringList ownPress{QStringLiteral("MiddleButton"), QStringLiteral("RightButton")};
        const QStringList ownPressOrWindow = ownPress + QStringList{QStringLiteral("SecondWindow"), QStringLiteral("ModalQuestion")};
        const auto field = [](const QString &label) {
            return [label](GestureTable &t) -> QWidget * {
                SwissField *f = inspectorField(t, label);
                return f ? f->editor() : nullptr;
            };
        };

        // ---- the inspector's numbers ----
        const auto typedX = [=](const char *name) {
            Row row = landsAtAnotherWindow(typedByPerson(typedRow(name, r, field(QStringLiteral("X")), QStringLiteral("180.5000"), leftOfSubject), ownPress));
            row.agentSame = agentSets({{"position", QJsonArray{300, 40}}});
            keys(row, "position", QJsonArray{130, 150});
            row.drive = DriveKind::frameField;
            row.pressesAgain = true;  // the value typed is the layer's left edge wherever it now lies
            return row;
        };
        out << typedX("TypedX") << onGroup(typedX("TypedX"), "GroupTypedX");
        out << landsAtAnotherWindow(
            typedByPerson(typedRow("TypedW", r, field(QStringLiteral("W")), QStringLiteral("120.2500"), widthOfSubject, false, Qt::Key_Tab), ownPress));
        out.last().agentSame = agentSets({{"scale", 1.6}});
        keys(out.last(), "scale", QJsonArray{1.4, 1.4});
        out.last().drive = DriveKind::frameField;
        out.last().pressesAgain = true;
        out << pointerRow(
            "ScrubX", r, [](GestureTable &t) -> QWidget * { SwissField *f = inspectorField(t, QStringLiteral("X")); return f ? f->caption() : nullptr; },
            [](QWidget *w) { return QRectF(w->rect()).center(); }, [](QWidget *w) { return QRectF(w->rect()).center() + QPointF(48, 0); },
            leftOfSubject);
        out.last().agentSame = agentSets({{"position", QJsonArray{300, 40}}});
        out.last().agentShown = agentSetsShown({QStringLiteral("position")});
        keys(out.last(), "position", QJsonArray{130, 150});
        out.last().drive = DriveKind::frameField;
        // A scrub goes on from the value another set, as if pressed there.
        out.last().pressesAgain = true;

        // ---- sliders and colours ----
        const auto opacitySlider = [=](const char *name) {
            Row row = pointerRow(
                name, r,
                [](GestureTable &t) -> QWidget * {
                    auto *strip = t.window->findChild<CompositingStrip *>();
                    return strip ? strip->opacitySlider() : nullptr;
                },
                [](QWidget *w) { return QPointF(w->width() - 5.0, w->height() / 2.0); },
                [](QWidget *w) { return QPointF(w->width() * 0.4, w->height() / 2.0); }, opacityOfSubject);
            row.agentSame = agentSets({{"opacity", 0.9}});
            row.agentShown = agentSetsShown({QStringLiteral("opacity")});
            row.drivesOpacity = true;
            keys(row, "opacity", 0.6);
            row.drive = DriveKind::layerProperty;
            return row;
        };
        out << opacitySlider("OpacitySlider") << onGroup(opacitySlider("OpacitySlider"), "GroupOpacitySlider");
        // The fill's editor, opened by its swatch: the first channel's slider, and the hex text.
        const auto fillEditor = [](GestureTable &t) -> ColorEditor * {
            inspector(t)->refreshNow();
            Swatch *swatch = controls::shown<Swatch>(inspector(t));
            if (!swatch)
                return nullptr;
            inspector(t)->scrollArea()->ensureWidgetVisible(swatch);
            return controls::openColorEditor(swatch);
        };
        out << pointerRow(
            "ColourRowSlider", r,
            [fillEditor](GestureTable &t) -> QWidget * {
                ColorEditor *e = fillEditor(t);
                return e && !e->rows().isEmpty() ? e->rows().first()->slider() : nullptr;
            },
            [](QWidget *w) { return QPointF(w->width() * 0.3, w->height() / 2.0); },
            [](QWidget *w) { return QPointF(w->width() * 0.7, w->height() / 2.0); }, fillOfSubject);
        out.last().agentSame = agentSets({{"fill", "#00FF00"}});
        keys(out.last(), "fill", "#3366CC");
        out.last().drive = DriveKind::layerPaint;
        out << typedByPerson(typedRow("HexField", r, [fillEditor](GestureTable &t) -> QWidget * {
            ColorEditor *e = fillEditor(t);
            return e ? controls::colorText(e) : nullptr;
        }, QStringLiteral("#10A0F0"), fillOfSubject), ownPressOrWindow);
        out.last().agentSame = agentSets({{"fill", "#00FF00"}});
        keys(out.last(), "fill", "#3366CC");
        out.last().drive = DriveKind::layerPaint;

        // The fill's first channel, its number typed: written as it is typed, one step to its commit.
        out << typedByPerson(typedRow("ChannelTyped", r, [fillEditor](GestureTable &t) -> QWidget * {
            ColorEditor *e = fillEditor(t);
            return e ? controls::channelText(e, 0) : nullptr;
        }, QStringLiteral("00200"), fillOfSubject), ownPressOrWindow);
        // Escape closes the popover, and the number as it stands commits there, as at Return.
        out.last().escape = {};
        out.last().agentSame = agentSets({{"fill", "#00FF00"}});
        keys(out.last(), "fill", "#3366CC");
        out.last().drive = DriveKind::layerPaint;

        // ---- the type layer's text box, Animate's start ----
        out << typedByPerson(typedRow("TextBox", QStringLiteral("T"), [](GestureTable &t) -> QWidget * {
            inspector(t)->refreshNow();
            auto *box = controls::shown<QPlainTextEdit>(inspector(t));
            if (box)
                inspector(t)->scrollArea()->ensureWidgetVisible(box);
            return box;
        }, QStringLiteral(" one two"), [](const GestureTable &t, const QuorlDocument &d) {
            const std::optional<Layer> l = GestureTable::find(d, t.subject());
            return l && (*l)->text ? Print{true, {}, (*l)->text->string} : Print{};
        }, true, Qt::Key_Tab), ownPress);
        // The text box writes as it goes, its pauses apart: Escape leaves what it wrote.
        out.last().escape = {};
        out.last().agentSame = agentSets({{"text", "Agent"}});
        out.last().drive = DriveKind::layerProperty;
        out << landsAtAnotherWindow(typedByPerson(typedRow("AnimateStart", r, [](GestureTable &t) -> QWidget * {
            inspector(t)->refreshNow();
            auto *animate = controls::shown<AnimateSection>(inspector(t));
            if (!animate)
                return nullptr;
            // The section follows the editor once the agent is quiet: it shows R now, as a person sees it.
            animate->refresh();
            inspector(t)->scrollArea()->ensureWidgetVisible(animate->startField());
            return animate->startField()->editor();
        }, QStringLiteral("1.250000"), ofSubject([](const QuorlDocument &, const Layer &l) { return l->inTime; })), ownPress));
        // The agent's trim of the start it types: the typed value lies over it.
        out.last().landsOver = [was = out.last().landsOver](const Column &c) -> std::optional<Landing> {
            if (QLatin1String(c.name) == QLatin1String("AgentTrim"))
                return Landing::overAgents;
            return was ? was(c) : std::nullopt;
        };
        out.last().drive = DriveKind::layerProperty;

        // Animate's In and Out lengths typed, R fading in and out over 0.6 s; the agent turns its
        // transition into a pop 2 s long.
        for (const bool entering : {true, false}) {
            out << landsAtAnotherWindow(typedByPerson(typedRow(entering ? "AnimateInLength" : "AnimateOutLength", r, [entering](GestureTable &t) -> QWidget * {
                inspector(t)->refreshNow();
                auto *animate = controls::shown<AnimateSection>(inspector(t));
                if (animate)
                    animate->refresh();
                SwissField *length = animate ? animate->durationField(entering) : nullptr;
                if (!length)
                    return nullptr;
                inspector(t)->scrollArea()->ensureWidgetVisible(length);
                return length->editor();
            }, QStringLiteral("1.250000"), ofSubject([entering](const QuorlDocument &, const Layer &l) {
                const auto &transition = entering ? l->transitionIn : l->transitionOut;
                return transition ? transition->duration : 0.0;
            })), ownPress));
            out.last().dress = [](GestureTable &, QuorlDocument &d) {
                layerNamed(d, QStringLiteral("R"), [](Layer &l) {
                    l->transitionIn = Transition{TransitionKind::fade, 0.6};
                    l->transitionOut = Transition{TransitionKind::fade, 0.6};
                });
            };
            out.last().agentSame = [entering](GestureTable &t) {
                t.tool(QStringLiteral("set_transition"), {{"ids", GestureTable::list({t.subject()})},
                                                          {entering ? "in" : "out", QJsonObject{{"kind", "pop"}, {"duration", 2}}}});
            };
            out.last().drive = DriveKind::transitionLength;
        }
        // R as a rectangle, its corner radius scrubbed.
        out << pointerRow(
            "ScrubCorner", r, [](GestureTable &t) -> QWidget * { SwissField *f = inspectorField(t, QStringLiteral("\u25dc")); return f ? f->caption() : nullptr; },
            [](QWidget *w) { return QRectF(w->rect()).center(); }, [](QWidget *w) { return QRectF(w->rect()).center() + QPointF(48, 0); },
            ofSubject([](const QuorlDocument &, const Layer &l) { return l->shape ? l->shape->cornerRadius().value(pressTime) : 0.0; }));
        out.last().dress = [](GestureTable &, QuorlDocument &d) {
            layerNamed(d, QStringLiteral("R"), [](Layer &l) {
                l->shape->type = ShapeType::rectangle;
                l->shape->setSize(AnimatableSize(QSizeF(50, 50)));
            });
        };
        out.last().agentSame = agentSets({{"corner_radius", 7}});
        keys(out.last(), "corner_radius", 9);
        out.last().drive = DriveKind::layerProperty;
        out.last().pressesAgain = true;

        // ---- the document's width, nothing selected ----
        {
            Row w = landsAtAnotherWindow(typedByPerson(typedRow("ArtboardW", {}, [](GestureTable &t) -> QWidget * {
                t.model().select(std::optional<QUuid>(), false);
                t.settle();
                SwissField *f = inspectorField(t, QStringLiteral("W"));
                return f ? f->editor() : nullptr;
            }, QStringLiteral("350.5000"), ofArtboardA([](const QuorlDocument &d, const Artboard &) { return number(d.width); })), ownPress));
            w.noLayer = artboardOnly;
            w.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("update_document"), {{"width", 500}}); };
            w.drive = DriveKind::artboardSetting;
            out << w;
        }

        // The background's hex field, nothing selected.
        {
            Row hex = typedByPerson(typedRow("BackgroundHex", {}, [](GestureTable &t) -> QWidget * {
                t.model().select(std::optional<QUuid>(), false);
                t.settle();
                inspector(t)->refreshNow();
                auto *editor = controls::shown<ColorEditor>(inspector(t));
                if (!editor)
                    return nullptr;
                inspector(t)->scrollArea()->ensureWidgetVisible(controls::colorText(editor));
                return controls::colorText(editor);
            }, QStringLiteral("#10A0F0"), ofArtboardA([](const QuorlDocument &, const Artboard &a) { return Print{true, {}, a.background.hexString()}; })),
                // Another artboard shown gets an editor of its own: what was typed so far lands on
                // the artboard it was typed for as the old editor goes, as at Return.
                ownPressOrWindow + QStringList{QStringLiteral("AnotherArtboard")});
            hex.noLayer = artboardOnly;
            hex.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("update_document"), {{"background", "#00FF00"}}); };
            hex.drive = DriveKind::artboardSetting;
            out << hex;
        }

        // ---- the timeline ----
        const auto rowNumber = [](GestureTable &t) -> ScrubNumber * {
            timeline(t)->flush();
            const QList<ScrubNumber *> n = controls::rowNumbers(timeline(t), t.id(QStringLiteral("R")), QStringLiteral("opacity"));
            return shownInTimeline(t, n.value(0));
        };
        out << pointerRow(
            "TimelineNumberScrub", r, [rowNumber](GestureTable &t) -> QWidget * { return rowNumber(t); },
            [](QWidget *) { return QPointF(2, 9); }, [](QWidget *) { return QPointF(-38, 9); }, opacityOfSubject);
        // Off the scrub's own steps (whole percents, 2.5 a step), so the history tells the agent's apart.
        out.last().agentSame = agentSets({{"opacity", 0.91}});
        out.last().agentShown = agentSetsShown({QStringLiteral("opacity")});
        out.last().drivesOpacity = true;
        keys(out.last(), "opacity", 0.6);
        out.last().drive = DriveKind::trackValue;
        out.last().pressesAgain = true;
        // The timeline shows only in the motion workspace: a switch away commits the number too.
        out << typedByPerson(typedRow("TimelineNumberTyped", r, [rowNumber](GestureTable &t) -> QWidget * {
            ScrubNumber *n = rowNumber(t);
            return n ? controls::typeIntoRowNumber(n) : nullptr;
        }, QStringLiteral("42.50000"), opacityOfSubject), ownPressOrWindow + QStringList{QStringLiteral("WorkspaceSwitch")});
        out.last().agentSame = agentSets({{"opacity", 0.9}});
        out.last().drivesOpacity = true;
        keys(out.last(), "opacity", 0.6);
        out.last().drive = DriveKind::trackValue;
        const auto lane = [](QString track) {
            return [track](GestureTable &t) -> QWidget * {
                timeline(t)->flush();
                QString key = t.id(QStringLiteral("R")).toString(QUuid::WithoutBraces);
                if (!track.isEmpty())
                    key += QLatin1Char('/') + track;
                return shownInTimeline(t, timeline(t)->lane(key));
            };
        };
        // R's position key at 4 s dragged back by 1 s along its row.
        out << pointerRow(
            "KeyDrag", r, lane(QStringLiteral("position")),
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(4), TrackLane::height / 2); },
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(3), TrackLane::height / 2); }, [](const GestureTable &t, const QuorlDocument &d) {
                // The keys the row laid, wherever the drag took them: the agent's own key, set at
                // a time the drag never passes, is the agent's to keep. With no keys left, what
                // the drag grabbed is gone.
                const std::optional<Layer> l = GestureTable::find(d, t.subject());
                if (!l || (*l)->transform.position.keyframes.isEmpty())
                    return Print{};
                Print p{true, {}, {}};
                for (const auto &k : (*l)->transform.position.keyframes)
                    if (k.time != elsewhere)
                        p.numbers << k.time;
                return p;
            });
        out.last().retimes = true;
        out.last().keyAt = 4;
        // The playhead follows the key after every step, wherever another sent it.
        out.last().seeksPlayhead = true;
        keys(out.last(), "position", QJsonArray{130, 150});
        out.last().drive = DriveKind::keyframeTimes;
        // The agent's clearing the track takes away the key being dragged: the drag ends there, what
        // it did up to then a step of its own.
        out.last().landsOver = [](const Column &c) -> std::optional<Landing> {
            if (QLatin1String(c.name) == QLatin1String("AgentClearsAnimation"))
                return Landing::gone;
            return std::nullopt;
        };
        // R's keys at 4 s dragged back by 1 s by their diamond on its clip row: its place's and its
        // opacity's, keyed at 0 s and 4 s too.
        out << pointerRow(
            "KeyBarDrag", r, lane({}),
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(4), TrackLane::height / 2); },
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(3), TrackLane::height / 2); }, [](const GestureTable &t, const QuorlDocument &d) {
                // The keys the row laid on both tracks, wherever the drag took them; the agent's
                // own, at a time the drag never passes, are the agent's.
                const std::optional<Layer> l = GestureTable::find(d, t.subject());
                if (!l)
                    return Print{};
                Print p{true, {}, {}};
                for (const auto &k : (*l)->transform.position.keyframes)
                    if (k.time != elsewhere)
                        p.numbers << k.time;
                for (const auto &k : (*l)->opacity.keyframes)
                    if (k.time != elsewhere)
                        p.numbers << k.time;
                return p;
            });
        out.last().retimes = true;
        out.last().keyAt = 4;
        out.last().seeksPlayhead = true;
        out.last().dress = [](GestureTable &, QuorlDocument &d) {
            layerNamed(d, QStringLiteral("R"), [](Layer &l) {
                l->opacity.setKeyframe(1, 0);
                l->opacity.setKeyframe(0.4, 4);
            });
        };
        keys(out.last(), "opacity", 0.6);
        out.last().drivesOpacity = true;
        out.last().drive = DriveKind::keyframeTimes;
        // R's In point, laid at 0.5 s away from its key at 0 s (whose diamond covers a handle at
        // the same time), trimmed to 2.5 s.
        out << pointerRow(
            "TrimStart", r, lane({}),
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(0.5) + 1, TrackLane::height / 2); },
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(2.5) + 1, TrackLane::height / 2); },
            ofSubject([](const QuorlDocument &, const Layer &l) { return l->inTime; }));
        out.last().retimes = true;
        out.last().dress = [](GestureTable &, QuorlDocument &d) { layerNamed(d, QStringLiteral("R"), [](Layer &l) { l->inTime = 0.5; }); };
        out.last().pressedAt = 0.5;
        out.last().drive = DriveKind::clipEnds;
        // The agent's trim of the same end: the drag's end lies over it.
        out.last().landsOver = [](const Column &c) -> std::optional<Landing> {
            if (QLatin1String(c.name) == QLatin1String("AgentTrim"))
                return Landing::overAgents;
            return std::nullopt;
        };
        // R's Out point, laid at 6 s, trimmed to 7.5 s.
        out << pointerRow(
            "TrimEnd", r, lane({}),
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(6) - 1, TrackLane::height / 2); },
            [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(7.5) - 1, TrackLane::height / 2); },
            ofSubject([](const QuorlDocument &, const Layer &l) { return l->outTime; }));
        out.last().retimes = true;
        out.last().dress = [](GestureTable &, QuorlDocument &d) { layerNamed(d, QStringLiteral("R"), [](Layer &l) { l->outTime = 6; }); };
        out.last().pressedAt = 6;
        out.last().agentSame = agentSets({{"out", 9}});
        out.last().drive = DriveKind::clipEnds;
        // R's clip moved 1 s later by its bar, its keys with it. The agent's trim or split of the
        // clip meanwhile moves along with it: the clip lands as the agent left it, moved.
        // The bar is pressed at 2 s, or just past a diamond lying there: a person pressing after the
        // agent keyed R with the playhead at 2 s would grab the key there, not the clip. Whole
        // points past it, so that the travel rounds to the same points as from 2 s.
        const auto barAt2 = [](QWidget *w) {
            const auto *l = static_cast<LayerLane *>(w);
            QPointF p(l->xOf(2), TrackLane::height / 2);
            while (l->hitTest(p).part == LayerLane::Part::diamond)
                p.rx() += 1;
            EXPECT_EQ(l->hitTest(p).part, LayerLane::Part::bar) << "the clip's bar is pressed";
            return p;
        };
        out << pointerRow(
            "ClipDrag", r, lane({}),
            barAt2,
            [barAt2](QWidget *w) {
                const auto *l = static_cast<TrackLane *>(w);
                return barAt2(w) + QPointF(l->xOf(3) - l->xOf(2), 0);
            },
            [](const GestureTable &t, const QuorlDocument &d) {
                const std::optional<Layer> l = GestureTable::find(d, t.subject());
                if (!l)
                    return Print{};
                Print p{true, {(*l)->inTime, (*l)->outTime}, {}};
                for (const auto &k : (*l)->transform.position.keyframes)
                    p.numbers << k.time;
                return p;
            });
        out.last().retimes = true;
        out.last().drive = DriveKind::clipMove;
        out.last().agentSame = agentSets({{"out", 9}});
        out.last().overAgentSame = Landing::overChange;
        out.last().landsOver = [](const Column &c) -> std::optional<Landing> {
            if (QLatin1String(c.name) == QLatin1String("AgentTrim") || QLatin1String(c.name) == QLatin1String("AgentSplit"))
                return Landing::overChange;
            return std::nullopt;
        };
        const auto artboardsLane = [](GestureTable &t) -> QWidget * {
            timeline(t)->flush();
            return shownInTimeline(t, timeline(t)->lane(QStringLiteral("artboards")));
        };
        // The end of A's span (0-6 s, the playhead's 1 s inside it) trimmed to 8 s: a trim writes the
        // span alone, where a move would carry A's layers in time with it.
        {
            Row span = pointerRow(
                "SpanDrag", {}, artboardsLane,
                [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(6) - 2, TrackLane::height / 2); },
                [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(8) - 2, TrackLane::height / 2); },
                ofArtboardA([](const QuorlDocument &, const Artboard &a) { return a.span ? Print{true, {a.span->start, a.span->end}, {}} : Print{}; }));
            span.noLayer = QStringLiteral("the drag trims an artboard's span, not a layer: there is no layer for the change to act on");
            span.dress = [](GestureTable &, QuorlDocument &d) { d.artboards[0].span = TimeSpan{0, 6}; };
            span.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("update_artboard"), {{"artboard", "A"}, {"end", 7.3}}); };
            span.drive = DriveKind::spanTrim;
            span.showsSequenced = true;
            out << span;
        }
        // A's span (0.5-3.5 s) moved 1.5 s later by its bar, its layers' times and keys with it. The
        // agent's change of its end meanwhile moves along with it: the span lands as the agent left
        // it, moved.
        {
            Row move = pointerRow(
                "SpanMove", {}, artboardsLane,
                [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(2), TrackLane::height / 2); },
                [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(3.5), TrackLane::height / 2); },
                ofArtboardA([](const QuorlDocument &, const Artboard &a) {
                    if (!a.span)
                        return Print{};
                    // The span, and the times of the layers the row laid: L's and S's In points, the
                    // keys of what L holds.
                    Print p{true, {a.span->start, a.span->end}, {}};
                    for (const Layer &l : a.layers)
                        if (l->name == QStringLiteral("L") || l->name == QStringLiteral("S")) {
                            p.numbers << l->inTime;
                            for (const Layer &child : l->children)
                                p.numbers << child->transform.position.keyframeTimes();
                        }
                    return p;
                }));
            move.noLayer = QStringLiteral("the drag moves an artboard's span, not a layer: there is no layer for the change to act on");
            move.retimes = true;
            move.touches = {QStringLiteral("R"), QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("K")};
            move.dress = [](GestureTable &, QuorlDocument &d) { d.artboards[0].span = TimeSpan{0.5, 3.5}; };
            move.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("update_artboard"), {{"artboard", "A"}, {"end", 5}}); };
            move.overAgentSame = Landing::overChange;
            move.agentOther = [](GestureTable &t) { t.tool(QStringLiteral("update_artboard"), {{"artboard", "A"}, {"background", "#00FF00"}}); };
            move.otherHeld = [](const GestureTable &t, const QuorlDocument &d) {
                const std::optional<qsizetype> a = d.artboardIndex(t.pressDocument.artboards.value(0).id);
                return a && d.artboards[*a].background == RGBA(0, 1, 0, 1);
            };
            move.drive = DriveKind::spanMove;
            move.showsSequenced = true;
            move.seeksPlayhead = true;
            out << move;
        }
        // The soundtrack's clip, starting at 1 s, dragged 1.5 s later.
        {
            Row sound = pointerRow(
                "SoundtrackDrag", {}, [](GestureTable &t) -> QWidget * {
                    timeline(t)->flush();
                    return shownInTimeline(t, timeline(t)->lane(QStringLiteral("sound")));
                },
                [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(2), TrackLane::height / 2); },
                [](QWidget *w) { return QPointF(static_cast<TrackLane *>(w)->xOf(3.5), TrackLane::height / 2); },
                ofTone(&Soundtrack::start));
            sound.noLayer = QStringLiteral("the drag moves the document's soundtrack, not a layer: there is no layer for the change to act on");
            sound.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("set_soundtrack"), {{"start", 2.2}}); };
            sound.agentOther = [](GestureTable &t) { t.tool(QStringLiteral("set_soundtrack"), {{"volume", 0.5}}); };
            sound.otherHeld = [](const GestureTable &, const QuorlDocument &d) { return d.soundtrack && d.soundtrack->volume == 0.5; };
            sound.dress = tone(1);
            sound.landsOver = goesWithTone;
            sound.drive = DriveKind::soundtrackStart;
            out << sound;
        }
        // The soundtrack's volume slider on its row, from 0.5, pressed at 70 % and dragged to 20 %.
        {
            Row volume = pointerRow(
                "SoundtrackVolume", {}, [](GestureTable &t) -> QWidget * {
                    timeline(t)->flush();
                    TrackLane *lane = timeline(t)->lane(QStringLiteral("sound"));
                    return lane ? shownInTimeline(t, lane->findChild<SwissSlider *>()) : nullptr;
                },
                [](QWidget *w) { return QPointF(w->width() * 0.7, w->height() / 2.0); },
                [](QWidget *w) { return QPointF(w->width() * 0.2, w->height() / 2.0); }, ofTone(&Soundtrack::volume));
            volume.noLayer = QStringLiteral("the slider sets the document's soundtrack, not a layer: there is no layer for the change to act on");
            volume.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("set_soundtrack"), {{"volume", 0.9}}); };
            volume.agentOther = [](GestureTable &t) { t.tool(QStringLiteral("set_soundtrack"), {{"start", 2}}); };
            volume.otherHeld = [](const GestureTable &, const QuorlDocument &d) { return d.soundtrack && d.soundtrack->start == 2; };
            volume.dress = tone(0.5);
            // The timeline shows only in the motion workspace: the slider, hidden by a switch away,
            // ends its drag there.
            volume.landsOver = [](const Column &c) -> std::optional<Landing> {
                if (QLatin1String(c.name) == QLatin1String("WorkspaceSwitch"))
                    return Landing::cut;
                return goesWithTone(c);
            };
            volume.drive = DriveKind::soundtrackSetting;
            out << volume;
        }

        // ---- renames ----
        const auto layerRename = [=](const char *name) {
            Row row = typedByPerson(typedRow(name, r, [](GestureTable &t) -> QWidget * {
                LayersPanel *p = layersPanel(t);
                return p ? controls::renameLayerRow(p->list(), t.subject()) : nullptr;
            }, QStringLiteral("Renamed!"), [](const GestureTable &t, const QuorlDocument &d) {
                const std::optional<Layer> l = GestureTable::find(d, t.subject());
                return l ? Print{true, {}, (*l)->name} : Print{};
            }), ownPressOrWindow);
            row.agentSame = agentSets({{"name", "Agent"}});
            return row;
        };
        out << layerRename("LayerRename") << onGroup(layerRename("LayerRename"), "GroupRename");
        {
            Row a = typedByPerson(typedRow("ArtboardRename", {}, [](GestureTable &t) -> QWidget * {
                ArtboardsSection *s = t.window->findChild<ArtboardsSection *>();
                return s ? controls::renameArtboardRow(s, t.model().document().artboards.value(0).id) : nullptr;
            }, QStringLiteral("Cover!!!"), ofArtboardA([](const QuorlDocument &, const Artboard &a) { return Print{true, {}, a.name}; })), ownPressOrWindow);
            a.noLayer = artboardOnly;
            a.agentSame = [](GestureTable &t) { t.tool(QStringLiteral("update_artboard"), {{"artboard", "A"}, {"name", "Agent"}}); };
            out << a;
        }
        return out;
    }();
    return table;
}

namespace {

class PanelGestures : public GestureTable {};

TEST_P(PanelGestures, Cell)
{
    check();
}

INSTANTIATE_TEST_SUITE_P(Every, PanelGestures, ::testing::ValuesIn(cells(panelRows())), cellName);

// A person's pause of a second or more during a control's drag or typing ends its undo step there,
// and the control goes on as a new step on what it grabbed at its press, at the press's time,
// though the agent moved the playhead meanwhile; a shorter pause ends nothing. The pauses are the
// test's own, on the editor's clock the table moves.
class PanelPauses : public GestureTable {};

TEST_P(PanelPauses, APauseOfASecondEndsTheStepThere)
{
    const Row &r = row();
    // With the step's own pace, 0.9 s and 1.3 s between two writes.
    for (const double still : {0.8, 1.2}) {
        SCOPED_TRACE("a pause of " + std::to_string(still) + " s");
        lay();
        pressDocument = model().document();
        const qsizetype before = model().undoStack().size();
        r.press(*this);
        Print atPause;
        for (int k = 1; k <= steps; ++k) {
            wall += pace;
            r.step(*this, k);
            if (k == changeAfter) {
                atPause = r.grabbed(*this, model().document());
                pause(still);
                tool(QStringLiteral("set_view"), {{"time", elsewhere}});
                settle();
            }
        }
        r.release(*this);
        settle();
        const bool ended = still + pace >= EditorModel::undoMergeWindow;
        ASSERT_EQ(model().undoStack().size(), before + (ended ? 2 : 1)) << "the steps the control took";
        if (ended) {
            const Print held = r.grabbed(*this, model().undoStack().constLast());
            EXPECT_TRUE(held.near(atPause)) << "the state at the pause: " << held.show() << " for " << atPause.show();
        }
        for (const QuorlDocument &d : line()) {
            const std::optional<Layer> l = find(d, subject());
            ASSERT_TRUE(l);
            l->visitTracks([&](const QString &id, const QString &, const TrackRef &track) {
                EXPECT_FALSE(track.hasKeyframe(elsewhere)) << id.toStdString() << " keyed at the playhead the agent chose";
            });
        }
    }
}

// The rows that write as they go, their steps apart.
std::vector<Cell> pauseCells()
{
    const QStringList names{QStringLiteral("ScrubX"), QStringLiteral("OpacitySlider"), QStringLiteral("ColourRowSlider"),
                            QStringLiteral("ScrubCorner"), QStringLiteral("TimelineNumberScrub"), QStringLiteral("TextBox")};
    std::vector<Cell> out;
    for (int i = 0; i < int(panelRows().size()); ++i)
        if (names.contains(QLatin1String(panelRows()[i].name)))
            out.push_back(Cell{&panelRows(), i, 0});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Writing, PanelPauses, ::testing::ValuesIn(pauseCells()),
                         [](const ::testing::TestParamInfo<Cell> &info) { return std::string((*info.param.rows)[info.param.row].name); });

}  // namespace
}  // namespace quorl::test::gestures
