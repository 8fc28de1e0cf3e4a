/*
 * Carries out edits on the selected or named layers: keyframes, trimming, splitting, turning
 * content or effects into pixels, duplicating and deleting. Edits check their conditions first,
 * then take a checkpoint, then change the document through mutateDocument or updateLayer, so a
 * command that bails out early leaves no undo step. Image work finishes before the checkpoint for
 * the same reason. duplicateForGesture is the exception: it leaves the checkpoint to its caller.
 */
#include "editor/editor_model.h"

#include "render/effects_processor.h"
#include "render/renderer.h"
#include "render/video_frame_provider.h"

#include <algorithm>

namespace quorl {

namespace {

// Rasterizing must see the real frame of a video layer, so it waits for decoding.
std::unique_ptr<VideoFrameProvider> blockingFrames()
{
    return std::make_unique<VideoFrameProvider>(true);
}

}  // namespace

void EditorModel::toggleKeyframe(const QUuid &id, const AnimatableKeyPath &keyPath)
{
    const double t = currentTime();
    updateLayer(id, std::nullopt, true, [&](Layer &l) {
        // The key path yields one of several pointer types, and the visit runs the same toggle on
        // whichever it is. A null pointer leaves the layer as it was.
        std::visit([t](auto *value) {
            if (value)
                value->toggleKeyframe(t);
        }, keyPath(l));
    });
}

void EditorModel::jumpToKeyframe(bool next)
{
    const QList<Layer> layers = selection_.isEmpty() ? document_.allLayers() : selectedLayers();
    QList<double> times;
    for (const Layer &l : layers)
        times.append(l.allKeyframeTimes());
    // Times were gathered layer by layer; only once sorted is the first match in either direction
    // the nearest key.
    std::sort(times.begin(), times.end());
    const double p = playhead_;
    // The seek lands on the frame a key rounds to. A key off the frame grid (laid by an agent, or
    // before the frame rate changed) that rounds to the playhead's own frame is passed over, or
    // the jump would stay on that frame however often it is asked.
    std::optional<double> target;
    if (next) {
        // At 30 fps with the playhead at 1.0, a key at 1.01 rounds back to frame 30 and is
        // skipped, while one at 1.04 rounds to frame 31 and is taken.
        const auto it = std::find_if(times.cbegin(), times.cend(),
                                     [&](double t) { return t > p + keyframeTolerance && snapToFrame(t) > p + keyframeTolerance; });
        if (it != times.cend())
            target = *it;
    } else {
        const auto it = std::find_if(times.crbegin(), times.crend(),
                                     [&](double t) { return t < p - keyframeTolerance && snapToFrame(t) < p - keyframeTolerance; });
        if (it != times.crend())
            target = *it;
    }
    if (target)
        seek(*target);
}

void EditorModel::addEffect(EffectKind kind)
{
    if (!primaryID_)
        return;
    updateLayer(*primaryID_, std::nullopt, true, [kind](Layer &l) { l->effects.append(Effect(kind)); });
}

void EditorModel::trimSelection(bool inPoint)
{
    const std::optional<Layer> selected = selectedLayer();
    if (!selected)
        return;
    const std::optional<IndexPath> path = document_.find((*selected)->id);
    if (!path)
        return;
    const double frame = 1 / fps();
    const double p = playhead_;
    checkpoint();
    mutateDocument([&](QuorlDocument &d) {
        d.modifyAt(*path, [&](Layer &l) {
            if (inPoint) {
                // Leaves at least one frame: at 25 fps with an end of 5, a playhead at 6 gives
                // 4.96. A playhead before the start lengthens the layer instead.
                const double newIn = std::min(l->outTime - frame, p);
                // The same source frame stays under the same document time.
                if (l->video)
                    l->video->sourceStart = std::max(0.0, l->video->sourceStart + (newIn - l->inTime) * l->video->speed);
                // Must come after the source shift, which reads the old start: moving it from 2 to
                // 3 at speed 2 takes sourceStart from 1 to 3.
                l->inTime = newIn;
            } else {
                // With a start of 2 at 25 fps, a playhead at 1 gives 2.04. The start does not
                // move, so sourceStart needs no change.
                l->outTime = std::max(p, l->inTime + frame);
            }
        });
    });
}

void EditorModel::splitSelection()
{
    const std::optional<Layer> selected = selectedLayer();
    const double p = playhead_;
    // The playhead must lie inside the layer by more than the tolerance, or one half would have
    // next to no length. The negated comparisons also turn away a playhead that is not a number.
    if (!selected || !(p > (*selected)->inTime + keyframeTolerance) || !(p < (*selected)->outTime - keyframeTolerance))
        return;
    const QUuid id = (*selected)->id;
    const std::optional<IndexPath> parent = document_.parentPath(id);
    const std::optional<IndexPath> path = document_.find(id);
    if (!parent || !path)
        return;
    const int i = path->constLast();
    checkpoint();

    // Made from the layer as it was before the cut, so the second half keeps the original end
    // time.
    Layer copy = selected->withNewIDs();
    copy->name = (*selected)->name + QStringLiteral(" (2)");
    copy->inTime = p;
    // The second half resumes where the first stops: a start of 2, a cut at 5 and speed 1.5 add
    // 4.5 to sourceStart.
    if (copy->video)
        copy->video->sourceStart += (p - (*selected)->inTime) * copy->video->speed;
    mutateDocument([&](QuorlDocument &d) {
        d.modifyAt(*path, [p](Layer &l) { l->outTime = p; });
        d.modifySiblings(*parent, [&](QList<Layer> &siblings) { siblings.insert(i + 1, copy); });
    });
    select(copy->id, false);
}

void EditorModel::rasterizeSelection()
{
    const std::optional<Layer> selected = selectedLayer();
    if (!selected)
        return;
    const LayerKind kind = (*selected)->kind;
    if (kind != LayerKind::shape && kind != LayerKind::text && kind != LayerKind::video)
        return;
    const std::unique_ptr<VideoFrameProvider> frames = blockingFrames();
    // Drawn for the current time, so a video layer becomes a still of that moment.
    const std::optional<QImage> rendered = Renderer::rasterizeContent(*selected, document_, currentTime(), frames.get());
    if (!rendered)
        return;
    const std::optional<QImage> image = Bitmap::normalized(*rendered);
    if (!image)
        return;
    updateLayer((*selected)->id, std::nullopt, true, [&](Layer &l) {
        // The kind and the content fields change in one edit, so the layer never keeps content of
        // its former kind.
        l->kind = LayerKind::raster;
        l->raster = RasterContent{PixelImage(*image)};
        l->shape.reset();
        l->text.reset();
        l->video.reset();
    });
}

void EditorModel::bakeEffects()
{
    const std::optional<Layer> selected = selectedLayer();
    if (!selected || !(*selected)->raster || (*selected)->effects.isEmpty())
        return;
    QList<Effect> enabled;
    for (const Effect &e : (*selected)->effects)
        if (e.enabled)
            enabled.append(e);
    const std::optional<QImage> processed =
        EffectsProcessor::apply(enabled, (*selected)->raster->image.image(), currentTime());
    if (!processed)
        return;
    const std::optional<QImage> image = Bitmap::normalized(*processed);
    if (!image)
        return;
    updateLayer((*selected)->id, std::nullopt, true, [&](Layer &l) {
        l->raster->image = PixelImage(*image);
        // The whole list goes, disabled effects included, although only the enabled ones were
        // passed on to be drawn into the pixels.
        l->effects.clear();
    });
}

void EditorModel::duplicateSelection()
{
    if (topLevelSelection().isEmpty())
        return;
    checkpoint();
    duplicateForGesture();
}

// Returns a map from each copy's ID to the ID of the layer it came from, and leaves the copies
// selected.
EditorModel::Copies EditorModel::duplicateForGesture()
{
    const QList<Layer> originals = topLevelSelection();
    if (originals.isEmpty())
        return {};
    QList<QUuid> copies;
    Copies made;
    mutateDocument([&](QuorlDocument &d) {
        for (const Layer &original : originals) {
            // Looked up again: copies inserted before it may have shifted its index.
            std::optional<IndexPath> path = d.find(original->id);
            if (!path)
                continue;
            const Layer current = d.layerAt(*path);
            Layer copy = current.withNewIDs();
            copy->name = current->name + QStringLiteral(" copy");
            // Splits the path in two: the last index is the place among the siblings, and what
            // remains leads to their parent.
            const int i = path->takeLast();
            d.modifySiblings(*path, [&](QList<Layer> &siblings) { siblings.insert(i + 1, copy); });
            copies.append(copy->id);
            made.insert(copy->id, current->id);
        }
    });
    select(copies, false);
    return made;
}

void EditorModel::deleteSelection()
{
    if (selection_.isEmpty())
        return;
    checkpoint();
    const QSet<QUuid> ids = selection_;
    mutateDocument([&](QuorlDocument &d) { d.remove(ids); });
    // The selection still names the removed layers, so it is emptied.
    select(std::optional<QUuid>(), false);
}

}  // namespace quorl
