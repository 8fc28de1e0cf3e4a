#pragma once

// What a menu knows of a keyframe it was opened on, so that a choice made later finds that
// keyframe again. Keys have no identity of their own: an agent may move, add or remove keys
// while the menu is open, and a choice must neither land on another key nor be lost because
// the key moved. The rule, on the key's track in the layer as it is at the choice:
//  1. the track still holds as many keys as it did, with the same values in the same order:
//     the key at the same place in that order (nothing moved, keys retimed without passing
//     each other, the whole track shifted);
//  2. else a key still stands at the key's time: that one (keys added or removed elsewhere,
//     its own value edited);
//  3. else the one key that holds the same value and stands where no key stood before (the key
//     moved past a neighbour);
//  4. else none: the key is gone, or cannot be told from another, and the choice does nothing.

#include "model/layer.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quorl {

class KeyMark {
public:
    // The key within the tolerance of `time` on `track` of the layer as the row drew it; none
    // when there is no such key.
    static std::optional<KeyMark> at(const Layer &layer, const QString &track, double time);
    // One mark per track of the layer with a key at `time`: what a clip row's diamond stands for.
    static QList<KeyMark> allAt(const Layer &layer, double time);

    const QString &track() const { return track_; }
    // The key's time in `layer` now, by the rule above.
    std::optional<double> findIn(const Layer &layer) const;
    // The time of `from` in `layer` now, when `from` and `to` are both found there and are still
    // neighbours on their track (no key between them, `from` first): the span a segment stood for.
    static std::optional<double> spanStart(const Layer &layer, const KeyMark &from, const KeyMark &to);

    using Value = std::variant<double, QPointF, QSizeF, RGBA>;
    struct Key {
        double time = 0;
        Value value;
    };

private:
    QString track_;
    QList<Key> keys_;  // the track's keys when the menu opened, in time order
    qsizetype index_ = 0;
};

}  // namespace quorl
