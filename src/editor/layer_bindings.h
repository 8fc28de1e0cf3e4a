#pragma once

// How a panel control edits one property of one layer: `EditorModel::binding` for an animatable
// property, `EditorModel::plainBinding` for any other. Included at the end of editor_model.h.
//
// A property is named by a path from the layer's record: a member pointer
// (`&LayerData::opacity`) or a callable that takes a `LayerData &` (and a `const LayerData &`)
// and returns a pointer to the property, or null when this layer has no such property (a fill
// on a layer without shape content):
//     model.binding(id, [](auto &d) { return d.shape ? &d.shape->fill : nullptr; }, "fill2")
//
// Reading shows the property as the active artboard holds it now (an animatable one at the
// current time); a layer that is gone reads as it was last known when the binding was made.
// Writing is one edit of that layer under "key-<LAYER UUID>", so a drag on one control is one
// undo step; animatable values go through the keying rule (`writeKeyed`). Writing to a layer
// that is gone, or to a property the layer lacks, does nothing at all; a number that is not
// finite is never written.

#include "editor/binding.h"
#include "editor/editor_model.h"

#include <QPointer>
#include <QUuid>

#include <cmath>
#include <type_traits>

namespace quorl {

namespace layer_path {

template <class Path, class Data>
auto *resolve(const Path &path, Data &data)
{
    if constexpr (std::is_member_object_pointer_v<Path>)
        return &(data.*path);
    else
        return path(data);
}

// The property's type, as the path reaches it.
template <class Path>
using Target = std::remove_cvref_t<std::remove_pointer_t<decltype(resolve(std::declval<const Path &>(), std::declval<LayerData &>()))>>;

template <class A>
struct AnimatedValue;
template <class T>
struct AnimatedValue<Animatable<T>> {
    using type = T;
};

// Hands the property, as the active artboard holds it now, to `use`; false when the layer is
// not there or lacks the property.
template <class Path, class Use>
bool withCurrent(const EditorModel &model, const QUuid &id, const Path &path, Use &&use)
{
    const std::optional<Layer> layer = model.document().layer(id);
    const auto *property = layer ? resolve(path, layer->data()) : nullptr;
    if (!property)
        return false;
    use(*property);
    return true;
}

template <class T>
bool writable(const T &v)
{
    if constexpr (std::is_same_v<T, double>)
        return std::isfinite(v);
    else
        return true;
}

}  // namespace layer_path

template <class Path>
auto EditorModel::binding(const QUuid &id, Path path, const QString &key)
{
    using T = typename layer_path::AnimatedValue<layer_path::Target<Path>>::type;
    const Layer known = lastKnownLayer(id);
    const Animatable<T> *knownProperty = layer_path::resolve(path, known.data());
    const T fallback = knownProperty ? knownProperty->base : T{};
    QPointer<EditorModel> model(this);
    return Binding<T>{
        [model, id, path, fallback]() -> T {
            T shown = fallback;
            if (model)
                layer_path::withCurrent(*model, id, path, [&](const Animatable<T> &p) { shown = p.value(model->currentTime()); });
            return shown;
        },
        [model, id, path, key](const T &v) {
            if (!model || !isFiniteValue(v) || !layer_path::withCurrent(*model, id, path, [](const auto &) {}))
                return;
            const double t = model->currentTime();
            const bool autoKey = model->effectiveAutoKey();
            model->updateLayer(id, key, true, [&](Layer &edited) {
                LayerData &d = *edited.operator->();
                // The In time before this change: the old value is pinned there.
                writeKeyed(*layer_path::resolve(path, d), v, t, d.inTime, autoKey);
            });
        }};
}

template <class Path>
auto EditorModel::plainBinding(const QUuid &id, Path path, const QString &key)
{
    using T = layer_path::Target<Path>;
    const Layer known = lastKnownLayer(id);
    const T *knownProperty = layer_path::resolve(path, known.data());
    const T fallback = knownProperty ? *knownProperty : T{};
    QPointer<EditorModel> model(this);
    return Binding<T>{
        [model, id, path, fallback]() -> T {
            T shown = fallback;
            if (model)
                layer_path::withCurrent(*model, id, path, [&](const T &p) { shown = p; });
            return shown;
        },
        // No comparison with the old value: storing the same value is still an edit (a step,
        // the edited mark), as the person did choose it.
        [model, id, path, key](const T &v) {
            if (!model || !layer_path::writable(v) || !layer_path::withCurrent(*model, id, path, [](const auto &) {}))
                return;
            model->updateLayer(id, key, true, [&](Layer &edited) { *layer_path::resolve(path, *edited.operator->()) = v; });
        }};
}

}  // namespace quorl
