// Motion on the star the vector-editing checks left: auto-key recording, transitions, stagger,
// clearing, a timeline row edit, segment easing, design-time evaluation and editing, and the
// write-on transition measured in rendered pixels.

#include "check_run.h"

#include "model/timeline_param.h"

#include <cmath>

namespace quorl {

namespace {

// The layer is looked up by id on each call, so reads after an edit see the new document. With no
// star, x and rotation fall back to NaN, which fails the tolerance checks instead of crashing.
struct StarReader {
    const CheckRun &run;

    std::optional<Layer> star() const { return run.doc().layer(run.star); }
    double x(double t) const
    {
        const auto s = star();
        return s ? (*s)->transform.position.value(t).x() : std::nan("");
    }
    AnimatableDouble rotation() const
    {
        const auto s = star();
        return s ? *(*s)->transform.rotation : AnimatableDouble(std::nan(""));
    }
    double rot(double t) const { return rotation().value(t); }
};

}  // namespace

void animationChecks(CheckRun &run)
{
    EditorModel &m = run.model;
    const StarReader star{run};

    m.deleteSelection();
    m.setMode(WorkspaceMode::motion);
    m.select(run.star, false);
    const double x0 = star.x(0);

    // The seek comes before the move because the new key is expected at the playhead, here 2 s.
    m.seek(2.0);
    const QList<EditorModel::Snapshot> snapshots = m.snapshots();
    if (!snapshots.isEmpty()) {
        m.checkpoint(QStringLiteral("nudge"));
        m.applyMove(snapshots, QPointF(100, 0));
    }
    const auto recorded = star.star();
    // One move must leave two keys: the In point keeps the old x and 2 s holds x0 + 100. A lone
    // key would shift the star at time 0 too.
    run.check(QStringLiteral("record keys In point and playhead"),
              recorded && (*recorded)->transform.position.keyframes.size() == 2 && std::fabs(star.x(0) - x0) < 0.5
                  && std::fabs(star.x(2.0) - x0 - 100) < 0.5);
    // The wide band, 5 to 95 of the 100 moved, accepts many easing curves but not a value that
    // holds and then jumps.
    run.check(QStringLiteral("record interpolates"), star.x(1.0) > x0 + 5 && star.x(1.0) < x0 + 95);

    m.setTransition(true, TransitionKind::fade);
    m.setTransition(false, TransitionKind::left);
    // For the 1080 × 1350 document that runChecks makes, this is 151.2, so the slide below must
    // pass −120.96, where negative x is left.
    const double travel = std::min(run.doc().width, run.doc().height) * 0.14;
    const auto faded = star.star();
    run.check(QStringLiteral("fade in"), faded && faded->transitionState((*faded)->inTime, travel).opacity < 0.01
                                             && faded->transitionState(1.0, travel).opacity > 0.99);
    run.check(QStringLiteral("slide out to left"),
              faded && faded->transitionState((*faded)->outTime - 0.01, travel).offset.x() < -0.8 * travel);

    QList<QUuid> bottom;
    for (const Layer &layer : run.doc().layers().mid(0, 2))
        bottom.append(layer->id);
    m.select(bottom, false);
    m.staggerSelection(0.25);
    // A set ignores which of the two layers was delayed, yet equal In times collapse to one
    // element and fail the check.
    QSet<double> inTimes;
    for (const Layer &layer : m.selectedLayers())
        inTimes.insert(layer->inTime);
    run.check(QStringLiteral("stagger"), inTimes == QSet<double>{0.0, 0.25});

    // Takes the stagger back before going on. The star is then selected again because
    // clearAnimation takes no layer and the selection still held the two bottom ones.
    m.undo();
    m.select(run.star, false);
    m.clearAnimation();
    const auto cleared = star.star();
    run.check(QStringLiteral("clear animation"), cleared && cleared->animatedTracks().isEmpty() && !(*cleared)->transitionIn);

    // A value typed into the timeline's rotation row is keyed even with auto-key off.
    m.setAutoKey(false);
    m.seek(1.5);
    if (cleared) {
        const QList<TimelineParam> params = cleared->timelineParams();
        const auto row = std::find_if(params.begin(), params.end(), [](const TimelineParam &p) { return p.id == u"rotation"; });
        // If the row or its number field is missing, nothing is written and the key count below
        // reports the failure.
        if (row != params.end() && row->numbers() && !row->numbers()->isEmpty()) {
            const TimelineParam::NumberField field = row->numbers()->constFirst();
            const double t = m.playhead();
            m.updateLayer(run.star, std::nullopt, true, [&](Layer &layer) { field.set(layer, 90, t); });
        }
    }
    const QList<Keyframe<double>> rotationKeys = star.rotation().keyframes;
    // One typed value must give two keys, the other one holding the starting rotation. At 0.75 s
    // the value has to lie between the two, so a jump fails.
    run.check(QStringLiteral("timeline drag keys and eases"), rotationKeys.size() == 2 && std::fabs(star.rot(1.5) - 90) < 0.01
                                                                  && star.rot(0.75) > 1 && star.rot(0.75) < 89);

    // Stays false when there are no keys, so the check fails rather than being skipped.
    bool linear = false;
    if (!rotationKeys.isEmpty()) {
        const double first = rotationKeys.constFirst().time;
        m.updateLayer(run.star, std::nullopt, true,
                      [first](Layer &layer) { layer.apply(TrackOp::setEasing(first, Easing::linear), QStringLiteral("rotation")); });
        // Read again because rotationKeys is a copy from before the easing changed.
        const QList<Keyframe<double>> keys = star.rotation().keyframes;
        if (!keys.isEmpty()) {
            const double k0 = keys.constFirst().time;
            // Halfway in time, a linear segment gives the mean of its ends: from 0° at 0 s to 90°
            // at 1.5 s, that is 45° at 0.75 s.
            linear = std::fabs(star.rot(k0 + (1.5 - k0) * 0.5) - (star.rot(k0) + 90) * 0.5) < 0.5;
        }
    }
    run.check(QStringLiteral("segment easing"), linear);

    const WorkspaceMode motion = m.mode();
    m.setMode(WorkspaceMode::design);
    // The base must match exactly at the design workspace's current time, while evaluating at 1.5
    // s still follows the keys.
    run.check(QStringLiteral("design shows pre-motion values"),
              star.rot(m.currentTime()) == star.rotation().base && star.rot(1.5) != star.rotation().base);

    // The inspector's keying rule, which in the design workspace edits the base.
    const double t = m.currentTime();
    const bool autoKey = m.effectiveAutoKey();
    m.updateLayer(run.star, std::nullopt, true, [t, autoKey](Layer &layer) {
        writeKeyed(layer->transform.rotation.edit(), 12.0, t, layer->inTime, autoKey);
    });
    run.check(QStringLiteral("design edits the base, keeps keys"), star.rotation().base == 12
                                                                       && star.rotation().keyframes.size() == 2
                                                                       && std::fabs(star.rot(1.5) - 90) < 0.01);

    // Takes back the base of 12 before the saved workspace returns and auto-key, off since the
    // timeline edit, goes on again.
    m.undo();
    m.setMode(motion);
    m.setAutoKey(true);
    m.seek(0);
    // The transition calls below name no layer, so they rely on addText leaving the new text
    // selected.
    const QUuid writeOn = m.addText(QPointF(80, 1200), QStringLiteral("Write on"));
    m.updateLayer(writeOn, std::nullopt, true, [](Layer &layer) {
        if (layer->text)
            layer->text->fontSize.base = 120;
    });
    m.setTransition(true, TransitionKind::writeOn);
    m.setTransitionDuration(true, 1.0);
    m.updateLayer(writeOn, std::nullopt, true, [](Layer &layer) { layer->visible = false; });
    // Counted with the text hidden, so that the ink of the other layers can be subtracted from
    // both later counts.
    const int base = run.darkPixels(run.doc(), 1.5, 0.25);
    m.updateLayer(writeOn, std::nullopt, true, [](Layer &layer) { layer->visible = true; });
    const int early = run.darkPixels(run.doc(), 0.3, 0.25);
    const int late = run.darkPixels(run.doc(), 1.5, 0.25);
    const int d1 = early - base;
    const int d2 = late - base;
    // Integer arithmetic: d1 = 100 needs d2 above 150. If no frame can be drawn, the three counts
    // are −1, both differences are 0 and the check fails.
    run.check(QStringLiteral("write on reveals progressively"), d1 >= 1 && (3 * d1) / 2 < d2);

    // Removes the text and goes back to the design workspace at time 0, since the next group
    // starts from this state.
    m.deleteSelection();
    m.setMode(WorkspaceMode::design);
    m.seek(0);
}

}  // namespace quorl
