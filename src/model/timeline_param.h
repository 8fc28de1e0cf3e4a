#pragma once

// The timeline's parameter rows of one layer: which animatable properties get a row, in which
// order, under which ids and names, and how a row reads, writes and keys its property.
//
// A row edit always records a keyframe at the time it is given, whatever auto-key says: the
// person is editing a track (the keying rule of `writeKeyed` with auto-key on). The rows hold only accessors and factors, never a layer, so they
// apply to any later version of the layer they were built from.

#include "layer.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace quorl {

struct TimelineParam {
    struct NumberField {
        QString label;  // "x", "y"; empty for a row with one field
        double step = 1;  // value change per point of horizontal scrubbing
        int decimals = 0;
        QString unit;  // "%", "°" or empty
        std::optional<std::pair<double, double>> range;  // the field clamps; `set` does not
        // The shown value at a time (the property's value times the row's factor).
        std::function<double(const Layer &layer, double t)> get;
        // Writes a shown value at a time through the row keying rule.
        std::function<void(Layer &layer, double value, double t)> set;
    };
    struct ColorEditor {
        std::function<RGBA(const Layer &layer, double t)> get;
        std::function<void(Layer &layer, const RGBA &color, double t)> set;
    };
    using Editor = std::variant<QList<NumberField>, ColorEditor>;

    QString id;  // the document model's track id ("position", "fx-<EFFECT UUID>"…)
    QString name;
    QList<double> times;  // keyframe times when the list was built, in time order
    Editor editor;
    // Removes the keyframe at the time, or adds one holding the value shown there.
    std::function<void(Layer &layer, double t)> toggle;
    bool always = false;  // listed whether or not the property has keyframes

    const QList<NumberField> *numbers() const { return std::get_if<QList<NumberField>>(&editor); }
    const ColorEditor *color() const { return std::get_if<ColorEditor>(&editor); }
};

}  // namespace quorl
