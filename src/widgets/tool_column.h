#pragma once

// The tool column at the left edge of the editor: the fifteen tools as square buttons in five
// groups separated by short rules, the current tool inverted, and the paint widget at its foot.
// It keeps no state: it shows `EditorModel::tool()` and sets it, so a tool chosen anywhere else
// (a key on the canvas, a launch switch, an agent) moves the inverted button too.

#include "editor/tool.h"
#include "widgets/buttons.h"

#include <QPointer>
#include <QWidget>

class QPainterPath;

namespace quorl {

class EditorModel;
class PaintWidget;

// The column's group of a tool, 1 (selection) to 5 (hand and zoom).
int toolGroup(Tool tool);
// "Direct Selection   A": the name, three spaces and the shortcut in upper case.
QString toolHelp(Tool tool);
// The selection pointer: a closed polygon with its tip at the top-left of `r`.
QPainterPath arrowPath(const QRectF &r);
// A tool's glyph centred in `box`: the arrow (filled for select, outlined for direct), the
// letter "T" for type, or the tool's symbol.
void paintToolGlyph(QPainter &painter, Tool tool, const QRectF &box, const QColor &color);

// The column's vertical lengths. The design's own (buttons 30 px high, 8 px around each group,
// 2 px between buttons, 16 px under the paint widget) when they fit; in a shorter column the
// spaces shrink first and then the buttons, so every tool and the paint widget stay on screen
// down to the window's smallest size.
struct ToolColumnMetrics {
    int buttonHeight = 30;
    int groupPadding = 8;  // above and below each group
    int buttonGap = 2;     // between the buttons of a group
    int foot = 16;         // under the paint widget

    // The height the column needs with these lengths and a paint widget `paintHeight` high.
    int height(int paintHeight) const;
    // The most generous lengths whose column fits `available`; the most compact when none does.
    static ToolColumnMetrics fitting(int available, int paintHeight);

    friend bool operator==(const ToolColumnMetrics &, const ToolColumnMetrics &) = default;
};

class ToolButton : public HoverButton {
    Q_OBJECT
public:
    explicit ToolButton(Tool tool, QWidget *parent = nullptr);

    Tool tool() const { return tool_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    QColor groundColor() const;
    QColor glyphColor() const;

    QSize sizeHint() const override { return {32, ToolColumnMetrics().buttonHeight}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Tool tool_;
    bool active_ = false;
};

class ToolBar : public QWidget {
    Q_OBJECT
public:
    explicit ToolBar(EditorModel *model, QWidget *parent = nullptr);

    static constexpr int columnWidth = 48;

    QList<ToolButton *> buttons() const { return buttons_; }
    ToolButton *button(Tool tool) const;
    PaintWidget *paintWidget() const { return paint_; }
    // The lengths the column is laid out with now.
    ToolColumnMetrics metrics() const;

private:
    void showTool();

    QPointer<EditorModel> model_;
    QList<ToolButton *> buttons_;
    PaintWidget *paint_;
};

}  // namespace quorl
