/*
 * Shows and edits the model's fill and stroke through two overlapping colour controls and two
 * small buttons. The controls know the model only through a pair of get and set functions. A
 * change goes into the model, and the model's change signals then make the controls read their
 * colour again and repaint, so edits made elsewhere show up too. Colours picked for the stroke
 * arrive through the callback handed to the shared colour panel.
 */
#include "paint_widget.h"

#include "color_panel_bridge.h"
#include "editor/editor_model.h"
#include "icons.h"
#include "theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorl {

void applyDefaultPaint(EditorModel &model)
{
    model.setFillColor(inkColor);
    model.setStrokeColor(std::nullopt);
}

void swapPaint(EditorModel &model)
{
    // Both colours are read before either is written; reading the stroke's replacement after
    // setting the fill would give both the same colour.
    const OptionalColor fill = model.fillColor();
    const OptionalColor stroke = model.strokeColor();
    model.setFillColor(stroke);
    model.setStrokeColor(fill);
}

// ---- StrokeChip -------------------------------------------------------------------------------

StrokeChip::StrokeChip(Binding<OptionalColor> color, QWidget *parent) : QAbstractButton(parent), binding_(std::move(color))
{
    setFixedSize(20, 20);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Stroke color"));
    connect(this, &QAbstractButton::clicked, this, &StrokeChip::openPanel);
    refresh();
}

void StrokeChip::refresh()
{
    // The getter is the source of truth and color_ only a copy of what was last shown. After a
    // write, refresh() may run twice, through the model's signal and through the direct call; the
    // second run finds no difference and stops.
    const OptionalColor c = binding_.get ? binding_.get() : color_;
    if (c == color_)
        return;
    color_ = c;
    update();
}

void StrokeChip::write(const OptionalColor &color)
{
    // With a setter, color_ is left alone here: refresh() reads the value back, so the chip shows
    // what was really stored.
    if (binding_.set)
        binding_.set(color);
    else
        color_ = color;
    refresh();
}

void StrokeChip::openPanel()
{
    // Opening changes nothing by itself: only the colours the panel reports are written.
    const Binding<OptionalColor> target = binding_;
    // The callback holds its own copy of the binding and a guarded pointer, so it never depends on
    // the chip still existing; only the repaint does.
    QPointer<StrokeChip> self(this);
    ColorPanelBridge::shared().open(this, color_.value_or(RGBA(0, 0, 0, 1)), [target, self](const RGBA &c) {
        if (target.set)
            target.set(c);
        if (self)
            self->refresh();
    });
}

QMenu *StrokeChip::buildContextMenu(QWidget *parent)
{
    // The menu belongs to `parent`. The chip is the context of both connections, so they end with
    // it even if the menu lives longer.
    auto *menu = new QMenu(parent);
    connect(menu->addAction(tr("None")), &QAction::triggered, this, [this] { write(std::nullopt); });
    connect(menu->addAction(tr("Black")), &QAction::triggered, this, [this] { write(inkColor); });
    return menu;
}

void StrokeChip::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = buildContextMenu(this);
    // popup() returns at once, so the menu has to outlive this method. Deleting it on close keeps
    // menus from piling up under the chip with each right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void StrokeChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF square(0, 0, 20, 20);
    p.fillRect(square, Swiss::paper);
    if (!color_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Swiss::red, 1.2));
        p.drawLine(square.bottomLeft(), square.topRight());
        // Off again, so that the frame drawn at the end stays crisp in both cases.
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        // A 5-px border inside the edge, leaving a 10 × 10 square of paper in the middle.
        QPainterPath ring;
        ring.addRect(square);
        // The path's default odd-even rule turns the second, inner rectangle into a hole.
        ring.addRect(square.adjusted(5, 5, -5, -5));
        p.fillPath(ring, color_->toColor());
    }
    p.setPen(QPen(Swiss::rule2, 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the 1-px pen on the centres of the outermost pixels, so no side is
    // cut off.
    p.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- GlyphButton ------------------------------------------------------------------------------

GlyphButton::GlyphButton(QSize size, std::function<void(QPainter &, const QRectF &)> glyph, QWidget *parent)
    : HoverButton(parent), size_(size), glyph_(std::move(glyph))
{
    setFixedSize(size);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The function must not be empty: calling an empty std::function throws.
    glyph_(p, QRectF(rect()));
}

// ---- PaintWidget ------------------------------------------------------------------------------

PaintWidget::PaintWidget(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The chip pair: the stroke chip 11 px right and down, behind the fill swatch.
    auto *chips = new QWidget(this);
    // The stroke chip ends at 11 + 20 = 31, so the pair fits.
    chips->setFixedSize(32, 32);
    // The bindings capture a guarded pointer: once the model is gone they report no colour and
    // ignore writes.
    QPointer<EditorModel> m(model);
    stroke_ = new StrokeChip({[m] { return m ? m->strokeColor() : OptionalColor(); },
                              [m](const OptionalColor &c) {
                                  if (m)
                                      m->setStrokeColor(c);
                              }},
                             chips);
    stroke_->move(11, 11);
    fill_ = new Swatch({[m] { return m ? m->fillColor() : OptionalColor(); },
                        [m](const OptionalColor &c) {
                            if (m)
                                m->setFillColor(c);
                        }},
                       20, true, chips);
    fill_->move(0, 0);
    fill_->setToolTip(tr("Fill color"));
    // Later siblings already lie on top; raising the swatch keeps it in front whatever the order
    // of creation.
    fill_->raise();
    column->addWidget(chips, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    default_ = new GlyphButton(QSize(10, 10), [](QPainter &p, const QRectF &) {
        // A miniature of the pair: an outlined square behind, a filled one in front.
        p.setPen(QPen(Swiss::ink, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3.5, 3.5, 5, 5));
        // Drawn second, so it covers the top-left corner of the outline, which starts at 3.5 and
        // lies partly under this 6-px square.
        p.fillRect(QRectF(0, 0, 6, 6), Swiss::ink);
    }, this);
    default_->setToolTip(tr("Default fill and stroke   D"));
    swap_ = new GlyphButton(QSize(10, 10), [](QPainter &p, const QRectF &box) {
        Icons::paint(p, u"arrow.left.arrow.right", box, 8, Swiss::ink);
    }, this);
    swap_->setToolTip(tr("Swap fill and stroke   X"));
    buttons->addWidget(default_, 0, Qt::AlignVCenter);
    buttons->addWidget(swap_, 0, Qt::AlignVCenter);
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);

    // The buttons change only the model. The two colour controls follow through the signals
    // connected below.
    connect(default_, &QAbstractButton::clicked, this, [this] {
        if (model_)
            applyDefaultPaint(*model_);
    });
    connect(swap_, &QAbstractButton::clicked, this, [this] {
        if (model_)
            swapPaint(*model_);
    });
    if (model) {
        connect(model, &EditorModel::fillColorChanged, fill_, &Swatch::refresh);
        connect(model, &EditorModel::strokeColorChanged, stroke_, &StrokeChip::refresh);
    }
}

}  // namespace quorl
