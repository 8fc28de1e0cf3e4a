// The canvas's gestures under random interleavings of the agent's calls, each sequence against
// the oracle the rule gives (gesture_property.h). Some sequences play the document throughout, the
// agent edits what a row drives and takes it back and gives it again, an Alt-copy's calls change its
// original, and every run ends with the playhead and the selection of its oracle. Fixed seeds here;
// for a long run:
//
//     QUORL_GESTURE_SEED=1000 QUORL_GESTURE_SEQUENCES=200 build/tests/quorl_ui_tests --gtest_filter='Every/CanvasProperty.*'

#include "gesture_property.h"

#include "editor/paint/brush_stroke.h"

namespace quorl::test::gestures {

namespace {

bool rowCalled(const Row &r, const char *name) { return QLatin1String(r.name) == QLatin1String(name); }

// A move of R by a travel that lands it near S's centre (within the snapping distance, not at it: a
// line exactly that far away, or two lines equally far, would be taken or not by rounding; the
// hundredths keep it off the quarters the calls move by), snapped to the document's lines: the
// oracle's, pressed after the calls, to the lines they left, as the run's must.
Row snapping(Row row, Qt::KeyboardModifiers mods = {})
{
    const Row drag = dragRow(row.name, row.tool, row.subject, [](GestureTable &t) { return centreOf(t, QStringLiteral("R")); },
                             {61.37, 40.71}, row.grabbed, mods, mods);
    row.step = drag.step;
    row.escape = drag.escape;
    row.press = [press = drag.press](GestureTable &t) {
        t.model().setSnapping(true);
        press(t);
    };
    row.release = [release = drag.release](GestureTable &t) {
        release(t);
        t.model().setSnapping(false);
    };
    return row;
}

// Whether the oracle's gesture is under way: from just before its press until the next run lays its
// document.
bool oracleGesture = false;

// What a stroke's run went through, for its oracle: where the pointer was at the press and at each
// step, and how the layer's pixels lay under it then.
struct StrokeTrace {
    std::shared_ptr<BrushStroke> stroke;  // as the run's press began it, before its first dab
    double t = pressTime;                 // the press's, which the stroke lands in the layer at
    QList<QPointF> pointer;
    QList<std::optional<QTransform>> toPixels;
    int steps = 0;  // the oracle's, so far
};

// A brush or eraser stroke on P whose oracle lays the stroke itself, in the layer's pixels as the
// pointer went in the run: each movement's pixels as the layer lay at that movement, the stroke going
// on from under the pointer where the layer moved between two of them. Made after the calls, it is
// then committed over P as they left it, in one step, as the run's release commits it.
Row traced(Row row, Tool tool, const char *name)
{
    auto trace = std::make_shared<StrokeTrace>();
    row.name = name;
    row.tool = tool;
    const auto note = [trace](GestureTable &t) {
        trace->pointer << t.pointer;
        trace->toPixels << t.model().layerPixels(t.id(QStringLiteral("P")), trace->t);
    };
    row.dress = [](GestureTable &, QuorlDocument &) { oracleGesture = false; };
    row.press = [trace, note, press = row.press](GestureTable &t) {
        if (oracleGesture) {
            trace->steps = 0;
            return;
        }
        trace->t = t.model().currentTime();
        press(t);
        trace->stroke = BrushStroke::begin(t.model(), t.id(QStringLiteral("P")));
        trace->pointer.clear();
        trace->toPixels.clear();
        note(t);
    };
    row.step = [trace, note, step = row.step](GestureTable &t, int k) {
        if (oracleGesture) {
            trace->steps = k;
            return;
        }
        step(t, k);
        note(t);
    };
    row.release = [trace, release = row.release](GestureTable &t) {
        if (!oracleGesture) {
            release(t);
            return;
        }
        ASSERT_TRUE(trace->stroke) << "the run's press began a stroke";
        BrushStroke &stroke = *trace->stroke;
        std::optional<QTransform> was;
        for (int k = 0; k <= trace->steps && k < trace->pointer.size(); ++k) {
            const std::optional<QTransform> &now = trace->toPixels[k];
            if (!now)
                continue;
            bool invertible = false;
            const QTransform back = was ? was->inverted(&invertible) : QTransform();
            if (was && stroke.last() && invertible && !qFuzzyCompare(*now, *was))
                stroke.carryLast(now->map(back.map(*stroke.last())));
            stroke.add(now->map(trace->pointer[k]));
            was = now;
        }
        const QUuid p = t.id(QStringLiteral("P"));
        const std::optional<Layer> layer = t.model().document().layer(p);
        if (!layer || !(*layer)->raster)
            return;
        stroke.rebase((*layer)->raster->image.image());
        if (const std::optional<QImage> image = stroke.composite())
            t.model().commitRaster(p, *image);
    };
    return row;
}

// The canvas's rows as the property runs them: a move and an Alt-copy snap; an Alt-copy's calls edit
// its original, the layer its row names, as the copy is the gesture's own; the brush's and the
// eraser's strokes lay their oracles themselves.
const QList<Row> &canvasPropertyRows()
{
    static const QList<Row> rows = [] {
        QList<Row> out;
        for (Row r : canvasRows()) {
            if (rowCalled(r, "Move")) {
                r = snapping(r);
            } else if (rowCalled(r, "AltCopy")) {
                // What it grabbed is the original it was pressed on, wherever the copy lies: its steps
                // do not note the copy.
                r = snapping(r, Qt::AltModifier);
            } else if (rowCalled(r, "BrushStroke")) {
                out << traced(r, Tool::brush, "BrushStroke");
                out << traced(r, Tool::eraser, "EraserStroke");
                continue;
            }
            out << r;
        }
        return out;
    }();
    return rows;
}

class CanvasProperty : public GestureProperty {
public:
    // ---- calls a row leaves out -----------------------------------------------------------------
    // AltCopy: its copy is the gesture's, made at the first movement, and the agent's calls meet the
    //   document without it: there is no copy for them to edit. They edit its original, which the
    //   copy follows; they do not delete it, which would leave the oracle's press nothing to copy.
    // Typing: an undo or redo while typing follows the typing's own rule (it takes back the typing
    //   as the newest step), tested case by case; a call that ends the typing leaves the keys that
    //   follow to the canvas's shortcuts.
    CallPool pool(const Row &r) const override
    {
        CallPool p;
        // Playback is another's change like the rest: some sequences play from before the press, the
        // agent sends the playhead elsewhere in others, and the playhead and the selection end as in
        // the oracle. Edits of the grabbed layer set what the row drives as often as anything else,
        // and are taken back and given again at once.
        p.plays = true;
        p.view = true;
        p.editsDriven = true;
        p.undoesEdits = true;
        // Half the edits set what the row drives of the grabbed layer (the original of an Alt-copy)
        // and take it back and give it again at once, in one call: a drive that wrote its press
        // value over the undo or the redo would be seen. Where the track has keys (R's place), the
        // key at the press's time, whatever the playhead; a track without keys (R's turn) takes the
        // value whole, and stays without keys (a track that lost its keys keeps the gesture's value
        // in its base, where the oracle's press would start it again with auto-key).
        if (!r.keyed.isEmpty() && !rowCalled(r, "Typing"))
            p.own = [keyed = r.keyed, value = r.keyedValue](int serial, std::mt19937_64 &) {
                const double k = 1 - 0.03 * serial;
                QJsonValue v = value.toDouble() * k;
                if (value.isArray()) {
                    QJsonArray a;
                    for (const QJsonValue &x : value.toArray())
                        a.append(x.toDouble() * k);
                    v = a;
                }
                return AgentCall{"update_layer grabbed " + keyed.toStdString() + " " + QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString()
                                     + (keyed == u"position" ? " at " + std::to_string(pressTime) : std::string()) + ", undo, redo",
                                 [keyed, v](GestureTable &t) {
                                     QJsonObject args{{"id", GestureTable::text(t.subject())}, {keyed, v}};
                                     if (keyed == u"position")
                                         args.insert(QStringLiteral("at_time"), pressTime);
                                     t.tool(QStringLiteral("update_layer"), args);
                                     t.tool(QStringLiteral("undo"));
                                     t.tool(QStringLiteral("redo"));
                                 }};
            };
        // The drives that take their layers up again from an undo or a redo run more sequences: the
        // edit taken back and given again must stand to the release, no later call of another's
        // laying the gesture again over it, for a drive that wrote its press value to be seen.
        if (rowCalled(r, "Move") || rowCalled(r, "AltCopy") || rowCalled(r, "Resize") || rowCalled(r, "Turn"))
            p.sequences = 10;
        if (rowCalled(r, "AltCopy")) {
            p.deletesGrabbed = false;
            // The original's fill too, which the copy must take: set, and often taken back at once
            // and given again.
            p.own = [place = p.own](int serial, std::mt19937_64 &rng) {
                const auto chance = [&](double c) { return std::uniform_real_distribution<double>(0, 1)(rng) < c; };
                if (chance(0.5))
                    return place(serial, rng);
                const QString fill = QColor::fromHsv((serial * 53) % 360, 200, 220).name();
                const bool undo = chance(0.6), redo = undo && chance(0.5);
                return AgentCall{"update_layer grabbed fill " + fill.toStdString() + (undo ? ", undo" : "") + (redo ? ", redo" : ""),
                                 [fill, undo, redo](GestureTable &t) {
                                     t.tool(QStringLiteral("update_layer"), {{"id", GestureTable::text(t.subject())}, {"fill", fill}});
                                     if (undo)
                                         t.tool(QStringLiteral("undo"));
                                     if (redo)
                                         t.tool(QStringLiteral("redo"));
                                 }};
            };
        }
        // The oracle's press on R's body comes after the calls: a picture placed over it would take
        // the press, where the run's came before the picture. They land clear of R.
        if (rowCalled(r, "Move") || rowCalled(r, "AltCopy") || rowCalled(r, "BodyDrag"))
            p.placedWithin = QRectF(260, 20, 120, 260);
        if (rowCalled(r, "Typing")) {
            p.history = false;
            p.ends = false;
            // The oracle's click into T comes after the calls: a picture placed over T's end would
            // take it (a new text), where the run's click came before the picture. They land
            // below T, clear of it.
            p.placedWithin = QRectF(20, 250, 360, 40);
        }
        return p;
    }
    void beforeOraclePress() override
    {
        GestureProperty::beforeOraclePress();
        oracleGesture = true;
    }
};

TEST_P(CanvasProperty, Sequences) { checkProperty(); }

INSTANTIATE_TEST_SUITE_P(Every, CanvasProperty, ::testing::ValuesIn(propertyCells(canvasPropertyRows())), rowName);

}  // namespace
}  // namespace quorl::test::gestures
