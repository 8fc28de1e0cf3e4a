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
// The layer is a LayerRef: one id, or the layer a panel shows now, which the panel points at
// another layer without making its bindings again; a gesture keeps the layer it began on.
//
// Reading shows the property as the active artboard holds it now (an animatable one at the
// current time); a layer that is gone reads as it was last known when the binding was made (or,
// for a reference pointed elsewhere since, when it was first read for that layer).
// Writing is one edit of that layer under "key-<LAYER UUID>"; animatable values go through the
// keying rule (`writeKeyed`). A control's gesture (Binding::beginGesture … endGesture: a scrub,
// a slider's drag, a typed value) is carried as one gesture by the model instead (`carried`
// below): one undo step when it ends, its keyed writes at the time it began. Writing to a layer
// that is gone, or to a property the layer lacks, does nothing at all; a number that is not
// finite is never written.

#include "editor/binding.h"
#include "editor/editor_model.h"
#include "editor/part_drive.h"

#include <QPointer>
#include <QUuid>

#include <any>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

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

// A property of one layer of the active artboard as a part a gesture drives (part_drive.h).
template <class Part, class Value, class Path>
std::shared_ptr<PartDrive<Part, Value>> drive(const QUuid &id, const Path &path, typename PartDrive<Part, Value>::Edit edit,
                                              typename PartDrive<Part, Value>::Accept accept)
{
    return std::make_shared<PartDrive<Part, Value>>(
        DriveKind::layerProperty,
        [id, path](const QuorlDocument &d) -> std::optional<Part> {
            const std::optional<Layer> layer = d.layer(id);
            const Part *property = layer ? resolve(path, layer->data()) : nullptr;
            return property ? std::optional<Part>(*property) : std::nullopt;
        },
        [id, path](QuorlDocument &d, const Part &part) {
            d.update(id, [&](Layer &l) {
                if (Part *property = resolve(path, *l.operator->()))
                    *property = part;
            });
        },
        std::move(edit), std::move(accept));
}

}  // namespace layer_path

// A drive held to the artboard its gesture began on: while that artboard is not the active one
// (an agent chose another meanwhile), it writes there all the same, so that a value typed for a
// layer goes to that layer wherever it now lies.
//
// The drive is made as the control's gesture begins (typing starts), but the model carries it
// only from its first write (the commit): whatever others did in between belongs before the
// gesture. So while the document is just as that one write left it, the document without the
// gesture is the one the write found, not the drive's values from when typing began.
class ArtboardHeldDrive : public GestureDrive {
public:
    // A `typed` one goes on when another artboard is shown (GestureDrive::outlivesArtboard).
    ArtboardHeldDrive(std::shared_ptr<GestureDrive> drive, const QUuid &artboard, bool typed = false)
        : drive_(std::move(drive)), artboard_(artboard), typed_(typed)
    {
    }

    void write(QuorlDocument &document, Values values) override
    {
        if (values == Values::start && found_ && document == found_->second) {
            document = found_->first;
            return;
        }
        std::optional<QuorlDocument> before;
        if (values == Values::latest) {
            if (takeUp_) {
                // The model's document holds what it drives without the gesture, as another left it.
                takeUp_ = false;
                if (takenUp)
                    takenUp();
            }
            if (!wrote_)
                before = document;
            wrote_ = true;
            found_.reset();
        }
        writeHeld(document, values);
        if (before)
            found_ = std::pair(std::move(*before), document);
    }
    bool present(const QuorlDocument &document) const override
    {
        if (drive_->present(document))
            return true;
        const std::optional<qsizetype> held = document.artboardIndex(artboard_);
        if (!held || *held == document.activeIndex)
            return false;
        QuorlDocument there = document;  // shares every artboard
        there.activeIndex = *held;
        return drive_->present(there);
    }
    // A pause ended the gesture's step where it stood: it goes on as a new one from the document
    // as it is then, with what it grabbed at its press (the drive's own `rebased`).
    template <class Drive>
    void rebased(Drive &drive)
    {
        found_.reset();
        wrote_ = false;
        drive.rebased();
    }
    void lifted() override
    {
        found_.reset();
        takeUp_ = true;
        drive_->lifted();
    }
    // Told as the gesture is laid again over another's change, before it writes.
    std::function<void()> takenUp;
    bool outlivesArtboard() const override { return typed_; }
    DriveKind kind() const override { return drive_->kind(); }

private:
    void writeHeld(QuorlDocument &document, Values values)
    {
        const std::optional<qsizetype> held = elsewhere(document);
        if (!held) {
            drive_->write(document, values);
            return;
        }
        const qint64 active = document.activeIndex;
        document.activeIndex = *held;
        drive_->write(document, values);
        document.activeIndex = active;
    }
    // The artboard to write on when the drive has nothing on the active one.
    std::optional<qsizetype> elsewhere(const QuorlDocument &document) const
    {
        if (drive_->present(document))
            return std::nullopt;
        const std::optional<qsizetype> held = document.artboardIndex(artboard_);
        return held && *held != document.activeIndex ? held : std::nullopt;
    }

    std::shared_ptr<GestureDrive> drive_;
    QUuid artboard_;
    bool typed_ = false;
    bool wrote_ = false;
    bool takeUp_ = false;
    // After the first write alone: the document as it found it, and as it left it.
    std::optional<std::pair<QuorlDocument, QuorlDocument>> found_;
};

// A control's gesture through a binding, between its beginGesture and endGesture: the drive is
// made when it begins, which fixes what it acts on and at what time; the model carries it from
// its first write to its end, and once the model ended it (what it drives went away, the
// document was replaced) its writes do nothing. Under an undo key, a gesture right after an edit
// with the same key (the same control a moment before) continues that edit's step, as a keyed
// checkpoint would; and a pause of a second or more between two writes ends the step there, the
// gesture going on as a new one, as keyed checkpoints a second apart would: on what it grabbed at
// its press and at the press's time, whatever the playhead or the selection did during the pause.
// A binding whose copies are all gone ends its gesture too.
//
// A typed gesture (a value being typed that writes as it goes) is the person's until they commit
// it: another artboard shown meanwhile does not end it, and when something outside ended its step
// (a modal question took the keys), its next write goes on as a new one rather than nowhere. A
// number typed so is whole: no pause between its keys ends its step.
template <class Drive>
class BindingGesture {
public:
    using Make = std::function<std::shared_ptr<Drive>()>;
    using UndoKey = std::function<std::optional<QString>()>;
    BindingGesture(EditorModel *model, UndoKey undoKey) : model_(model), keyOf_(std::move(undoKey)) {}
    BindingGesture(const BindingGesture &) = delete;
    BindingGesture &operator=(const BindingGesture &) = delete;
    ~BindingGesture() { end(); }

    // A gesture whose drive is none writes nothing.
    void begin(Make make, bool typed = false, bool whole = false)
    {
        end();
        active_ = true;
        typed_ = typed;
        whole_ = whole;
        // A value typed for the document that was there goes nowhere once another replaced it.
        if (model_)
            replaced_ = QObject::connect(model_, &EditorModel::documentReplaced, model_, [this] {
                end();
                dropped_ = true;
            });
        artboard_ = model_ ? model_->document().activeArtboard().id : QUuid();
        time_ = model_ ? model_->currentTime() : 0;
        drive_ = make ? make() : nullptr;
        held_ = drive_ ? std::make_shared<ArtboardHeldDrive>(drive_, artboard_, typed_) : nullptr;
        if (held_)
            held_->takenUp = takenUp_;
        undoKey_ = drive_ && keyOf_ ? keyOf_() : std::nullopt;
    }
    bool active() const { return active_; }
    // The time the document was shown at as it began, where its drive keys.
    double time() const { return time_; }
    // Until its owner ends it, a gesture whose document was replaced writes nothing, not even
    // the commit of what was typed.
    bool dropped() const { return dropped_; }
    // One write of the gesture: aims the drive at the value and steps it. False, having written
    // nothing, for a value refused and once the gesture has ended.
    template <class V>
    bool write(const V &value)
    {
        if (!model_ || !drive_)
            return false;
        const double now = model_->wallTime();
        if (opened_ && !whole_ && now - lastWrite_ >= EditorModel::undoMergeWindow && model_->gestureOpen(held_.get())) {
            close();
            held_->rebased(*drive_);
        } else if (opened_ && typed_ && !model_->gestureOpen(held_.get())) {
            // What was typed so far landed as the step another ended (the window asking before it
            // closes): the field committing that same value once more is no new step.
            if (const V *was = std::any_cast<V>(&lastValue_); was && *was == value)
                return true;
            opened_ = false;
            held_->rebased(*drive_);
            if (!held_->present(model_->document()))
                return false;
        }
        if (!drive_->aim(value))
            return false;
        if (!opened_) {
            opened_ = true;
            model_->beginGesture(held_, undoKey_ && model_->continuesLastStep(*undoKey_));
        }
        lastWrite_ = now;
        lastValue_ = value;
        return model_->stepGesture(held_.get());
    }
    // Told as the gesture is laid again over another's change (ArtboardHeldDrive::takenUp).
    void onTakenUp(std::function<void()> f) { takenUp_ = std::move(f); }
    // Aims the gesture at another value without a step of its own: the step under way writes it.
    template <class V>
    void reaim(const V &value)
    {
        if (drive_ && drive_->aim(value))
            lastValue_ = value;
    }
    void end()
    {
        QObject::disconnect(replaced_);
        // The model may keep the drive a while: what it tells must not outlive the control.
        if (held_)
            held_->takenUp = nullptr;
        close();
        drive_.reset();
        held_.reset();
        lastValue_.reset();
        active_ = false;
        typed_ = false;
        whole_ = false;
        dropped_ = false;
    }

private:
    // The model's gesture ends as its release: one step, keyed as of its last write.
    void close()
    {
        if (model_ && held_ && opened_ && model_->gestureOpen(held_.get())) {
            model_->endGesture(held_.get());
            if (undoKey_)
                model_->keyLastStep(*undoKey_, lastWrite_);
        }
        opened_ = false;
    }

    QPointer<EditorModel> model_;
    UndoKey keyOf_;
    std::function<void()> takenUp_;
    std::optional<QString> undoKey_;  // of the gesture under way
    QUuid artboard_;                  // active as it began
    double time_ = 0;                 // shown as it began
    std::shared_ptr<Drive> drive_;
    std::shared_ptr<ArtboardHeldDrive> held_;  // the drive as the model carries it
    double lastWrite_ = 0;
    std::any lastValue_;  // of the last write
    bool active_ = false;
    bool typed_ = false;
    bool whole_ = false;
    bool opened_ = false;
    bool dropped_ = false;
    QMetaObject::Connection replaced_;
};

// `plain` with its writes between beginGesture and endGesture carried as one gesture: `begin`
// makes the drive as the gesture begins (none: the gesture writes nothing), and each write aims
// it at the value (Drive::aim, false for a value refused) and steps it. Writes outside a gesture
// go through `plain.set`. `undoKey` gives, as a gesture begins, the whole key plain writes of the
// same edit check in under (for a layer's property, with its id). `at` reads a value that changes
// in time at a given time (none: the value does not, and `plain.get` reads it).
template <class Drive, class T>
Binding<T> carried(EditorModel &model, Binding<T> plain, std::function<std::shared_ptr<Drive>()> begin,
                   typename BindingGesture<Drive>::UndoKey undoKey = {}, std::type_identity_t<std::function<T(double)>> at = {})
{
    auto held = std::make_shared<BindingGesture<Drive>>(&model, std::move(undoKey));
    Binding<T> out;
    out.get = std::move(plain.get);
    // A scrub's next value, from the value without the gesture, read as it is laid again over
    // another's change. The gesture owns the function, which the drive gives up as it ends. The
    // value is the one its drive keys, at the time the gesture began: the playhead shown now may
    // lie elsewhere (playback carried it on, another sent it away), and the value there is none of
    // the scrub's.
    auto retake = std::make_shared<typename Binding<T>::Retake>();
    held->onTakenUp([get = out.get, at = std::move(at), retake, gesture = held.get()] {
        if (!get || !*retake)
            return;
        if (const std::optional<T> v = (*retake)(at ? at(gesture->time()) : get()))
            gesture->reaim(*v);
    });
    out.onRetake = [retake](typename Binding<T>::Retake f) { *retake = std::move(f); };
    out.set = [set = std::move(plain.set), held](const T &v) {
        if (!held->active()) {
            if (set && !held->dropped())
                set(v);
        } else {
            held->write(v);
        }
    };
    out.beginGesture = [held, begin, retake] {
        *retake = nullptr;
        held->begin(begin);
    };
    out.endGesture = [held, retake] {
        *retake = nullptr;
        held->end();
    };
    out.beginTyping = [held, begin] { held->begin(begin, true); };
    out.beginNumber = [held, begin = std::move(begin)] { held->begin(begin, true, true); };
    return out;
}

namespace layer_path {

// What a binding reads for a layer that is not in the active artboard: the property as last
// known, fixed once per layer (for the layer a reference pointed at when the binding was made,
// as that binding was made).
template <class T, class Path, class Known>
class Fallback {
public:
    Fallback(const EditorModel &model, const QUuid &id, Path path, Known known) : path_(std::move(path)), known_(std::move(known))
    {
        take(model, id);
    }
    const T &of(const EditorModel &model, const QUuid &id) const
    {
        if (id != id_)
            take(model, id);
        return value_;
    }

private:
    void take(const EditorModel &model, const QUuid &id) const
    {
        id_ = id;
        const Layer layer = model.lastKnownLayer(id);
        const auto *property = resolve(path_, layer.data());
        value_ = property ? known_(*property) : T{};
    }
    Path path_;
    Known known_;
    mutable QUuid id_;
    mutable T value_{};
};

}  // namespace layer_path

template <class Path>
auto EditorModel::binding(const LayerRef &layer, Path path, const QString &key)
{
    using T = typename layer_path::AnimatedValue<layer_path::Target<Path>>::type;
    const auto base = [](const Animatable<T> &p) { return p.base; };
    auto fallback = std::make_shared<layer_path::Fallback<T, Path, decltype(base)>>(*this, layer.id(), path, base);
    QPointer<EditorModel> model(this);
    const auto at = [model, layer, path, fallback](double t) -> T {
        if (!model)
            return T{};
        T shown = fallback->of(*model, layer.id());
        layer_path::withCurrent(*model, layer.id(), path, [&](const Animatable<T> &p) { shown = p.value(t); });
        return shown;
    };
    Binding<T> plain{
        [model, at]() -> T { return model ? at(model->currentTime()) : T{}; },
        [model, layer, path, key](const T &v) {
            const QUuid id = layer.id();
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
    using Drive = PartDrive<Animatable<T>, T>;
    return carried<Drive>(*this, std::move(plain), [model, layer, path]() -> std::shared_ptr<Drive> {
        if (!model)
            return nullptr;
        // Keyed where the playhead stood as the gesture began, whatever it does meanwhile.
        const double t = model->currentTime();
        const bool autoKey = model->effectiveAutoKey();
        const QUuid id = layer.id();
        return layer_path::drive<Animatable<T>, T>(id, path, [id, path, t, autoKey](QuorlDocument &d, const T &v) {
            d.update(id, [&](Layer &edited) {
                LayerData &data = *edited.operator->();
                if (Animatable<T> *property = layer_path::resolve(path, data))
                    writeKeyed(*property, v, t, data.inTime, autoKey);
            });
        }, [](const T &v) { return isFiniteValue(v); });
    }, [layer, key] { return std::optional(key + QLatin1Char('-') + uuidText(layer.id())); }, at);
}

template <class Path>
auto EditorModel::plainBinding(const LayerRef &layer, Path path, const QString &key)
{
    using T = layer_path::Target<Path>;
    const auto same = [](const T &p) { return p; };
    auto fallback = std::make_shared<layer_path::Fallback<T, Path, decltype(same)>>(*this, layer.id(), path, same);
    QPointer<EditorModel> model(this);
    Binding<T> plain{
        [model, layer, path, fallback]() -> T {
            if (!model)
                return T{};
            T shown = fallback->of(*model, layer.id());
            layer_path::withCurrent(*model, layer.id(), path, [&](const T &p) { shown = p; });
            return shown;
        },
        // No comparison with the old value: storing the same value is still an edit (a step,
        // the edited mark), as the person did choose it.
        [model, layer, path, key](const T &v) {
            const QUuid id = layer.id();
            if (!model || !layer_path::writable(v) || !layer_path::withCurrent(*model, id, path, [](const auto &) {}))
                return;
            model->updateLayer(id, key, true, [&](Layer &edited) { *layer_path::resolve(path, *edited.operator->()) = v; });
        }};
    using Drive = PartDrive<T, T>;
    return carried<Drive>(*this, std::move(plain), [layer, path]() {
        const QUuid id = layer.id();
        return layer_path::drive<T, T>(id, path, [id, path](QuorlDocument &d, const T &v) {
            d.update(id, [&](Layer &edited) {
                if (T *property = layer_path::resolve(path, *edited.operator->()))
                    *property = v;
            });
        }, [](const T &v) { return layer_path::writable(v); });
    }, [layer, key] { return std::optional(key + QLatin1Char('-') + uuidText(layer.id())); });
}

}  // namespace quorl
