// Format, Grid and Time with nothing selected, and the current tool's options.

#include "editor/files/format_preset.h"
#include "panels/inspector/color_editor.h"
#include "panels/inspector/inspector_section.h"
#include "panels/inspector/menu_button.h"
#include "panels/inspector/section_parts.h"
#include "widgets/caption.h"
#include "widgets/color_panel_bridge.h"
#include "widgets/swatch.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/menu_text.h"
#include "widgets/theme.h"

#include <QMenu>
#include <QVBoxLayout>

namespace quorl {

using parts::field;
using parts::hstack;

namespace {

// A setting of the whole document as a scrub, a drag or a typed value drives it, one gesture
// (part_drive.h): `write` stores a value into the document, or leaves it as it is.
template <class Part, class Value>
Binding<Value> carriedSetting(EditorModel &model, Binding<Value> plain, const QString &key, std::function<Part(const QuorlDocument &)> read,
                              std::function<void(QuorlDocument &, const Part &)> put, std::function<void(QuorlDocument &, const Value &)> write,
                              std::function<bool(const Value &)> accept)
{
    using Drive = PartDrive<Part, Value>;
    // Part is what the document stores and Value what the control handles. They are the same type
    // for most settings, but the column count is stored as qint64 and edited as double. So read
    // and put work in Part, while write and accept work in Value. The key gets the same "doc-"
    // prefix as the checkpoint of the plain write.
    return carried<Drive>(
        model, std::move(plain),
        [read, put, write, accept] {
            // A document setting is always there, so the result of read is simply wrapped. The
            // optional has its use for parts that can vanish, such as the background of a deleted
            // artboard.
            return std::make_shared<Drive>(DriveKind::artboardSetting, [read](const QuorlDocument &d) { return std::optional<Part>(read(d)); }, put,
                                           write, accept);
        },
        [key] { return std::optional(QStringLiteral("doc-") + key); });
}

// A document setting: a write outside a gesture is one edit under "doc-<key>". `held` is what the
// model makes of a value as it stores it: a gesture's step writes that, so that its change is its
// own, and not read as another's edit over it that leaves nothing to undo.
template <class T>
Binding<T> docBinding(EditorModel &model, T QuorlDocument::*member, const QString &key, std::function<bool(const T &)> accept = {},
                      std::function<T(const T &)> held = {})
{
    // The binding may outlive the model. The QPointer turns null when the model is destroyed;
    // reads then give a default value and writes do nothing.
    QPointer<EditorModel> m(&model);
    Binding<T> plain{[m, member] { return m ? (m->document().*member) : T{}; },
                     [m, member, key, accept](const T &v) {
                         // An empty accept lets every value through. It is tested first because
                         // calling an empty std::function throws.
                         if (!m || (accept && !accept(v)))
                             return;
                         // The checkpoint comes ahead of the change, so that it stands for the
                         // document as it was before the edit.
                         m->checkpoint(QStringLiteral("doc-") + key);
                         m->mutateDocument([&](QuorlDocument &d) { d.*member = v; });
                     }};
    // Only the gesture's write goes through held. The function before it puts back a part exactly
    // as it was read from the document, and the plain write above hands over the value as it came.
    return carriedSetting<T, T>(
        model, std::move(plain), key, [member](const QuorlDocument &d) { return d.*member; },
        [member](QuorlDocument &d, const T &v) { d.*member = v; }, [member, held](QuorlDocument &d, const T &v) { d.*member = held ? held(v) : v; },
        [accept](const T &v) { return !accept || accept(v); });
}

// The counterpart of docBinding for the layout grid. A member pointer cannot name a member of a
// nested object, so the step through grid is spelled out in each accessor.
template <class T>
Binding<T> gridBinding(EditorModel &model, T LayoutGrid::*member, const QString &key)
{
    QPointer<EditorModel> m(&model);
    // NaN and infinity are refused for numbers, while a bool has no such values and passes. The
    // plain write and the gesture share this one test.
    const auto accept = [](const T &v) {
        if constexpr (std::is_same_v<T, double>)
            return std::isfinite(v);
        else
            return true;
    };
    Binding<T> plain{[m, member] { return m ? (m->document().grid.*member) : T{}; },
                     [m, member, key, accept](const T &v) {
                         if (!m || !accept(v))
                             return;
                         m->checkpoint(QStringLiteral("doc-") + key);
                         m->mutateDocument([&](QuorlDocument &d) { d.grid.*member = v; });
                     }};
    return carriedSetting<T, T>(
        model, std::move(plain), key, [member](const QuorlDocument &d) { return d.grid.*member; },
        [member](QuorlDocument &d, const T &v) { d.grid.*member = v; }, [member](QuorlDocument &d, const T &v) { d.grid.*member = v; },
        accept);
}

// Canvas size, presets and the active artboard's background. The size fields are built once, but
// the colour editor belongs to one artboard and is replaced by updateRows when another becomes
// active.
class FormatSection : public InspectorSection {
public:
    FormatSection(EditorModel &model, QWidget *parent) : InspectorSection(model, QStringLiteral("Format"), parent)
    {
        EditorModel *m = &model;
        auto *presets = new MenuButton(QStringLiteral("Presets"), Swiss::font(11), Swiss::sub, [m](QMenu *menu) {
            // Each action holds its own copy of the preset, since the loop reference is gone by
            // the time the action is triggered. Titles pass through mnemonicFree because QMenu
            // reads an ampersand as a shortcut marker.
            for (const FormatPreset &p : formatPresets())
                menu->addAction(mnemonicFree(inspector::presetTitle(p)), [m, p] { choosePreset(*m, p); });
        });
        presets->setShowsIndicator(false);
        setTrailing(presets);
        // A canvas size that is not a positive finite number would leave nothing to fit or draw.
        const std::function<bool(const double &)> extent = [](const double &v) { return inspector::acceptableExtent(v); };
        // The range of 16 to 20000 is given to the field, while extent guards the binding itself,
        // whoever writes to it.
        auto *w = keep(field(QStringLiteral("W"), docBinding<double>(model, &QuorlDocument::width, QStringLiteral("w"), extent), QString(), 1,
                             ValueRange{16, 20000}, 0, 14));
        auto *h = keep(field(QStringLiteral("H"), docBinding<double>(model, &QuorlDocument::height, QStringLiteral("h"), extent), QString(), 1,
                             ValueRange{16, 20000}, 0, 14));
        addWidget(hstack(16, {w, h}, nullptr, false));
        addWidget(new Caption(QStringLiteral("Background"), Swiss::font(11), Swiss::sub, this));
        // A fixed place in the section for the colour editor. Editors come and go inside it, so a
        // new one always lands under the caption.
        holder_ = new QWidget(this);
        auto *hb = new QVBoxLayout(holder_);
        hb->setContentsMargins(0, 0, 0, 0);
        addWidget(holder_);
        // Text typed for the shown artboard's colour lands before another is shown, as a gesture
        // on the one shown ends then: its step never holds that other artboard shown.
        connect(&model, &EditorModel::leavingArtboard, this, [this] {
            // There is no editor until the first updateRows, hence the null test. A field that was
            // not edited is left alone, so switching artboards makes no edit by itself.
            if (ColorStringField *text = editor_ ? editor_->findChild<ColorStringField *>() : nullptr; text && text->isEdited())
                text->commit();
        });
    }

    static void choosePreset(EditorModel &m, const FormatPreset &p)
    {
        // One checkpoint covers width and height together, so a preset counts as a single change.
        // Unlike the settings above, it is given no key.
        m.checkpoint();
        m.mutateDocument([&](QuorlDocument &d) {
            d.width = p.width;
            d.height = p.height;
        });
        // The canvas is called by method name, so this code does not depend on its class. It runs
        // after the new size is in the document, and is skipped when there is no canvas view.
        if (QObject *canvas = m.canvasView())
            QMetaObject::invokeMethod(canvas, "fit");
    }

    // Null until the first updateRows.
    ColorEditor *background() const { return editor_; }

protected:
    void updateRows() override
    {
        // A new active artboard gets an editor of its own, starting from its colour. The editor
        // writes to the artboard it was made for, never to whichever is active by then: text
        // typed into it commits as it closes, after another artboard was clicked.
        const QuorlDocument &doc = model_.document();
        // Relies on activeIndex naming an existing artboard. The id is kept rather than the index,
        // because an index can come to mean another artboard when the list changes.
        const QUuid artboard = doc.artboards[doc.activeIndex].id;
        if (!editor_ || artboard != editorArtboard_) {
            // The old editor is deleted at once, not later, so it has left the holder before its
            // successor is added. On the first run the pointer is null and delete does nothing.
            delete editor_;
            editorArtboard_ = artboard;
            QPointer<EditorModel> m(&model_);
            // Looks the artboard up afresh on every call, since adding, removing or reordering
            // artboards shifts its position. It gives nullopt once the artboard is gone, and the
            // accessors below then read nothing and write nothing.
            const auto indexIn = [artboard](const QuorlDocument &d) -> std::optional<qsizetype> {
                for (qsizetype i = 0; i < d.artboards.size(); ++i)
                    if (d.artboards[i].id == artboard)
                        return i;
                return std::nullopt;
            };
            Binding<OptionalColor> plain{[m, indexIn] {
                                             const std::optional<qsizetype> i = m ? indexIn(m->document()) : std::nullopt;
                                             return i ? OptionalColor(m->document().artboards[*i].background) : OptionalColor();
                                         },
                                         [m, indexIn](const OptionalColor &c) {
                                             const std::optional<qsizetype> i = m ? indexIn(m->document()) : std::nullopt;
                                             // An empty colour is accepted, as it means no
                                             // background. Only a colour that is present has to be
                                             // finite.
                                             if (!i || (c && !isFiniteValue(*c)))
                                                 return;
                                             m->checkpoint(QStringLiteral("doc-bg"));
                                             // The background is a plain RGBA with no empty state,
                                             // so clearing it stores zero alpha. It then reads
                                             // back as RGBA(0, 0, 0, 0), not as an empty value.
                                             m->mutateDocument([&](QuorlDocument &d) { d.artboards[*i].background = c.value_or(RGBA(0, 0, 0, 0)); });
                                         }};
            // The editor's drags and typed numbers: a gesture on this artboard's background.
            using Drive = PartDrive<RGBA, OptionalColor>;
            // Builds its drive directly instead of using carriedSetting, whose read must always
            // deliver a part. Here read can return nullopt, because the artboard may be deleted
            // while the editor still refers to it.
            const Binding<OptionalColor> color = carried<Drive>(model_, std::move(plain), [indexIn] {
                return std::make_shared<Drive>(
                    DriveKind::artboardSetting,
                    [indexIn](const QuorlDocument &d) -> std::optional<RGBA> {
                        const std::optional<qsizetype> i = indexIn(d);
                        return i ? std::optional(d.artboards[*i].background) : std::nullopt;
                    },
                    [indexIn](QuorlDocument &d, const RGBA &c) {
                        if (const std::optional<qsizetype> i = indexIn(d))
                            d.artboards[*i].background = c;
                    },
                    [indexIn](QuorlDocument &d, const OptionalColor &c) {
                        if (const std::optional<qsizetype> i = indexIn(d))
                            d.artboards[*i].background = c.value_or(RGBA(0, 0, 0, 0));
                    },
                    [](const OptionalColor &c) { return !c || isFiniteValue(*c); });
            }, [] { return std::optional(QStringLiteral("doc-bg")); });
            editor_ = new ColorEditor(color, true, true, [this, color] {
                // The panel receives a copy of the binding, so colours picked later still go to
                // the artboard this editor was made for. If the binding has no colour to give, the
                // panel opens on opaque black.
                ColorPanelBridge::shared().open(this, color.get().value_or(RGBA(0, 0, 0, 1)), [color](const RGBA &c) { color.set(c); });
            }, holder_);
            holder_->layout()->addWidget(editor_);
            // A widget created under a parent that is already on screen starts hidden, so it is
            // shown explicitly.
            editor_->show();
        }
        // Runs on every update, so a change to the same artboard's colour from elsewhere reaches
        // the existing editor.
        editor_->refresh();
    }

private:
    QWidget *holder_;
    // Turns null by itself if the editor is destroyed by other means; the next updateRows then
    // builds a new one.
    QPointer<ColorEditor> editor_;
    // The artboard editor_ was made for. It is set together with editor_ and compared by
    // updateRows to decide on a rebuild.
    QUuid editorArtboard_;
};

// The layout grid's switch and measures. The toggle and the three lengths use gridBinding, while
// the column count needs a binding of its own because its stored type differs from the edited one.
class GridSection : public InspectorSection {
public:
    GridSection(EditorModel &model, QWidget *parent) : InspectorSection(model, QStringLiteral("Grid"), parent)
    {
        QPointer<EditorModel> m(&model);
        setTrailing(keep(new SwissToggle(QStringLiteral("Show"), gridBinding<bool>(model, &LayoutGrid::visible, QStringLiteral("gridOn")))));
        // Stored as a whole number but edited as a double. The plain write, the gesture's write
        // and the accept test all convert with inspector::gridColumns, so they agree on which
        // entries count and what they become.
        Binding<double> columns = carriedSetting<qint64, double>(
            model,
            {[m] { return m ? double(m->document().grid.columns) : 0.0; },
             [m](const double &v) {
                 const std::optional<qint64> c = inspector::gridColumns(v);
                 if (!m || !c)
                     return;
                 // Written out in full here, and it has to match the "cols" passed below, which
                 // carriedSetting prefixes with "doc-". Otherwise a gesture and a plain write
                 // would go under different keys.
                 m->checkpoint(QStringLiteral("doc-cols"));
                 m->mutateDocument([&](QuorlDocument &d) { d.grid.columns = *c; });
             }},
            QStringLiteral("cols"), [](const QuorlDocument &d) { return d.grid.columns; },
            [](QuorlDocument &d, const qint64 &c) { d.grid.columns = c; },
            [](QuorlDocument &d, const double &v) {
                // Without a valid count the document keeps the one it has.
                if (const std::optional<qint64> c = inspector::gridColumns(v))
                    d.grid.columns = *c;
            },
            [](const double &v) { return inspector::gridColumns(v).has_value(); });
        // No range is passed, unlike for the other three fields, so the limits on the count rest
        // with gridColumns.
        auto *col = keep(field(QStringLiteral("Col"), columns, QString(), 0.1, std::nullopt, 0, 30));
        auto *gut = keep(field(QStringLiteral("Gut"), gridBinding<double>(model, &LayoutGrid::gutter, QStringLiteral("gutter")), QString(), 1, ValueRange{0, 500}, 0, 30));
        auto *mar = keep(field(QStringLiteral("Mar"), gridBinding<double>(model, &LayoutGrid::margin, QStringLiteral("margin")), QString(), 1, ValueRange{0, 2000}, 0, 30));
        auto *base = keep(field(QStringLiteral("Base"), gridBinding<double>(model, &LayoutGrid::baseline, QStringLiteral("baseline")), QString(), 1, ValueRange{0, 200}, 0, 30));
        addWidget(hstack(16, {col, gut}, nullptr, false));
        addWidget(hstack(16, {mar, base}, nullptr, false));
        addWidget(note(QStringLiteral("Objects snap to columns, margins and baselines while the grid is shown."), this));
    }
};

class TimeSection : public InspectorSection {
public:
    TimeSection(EditorModel &model, QWidget *parent) : InspectorSection(model, QStringLiteral("Time"), parent)
    {
        // Duration has to pass the same test as the canvas size.
        const std::function<bool(const double &)> positive = [](const double &v) { return inspector::acceptableExtent(v); };
        // heldDuration is passed so that a gesture writes the duration in the form the model
        // keeps, and its own step is not mistaken for someone else's edit.
        auto *dur = keep(field(QStringLiteral("Dur"),
                               docBinding<double>(model, &QuorlDocument::duration, QStringLiteral("dur"), positive, QuorlDocument::heldDuration),
                               QStringLiteral("s"), 0.05, ValueRange{0.1, 3600}, 2, 30));
        auto *fps = keep(new SwissMenu);
        // No accept test is given, because the menu offers just these fixed rates.
        fps->setOptions<double>({12, 24, 25, 30, 50, 60}, docBinding<double>(model, &QuorlDocument::fps, QStringLiteral("fps")),
                                [](const double &v) { return inspector::fpsTitle(v); });
        addWidget(hstack(16, {dur, Swiss::row(QString(), fps)}, nullptr, false));
    }
};

// ---- tool options ---------------------------------------------------------------------------

class ToolOptions : public InspectorSection {
public:
    // Builds the controls of all tools once. They stay in the layout for good, and updateRows
    // merely shows the ones that fit the current tool.
    ToolOptions(EditorModel &model, QWidget *parent) : InspectorSection(model, QString(), parent)
    {
        header()->setNumber(0);
        QPointer<EditorModel> m(&model);
        // Makes a binding from a getter and setter pair of the model. These are settings of the
        // tool, so they are written straight to the model, with no checkpoint and no document
        // change here.
        const auto setting = [m](double (EditorModel::*get)() const, void (EditorModel::*set)(double)) {
            return Binding<double>{[m, get] { return m ? ((*m).*get)() : 0.0; },
                                   [m, set](const double &v) {
                                       if (m && std::isfinite(v))
                                           ((*m).*set)(v);
                                   }};
        };
        // Used for the settings that count in whole numbers, size and tolerance. The 0 to 1
        // settings, hardness and opacity, take percent instead.
        const auto whole = [](double v) { return inspector::truncatedWhole(v); };
        const auto percent = [](double v) { return inspector::truncatedPercent(v); };
        size_ = keep(new SliderRow(QStringLiteral("Size"), setting(&EditorModel::brushSize, &EditorModel::setBrushSize), ValueRange{1, 400}, whole));
        hardness_ = keep(new SliderRow(QStringLiteral("Hardness"), setting(&EditorModel::brushHardness, &EditorModel::setBrushHardness), ValueRange{0, 1}, percent));
        // Starts at 0.01 where hardness starts at 0, so the slider cannot be dragged down to a
        // brush with no opacity at all.
        opacity_ = keep(new SliderRow(QStringLiteral("Opacity"), setting(&EditorModel::brushOpacity, &EditorModel::setBrushOpacity), ValueRange{0.01, 1}, percent));
        tolerance_ = keep(new SliderRow(QStringLiteral("Tolerance"), setting(&EditorModel::bucketTolerance, &EditorModel::setBucketTolerance), ValueRange{0, 255}, whole));
        Binding<RGBA> brush{[m] { return m ? m->brushColor() : RGBA(); },
                            [m](const RGBA &c) {
                                if (m && isFiniteValue(c))
                                    m->setBrushColor(c);
                            }};
        colorRow_ = Swiss::row(QStringLiteral("Color"), keepSwatch(new Swatch(brush.optional(), 18, false)));
        directNote_ = note(QStringLiteral("Drag anchors and handles. Alt-drag a handle to break the curve, Alt-drag an anchor to pull new handles. "
                                          "Backspace deletes anchors."), this);
        penNote_ = note(QStringLiteral("Click for corners, drag for curves. Click the first anchor to close, Return to end. With a path selected, "
                                       "click a segment to add an anchor or an anchor to remove it."), this);
        paintNote_ = note(QStringLiteral("Paints on the selected image layer, or a new one. [ and ] resize."), this);
        // The braced list needs a single element type, so the sliders are cast to QWidget. The
        // order here is the order on the panel.
        for (QWidget *w : {static_cast<QWidget *>(size_), static_cast<QWidget *>(hardness_), static_cast<QWidget *>(opacity_),
                           static_cast<QWidget *>(tolerance_), colorRow_, directNote_, penNote_, paintNote_})
            addWidget(w);
    }

protected:
    void updateRows() override
    {
        const Tool t = model_.tool();
        const bool paint = t == Tool::brush || t == Tool::eraser;
        const bool shown = toolHasOptions(t);
        // For a tool without options the whole section is hidden and the rows keep their old
        // state. That does no harm, as each row is set again the next time the section is shown.
        setVisible(shown);
        if (!shown)
            return;
        // Direct selection and pen have their titles spelled out here; the other tools use
        // toolName.
        header()->setTitle(t == Tool::direct ? QStringLiteral("Direct Selection") : t == Tool::pen ? QStringLiteral("Pen") : toolName(t));
        // The brush shows size, hardness, opacity, colour and the paint note. The eraser shows the
        // same without the colour, and the bucket shows tolerance and colour.
        size_->setVisible(paint);
        hardness_->setVisible(paint);
        opacity_->setVisible(paint);
        tolerance_->setVisible(t == Tool::bucket);
        colorRow_->setVisible(t == Tool::brush || t == Tool::bucket);
        directNote_->setVisible(t == Tool::direct);
        penNote_->setVisible(t == Tool::pen);
        paintNote_->setVisible(paint);
    }

private:
    SliderRow *size_;
    SliderRow *hardness_;
    SliderRow *opacity_;
    SliderRow *tolerance_;
    QWidget *colorRow_;
    QWidget *directNote_;
    QWidget *penNote_;
    QWidget *paintNote_;
};

}  // namespace

// Creates new sections on each call, listed in the order Format, Grid, Time.
QList<InspectorSection *> makeArtboardSections(EditorModel &model, QWidget *parent)
{
    return {new FormatSection(model, parent), new GridSection(model, parent), new TimeSection(model, parent)};
}

InspectorSection *makeToolOptions(EditorModel &model, QWidget *parent) { return new ToolOptions(model, parent); }

// Has to stay in step with ToolOptions::updateRows: a tool added here alone would show a titled
// section with no rows, and one added there alone would never have its rows shown.
bool toolHasOptions(Tool tool)
{
    return tool == Tool::brush || tool == Tool::eraser || tool == Tool::direct || tool == Tool::pen || tool == Tool::bucket;
}

}  // namespace quorl
