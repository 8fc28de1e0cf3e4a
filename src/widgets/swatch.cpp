/*
 * Draws a colour square and carries edits of it into a binding. With no editor factory installed a
 * click opens the shared colour panel; otherwise it builds an editor from a set of callbacks and
 * shows it in a popover. Editor and menu choices pass through write, while the panel's callback
 * writes to the binding captured when it was opened. The editor's callbacks reach the swatch
 * through a shared cell that the destructor clears, so they may outlive it.
 */
#include "swatch.h"

#include "checker.h"
#include "color_panel_bridge.h"
#include "popover.h"
#include "menu_text.h"
#include "theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace quorl {

namespace {

ColorEditorFactory &editorFactory()
{
    static ColorEditorFactory factory;
    return factory;
}

}  // namespace

void paintSwatch(QPainter &p, const QRectF &square, const OptionalColor &color)
{
    p.save();
    if (color) {
        if (color->a < 1)
            paintChecker(p, square);
        p.fillRect(square, color->toColor());
    } else {
        p.fillRect(square, Swiss::paper);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Swiss::red, 1.2));
        p.drawLine(square.bottomLeft(), square.topRight());
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.setPen(QPen(Swiss::rule2, 1));
    p.setBrush(Qt::NoBrush);
    // The 1-px pen is centred on its path, so the half-pixel inset keeps the border inside the
    // square: at size 20 the path runs from 0.5 to 19.5 and the stroke fills pixels 0 and 19.
    p.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
}

Swatch::Swatch(Binding<OptionalColor> color, int size, bool allowsNone, QWidget *parent)
    : QAbstractButton(parent), size_(size), allowsNone_(allowsNone)
{
    setFixedSize(size, size);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &Swatch::onClick);
    setBinding(std::move(color));
}

Swatch::~Swatch() { *self_ = nullptr; }

Popover *Swatch::popover() const { return static_cast<Popover *>(popover_.data()); }

void Swatch::setColorEditorFactory(ColorEditorFactory factory) { editorFactory() = std::move(factory); }

void Swatch::setBinding(Binding<OptionalColor> color)
{
    binding_ = std::move(color);
    refresh();
}

void Swatch::refresh()
{
    if (binding_.get)
        setColor(binding_.get());
}

void Swatch::setColor(const OptionalColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void Swatch::write(const OptionalColor &color)
{
    // Set directly, so listeners of colorEdited already see the new colour. The refresh after them
    // shows what the binding really holds if it adjusted or refused the edit. Since setColor skips
    // an equal colour, the repaint has to be asked for separately.
    color_ = color;
    if (binding_.set)
        binding_.set(color);
    Q_EMIT colorEdited(color);
    refresh();
    update();
}

void Swatch::openSystemPicker()
{
    // The callback keeps the binding this swatch has now: the colour it was opened for.
    const Binding<OptionalColor> target = binding_;
    // The panel may report after the swatch is gone: the write still reaches the captured binding,
    // and only the signal and the refresh need the swatch.
    QPointer<Swatch> self(this);
    ColorPanelBridge::shared().open(this, color_.value_or(RGBA(0, 0, 0, 1)), [target, self](const RGBA &c) {
        if (target.set)
            target.set(c);
        if (self) {
            Q_EMIT self->colorEdited(c);
            self->refresh();
        }
    });
}

void Swatch::onClick()
{
    if (!editorFactory()) {
        // No colour editor in this build of the window: the panel edits the colour instead.
        openSystemPicker();
        return;
    }
    // An open panel follows the swatch clicked last.
    if (ColorPanelBridge::shared().isPanelVisible())
        openSystemPicker();
    if (popover_)
        return;
    ColorEditorRequest request;
    // Each callback looks up the swatch's binding when called, so an open editor follows a later
    // setBinding. Once the swatch is gone, reading gives the colour it had at the click.
    request.color = {[self = self_, last = color_] {
                         Swatch *swatch = *self;
                         if (!swatch)
                             return last;
                         return swatch->binding_.get ? swatch->binding_.get() : swatch->color_;
                     },
                     [self = self_](const OptionalColor &c) {
                         if (Swatch *swatch = *self)
                             swatch->write(c);
                     },
                     // The editor's drags and typed numbers are gestures of the swatch's binding.
                     [self = self_] {
                         if (Swatch *swatch = *self; swatch && swatch->binding_.beginGesture)
                             swatch->binding_.beginGesture();
                     },
                     [self = self_] {
                         if (Swatch *swatch = *self; swatch && swatch->binding_.endGesture)
                             swatch->binding_.endGesture();
                     },
                     {},
                     [self = self_] {
                         Swatch *swatch = *self;
                         // A binding without beginNumber still gets a beginGesture, so the
                         // endGesture that follows has its opening call.
                         if (swatch && swatch->binding_.beginNumber)
                             swatch->binding_.beginNumber();
                         else if (swatch && swatch->binding_.beginGesture)
                             swatch->binding_.beginGesture();
                     }};
    request.allowsNone = allowsNone_;
    request.draft = color_.value_or(RGBA(0, 0, 0, 1));
    QPointer<Swatch> self(this);
    request.openSystemPicker = [self] {
        if (!self)
            return;
        // Deletion on close is deferred to the event loop, so the editor running this callback
        // survives until it returns.
        if (self->popover_)
            self->popover_->close();
        self->openSystemPicker();
    };
    QWidget *editor = editorFactory()(request);
    if (!editor)
        return;
    auto *pop = new Popover(editor, this);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    popover_ = pop;
    connect(pop, &Popover::closed, this, [this, pop] {
        // Cleared as the popover hides, ahead of its deferred deletion, so isEditing turns false
        // at once; the comparison keeps an older popover from clearing a newer one.
        if (popover_ == pop)
            popover_ = nullptr;
    });
    pop->showAt(this);
}

QList<SwatchPreset> Swatch::presets(bool allowsNone)
{
    QList<SwatchPreset> out;
    if (allowsNone)
        out.append({QObject::tr("None"), std::nullopt});
    out.append({QObject::tr("Black"), inkColor});
    out.append({QObject::tr("White"), RGBA(1, 1, 1, 1)});
    out.append({QObject::tr("Quorl Red"), quorlRed});
    return out;
}

QMenu *Swatch::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const SwatchPreset &preset : presets(allowsNone_)) {
        const OptionalColor c = preset.color;
        connect(addMenuItem(menu, preset.title), &QAction::triggered, this, [this, c] { write(c); });
    }
    return menu;
}

void Swatch::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = buildContextMenu(this);
    // popup returns at once, so the menu has to outlive this call and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void Swatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.35);
    paintSwatch(p, QRectF(0, 0, size_, size_), color_);
}

}  // namespace quorl
