#include "panels/timeline/timeline_drives.h"

#include "editor/editor_model.h"

namespace quorl {

// ---- a parameter's track ------------------------------------------------------------------------------

namespace {

template <class T>
bool takeTrack(const TrackRef &track, std::optional<TrackValue> &out)
{
    if (const Animatable<T> *a = track.as<T>()) {
        out = TrackValue(*a);
        return true;
    }
    return false;
}

}  // namespace

std::optional<TrackValue> trackValue(const Layer &layer, const QString &trackId)
{
    std::optional<TrackValue> out;
    layer.visitTracks([&](const QString &id, const QString &, const TrackRef &track) {
        if (out || id != trackId)
            return;
        takeTrack<double>(track, out) || takeTrack<QPointF>(track, out) || takeTrack<QSizeF>(track, out) || takeTrack<RGBA>(track, out);
    });
    return out;
}

void putTrack(Layer &layer, const QString &trackId, const TrackValue &value)
{
    layer.visitTracks([&](const QString &id, const QString &, TrackRef track) {
        if (id != trackId)
            return;
        std::visit([&](const auto &v) {
            using T = typename std::remove_cvref_t<decltype(v)>;
            using Value = std::remove_cvref_t<decltype(v.base)>;
            if (T *a = track.as<Value>())
                *a = v;
        }, value);
    });
}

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

namespace {

// Whether a key found on a track is the one a drag put there: its value and easing (its time is
// the drag's).
bool sameKey(const TrackRef::AnyKeyframe &a, const TrackRef::AnyKeyframe &b)
{
    return a.index() == b.index() && std::visit([&](const auto &k) {
               using K = std::remove_cvref_t<decltype(k)>;
               const K &other = std::get<K>(b);
               return exactlyEqual(k.value, other.value) && k.easing == other.easing;
           }, a);
}

}  // namespace

void KeyframeDrive::moveKeys(QuorlDocument &document, double to, Displaced &displaced, Dragged &dragged, Times &left) const
{
    const std::optional<IndexPath> path = document.find(layer_);
    if (!path)
        return;
    document.modifyAt(*path, [&](Layer &layer) {
        layer.visitTracks([&](const QString &id, const QString &, TrackRef track) {
            if (trackId_ && id != *trackId_)
                return;
            // A track the drag moves no key of, once it has left where it began: the key this
            // track holds where the drag stands now is its own, not one to carry along.
            if (held_ != from_ && !dragged.contains(id))
                return;
            const QList<double> times = track.keyframeTimes();
            const std::optional<Easing> easing = track.easingAt(held_);
            std::optional<TrackRef::AnyKeyframe> key = track.takeKeyframe(held_);
            const auto known = dragged.constFind(id);
            const bool revalued = known != dragged.cend() && key && times == left.value(id)
                                  && easing == std::visit([](const auto &k) { return std::optional<Easing>(k.easing); }, *known);
            if (known != dragged.cend() && key && !sameKey(*key, *known) && !revalued) {
                // Another's key stands where the drag left its own (an agent set the track's
                // keys): it stays, the one it stood in place of is theirs to keep or drop, and
                // the dragged key goes on from it.
                track.putKeyframe(*key, held_);
                key = *known;
            } else {
                if (!key) {
                    // The dragged key was taken away: this track has nothing more to drive.
                    dragged.remove(id);
                    displaced.remove(id);
                    left.remove(id);
                    return;
                }
                // The key it stood in place of comes back once it leaves, unless another came
                // since.
                if (const auto it = displaced.constFind(id); it != displaced.cend() && !track.hasKeyframe(held_))
                    track.putKeyframe(*it, held_);
            }
            displaced.remove(id);
            if (std::optional<TrackRef::AnyKeyframe> there = track.takeKeyframe(to))
                displaced.insert(id, *there);
            track.putKeyframe(*key, to);
            dragged.insert(id, *key);
            left.insert(id, track.keyframeTimes());
        });
    });
}

void KeyframeDrive::write(QuorlDocument &document, Values values)
{
    if (values == Values::latest) {
        moveKeys(document, to_, displaced_, dragged_, left_);
        held_ = to_;
        return;
    }
    Displaced displaced = displaced_;
    Dragged dragged = dragged_;
    Times left = left_;
    moveKeys(document, from_, displaced, dragged, left);
}

void KeyframeDrive::lifted()
{
    held_ = from_;
    displaced_.clear();
    dragged_.clear();
    left_.clear();
}

// ---- a clip moved, trimmed or its transition pulled -----------------------------------------------------

namespace {

// A time moved by `by` (whole frames), kept on the frame grid when it lay on it: the steps of a move
// there and back then give back the very time they began from, not one a rounding error away.
double shifted(double t, double by, double fps)
{
    const double frames = t * fps;
    if (fps > 0 && std::abs(frames - std::round(frames)) < 1e-6)
        return std::round((t + by) * fps) / fps;
    return t + by;
}

// The layer's times, its keys' and its children's, moved by `by`.
void shiftLayer(Layer &layer, double by, double fps)
{
    layer->inTime = shifted(layer->inTime, by, fps);
    layer->outTime = shifted(layer->outTime, by, fps);
    layer.visitTracks([&](const QString &, const QString &, TrackRef track) {
        const QList<double> times = track.keyframeTimes();
        QList<TrackRef::AnyKeyframe> keys;
        for (double t : times)
            keys.append(*track.takeKeyframe(t));
        for (qsizetype i = 0; i < keys.size(); ++i)
            track.putKeyframe(keys[i], shifted(times[i], by, fps));
    });
    for (Layer &child : layer->children)
        shiftLayer(child, by, fps);
}

}  // namespace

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
        // Its own change is the travel alone: the clip as it stands, with the ends another set
        // meanwhile (a trim, a split), goes along by it.
        if (by != 0)
            document.modifyAt(*path, [by, this](Layer &l) { shiftLayer(l, by, fps_); });
        if (latest)
            heldShift_ = shift;
        break;
    }
    case Part::trimStart:
    case Part::trimEnd:
    case Part::rampIn:
    case Part::rampOut:
        writeEnds(document, *path, latest);
        break;
    }
}

ClipDrive::Ends ClipDrive::endsOf(const Layer &layer)
{
    return {layer->inTime, layer->outTime, layer->video ? std::optional(layer->video->sourceStart) : std::nullopt, layer->transitionIn,
            layer->transitionOut};
}

void ClipDrive::putEnds(Layer &layer, const Ends &ends)
{
    layer->inTime = std::get<0>(ends);
    layer->outTime = std::get<1>(ends);
    if (layer->video && std::get<2>(ends))
        layer->video->sourceStart = *std::get<2>(ends);
    layer->transitionIn = std::get<3>(ends);
    layer->transitionOut = std::get<4>(ends);
}

void ClipDrive::writeEnds(QuorlDocument &document, const IndexPath &path, bool latest)
{
    const Ends now = endsOf(document.layerAt(path));
    if (!latest) {
        if (!written_)
            return;
        const Ends back = PartPieces<Ends>::takeBack(*clean_, *written_, now);
        if (!(back == now))
            document.modifyAt(path, [&](Layer &l) { putEnds(l, back); });
        return;
    }
    clean_ = written_ ? PartPieces<Ends>::takeBack(*clean_, *written_, now) : now;
    // The press's layer with the end or length dragged: a trim from the press, bounded by the other
    // end as it is now.
    Layer result = press_;
    if (part_ == Part::trimStart || part_ == Part::trimEnd) {
        const bool start = part_ == Part::trimStart;
        Layer from = document.layerAt(path);
        if (start) {
            from->inTime = press_->inTime;
            if (from->video && press_->video)
                from->video->sourceStart = press_->video->sourceStart;
        } else {
            from->outTime = press_->outTime;
        }
        const auto mode = start ? TimelineMath::ClipDragMode::trimStart : TimelineMath::ClipDragMode::trimEnd;
        const Layer trimmed = TimelineMath::clipDrag(from, mode, dx_, pps_, fps_);
        if (!start) {
            result->outTime = trimmed->outTime;
        } else {
            result->inTime = trimmed->inTime;
            if (result->video && trimmed->video)
                result->video->sourceStart = trimmed->video->sourceStart;
        }
    } else {
        const bool entering = part_ == Part::rampIn;
        const auto &was = entering ? press_->transitionIn : press_->transitionOut;
        if (!was)
            return;
        if (auto &t = entering ? result->transitionIn : result->transitionOut)
            t->duration = TimelineMath::rampDrag(press_, entering, dx_, pps_, fps_).value_or(was->duration);
    }
    written_ = PartPieces<Ends>::lay(*clean_, endsOf(press_), endsOf(result));
    if (!(*written_ == now))
        document.modifyAt(path, [this](Layer &l) { putEnds(l, *written_); });
}

// ---- an artboard's span ------------------------------------------------------------------------------------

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
    Artboard &artboard = document.artboards[*i];
    if (!artboard.span)
        return;
    const bool latest = values == Values::latest;
    // A move's own change is the travel alone: the span as it stands, with the ends another set
    // meanwhile, goes along by it, and the artboard's animation with its start.
    if (mode_ == TimelineMath::ClipDragMode::move) {
        const double start = shifted(artboard.span->start, -heldShift_, fps_), end = shifted(artboard.span->end, -heldShift_, fps_);
        const double shift = latest ? TimelineMath::spanShift(start, end, dx_, pps_, fps_, duration_) : 0;
        if (shift != heldShift_) {
            for (Layer &l : artboard.layers)
                shiftLayer(l, shift - heldShift_, fps_);
            artboard.span = TimeSpan{shifted(start, shift, fps_), shifted(end, shift, fps_)};
        }
        if (latest)
            heldShift_ = shift;
        return;
    }
    // A trim writes only the end the person drags, bounded by the other where the document has it.
    const Ends now{artboard.span->start, artboard.span->end};
    if (!latest) {
        if (written_) {
            const Ends back = PartPieces<Ends>::takeBack(*clean_, *written_, now);
            artboard.span = TimeSpan{std::get<0>(back), std::get<1>(back)};
        }
        return;
    }
    clean_ = written_ ? PartPieces<Ends>::takeBack(*clean_, *written_, now) : now;
    const bool start = mode_ == TimelineMath::ClipDragMode::trimStart;
    Artboard from = artboard;
    (start ? from.span->start : from.span->end) = start ? press_.span->start : press_.span->end;
    Ends result{press_.span->start, press_.span->end};
    if (const std::optional<TimeSpan> span = TimelineMath::spanDrag(from, mode_, dx_, pps_, fps_, duration_).span)
        (start ? std::get<0>(result) : std::get<1>(result)) = start ? span->start : span->end;
    written_ = PartPieces<Ends>::lay(*clean_, Ends{press_.span->start, press_.span->end}, result);
    artboard.span = TimeSpan{std::get<0>(*written_), std::get<1>(*written_)};
}

// ---- a number of the soundtrack -----------------------------------------------------------------------

Binding<double> carriedSoundtrack(EditorModel &model, Binding<double> plain, double Soundtrack::*member, const QString &key)
{
    using Drive = PartDrive<double, double>;
    QPointer<EditorModel> m(&model);
    Binding<double> out = carried<Drive>(model, std::move(plain), [m, member]() -> std::shared_ptr<Drive> {
        if (!m || !m->document().soundtrack)
            return nullptr;
        const QString path = m->document().soundtrack->path;
        const auto grabbed = [path](const QuorlDocument &d) { return d.soundtrack && d.soundtrack->path == path; };
        return std::make_shared<Drive>(
            DriveKind::soundtrackSetting,
            [grabbed, member](const QuorlDocument &d) { return grabbed(d) ? std::optional<double>((*d.soundtrack).*member) : std::nullopt; },
            [grabbed, member](QuorlDocument &d, const double &v) {
                if (grabbed(d))
                    (*d.soundtrack).*member = v;
            },
            [grabbed, member](QuorlDocument &d, const double &v) {
                if (grabbed(d))
                    (*d.soundtrack).*member = v;
            },
            [](const double &v) { return std::isfinite(v); });
    }, [key] { return std::optional(QStringLiteral("soundtrack-") + key); });
    // The preview plays what the document holds now.
    out.set = [m, set = std::move(out.set)](const double &v) {
        set(v);
        if (m)
            m->soundChanged();
    };
    return out;
}

}  // namespace quorl
