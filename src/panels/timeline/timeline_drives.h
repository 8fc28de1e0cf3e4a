#pragma once

// What the timeline's drags drive, carried across agents' edits like the canvas's gestures
// (gesture_drive.h): a keyframe retimed, a clip moved or trimmed, a transition's length, an
// artboard's span. Each writes only those times into the layer or artboard as the document holds
// it at each step, found again by its id; every other change an agent made meanwhile stays, and
// nothing deleted comes back.

#include "editor/binding.h"
#include "editor/gesture_drive.h"
#include "editor/part_drive.h"
#include "model/document.h"
#include "panels/timeline/timeline_math.h"

#include <QHash>

#include <variant>

namespace quorl {

class EditorModel;

// A whole track of a layer (a parameter row's), of any of the four value types: what a scrub of
// the row's number or colour drives (part_drive.h).
using TrackValue = std::variant<AnimatableDouble, AnimatablePoint, AnimatableSize, AnimatableColor>;
std::optional<TrackValue> trackValue(const Layer &layer, const QString &trackId);
void putTrack(Layer &layer, const QString &trackId, const TrackValue &value);

// One keyframe time of a layer, on one track or on every track holding a key there, moved to
// another. A key it passes over is put back once it moves on; a key the agent adds meanwhile
// stays. The drag can go on only while a key stands where the last step put it: when that is
// another's key (an agent set the track's keys), that one stays, and the dragged key goes on
// with its own value; a track whose dragged key was taken away is left as it is. A key whose
// value alone changed while the track kept the times the drag left (its layer re-expressed in
// a new group, or the agent setting the value at the playhead) is still the dragged one. An
// agent's tool call acts on the track without the drag (the key back at its press's time): keys
// it sets in place of the track's take the dragged key away with the others.
class KeyframeDrive : public GestureDrive {
public:
    KeyframeDrive(QUuid layer, std::optional<QString> trackId, double from)
        : layer_(layer), trackId_(std::move(trackId)), from_(from), held_(from), to_(from)
    {
    }
    void moveTo(double to) { to_ = to; }

    void write(QuorlDocument &document, Values values) override;
    bool present(const QuorlDocument &document) const override;
    DriveKind kind() const override { return DriveKind::keyframeTimes; }
    void lifted() override;

private:
    using Displaced = QHash<QString, TrackRef::AnyKeyframe>;
    using Dragged = QHash<QString, TrackRef::AnyKeyframe>;
    using Times = QHash<QString, QList<double>>;
    void moveKeys(QuorlDocument &document, double to, Displaced &displaced, Dragged &dragged, Times &left) const;

    QUuid layer_;
    std::optional<QString> trackId_;
    double from_;
    double held_;  // where the document holds the key
    double to_;
    Displaced displaced_;  // per track, the key the dragged one stands in place of at held_
    Dragged dragged_;      // per track, the dragged key as the last step put it at held_
    Times left_;           // per track, the key times the last step left
};

// A clip's bar moved, its ends trimmed, or its entry or exit transition's length pulled, measured
// from the press. A move shifts the clip as the document holds it (its ends, its keys and its
// children) by what it travelled since the last step, so ends and keys an agent sets meanwhile
// travel with it; a trim writes only the end it drags, from the press, bounded by the other end as
// it is now; a length writes its value from the press. Writing the start values takes back a
// trim's or a length's own change alone (part_drive.h): an end or a length another set meanwhile
// stays theirs.
class ClipDrive : public GestureDrive {
public:
    enum class Part { move, trimStart, trimEnd, rampIn, rampOut };
    ClipDrive(const Layer &press, Part part) : press_(press), part_(part) {}
    // The pointer's travel along the track, in points, at that scale and frame rate.
    void travel(double dx, double pps, double fps)
    {
        dx_ = dx;
        pps_ = pps;
        fps_ = fps;
    }

    void write(QuorlDocument &document, Values values) override;
    bool present(const QuorlDocument &document) const override;
    DriveKind kind() const override { return part_ == Part::move ? DriveKind::clipMove : DriveKind::clipEnds; }
    void lifted() override
    {
        heldShift_ = 0;
        written_.reset();
    }

    // What a trim or a length writes of its layer: its In and Out times, its video's source start,
    // its entry and exit transitions.
    using Ends = std::tuple<double, double, std::optional<double>, std::optional<Transition>, std::optional<Transition>>;
    static Ends endsOf(const Layer &layer);
    static void putEnds(Layer &layer, const Ends &ends);

private:
    void writeEnds(QuorlDocument &document, const IndexPath &path, bool latest);

    Layer press_;
    Part part_;
    double dx_ = 0, pps_ = 1, fps_ = 30;
    double heldShift_ = 0;  // how far a move has shifted the layer the document holds
    std::optional<Ends> clean_;    // a trim's or a length's layer without it, at its last step
    std::optional<Ends> written_;  // and as that step left it
};

// An artboard's span moved (its animation with it) or trimmed, measured from the press. A move
// shifts the span as the document holds it (its ends and its layers' times) by what it travelled
// since the last step, so ends an agent sets meanwhile travel with it; a trim writes only the end
// it drags, bounded by the other end as it is now, and its start values take back that end's
// change alone. It goes on whichever artboard is shown: the bar is the timeline's, and a step's
// seek shows the artboard sequenced at the playhead, which playback, an agent or an undo may have
// changed meanwhile.
class SpanDrive : public GestureDrive {
public:
    SpanDrive(const Artboard &press, TimelineMath::ClipDragMode mode) : press_(press), mode_(mode) {}
    void travel(double dx, double pps, double fps, double duration)
    {
        dx_ = dx;
        pps_ = pps;
        fps_ = fps;
        duration_ = duration;
    }

    void write(QuorlDocument &document, Values values) override;
    bool present(const QuorlDocument &document) const override;
    DriveKind kind() const override { return mode_ == TimelineMath::ClipDragMode::move ? DriveKind::spanMove : DriveKind::spanTrim; }
    void lifted() override
    {
        heldShift_ = 0;
        written_.reset();
    }
    bool outlivesArtboard() const override { return true; }

private:
    using Ends = std::tuple<double, double>;
    Artboard press_;
    TimelineMath::ClipDragMode mode_;
    double dx_ = 0, pps_ = 1, fps_ = 30, duration_ = 10;
    double heldShift_ = 0;  // how far a move has shifted the span the document holds
    std::optional<Ends> clean_, written_;  // a trim's span without it and as it wrote it, at its last step
};

// The soundtrack's start dragged along the timeline, from the press: the start of the soundtrack
// grabbed (its sound file), and nothing once another replaced it. Its start values take back its
// own change: a start another set meanwhile stays.
class SoundtrackDrive : public GestureDrive {
public:
    explicit SoundtrackDrive(const Soundtrack &grabbed) : path_(grabbed.path), from_(grabbed.start), to_(grabbed.start) {}
    void moveTo(double start) { to_ = start; }
    void write(QuorlDocument &document, Values values) override
    {
        if (!present(document))
            return;
        double &start = document.soundtrack->start;
        if (values == Values::start) {
            if (written_)
                start = PartPieces<double>::takeBack(clean_, *written_, start);
            return;
        }
        clean_ = written_ ? PartPieces<double>::takeBack(clean_, *written_, start) : start;
        written_ = PartPieces<double>::lay(clean_, from_, to_);
        start = *written_;
    }
    bool present(const QuorlDocument &document) const override
    {
        return document.soundtrack && document.soundtrack->path == path_;
    }
    DriveKind kind() const override { return DriveKind::soundtrackStart; }
    void lifted() override { written_.reset(); }

private:
    QString path_;
    double from_, to_;
    double clean_ = 0;                // the start without the drag, at its last step
    std::optional<double> written_;  // and as that step left it
};

// A number of the soundtrack (its volume, start or a fade) as a scrub, a slider's drag or a typed
// value drives it: one gesture on the soundtrack it began on, and nothing once another replaced
// it. Writes outside a gesture go through `plain`.
// `key` is that of the plain writes (without "soundtrack-").
Binding<double> carriedSoundtrack(EditorModel &model, Binding<double> plain, double Soundtrack::*member, const QString &key);

}  // namespace quorl
