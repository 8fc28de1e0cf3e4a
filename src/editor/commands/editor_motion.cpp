#include "editor/editor_model.h"
#include "editor/files/place_refusals.h"
#include "model/media_error.h"

#include <QMimeDatabase>

#include <cmath>

namespace quorl {

namespace {

// Reading order: rows top to bottom (y grows downwards), each row left to right; positions
// within 1 px vertically share a row.
bool readsBefore(QPointF a, QPointF b)
{
    if (std::fabs(a.y() - b.y()) > 1)
        return a.y() < b.y();
    return a.x() < b.x();
}

// A stable insertion sort: the row tolerance makes the order intransitive (a chain of layers
// each within 1 px of the next), which std::sort may not be given; this always gives one
// defined result and keeps the stacking order of layers that compare equal.
QList<Layer> inReadingOrder(const QList<Layer> &layers, double t)
{
    QList<Layer> sorted;
    QList<QPointF> positions;
    for (const Layer &l : layers) {
        const QPointF p = l->transform.position.value(t);
        qsizetype at = sorted.size();
        while (at > 0 && readsBefore(p, positions[at - 1]))
            --at;
        sorted.insert(at, l);
        positions.insert(at, p);
    }
    return sorted;
}

}  // namespace

void EditorModel::staggerSelection(double step)
{
    if (!std::isfinite(step))
        return;
    const QList<Layer> sorted = inReadingOrder(topLevelSelection(), currentTime());
    if (sorted.size() < 2)
        return;

    double base = sorted.constFirst()->inTime;
    for (const Layer &l : sorted)
        base = std::min(base, l->inTime);
    const double minimum = 1.0 / fps();

    // Worked out before the checkpoint: a step so large that a start would overflow changes
    // nothing rather than putting an infinite time into the document.
    QList<double> starts;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const Layer &l = sorted[i];
        const double newIn = std::min(base + step * double(i), l->outTime - minimum);
        if (!std::isfinite(newIn) || !std::isfinite(newIn - l->inTime))
            return;
        starts.append(newIn);
    }

    checkpoint();
    mutateDocument([&](QuorlDocument &d) {
        for (qsizetype i = 0; i < sorted.size(); ++i)
            d.update(sorted[i]->id, [&](Layer &l) {
                const double delta = starts[i] - l->inTime;
                l->inTime = starts[i];
                // The clip's end stays where it is; its keyframes and children move with its start.
                l.applyToAllTracks(TrackOp::shift(delta));
            });
    });
}

void EditorModel::keyTransformAtPlayhead()
{
    // A playhead that is not a number would become a keyframe time.
    if (!std::isfinite(playhead_))
        return;
    const double t = playhead_;
    editTopLevelSelection([t](Layer &l) {
        Transform2D &tr = l->transform;
        tr.position.setKeyframe(tr.position.value(t), t);
        tr.scale.edit().setKeyframe(tr.scale.value(t), t);
        tr.rotation.edit().setKeyframe(tr.rotation.value(t), t);
        l->opacity.setKeyframe(l->opacity.value(t), t);
    });
}

void EditorModel::clearAnimation()
{
    const double t = playhead_;
    editTopLevelSelection([t](Layer &l) {
        // Baking leaves the children alone: a group's own tracks only.
        l.applyToAllTracks(TrackOp::bake(t));
        l->transitionIn.reset();
        l->transitionOut.reset();
    });
}

void EditorModel::setTransition(bool entering, std::optional<TransitionKind> kind)
{
    editTopLevelSelection([&](Layer &l) { fitTransition(l, entering, kind); });
}

void EditorModel::fitTransition(Layer &l, bool entering, std::optional<TransitionKind> kind)
{
    auto &side = entering ? l->transitionIn : l->transitionOut;
    if (!kind) {
        side.reset();
        return;
    }
    const double existing = side ? side->duration : 0.6;
    const double fits = std::max(0.1, (l->outTime - l->inTime) / 2);
    side = Transition{*kind, std::min(existing, fits)};
}

void EditorModel::setTransitionDuration(bool entering, double duration)
{
    const QList<Layer> targets = topLevelSelection();
    if (targets.isEmpty() || !std::isfinite(duration))
        return;
    // One key for the whole selection: the checkpoint remembers only the last key, so a key per
    // layer would alternate and take a new step per layer on every call of a drag.
    QString key = QLatin1String(entering ? "trIn" : "trOut");
    for (const Layer &l : targets)
        key += QLatin1Char('-') + uuidText(l->id);
    checkpoint(key);
    mutateDocument([&](QuorlDocument &d) {
        for (const Layer &target : targets)
            d.update(target->id, [&](Layer &l) { fitTransitionDuration(l, entering, duration); });
    });
}

void EditorModel::fitTransitionDuration(Layer &l, bool entering, double duration)
{
    const Layer &read = l;
    const auto &side = entering ? read->transitionIn : read->transitionOut;
    if (!side || !std::isfinite(duration))
        return;
    const double length = std::max(read->outTime - read->inTime, 0.05);
    const double value = std::min(std::max(duration, 0.05), length);
    (entering ? l->transitionIn : l->transitionOut)->duration = value;
}

bool EditorModel::showsTracks(const Layer &layer) const
{
    const QUuid &id = layer->id;
    if (expandedLayers_.contains(id))
        return true;
    if (!selection_.contains(id) || collapsedTracks_.contains(id))
        return false;
    if (layer->kind != LayerKind::group)
        return true;
    // A group's children have rows of their own; its tracks show only when it is animated itself.
    return !layer.animatedTracks().isEmpty();
}

namespace {

bool hasMotion(const QList<Layer> &layers)
{
    for (const Layer &l : layers) {
        if (l->transitionIn || l->transitionOut || !l.animatedTracks().isEmpty() || hasMotion(l->children))
            return true;
    }
    return false;
}

}  // namespace

bool EditorModel::documentHasMotion() const
{
    return hasMotion(document_.layers());
}

namespace {

// Whether the type is a kind of "audio/", "video/" or "image/" data, itself or by inheritance.
bool conformsTo(const QMimeType &type, QLatin1StringView top)
{
    if (type.name().startsWith(top))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), [&](const QString &a) { return a.startsWith(top); });
}

// Sound counts as audiovisual content, as movies do.
bool isAudiovisual(const QMimeType &type)
{
    return conformsTo(type, QLatin1StringView("video/")) || conformsTo(type, QLatin1StringView("audio/"));
}

// Movies, sound and pictures, as file extensions without dots.
QStringList mediaExtensions()
{
    QStringList out;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types)
        if (isAudiovisual(type) || conformsTo(type, QLatin1StringView("image/")))
            for (const QString &suffix : type.suffixes())
                out.append(suffix.toLower());
    out.sort();
    out.removeDuplicates();
    return out;
}

}  // namespace

void EditorModel::newFromMedia()
{
    const std::optional<QStringList> chosen = ui().chooseOpenFiles(
        mediaExtensions(), false, QStringLiteral("Choose a video or image. The new document takes its size and length."));
    if (!chosen || chosen->isEmpty())
        return;
    afterConfirmingDiscard([this, path = chosen->constFirst()] { replaceWithMedia(path); });
}

void EditorModel::replaceWithMedia(const QString &path)
{
    QuorlDocument doc;
    doc.setBackground(RGBA(0, 0, 0, 1));
    setDocument(doc);
    setFileURL(std::nullopt);
    resetState();

    // The type the file's name claims, as the desktop reads it; the contents are not sniffed.
    if (isAudiovisual(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension))) {
        setMode(WorkspaceMode::motion);
        // Runs on by itself, sizes the document from the movie and reports its own failure.
        importVideo(path, true);
        return;
    }
    // The loader caps the size, so the document never outgrows what an image may be.
    std::optional<QImage> image;
    try {
        image = Bitmap::loadImage(path);
    } catch (const UndecodedPicture &) {
        // Neither movie nor picture: the new black document stays as it is.
        return;
    } catch (const MediaError &e) {
        ui().alert(unreadableImage(path, e.message()).message());
        return;
    }
    if (!image)
        return;
    try {
        placeLoadedImage(path, *image, [this](QSize size) {
            mutateDocument([&](QuorlDocument &d) {
                d.width = size.width();
                d.height = size.height();
            });
        });
    } catch (const MediaError &e) {
        ui().alert(e.message());
    }
    setMode(WorkspaceMode::design);
}

}  // namespace quorl
