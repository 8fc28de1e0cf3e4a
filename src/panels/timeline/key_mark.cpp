/*
 * Remembers a keyframe through a snapshot of its whole track and finds it again in a later state
 * of the layer. at() stores the track's keys in time order with the index of the one meant;
 * findIn() and spanStart() read the same track afresh through keysOf() and let find() match the
 * snapshot against it. A mark keeps no reference to the layer, so it can be compared with
 * whichever state of the layer it is handed later.
 */
#include "panels/timeline/key_mark.h"

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

using Key = KeyMark::Key;

// A null track adds nothing, so keysOf() can simply try each value type in turn.
template <class T>
void appendKeys(const Animatable<T> *track, QList<Key> &out)
{
    if (track)
        for (const Keyframe<T> &k : track->keyframes)
            out.append({k.time, KeyMark::Value(k.value)});
}

// The keys of one track in time order; none when the layer has no track of that id.
std::optional<QList<Key>> keysOf(const Layer &layer, const QString &track)
{
    std::optional<QList<Key>> out;
    layer.visitTracks([&](const QString &id, const QString &, const TrackRef &ref) {
        if (id != track || out)
            return;
        // Set before a key is appended, so a track without keys gives an empty list and not
        // nullopt.
        out.emplace();
        appendKeys(ref.as<double>(), *out);
        appendKeys(ref.as<QPointF>(), *out);
        appendKeys(ref.as<QSizeF>(), *out);
        appendKeys(ref.as<RGBA>(), *out);
        // Stable, so keys with equal times keep their stored order and an index means the same in
        // both lists.
        std::stable_sort(out->begin(), out->end(), [](const Key &a, const Key &b) { return a.time < b.time; });
    });
    return out;
}

bool sameValue(const KeyMark::Value &a, const KeyMark::Value &b)
{
    // The types are compared first, because std::get throws when `b` holds another one.
    return a.index() == b.index()
        && std::visit([&](const auto &v) { return exactlyEqual(v, std::get<std::decay_t<decltype(v)>>(b)); }, a);
}

std::optional<qsizetype> keyAt(const QList<Key> &keys, double time)
{
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (std::fabs(keys[i].time - time) < keyframeTolerance)
            return i;
    return std::nullopt;
}

// Where the key is among `now` (time order), by the rule of the header; none when it is gone or
// ambiguous.
std::optional<qsizetype> find(const QList<Key> &then, qsizetype index, const QList<Key> &now)
{
    const Key &key = then[index];
    // The sizes go first, since std::equal reads as many keys from `then` as `now` has. Times are
    // ignored: keys moved from 1 and 2 to 3 and 4 still match by index.
    const bool sameOrder = now.size() == then.size()
        && std::equal(now.cbegin(), now.cend(), then.cbegin(), [](const Key &a, const Key &b) { return sameValue(a.value, b.value); });
    if (sameOrder)
        return index;
    if (const std::optional<qsizetype> i = keyAt(now, key.time))
        return i;
    std::optional<qsizetype> moved;
    for (qsizetype i = 0; i < now.size(); ++i) {
        // A key at a time that was already taken is no candidate. With A at 1 and B at 2 before,
        // and B at 2 and A at 3 now, only the key at 3 is left for A.
        if (keyAt(then, now[i].time) || !sameValue(now[i].value, key.value))
            continue;
        if (moved)
            return std::nullopt;  // two keys could be it
        moved = i;
    }
    return moved;
}

}  // namespace

std::optional<KeyMark> KeyMark::at(const Layer &layer, const QString &track, double time)
{
    std::optional<QList<Key>> keys = keysOf(layer, track);
    const std::optional<qsizetype> i = keys ? keyAt(*keys, time) : std::nullopt;
    if (!i)
        return std::nullopt;
    KeyMark mark;
    mark.track_ = track;
    mark.keys_ = std::move(*keys);
    mark.index_ = *i;
    return mark;
}

QList<KeyMark> KeyMark::allAt(const Layer &layer, double time)
{
    QList<KeyMark> out;
    for (const TrackInfo &info : layer.animatedTracks())
        if (std::optional<KeyMark> mark = at(layer, info.id, time))
            out.append(std::move(*mark));
    return out;
}

std::optional<double> KeyMark::findIn(const Layer &layer) const
{
    const std::optional<QList<Key>> now = keysOf(layer, track_);
    const std::optional<qsizetype> i = now ? find(keys_, index_, *now) : std::nullopt;
    return i ? std::optional<double>((*now)[*i].time) : std::nullopt;
}

std::optional<double> KeyMark::spanStart(const Layer &layer, const KeyMark &from, const KeyMark &to)
{
    if (from.track_ != to.track_)
        return std::nullopt;
    const std::optional<QList<Key>> now = keysOf(layer, from.track_);
    if (!now)
        return std::nullopt;
    const std::optional<qsizetype> a = find(from.keys_, from.index_, *now);
    const std::optional<qsizetype> b = find(to.keys_, to.index_, *now);
    // Rejects a pair with a key in between as well as one whose order has turned round.
    if (!a || !b || *b != *a + 1)
        return std::nullopt;
    return (*now)[*a].time;
}

}  // namespace quorl
