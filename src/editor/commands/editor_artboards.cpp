/*
 * Adds, copies, renames, reorders and deletes artboards, and gives them their spans on the
 * document's timeline. The document shows one artboard at a time, named by activeIndex, so a
 * change to the list has to set that index in the same mutation. Edits take a checkpoint first,
 * while merely switching artboards takes none. Layer times are kept on the document's timeline, so
 * a new span goes through placed, which moves the content along with it.
 */
#include "editor/editor_model.h"
#include "model/fresh_uuid.h"

#include <cmath>

namespace quorl {

namespace {

// Counting starts at the number of artboards and never fills gaps, so a new name does not
// depend on which of the older artboards were renamed or deleted.
QString newArtboardName(const QList<Artboard> &artboards)
{
    QSet<QString> names;
    for (const Artboard &a : artboards)
        names.insert(a.name);
    // Three artboards named "Artboard 1", "Artboard 3" and "Artboard 4" start the count at 4,
    // which is taken, so the new one is "Artboard 5".
    for (qsizetype n = artboards.size() + 1;; ++n) {
        const QString candidate = QStringLiteral("Artboard %1").arg(n);
        if (!names.contains(candidate))
            return candidate;
    }
}

}  // namespace

// Spaces of every kind and tabs; a line break in a name is kept (and later shown) as typed.
QString EditorModel::trimmedName(const QString &name)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin]))
        ++begin;
    // In a name of blanks alone, begin has already reached end, so this loop does not run and the
    // result is empty.
    while (end > begin && isBlank(name[end - 1]))
        --end;
    return name.mid(begin, end - begin);
}

// Returns a copy with the new span and its content shifted by the change of start; no span counts
// as a start of 0. Going from a start of 2 to 5 takes a layer at 2.5–4 to 5.5–7, and its keys move
// by 3 as well. The end of the span cuts or stretches nothing.
Artboard EditorModel::placed(const Artboard &artboard, const std::optional<TimeSpan> &span)
{
    Artboard result = artboard;
    const double oldStart = artboard.span ? artboard.span->start : 0;
    const double newStart = span ? span->start : 0;
    const double d = newStart - oldStart;
    // A smaller difference is rounding noise and leaves the layers and their keys untouched.
    if (std::abs(d) > 1e-9) {
        for (Layer &layer : result.layers) {
            layer->inTime += d;
            layer->outTime += d;
            layer.applyToAllTracks(TrackOp::shift(d));
        }
    }
    result.span = span;
    return result;
}

// The layers get new ids along with the artboard, because the copy is to stand beside the original
// in one document. Name and span stay the same.
Artboard EditorModel::withNewIDs(const Artboard &artboard)
{
    Artboard result = artboard;
    result.id = freshUuid();
    for (Layer &layer : result.layers)
        layer = layer.withNewIDs();
    return result;
}

// Inserts an empty artboard after the active one, with that document's current background, and
// makes it active. At the maximum count it only beeps and returns a null id.
QUuid EditorModel::addArtboard(const std::optional<QString> &name)
{
    if (document_.artboards.size() >= QuorlDocument::maxArtboards) {
        ui().beep();
        return {};
    }
    leaveArtboard();
    checkpoint();
    Artboard artboard;
    artboard.id = freshUuid();
    artboard.name = name.value_or(newArtboardName(document_.artboards));
    artboard.background = document_.background();
    const qsizetype at = document_.activeIndex + 1;
    select(std::nullopt, false);
    mutateDocument([&](QuorlDocument &d) {
        d.artboards.insert(at, artboard);
        d.activeIndex = at;
    });
    return artboard.id;
}

std::optional<QUuid> EditorModel::duplicateArtboard(qsizetype index)
{
    if (index < 0 || index >= document_.artboards.size())
        return std::nullopt;
    if (document_.artboards.size() >= QuorlDocument::maxArtboards) {
        ui().beep();
        return std::nullopt;
    }
    leaveArtboard();
    checkpoint();
    // The copy leaves the sequence: its content is brought back to the start of the timeline.
    Artboard copy = withNewIDs(placed(document_.artboards[index], std::nullopt));
    copy.name += QStringLiteral(" copy");
    select(std::nullopt, false);
    mutateDocument([&](QuorlDocument &d) {
        d.artboards.insert(index + 1, copy);
        d.activeIndex = index + 1;
    });
    return copy.id;
}

void EditorModel::renameArtboard(qsizetype index, const QString &name)
{
    if (index < 0 || index >= document_.artboards.size())
        return;
    const QString trimmed = trimmedName(name);
    // Ends before the checkpoint, so an empty or unchanged name costs no undo step.
    if (trimmed.isEmpty() || trimmed == document_.artboards[index].name)
        return;
    checkpoint();
    mutateDocument([&](QuorlDocument &d) { d.artboards[index].name = trimmed; });
}

void EditorModel::selectArtboard(qsizetype index)
{
    if (index < 0 || index >= document_.artboards.size())
        return;
    if (index != document_.activeIndex) {
        leaveArtboard();
        select(std::nullopt, false);
        // A layer's rename goes on: its name goes to the layer on the artboard it was typed for.
        mutateDocument([&](QuorlDocument &d) { d.activeIndex = index; });
    }
    // Done for the artboard already active too: choosing it brings a playhead outside its span
    // back to the span's start.
    const std::optional<TimeSpan> span = document_.artboards[index].span;
    if (span && !span->contains(playhead_))
        seek(span->start);
}

// Swaps two artboards and leaves those between them in place: an offset of 2 on the first of A, B,
// C gives C, B, A.
void EditorModel::moveArtboard(qsizetype index, qsizetype offset)
{
    const qsizetype count = document_.artboards.size();
    if (index < 0 || index >= count)
        return;
    const qsizetype target = index + offset;
    // Swapping an artboard with itself changes nothing and must not cost an undo step.
    if (target < 0 || target >= count || target == index)
        return;
    checkpoint();
    // The active artboard is remembered by id, as the swap may change its index.
    const QUuid active = document_.activeArtboard().id;
    mutateDocument([&](QuorlDocument &d) {
        d.artboards.swapItemsAt(index, target);
        d.activeIndex = d.artboardIndex(active).value_or(0);
    });
}

void EditorModel::deleteArtboard(qsizetype index)
{
    const qsizetype count = document_.artboards.size();
    // The last artboard can't be deleted, so one is left to be active.
    if (count < 2 || index < 0 || index >= count)
        return;
    // Deleting another artboard leaves the one shown active.
    if (index == document_.activeIndex)
        leaveArtboard();
    checkpoint();
    select(std::nullopt, false);
    mutateDocument([&](QuorlDocument &d) {
        d.artboards.removeAt(index);
        // With index 2 active, deleting 0 makes it 1, still the same artboard. Deleting the active
        // one shows the one before it, or the next when it was the first.
        if (d.activeIndex >= index)
            d.activeIndex = std::max<qint64>(d.activeIndex - 1, 0);
    });
}

// Without a span the artboard leaves the sequence and its content goes back to the start of the
// timeline. With one, the ends are snapped to frames and kept at least a frame apart.
void EditorModel::setArtboardSpan(qsizetype index, const std::optional<TimeSpan> &span)
{
    if (index < 0 || index >= document_.artboards.size())
        return;
    checkpoint();
    if (!span) {
        mutateDocument([&](QuorlDocument &d) { d.artboards[index] = placed(d.artboards[index], std::nullopt); });
    } else {
        const double frame = 1 / fps();
        // Times from outside may be anything: a span that is not finite would carry the document
        // duration (and the file) to infinity, so such ends become the shortest span instead.
        double start = snapToFrame(span->start);
        if (!std::isfinite(start) || start < 0)
            start = 0;
        double end = snapToFrame(span->end);
        if (!std::isfinite(end) || end < start + frame)
            end = start + frame;
        mutateDocument([&](QuorlDocument &d) {
            // The document grows to hold the span but never shrinks here. A duration that is not a
            // number is tested for itself, since comparing with it is always false.
            if (end > d.duration || std::isnan(d.duration))
                d.duration = end;
            d.artboards[index] = placed(d.artboards[index], TimeSpan{start, end});
        });
    }
    // The content may have moved in time, so sounds started for the old times are stopped.
    audio_->stopAll();
    if (isPlaying_)
        tick();
}

void EditorModel::placeArtboardAtPlayhead(qsizetype index)
{
    const double t0 = snapToFrame(playhead_);
    double next = document_.duration;
    bool found = false;
    for (qsizetype i = 0; i < document_.artboards.size(); ++i) {
        const std::optional<TimeSpan> &span = document_.artboards[i].span;
        // The small tolerance keeps a span that starts right at the playhead from counting as the
        // next one.
        if (i == index || !span || !(span->start > t0 + 1e-6))
            continue;
        // The first span found is taken even if it starts after the document's end; later ones
        // must start earlier.
        if (!found || span->start < next) {
            next = span->start;
            found = true;
        }
    }
    // With the playhead at 3 and the next span at 5, the artboard gets 3–5. If the next starts at
    // 3.2, less than half a second away, it gets two seconds all the same and overlaps that one.
    const double end = next - t0 < 0.5 ? t0 + 2 : next;
    setArtboardSpan(index, TimeSpan{t0, end});
}

void EditorModel::sequenceArtboards()
{
    const qsizetype n = document_.artboards.size();
    if (n == 0)
        return;
    checkpoint();
    const double f = fps();
    const double duration = document_.duration;
    // An equal share in whole frames: four artboards in 5 seconds at 30 fps would get 37.5 frames
    // each, which rounds to 38.
    double per = std::round(duration / double(n) * f) / f;
    // Written as a negation so that a share that is not a number also becomes one frame.
    if (!(per >= 1 / f))
        per = 1 / f;
    mutateDocument([&](QuorlDocument &d) {
        for (qsizetype i = 0; i < n; ++i) {
            const double start = double(i) * per;
            double end = double(i + 1) * per;
            // The last one takes up the rounding: in that example it starts at frame 114 and ends
            // at 150, with 36 frames. It keeps at least one frame when the others have used up the
            // duration.
            if (i == n - 1)
                end = duration > start + 1 / f ? duration : start + 1 / f;
            d.artboards[i] = placed(d.artboards[i], TimeSpan{start, end});
        }
    });
    followPlayhead();
    audio_->stopAll();
    if (isPlaying_)
        tick();
}

}  // namespace quorl
