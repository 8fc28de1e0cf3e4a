// Transform, Layer, Fill & Stroke and Star/Polygon: the geometry and paint of one layer.

#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_section.h"
#include "panels/inspector/keyed_row.h"
#include "panels/inspector/section_parts.h"
#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/icons.h"
#include "widgets/swatch.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/theme.h"

#include "editor/vector/selection_drive.h"

#include <QLabel>
#include <QPainter>

namespace quorl {

using parts::field;
using parts::hstack;

// ---- the base ------------------------------------------------------------------------------

InspectorSection::InspectorSection(EditorModel &model, const QString &title, QWidget *parent)
    : PanelSection(0, title, parent), model_(model)
{
}

// Runs updateRows first, then the registered callbacks in the order they were added. Row
// visibility has to be settled by then, because a keyed row's refresh places its diamond by
// whether the row is visible. The callbacks hold bare pointers, so a registered control must live
// as long as the section.
void InspectorSection::refresh()
{
    updateRows();
    for (const auto &f : refreshers_)
        f();
}

Swatch *InspectorSection::keepSwatch(Swatch *swatch)
{
    refreshers_.push_back([swatch] { refreshSwatch(swatch); });
    return swatch;
}

// Only a ModelError becomes an alert; any other exception passes on to the caller.
void InspectorSection::runShowingFailure(EditorModel &model, const std::function<void()> &command)
{
    try {
        command();
    } catch (const ModelError &e) {
        model.ui().alert(e.message());
    }
}

// The wrapper is made a child of the section, which is where its diamond climbs to find a host.
// Its refresh is registered here, so callers need only add the returned row; without a layer that
// refresh returns at once.
KeyedRow *InspectorSection::keyed(std::optional<LayerRef> layer, EditorModel::AnimatableKeyPath path, QWidget *row)
{
    auto *k = new KeyedRow(model_, std::move(layer), std::move(path), row, this);
    refreshers_.push_back([k] { k->refresh(); });
    return k;
}

namespace {

// A wrapping label whose height is always that of its lines at the width it was given. The
// layouts around the inspector size a fixed-height section by its size hint, which a plain
// label guesses for a width of its own choosing, so a hint one line longer there lost a line.
class NoteLabel : public QLabel {
public:
    NoteLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        if (width() <= 0)
            return;
        const int needed = heightForWidth(width());
        // A new minimum can bring another resize event; setting it only when it differs lets that
        // settle instead of repeating.
        if (needed > 0 && needed != minimumHeight())
            setMinimumHeight(needed);
    }
};

}  // namespace

QWidget *note(const QString &text, QWidget *parent)
{
    // Wrapping is what makes the height depend on the width, so NoteLabel's resize handling relies
    // on it being switched on here.
    auto *label = new NoteLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Swiss::font(11));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Swiss::sub);
    label->setPalette(pal);
    return label;
}

namespace {

// A fill's or stroke's paint as its colour editor's gestures drive it: the colour, and whether the
// paint is on (the fill's kind of paint, the stroke's switch).
struct Paint {
    // Fill and stroke share one struct: a fill uses kind and leaves enabled false, a stroke uses
    // enabled and leaves kind at none. The unused piece stays constant, so it neither sways on()
    // nor shows up as a difference in comparisons.
    AnimatableColor color;
    PaintType kind = PaintType::none;
    bool enabled = false;
    bool on() const { return kind != PaintType::none || enabled; }
    // The tuple form lets the PartPieces of tuples do the merging; of() must take the members in
    // the same order.
    std::tuple<AnimatableColor, PaintType, bool> pieces() const { return {color, kind, enabled}; }
    static Paint of(const std::tuple<AnimatableColor, PaintType, bool> &p) { return {std::get<0>(p), std::get<1>(p), std::get<2>(p)}; }
    bool operator==(const Paint &) const = default;
};

}  // namespace

// A paint another turned off during the gesture stays off, its colour as they left it; else its
// colour and its switch go piece by piece.
template <>
struct PartPieces<Paint> {
    static Paint takeBack(const Paint &before, const Paint &written, const Paint &now)
    {
        return Paint::of(PartPieces<std::tuple<AnimatableColor, PaintType, bool>>::takeBack(before.pieces(), written.pieces(), now.pieces()));
    }
    static Paint lay(const Paint &clean, const Paint &pressed, const Paint &result)
    {
        // Pressed is the paint as the gesture found it, clean the paint without the gesture. A
        // solid fill since set to none comes back as clean, colour included. A fill that was
        // already none when pressed does not stop here, so picking a colour can still turn it on.
        if (pressed.on() && !clean.on())
            return clean;
        return Paint::of(PartPieces<std::tuple<AnimatableColor, PaintType, bool>>::lay(clean.pieces(), pressed.pieces(), result.pieces()));
    }
};

namespace {

// Looks the layer up afresh and gives nullopt once the document no longer holds it; the callers
// below each handle that, and new ones must too.
std::optional<Layer> liveLayer(const EditorModel &model, const QUuid &id) { return model.document().layer(id); }

// ---- Transform ------------------------------------------------------------------------------

// The proportion lock: a link, heavy ink while on, thin and quiet while off.
class LockButton : public HoverButton {
public:
    explicit LockButton(QWidget *parent) : HoverButton(parent)
    {
        setFixedSize(14, 18);
        setToolTip(QStringLiteral("Constrain proportions"));
        setFocusPolicy(Qt::NoFocus);
    }
    // A click does not flip this by itself: the handler changes the model's setting, and the next
    // refresh hands it back here.
    void setOn(bool on)
    {
        on_ = on;
        update();
    }
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Icons::paint(p, u"link", QRectF(rect()), 9, on_ ? Swiss::ink : Swiss::quiet, on_ ? 1.6 : 0.7);
    }

private:
    bool on_ = false;
};

// A scrub or a typed value of X, Y, W, H or R: a move, resize or turn of the layers it began on,
// measured from where they stood then and keyed where the playhead stood then, carried as the
// canvas carries its own (selection_drive.h). The value is the field's: after another's change
// (an agent's edit, undo or redo) the layers are taken up as it left them, and the value set over
// them from there, so X still ends at the left edge typed whatever turn or scale they took.
class FrameFieldDrive : public SelectionDrive {
public:
    enum class Field { x, y, w, h, r };
    // Gives the base class snapshots of the layers and measures their bounds and frame. The
    // proportion lock is copied too, so toggling it during a scrub does not change how that scrub
    // scales. A rotation is passed for R alone.
    FrameFieldDrive(const EditorModel &model, const QList<Layer> &top, Field field, std::optional<double> rotation)
        : SelectionDrive(model, model.snapshotsOf(top)), model_(model), field_(field), bounds_(model.boundsOf(top)), frame_(model.frameOf(top)),
          rotation_(rotation), lockAspect_(model.lockAspect())
    {
        for (const Layer &l : top)
            ids_.append(l->id);
        // Typing begins the gesture, the first write comes at the commit: the value is set over
        // the layers as the document holds them then, whoever changed them in between.
        pressesAgain();
        // Marks the measurements stale from the start, so the first write of latest values
        // measures afresh. The class is named because a virtual call in a constructor would not
        // reach a derived override anyway.
        FrameFieldDrive::lifted();
        // A field writes its own number alone: W the width (and H with it only while the
        // proportions are locked), X the left edge.
        if (field == Field::x || (field == Field::w && !lockAspect_))
            driveAxisOnly(Qt::Horizontal);
        else if (field == Field::y || (field == Field::h && !lockAspect_))
            driveAxisOnly(Qt::Vertical);
    }
    DriveKind kind() const override { return DriveKind::frameField; }
    // What was measured no longer holds after this; the next write of latest values measures
    // again.
    void lifted() override
    {
        SelectionDrive::lifted();
        retake_ = true;
    }
    // Before the base class writes, a pending retake measures the layers at the press time and
    // aims the last value at them again. Say X is 100 and the left edge began at 40, a move of 60.
    // If the layers now stand at 70, the new aim is a move of 30, and the edge still ends at 100.
    void write(QuorlDocument &document, Values values) override
    {
        if (values == Values::latest && retake_) {
            // What the field measures from, as the document holds the layers without it now.
            retake_ = false;
            const double t = pressTime();
            QList<Layer> top;
            for (const QUuid &id : ids_)
                if (const std::optional<Layer> l = document.layer(id))
                    top.append(*l);
            // With none of the layers left, the earlier measurements stay as they are.
            if (!top.isEmpty()) {
                bounds_ = model_.boundsOf(document, top, t);
                frame_ = model_.frameOf(document, top, t);
                if (rotation_)
                    rotation_ = top.constFirst()->transform.rotation.value(t);
                if (value_)
                    aim(*value_);
            }
        }
        SelectionDrive::write(document, values);
    }
    // Turns the field's value into one move, scale or turn measured from the stored bounds, frame
    // or rotation, which do not shift as a scrub goes on. So each call states the whole change,
    // not a step added to the last. It returns false just for a value that is not finite; with
    // nothing to measure from, it remembers the value for a later retake and still returns true.
    bool aim(double v)
    {
        if (!std::isfinite(v))
            return false;
        value_ = v;
        switch (field_) {
        case Field::x:
        case Field::y:
            if (bounds_)
                move(field_ == Field::x ? QPointF(v - bounds_->left(), 0) : QPointF(0, v - bounds_->top()));
            break;
        case Field::w:
        case Field::h: {
            if (!frame_)
                break;
            const QRectF &r = frame_->rect;
            // A frame without size in both directions gives nothing to scale from. With just one
            // side flat, the 0.001 floor below avoids dividing by zero.
            if (r.width() <= 0.001 && r.height() <= 0.001)
                break;
            // Typing W 300 for a frame 200 wide gives sx 1.5 and leaves sy at 1; with the
            // proportions locked sy becomes 1.5 as well.
            double sx = field_ == Field::w ? v / std::max(r.width(), 0.001) : 1;
            double sy = field_ == Field::h ? v / std::max(r.height(), 0.001) : 1;
            if (lockAspect_)
                sx = sy = field_ == Field::w ? sx : sy;
            // A very large value over the small floor can overflow to infinity. The scale is
            // anchored at the frame's top left, so that corner is the one that stays put.
            if (std::isfinite(sx) && std::isfinite(sy))
                scale(*frame_, r.topLeft(), sx, sy);
            break;
        }
        case Field::r:
            // The turn is the difference: from 30 to a typed 45 it is 15 degrees, about the centre
            // of the bounds.
            if (bounds_ && rotation_ && std::isfinite(v - *rotation_))
                rotate(bounds_->center(), v - *rotation_);
            break;
        }
        return true;
    }

private:
    // Held by reference, so the model must outlive the gesture.
    const EditorModel &model_;
    QList<QUuid> ids_;
    Field field_;
    std::optional<double> value_;  // the last aimed at
    // True while bounds_, frame_ and rotation_ are out of date; write() clears it as it measures
    // them again.
    bool retake_ = false;
    std::optional<QRectF> bounds_;
    std::optional<EditorModel::SelectionFrame> frame_;
    std::optional<double> rotation_;
    bool lockAspect_;
};

// With a layer the section edits that one and adds the row for R and the corner; without one it
// edits the selection, and corner_ and filler_ stay null. X, Y, W, H and R have two ways to write:
// the plain setter calls the model, a gesture goes through FrameFieldDrive. Both should give the
// same result for the same value.
class TransformSection : public InspectorSection {
public:
    TransformSection(EditorModel &model, std::optional<LayerRef> layer, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Transform"), parent), layer_(layer)
    {
        EditorModel *m = &model;
        using Field = FrameFieldDrive::Field;
        auto *x = keep(field(QStringLiteral("X"), carriedField(Field::x, [this](double t) { return bounds(t).left(); }, [this](const double &v) { move(v, true); }),
                             QString(), 1, std::nullopt, 1, 14));
        auto *y = keep(field(QStringLiteral("Y"), carriedField(Field::y, [this](double t) { return bounds(t).top(); }, [this](const double &v) { move(v, false); }),
                             QString(), 1, std::nullopt, 1, 14));
        // X and Y are two numbers of one position track, so they share a single diamond.
        addWidget(keyed(layer, [](Layer &l) -> TrackRef::Pointer { return &l->transform.position; }, hstack(16, {x, y}, nullptr, false)));

        // W and H read the frame, the rectangle FrameFieldDrive scales, where X and Y read the
        // bounds it moves. No frame reads as zero.
        const auto frameSize = [this](double t) {
            const auto f = model_.frameOf(model_.document(), targets(), t);
            return f ? f->rect.size() : QSizeF(0, 0);
        };
        auto *w = keep(field(QStringLiteral("W"),
                             carriedField(Field::w, [frameSize](double t) { return frameSize(t).width(); },
                                          [this](const double &v) { model_.setFrameSize(targets(), v, std::nullopt); }),
                             QString(), 1, ValueRange{0, 100000}, 1, 14));
        auto *h = keep(field(QStringLiteral("H"),
                             carriedField(Field::h, [frameSize](double t) { return frameSize(t).height(); },
                                          [this](const double &v) { model_.setFrameSize(targets(), std::nullopt, v); }),
                             QString(), 1, ValueRange{0, 100000}, 1, 14));
        lock_ = new LockButton(this);
        connect(lock_, &QAbstractButton::clicked, this, [m] { m->setLockAspect(!m->lockAspect()); });
        // Reading the lock at each refresh keeps the button right when something other than its
        // own click changed it.
        onRefresh([this, m] { lock_->setOn(m->lockAspect()); });
        // A layer's size is edited through its scale, so the diamond of this row follows the scale
        // track.
        addWidget(keyed(layer, [](Layer &l) -> TrackRef::Pointer { return &l->transform.scale.edit(); }, hstack(8, {w, lock_, h}, nullptr, false)));

        if (layer) {
            const LayerRef one = *layer;
            auto *r = keep(field(QStringLiteral("R"),
                                 carriedField(Field::r,
                                              [m, one](double t) {
                                                  const auto l = liveLayer(*m, one.id());
                                                  return l ? (*l)->transform.rotation.value(t) : 0.0;
                                              },
                                              [this, one](const double &v) { model_.setRotation(targets(), one.id(), v); }),
                                 QStringLiteral("\u00b0"), 0.5, std::nullopt, 1, 14));
            // A rectangle's alone: an outline keeps no corner to round.
            corner_ = keep(field(QStringLiteral("\u25dc"),
                                 model.binding(one, [](auto &d) { return d.shape && d.shape->type == ShapeType::rectangle ? propertyOf(*d.shape, &ShapeContent::Rare::cornerRadius) : nullptr; },
                                               QStringLiteral("corner")),
                                 QString(), 1, ValueRange{0, 10000}, 1, 14));
            // Takes the corner field's place in the row while that is hidden, so R need not
            // stretch over the space left.
            filler_ = new QWidget(this);
            filler_->setFixedHeight(1);
            filler_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            auto *rowW = hstack(16, {r, corner_, filler_}, nullptr, false);
            addWidget(keyed(layer, [](Layer &l) -> TrackRef::Pointer { return &l->transform.rotation.edit(); }, rowW));
        }
    }

    // What the section edits: its own layer, else the top-level selection (as it was when a
    // scrub or typing began, until it ends). An agent may select other layers while a field is
    // scrubbed; the scrub goes on with the layers it began on.
    QList<Layer> targets() const
    {
        // A layer of its own wins over both the held set and the selection. The held set is one of
        // ids, looked up in the document at each call, so the layers come back in their current
        // state.
        if (layer_)
            return model_.document().topmost({layer_->id()});
        if (*held_)
            return model_.document().topmost(**held_);
        return model_.topLevelSelection();
    }
    // Nothing to measure gives an empty rectangle, so X and Y then read 0.
    QRectF bounds(double t) const { return model_.boundsOf(targets(), t).value_or(QRectF()); }
    // A field's binding whose scrubs and typed values are gestures of FrameFieldDrive; `at` reads
    // its value at a time, shown at the current one.
    Binding<double> carriedField(FrameFieldDrive::Field which, std::function<double(double)> at, std::function<void(const double &)> set)
    {
        Binding<double> plain{[this, at] { return at(model_.currentTime()); }, std::move(set)};
        Binding<double> b = carried<FrameFieldDrive>(model_, std::move(plain), [this, which] {
            const QList<Layer> top = targets();
            std::optional<double> rotation;
            if (which == FrameFieldDrive::Field::r) {
                const std::optional<Layer> reference = layer_ ? liveLayer(model_, layer_->id()) : std::nullopt;
                // A turn needs a layer to measure from; without one no drive is made.
                if (!reference)
                    return std::shared_ptr<FrameFieldDrive>();
                rotation = (*reference)->transform.rotation.value(model_.currentTime());
            }
            return std::make_shared<FrameFieldDrive>(model_, top, which, rotation);
        }, [which] {
            // As the commands key a typed value.
            using F = FrameFieldDrive::Field;
            // frameXY is also the key move() gives to checkpoint; the two should stay alike.
            return std::optional(which == F::x || which == F::y ? QStringLiteral("frameXY")
                                 : which == F::r                ? QStringLiteral("rotation")
                                                                : QStringLiteral("frameWH"));
        }, at);
        // Several layers: the gesture keeps to the layers selected when it began.
        b.beginGesture = [this, begin = std::move(b.beginGesture)] {
            // The ids are gathered before begin() runs, so anything it reads through targets()
            // already gets the held layers rather than a selection that may change.
            QSet<QUuid> ids;
            for (const Layer &l : targets())
                ids.insert(l->id);
            *held_ = ids;
            begin();
        };
        // The field may end its gesture as it goes with the section.
        b.endGesture = [held = held_, end = std::move(b.endGesture)] {
            // The held set is dropped after end(), which may still need it. The lambda captures
            // the shared set and not this, so clearing it does not touch the section.
            end();
            held->reset();
        };
        return b;
    }
    // The setter behind X and Y outside a gesture: it shifts the layers by the distance from their
    // present edge, so X 100 with the left edge at 40 moves them by 60. With nothing to measure,
    // or a value that is not finite, it returns before the checkpoint and leaves the document
    // alone.
    void move(double v, bool horizontal)
    {
        const QList<Layer> top = targets();
        const std::optional<QRectF> b = model_.boundsOf(top);
        if (!b || !std::isfinite(v))
            return;
        model_.checkpoint(QStringLiteral("frameXY"));
        model_.applyMove(model_.snapshotsOf(top), horizontal ? QPointF(v - b->left(), 0) : QPointF(0, v - b->top()));
    }

protected:
    void updateRows() override
    {
        if (!layer_)
            return;
        const auto l = liveLayer(model_, layer_->id());
        const bool rect = l && (*l)->kind == LayerKind::shape && (*l)->shape && (*l)->shape->type == ShapeType::rectangle;
        // Exactly one of the two shows, so R keeps a neighbour in its row whatever the layer is.
        corner_->setVisible(rect);
        filler_->setVisible(!rect);
    }

private:
    std::optional<LayerRef> layer_;
    // Empty outside a gesture, the ids it began on during one. It is shared so that the end of a
    // gesture can clear it even after the section is gone.
    std::shared_ptr<std::optional<QSet<QUuid>>> held_ = std::make_shared<std::optional<QSet<QUuid>>>();
    LockButton *lock_ = nullptr;
    SwissField *corner_ = nullptr;
    QWidget *filler_ = nullptr;
};

// ---- Layer -------------------------------------------------------------------------------------

class LayerAppearance : public InspectorSection {
public:
    LayerAppearance(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Layer"), parent), id_(id)
    {
        // Opacity is animatable and gets a keyed row; blend and mask use plain bindings and have
        // no diamond.
        auto *opacity = keep(new SliderRow(QStringLiteral("Opacity"), model.binding(id, &LayerData::opacity, QStringLiteral("opacity")),
                                           ValueRange{0, 1}, [](double v) { return inspector::roundedPercent(v); }));
        addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return &l->opacity; }, opacity));

        auto *blend = keep(new SwissMenu);
        QList<BlendMode> modes;
        for (BlendMode b : enumCases<BlendMode>())
            modes.append(b);
        blend->setOptions<BlendMode>(modes, model.plainBinding(id, &LayerData::blendMode, QStringLiteral("blend")),
                                     [](const BlendMode &b) { return inspector::blendModeTitle(b); });
        addWidget(Swiss::row(QStringLiteral("Blend"), blend));

        auto *mask = keep(new SwissMenu);
        // No mask is an option in its own right, held as nullopt and shown as None.
        mask->setOptions<std::optional<MaskMode>>({std::nullopt, MaskMode::alpha, MaskMode::luminance},
                                                  model.plainBinding(id, &LayerData::mask, QStringLiteral("mask")),
                                                  [](const std::optional<MaskMode> &m) {
                                                      return !m ? QStringLiteral("None") : *m == MaskMode::alpha ? QStringLiteral("Alpha") : QStringLiteral("Luminance");
                                                  });
        addWidget(Swiss::row(QStringLiteral("Mask"), mask));

        auto *outline = new TextButton(QStringLiteral("Create Outlines"), Swiss::ink);
        auto *rasterize = new TextButton(QStringLiteral("Rasterize"), Swiss::ink);
        EditorModel *m = &model;
        // Both commands act on the model's selection, not on id_.
        connect(outline, &QAbstractButton::clicked, this, [m] { m->outlineSelection(); });
        connect(rasterize, &QAbstractButton::clicked, this, [m] { m->rasterizeSelection(); });
        buttons_ = hstack(14, {outline, rasterize});
        addWidget(buttons_);
    }

protected:
    void updateRows() override
    {
        // Outlines and rasterizing are offered for shapes and text; a layer that is gone hides the
        // buttons too.
        const auto l = liveLayer(model_, id_.id());
        buttons_->setVisible(l && ((*l)->kind == LayerKind::shape || (*l)->kind == LayerKind::text));
    }

private:
    LayerRef id_;
    QWidget *buttons_;
};

// ---- Fill & Stroke -------------------------------------------------------------------------------

class ShapeAppearance : public InspectorSection {
public:
    ShapeAppearance(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Fill & Stroke"), parent), id_(id)
    {
        const QString fill = QStringLiteral("Fill"), stroke = QStringLiteral("Stroke");
        // The swatch shows nothing while the fill is none, and the menu beside it changes the kind
        // without touching the colour, so both edit one fill from two sides.
        auto *fillSwatch = keepSwatch(new Swatch(paintBinding(model, id, true), 18, true));
        auto *fillType = keep(new SwissMenu);
        // An accessor that returns null stands for a layer without a shape, here and in the
        // bindings below.
        fillType->setOptions<PaintType>({PaintType::none, PaintType::solid, PaintType::linear, PaintType::radial},
                                        model.plainBinding(id, [](auto &d) { return d.shape ? &d.shape->fillType : nullptr; }, QStringLiteral("fillType")),
                                        [](const PaintType &t) { return inspector::capitalized(rawValue(t)); });
        addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->shape ? &l->shape->fill : nullptr; },
                        Swiss::row(fill, hstack(10, {fillSwatch, fillType}))));

        // The second colour of a gradient has no off state of its own here, so its binding is
        // adapted with optional() to what a swatch takes.
        auto *fill2 = keepSwatch(new Swatch(model.binding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::fill2) : nullptr; }, QStringLiteral("fill2")).optional(),
                                            18, false));
        angle_ = keep(field(QStringLiteral("\u2220"), model.binding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::gradientAngle) : nullptr; }, QStringLiteral("angle")),
                            QStringLiteral("\u00b0"), 1, std::nullopt, 0, 14, 70));
        // The diamond of this row stands for the second colour alone, not for the angle beside it.
        gradientRow_ = keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->shape ? &l->shape->edit().fill2 : nullptr; },
                             Swiss::row(QStringLiteral("To"), hstack(10, {fill2, angle_})));
        addWidget(gradientRow_);

        auto *strokeSwatch = keepSwatch(new Swatch(paintBinding(model, id, false), 18, true));
        auto *weight = keep(field(QString(), model.binding(id, [](auto &d) { return d.shape ? &d.shape->strokeWidth : nullptr; }, QStringLiteral("strokeW")),
                                  QStringLiteral("pt"), 0.25, ValueRange{0, 1000}, 2, 0, 72));
        addWidget(keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->shape ? &l->shape->stroke : nullptr; },
                        Swiss::row(stroke, hstack(10, {strokeSwatch, weight}))));

        // Dash, gap, cap and join go through plain bindings and get no diamonds. Their rows are
        // kept as members because updateRows hides them while the stroke is off.
        auto *dash = keep(field(QString(), model.plainBinding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::dash) : nullptr; }, QStringLiteral("dash")),
                                QString(), 1, ValueRange{0, 1000}, 0, 0, 40));
        auto *gap = keep(field(QStringLiteral("Gap"), model.plainBinding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::gap) : nullptr; }, QStringLiteral("gap")),
                               QString(), 1, ValueRange{0, 1000}, 0, 24, 70));
        dashRow_ = Swiss::row(QStringLiteral("Dash"), hstack(10, {dash, gap}));
        addWidget(dashRow_);

        auto *cap = keep(new SwissMenu);
        cap->setOptions<LineCap>({LineCap::butt, LineCap::round, LineCap::square},
                                 model.plainBinding(id, [](auto &d) { return d.shape ? &d.shape->cap : nullptr; }, QStringLiteral("cap")),
                                 [](const LineCap &c) { return inspector::capitalized(rawValue(c)); });
        auto *join = keep(new SwissMenu);
        join->setOptions<LineJoin>({LineJoin::miter, LineJoin::round, LineJoin::bevel},
                                   model.plainBinding(id, [](auto &d) { return d.shape ? &d.shape->join : nullptr; }, QStringLiteral("join")),
                                   [](const LineJoin &j) { return inspector::capitalized(rawValue(j)); });
        endsRow_ = Swiss::row(QStringLiteral("Ends"), hstack(10, {cap, join}));
        addWidget(endsRow_);

        const auto trimText = [](double v) { return inspector::truncatedPercent(v); };
        auto *trimS = keep(new SliderRow(QStringLiteral("Trim start"),
                                         model.binding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::trimStart) : nullptr; }, QStringLiteral("trimS")),
                                         ValueRange{0, 1}, trimText));
        auto *trimE = keep(new SliderRow(QStringLiteral("Trim end"),
                                         model.binding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::trimEnd) : nullptr; }, QStringLiteral("trimE")),
                                         ValueRange{0, 1}, trimText));
        // The path needs a writable shape to point into, so it goes through edit(); KeyedRow runs
        // it on a copy when it just reads.
        trimStart_ = keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->shape ? &l->shape->edit().trimStart : nullptr; }, trimS);
        trimEnd_ = keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->shape ? &l->shape->edit().trimEnd : nullptr; }, trimE);
        addWidget(trimStart_);
        addWidget(trimEnd_);
    }

    // What a fill or stroke swatch shows: nothing while that paint is off.
    static OptionalColor paint(const EditorModel &m, const QUuid &id, bool isFill)
    {
        // Off is told differently for the two: a fill by its kind being none, a stroke by
        // strokeEnabled. A missing layer also shows nothing. Colours are read at the current time,
        // so after a refresh the swatch matches the playhead.
        const auto l = liveLayer(m, id);
        if (!l)
            return std::nullopt;
        const ShapeContent c = l->shapeContent();
        if (isFill)
            return c.fillType == PaintType::none ? OptionalColor() : OptionalColor(c.fill.value(m.currentTime()));
        return c.strokeEnabled ? OptionalColor(c.stroke.value(m.currentTime())) : OptionalColor();
    }

    // A colour turns the paint on, keyed by the usual rule; none turns it off and keeps the colour.
    static void paintLayer(Layer &l, const OptionalColor &c, bool isFill, double t, bool autoKey)
    {
        // Both the plain setter and the gesture end up here, so the two follow the same rules. A
        // layer without a shape, or a colour that is not finite, changes nothing; no colour at all
        // is valid and means off.
        if (!l->shape || (c && !isFiniteValue(*c)))
            return;
        ShapeContent &s = *l->shape;
        const double inTime = l->inTime;
        if (isFill) {
            if (c) {
                writeKeyed(s.fill, *c, t, inTime, autoKey);
                // A gradient keeps its kind when its colour changes; just a fill of none becomes
                // solid.
                if (s.fillType == PaintType::none)
                    s.fillType = PaintType::solid;
            } else {
                s.fillType = PaintType::none;
            }
        } else {
            if (c)
                writeKeyed(s.stroke, *c, t, inTime, autoKey);
            s.strokeEnabled = c.has_value();
        }
    }
    static void setPaint(EditorModel &m, const QUuid &id, const OptionalColor &c, bool isFill)
    {
        // Checked before updateLayer so that a bad colour does not open an update that would
        // change nothing.
        if (c && !isFiniteValue(*c))
            return;
        const double t = m.currentTime();
        const bool autoKey = m.effectiveAutoKey();
        m.updateLayer(id, isFill ? QStringLiteral("fill") : QStringLiteral("stroke"), true,
                      [&](Layer &l) { paintLayer(l, c, isFill, t, autoKey); });
    }
    // The swatch's binding: the colour editor's drags and typed numbers are each one gesture on
    // the paint (its colour and whether it is on), keyed where the playhead stood as it began.
    static Binding<OptionalColor> paintBinding(EditorModel &model, const LayerRef &layer, bool isFill)
    {
        EditorModel *m = &model;
        using Drive = PartDrive<Paint, OptionalColor>;
        return carried<Drive, OptionalColor>(model, {[m, layer, isFill] { return paint(*m, layer.id(), isFill); }, [m, layer, isFill](const OptionalColor &c) { setPaint(*m, layer.id(), c, isFill); }},
                              [m, layer, isFill] {
                                  // Taken once as the drive is made and captured by value: moving
                                  // the playhead, switching auto-key or pointing the section at
                                  // another layer does not redirect a gesture in progress.
                                  const double t = m->currentTime();
                                  const bool autoKey = m->effectiveAutoKey();
                                  const QUuid id = layer.id();
                                  return std::make_shared<Drive>(
                                      DriveKind::layerPaint,
                                      [id, isFill](const QuorlDocument &d) -> std::optional<Paint> {
                                          // A missing layer or shape gives no paint at all, which
                                          // is different from a paint that is off.
                                          const std::optional<Layer> l = d.layer(id);
                                          if (!l || !(*l)->shape)
                                              return std::nullopt;
                                          const ShapeContent &s = *(*l)->shape;
                                          // The piece that does not belong, the switch for a fill
                                          // and the kind for a stroke, gets its fixed default,
                                          // which on() and the comparison rely on.
                                          return isFill ? Paint{s.fill, s.fillType, false} : Paint{s.stroke, PaintType::none, s.strokeEnabled};
                                      },
                                      [id, isFill](QuorlDocument &d, const Paint &p) {
                                          // Writes back the colour and the one piece this side
                                          // owns; the layer's other paint stays out of it.
                                          d.update(id, [&](Layer &l) {
                                              if (!l->shape)
                                                  return;
                                              ShapeContent &s = *l->shape;
                                              (isFill ? s.fill : s.stroke) = p.color;
                                              if (isFill)
                                                  s.fillType = p.kind;
                                              else
                                                  s.strokeEnabled = p.enabled;
                                          });
                                      },
                                      [id, isFill, t, autoKey](QuorlDocument &d, const OptionalColor &c) {
                                          d.update(id, [&](Layer &l) { paintLayer(l, c, isFill, t, autoKey); });
                                      },
                                      [](const OptionalColor &c) { return !c || isFiniteValue(*c); });
                              },
                              [layer, isFill] { return std::optional((isFill ? QStringLiteral("fill-") : QStringLiteral("stroke-")) + uuidText(layer.id())); });
    }

protected:
    void updateRows() override
    {
        // A layer that is gone falls back to a default ShapeContent, so the rows still get a
        // definite state.
        const auto l = liveLayer(model_, id_.id());
        const ShapeContent c = l ? l->shapeContent() : ShapeContent();
        const bool gradient = c.fillType == PaintType::linear || c.fillType == PaintType::radial;
        gradientRow_->setVisible(gradient);
        // The angle sits in the gradient row but applies to a linear gradient alone, so a radial
        // one shows the row without it.
        angle_->setVisible(c.fillType == PaintType::linear);
        dashRow_->setVisible(c.strokeEnabled);
        endsRow_->setVisible(c.strokeEnabled);
        // The trims depend on the workspace alone; unlike dash and ends, they stay when the stroke
        // is off.
        const bool motion = model_.mode() == WorkspaceMode::motion;
        trimStart_->setVisible(motion);
        trimEnd_->setVisible(motion);
    }

private:
    LayerRef id_;
    QWidget *gradientRow_;
    SwissField *angle_;
    QWidget *dashRow_;
    QWidget *endsRow_;
    QWidget *trimStart_;
    QWidget *trimEnd_;
};

// ---- Star / Polygon -----------------------------------------------------------------------------

class PolygonSection : public InspectorSection {
public:
    PolygonSection(EditorModel &model, const LayerRef &id, QWidget *parent)
        : InspectorSection(model, QStringLiteral("Polygon"), parent), id_(id)
    {
        EditorModel *m = &model;
        // A scrub or a typed count is one gesture on the layer's count of points.
        using Drive = PartDrive<qint64, double>;
        const auto points = [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::points) : nullptr; };
        Binding<double> count = carried<Drive, double>(
            model,
            {[m, id] {
                 // The count is whole in the document but passes through the field as a double; 5
                 // is shown if the layer is gone.
                 const auto l = liveLayer(*m, id.id());
                 return l ? double(l->shapeContent().points()) : 5.0;
             },
             [m, id](const double &v) { setPoints(*m, id.id(), v); }},
            [layer = id, points] {
                const QUuid id = layer.id();
                return layer_path::drive<qint64, double>(
                    id, points,
                    [id](QuorlDocument &d, const double &v) {
                        // polygonPoints turns the field's number into a count or refuses it, and a
                        // refused number leaves the shape as it is. The acceptance test below asks
                        // the same function, so the two cannot disagree.
                        d.update(id, [&](Layer &l) {
                            if (const std::optional<qint64> n = inspector::polygonPoints(v); n && l->shape)
                                l->shape->setPoints(*n);
                        });
                    },
                    [](const double &v) { return inspector::polygonPoints(v).has_value(); });
            },
            [id] { return std::optional(QStringLiteral("points-") + uuidText(id.id())); });
        auto *pts = keep(field(QStringLiteral("Pts"), count, QString(), 0.1, std::nullopt, 0, 30));
        // The ratio is stored as a fraction and shown a hundredfold: 0.5 reads 50%. The range of 1
        // to 100 is in the shown unit, not the stored one.
        auto *inner = keep(field(QStringLiteral("Inner"),
                                 model.binding(id, [](auto &d) { return d.shape ? propertyOf(*d.shape, &ShapeContent::Rare::innerRatio) : nullptr; }, QStringLiteral("inner")).scaled(100),
                                 QStringLiteral("%"), 1, ValueRange{1, 100}, 0, 30));
        // The wrapper is what updateRows hides, so the diamond goes with the field. The count of
        // points is not wrapped and has no diamond.
        inner_ = keyed(id, [](Layer &l) -> TrackRef::Pointer { return l->shape ? &l->shape->edit().innerRatio : nullptr; }, inner);
        addWidget(hstack(16, {pts, inner_}));
    }

    static void setPoints(EditorModel &m, const QUuid &id, double v)
    {
        // A refused number returns before updateLayer, so no update is opened for it.
        const std::optional<qint64> n = inspector::polygonPoints(v);
        if (!n)
            return;
        m.updateLayer(id, QStringLiteral("points"), true, [&](Layer &l) {
            if (l->shape)
                l->shape->setPoints(*n);
        });
    }

protected:
    void updateRows() override
    {
        // One section serves both shapes: the title and the inner ratio change with the layer's
        // type, and anything but a star, a missing layer included, is titled Polygon.
        const auto l = liveLayer(model_, id_.id());
        const bool star = l && (*l)->shape && (*l)->shape->type == ShapeType::star;
        header()->setTitle(star ? QStringLiteral("Star") : QStringLiteral("Polygon"));
        inner_->setVisible(star);
    }

private:
    LayerRef id_;
    QWidget *inner_;
};

}  // namespace

// The section classes are local to this source, so these functions are the way to make them. Given
// a parent, Qt deletes the section with it. Without a layer the transform section edits the
// selection.
InspectorSection *makeTransformSection(EditorModel &model, std::optional<LayerRef> layer, QWidget *parent)
{
    return new TransformSection(model, std::move(layer), parent);
}
// The section copies the reference, so the caller's need not outlive the call; the two factories
// below do the same.
InspectorSection *makeLayerAppearance(EditorModel &model, const LayerRef &layerId, QWidget *parent)
{
    return new LayerAppearance(model, layerId, parent);
}
InspectorSection *makeShapeAppearance(EditorModel &model, const LayerRef &layerId, QWidget *parent)
{
    return new ShapeAppearance(model, layerId, parent);
}
InspectorSection *makePolygonSection(EditorModel &model, const LayerRef &layerId, QWidget *parent)
{
    return new PolygonSection(model, layerId, parent);
}

}  // namespace quorl
