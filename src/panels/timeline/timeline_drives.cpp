#include "panels/timeline/timeline_drives.h"

#include "editor/editor_model.h"

namespace quorl {

// ---- a keyframe retimed ------------------------------------------------------------------------------

bool KeyframeDrive::present(const QuorlDocument &document) const
{
    const std::optional<Layer> layer = document.layer(layer_);
    if (!layer)
        return false;
    bool found = false;
    layer->visitTracks([&](const QString &id, const QString &, const TrackRef &track) {
        if (!found && (!trackId_ || id == *trackId_))
            found = track.hasKeyframe(held_);
    });
    return found;
}

void KeyframeDrive::moveKeys(QuorlDocument &document, double to, Displaced &displaced) const
{
    const std::optional<IndexPath> path = document.find(layer_);
    if (!path)
        return;
    document.modifyAt(*path, [&](Layer &layer) {
        layer.visitTracks([&](const QString &id, const QString &, TrackRef track) {
            if (trackId_ && id != *trackId_)
                return;
            std::optional<TrackRef::AnyKeyframe> key = track.takeKeyframe(held_);
            if (!key)
                return;
            // The key it stood in place of comes back once it leaves, unless another came since.
            if (const auto it = displaced.constFind(id); it != displaced.cend()) {
                if (!track.hasKeyframe(held_))
                    track.putKeyframe(*it, held_);
                displaced.erase(it);
            }
            if (std::optional<TrackRef::AnyKeyframe> there = track.takeKeyframe(to))
                displaced.insert(id, *there);
            track.putKeyframe(*key, to);
        });
    });
}

void KeyframeDrive::write(QuorlDocument &document, Values values)
{
    if (values == Values::latest) {
        moveKeys(document, to_, displaced_);
        held_ = to_;
        return;
    }
    Displaced displaced = displaced_;
    moveKeys(document, from_, displaced);
}

void KeyframeDrive::restarted()
{
    held_ = from_;
    displaced_.clear();
}

// ---- a clip moved, trimmed or its transition pulled -----------------------------------------------------

bool ClipDrive::present(const QuorlDocument &document) const
{
    const std::optional<Layer> layer = document.layer(press_->id);
    if (!layer)
        return false;
    if (part_ == Part::rampIn)
        return (*layer)->transitionIn.has_value();
    if (part_ == Part::rampOut)
        return (*layer)->transitionOut.has_value();
    return true;
}

void ClipDrive::write(QuorlDocument &document, Values values)
{
    const std::optional<IndexPath> path = document.find(press_->id);
    if (!path)
        return;
    const bool latest = values == Values::latest;
    const double dx = latest ? dx_ : 0;
    switch (part_) {
    case Part::move: {
        const Layer moved = TimelineMath::clipDrag(press_, TimelineMath::ClipDragMode::move, dx, pps_, fps_);
        const double shift = moved->inTime - press_->inTime;
        const double by = shift - heldShift_;
        if (by != 0)
            document.modifyAt(*path, [by](Layer &l) {
                l->inTime += by;
                l->outTime += by;
                l.applyToAllTracks(TrackOp::shift(by));
            });
        if (latest)
            heldShift_ = shift;
        break;
    }
    case Part::trimStart:
    case Part::trimEnd: {
        const auto mode = part_ == Part::trimStart ? TimelineMath::ClipDragMode::trimStart : TimelineMath::ClipDragMode::trimEnd;
        const Layer trimmed = TimelineMath::clipDrag(press_, mode, dx, pps_, fps_);
        document.modifyAt(*path, [&](Layer &l) {
            l->inTime = trimmed->inTime;
            l->outTime = trimmed->outTime;
            if (l->video && trimmed->video)
                l->video->sourceStart = trimmed->video->sourceStart;
        });
        break;
    }
    case Part::rampIn:
    case Part::rampOut: {
        const bool entering = part_ == Part::rampIn;
        const std::optional<Transition> &was = entering ? press_->transitionIn : press_->transitionOut;
        if (!was)
            return;
        const double duration = latest ? TimelineMath::rampDrag(press_, entering, dx, pps_, fps_).value_or(was->duration)
                                       : was->duration;
        document.modifyAt(*path, [&](Layer &l) {
            if (std::optional<Transition> &t = entering ? l->transitionIn : l->transitionOut)
                t->duration = duration;
        });
        break;
    }
    }
}

// ---- an artboard's span ------------------------------------------------------------------------------------

std::optional<TimeSpan> SpanDrive::span() const
{
    return TimelineMath::spanDrag(press_, mode_, dx_, pps_, fps_, duration_).span;
}

bool SpanDrive::present(const QuorlDocument &document) const
{
    const std::optional<qsizetype> i = document.artboardIndex(press_.id);
    return i && document.artboards[*i].span.has_value();
}

void SpanDrive::write(QuorlDocument &document, Values values)
{
    const std::optional<qsizetype> i = document.artboardIndex(press_.id);
    if (!i || !press_.span)
        return;
    const std::optional<TimeSpan> span = values == Values::latest ? this->span() : press_.span;
    Artboard &artboard = document.artboards[*i];
    if (!artboard.span || !span)
        return;
    // A move carries the artboard's animation with the span's start from where the document has it.
    if (mode_ == TimelineMath::ClipDragMode::move)
        artboard = EditorModel::placed(artboard, span);
    else
        artboard.span = span;
}

}  // namespace quorl
