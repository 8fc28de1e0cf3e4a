#pragma once

// The paint widget at the foot of the tool column: the fill swatch in front of the stroke chip,
// and two small buttons that restore the default pair and swap fill and stroke. It edits only
// the editor's fill and stroke settings for new shapes, never the paint of existing layers.

#include "widgets/buttons.h"
#include "widgets/swatch.h"

#include <QPointer>
#include <QWidget>

namespace quorl {

class EditorModel;

// Fill ink, no stroke: the editor's initial paint settings (the canvas's D key).
void applyDefaultPaint(EditorModel &model);
// Fill takes the old stroke, then stroke the old fill; none moves like any colour (the X key).
void swapPaint(EditorModel &model);

// The stroke chip: paper with a 5-px border in the stroke colour, or a red diagonal for none.
// A click ties the colour panel to it; the first colour the panel reports sets the stroke.
class StrokeChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit StrokeChip(Binding<OptionalColor> color, QWidget *parent = nullptr);

    void refresh();
    OptionalColor color() const { return color_; }
    // "None" and "Black".
    QMenu *buildContextMenu(QWidget *parent);

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void openPanel();
    void write(const OptionalColor &color);

    Binding<OptionalColor> binding_;
    OptionalColor color_;
};

// A plain button drawn by a function: the default and swap buttons.
class GlyphButton : public HoverButton {
    Q_OBJECT
public:
    GlyphButton(QSize size, std::function<void(QPainter &, const QRectF &)> glyph, QWidget *parent = nullptr);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QSize size_;
    std::function<void(QPainter &, const QRectF &)> glyph_;
};

class PaintWidget : public QWidget {
    Q_OBJECT
public:
    explicit PaintWidget(EditorModel *model, QWidget *parent = nullptr);

    Swatch *fillSwatch() const { return fill_; }
    StrokeChip *strokeChip() const { return stroke_; }
    GlyphButton *defaultButton() const { return default_; }
    GlyphButton *swapButton() const { return swap_; }

private:
    QPointer<EditorModel> model_;
    Swatch *fill_;
    StrokeChip *stroke_;
    GlyphButton *default_;
    GlyphButton *swap_;
};

}  // namespace quorl
