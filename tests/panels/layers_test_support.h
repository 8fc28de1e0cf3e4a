#pragma once

// The layers panel over an editor model on hand-moved clocks, shown offscreen at the sidebar's
// size, with pointer helpers that address a row by its layer's name.

#include "../editor/editor_test_support.h"

#include "panels/layers/layer_list_model.h"
#include "panels/layers/layer_list_view.h"
#include "panels/layers/layer_row_delegate.h"
#include "panels/layers/layers_panel.h"

#include <QApplication>
#include <QMouseEvent>

#include <memory>

namespace quorl::test {

// Shape layers of the three other shape types, a text layer and a picture layer.
inline Layer shapeOf(const QString &name, ShapeType type)
{
    Layer l = shape(name);
    l->shape->type = type;
    return l;
}

inline Layer textNamed(const QString &name)
{
    Layer l(LayerKind::text, name);
    l->text = TextContent();
    l->outTime = 10;
    return l;
}

// Every row's name, indented by two spaces per level: a tree as the list shows it.
inline QStringList shownRows(const LayerListModel &rows)
{
    QStringList out;
    for (const DisplayRow &r : rows.rows())
        out << QString(r.depth * 2, QLatin1Char(' ')) + r.layer->name;
    return out;
}

class LayersPanelFixture : public EditorFixture {
protected:
    std::unique_ptr<LayersPanel> panel;

    void makePanel()
    {
        panel = std::make_unique<LayersPanel>(&model);
        panel->resize(280, 420);
        panel->show();
        settle();
    }
    // Lets the coalesced updates and queued rename requests run.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    LayerListView *list() const { return panel->list(); }
    QModelIndex indexOf(const QString &name) const
    {
        return panel->rows()->index(panel->rows()->rowOf(idOf(name)));
    }
    QRect rowRect(const QString &name) const { return list()->visualRect(indexOf(name)); }
    LayerRowGeometry geometryOf(const QString &name) const
    {
        return list()->delegate()->geometry(rowRect(name), indexOf(name));
    }

    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *w = list()->viewport();
        const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : button;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), b, held, modifiers);
        QApplication::sendEvent(w, &e);
    }
    void hoverAt(QPoint at) { mouse(QEvent::MouseMove, at); }
    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, at, modifiers);
        mouse(QEvent::MouseButtonRelease, at, modifiers);
        settle();
    }
    void doubleClick(QPoint at)
    {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
        mouse(QEvent::MouseButtonDblClick, at);
        mouse(QEvent::MouseButtonRelease, at);
        settle();
    }
    // A click on the row's name, away from its buttons.
    void clickRow(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(geometryOf(name).name.center().toPoint(), modifiers);
    }
};

}  // namespace quorl::test
