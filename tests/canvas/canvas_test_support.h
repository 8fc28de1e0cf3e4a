#pragma once

// A canvas controller over an editor model on hand-moved clocks, at zoom 1 with the artboard at
// the view's corner unless a test says otherwise, and pointer helpers in artboard coordinates.

#include "../editor/editor_test_support.h"

#include "canvas/canvas_controller.h"

namespace quorl::test {

// A filled rectangle of a size centred on a point, with or without a stroke.
inline Layer rect(const QString &name, QPointF center, QSizeF size, double strokeWidth = 0, bool filled = true)
{
    Layer l = shape(name, center);
    l->shape->setSize(size);
    l->shape->fillType = filled ? PaintType::solid : PaintType::none;
    l->shape->strokeEnabled = strokeWidth > 0;
    l->shape->strokeWidth = strokeWidth;
    return l;
}

inline Layer textLayer(const QString &name, QPointF center, const QString &string, TextAlign align = TextAlign::left)
{
    Layer l(LayerKind::text, name);
    TextContent t;
    t.string = string;
    t.fontName = QStringLiteral("NimbusSans-Regular");
    t.fontSize = 40.0;
    t.alignment = align;
    l->text = t;
    l->outTime = 10;
    l->transform.position.base = center;
    return l;
}

inline Layer pathLayer(const QString &name, QList<QPointF> points, bool closed, QPointF position = {})
{
    Layer l = shape(name, position);
    l->shape->type = ShapeType::path;
    Subpath s;
    for (QPointF p : points)
        s.nodes << PathNode::corner(p);
    s.closed = closed;
    l->shape->subpaths = {s};
    return l;
}

class CanvasFixture : public EditorFixture {
protected:
    CanvasFixture()
    {
        canvas.setViewSize(QSizeF(1200, 1500));
        canvas.setView(ViewTransform{1, QPointF(0, 0)});
        canvas.setClock([this] { return seconds; });
        model.setShowStart(false);
    }

    CanvasController canvas{&model};
    double seconds = 100;

    CanvasPointer at(QPointF p, Qt::KeyboardModifiers mods = {}, int clicks = 1) const
    {
        return canvas.pointer(canvas.view().toView(p), mods, clicks);
    }
    void press(QPointF p, Qt::KeyboardModifiers mods = {}, int clicks = 1) { canvas.press(at(p, mods, clicks)); }
    void moveTo(QPointF p, Qt::KeyboardModifiers mods = {}) { canvas.move(at(p, mods)); }
    void release(QPointF p, Qt::KeyboardModifiers mods = {}) { canvas.release(at(p, mods)); }
    void click(QPointF p, Qt::KeyboardModifiers mods = {})
    {
        press(p, mods);
        release(p, mods);
    }
    // A press, one movement to each point, and the release at the last one.
    void drag(QPointF from, std::initializer_list<QPointF> to, Qt::KeyboardModifiers mods = {})
    {
        press(from, mods);
        QPointF last = from;
        for (QPointF p : to) {
            moveTo(p, mods);
            last = p;
        }
        release(last, mods);
    }
    bool key(int k, const QString &text = {}, Qt::KeyboardModifiers mods = {}, bool repeat = false)
    {
        return canvas.keyPress(CanvasKey{k, text, mods, repeat});
    }
    bool keyUp(int k, Qt::KeyboardModifiers mods = {}, bool repeat = false)
    {
        return canvas.keyRelease(CanvasKey{k, {}, mods, repeat});
    }
    QPointF positionOf(const QString &name) const { return named(name)->transform.position.value(model.currentTime()); }
};

}  // namespace quorl::test
