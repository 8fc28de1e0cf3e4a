/*
 * Stacks the tool buttons and the paint widget in a column, fits them to the height at hand and
 * paints the glyphs. ToolBar adds buttons group by group to a ToolColumnLayout, which asks
 * ToolColumnMetrics::fitting for its lengths whenever it is given a rectangle. A click only writes
 * the tool to the model; the model's toolChanged signal comes back through showTool, which decides
 * which button is inverted. The layout tells its items apart by type and position, so the order in
 * which ToolBar adds them matters.
 */
#include "tool_column.h"

#include "editor/editor_model.h"
#include "icons.h"
#include "paint_widget.h"
#include "panel_section.h"
#include "theme.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorl {

int toolGroup(Tool tool)
{
    // Without a default case the compiler can warn about a tool that has no group yet; such a tool
    // would land in group 5 through the last return.
    switch (tool) {
    case Tool::select:
    case Tool::direct:
        return 1;
    case Tool::pen:
    case Tool::pencil:
    case Tool::line:
    case Tool::rectangle:
    case Tool::ellipse:
    case Tool::star:
        return 2;
    case Tool::text:
        return 3;
    case Tool::brush:
    case Tool::eraser:
    case Tool::bucket:
    case Tool::eyedropper:
        return 4;
    case Tool::hand:
    case Tool::zoom:
        return 5;
    }
    return 5;
}

QString toolHelp(Tool tool) { return toolName(tool) + QStringLiteral("   ") + toolShortcut(tool).toUpper(); }

QPainterPath arrowPath(const QRectF &r)
{
    // The corners are fractions of the box, so the arrow scales with it: in a 10 by 15 frame the
    // left edge ends at 12.9 and the right corner sits at (10, 9).
    const double x = r.left(), y = r.top(), w = r.width(), h = r.height();
    QPainterPath p;
    p.moveTo(x, y);
    p.lineTo(x, y + 0.86 * h);
    p.lineTo(x + 0.32 * w, y + 0.64 * h);
    p.lineTo(x + 0.56 * w, r.bottom());
    p.lineTo(x + 0.76 * w, y + 0.93 * h);
    p.lineTo(x + 0.52 * w, y + 0.6 * h);
    p.lineTo(r.right(), y + 0.6 * h);
    p.closeSubpath();
    return p;
}

void paintToolGlyph(QPainter &p, Tool tool, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (tool == Tool::select || tool == Tool::direct) {
        // Rounding puts the frame on whole pixels so the straight left edge stays sharp: a 32 by
        // 30 button has its centre at (16, 15), which gives a frame at (11, 8).
        const QRectF frame(std::round(box.center().x() - 5), std::round(box.center().y() - 7.5), 10, 15);
        if (tool == Tool::select) {
            p.fillPath(arrowPath(frame), color);
        } else {
            // Half a pixel in, so the 1-px outline of the straight left edge covers one column.
            const QPainterPath arrow = arrowPath(frame.translated(0.5, 0.5));
            // A 1-px outline centred on the edge: butt caps, mitre joins, mitre limit 10.
            QPen pen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(arrow);
        }
    } else if (tool == Tool::text) {
        p.setFont(Swiss::font(17));
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("T"));
    } else if (const std::optional<QString> symbol = toolSymbol(tool)) {
        Icons::paint(p, *symbol, box, 14, color);
    }
    p.restore();
}

// ---- metrics ----------------------------------------------------------------------------------

namespace {

constexpr int groupCount = 5;
constexpr int smallestButton = 24;
constexpr int smallestPadding = 2;

int toolCount() { return int(enumCases<Tool>().size()); }

}  // namespace

int ToolColumnMetrics::height(int paintHeight) const
{
    // Gaps lie only inside groups, hence tools minus groups, which holds while every group has at
    // least one tool. With 15 tools the default lengths need 450 + 20 + 80 + 4 + 16 = 570 px plus
    // the paint widget.
    const int tools = toolCount();
    const int rules = groupCount - 1;
    return tools * buttonHeight + (tools - groupCount) * buttonGap + 2 * groupCount * groupPadding + rules + paintHeight + foot;
}

ToolColumnMetrics ToolColumnMetrics::fitting(int available, int paintHeight)
{
    ToolColumnMetrics m;
    // Spaces first, a pixel at a time around the groups; the foot and the gaps shrink with them.
    while (m.height(paintHeight) > available && m.groupPadding > smallestPadding) {
        // One step frees 11 px, ten around the groups and one at the foot. The step from 5 to 4
        // also narrows the ten gaps and frees 21.
        --m.groupPadding;
        m.buttonGap = m.groupPadding >= 5 ? 2 : 1;
        m.foot = 8 + m.groupPadding;
    }
    // Reached with height still lacking only once the padding is at its minimum. Each step frees
    // one pixel per tool, and at 24 px the loop stops even if the column is still too tall.
    while (m.height(paintHeight) > available && m.buttonHeight > smallestButton)
        --m.buttonHeight;
    return m;
}

namespace {

// Lays the column out with ToolColumnMetrics: the groups from the top, each rule under its
// group, the paint widget at the foot.
class ToolColumnLayout : public QLayout {
public:
    explicit ToolColumnLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~ToolColumnLayout() override
    {
        // Deletes the layout items only; the widgets they wrap belong to the parent widget.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem *item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Vertical; }
    QSize sizeHint() const override { return {ToolBar::columnWidth, ToolColumnMetrics().height(paintHeight())}; }
    QSize minimumSize() const override
    {
        // Nothing fits a height of 0, so fitting runs both loops to their limits and returns the
        // most compact lengths: 404 px plus the paint widget for 15 tools.
        return {ToolBar::columnWidth, ToolColumnMetrics::fitting(0, paintHeight()).height(paintHeight())};
    }

    ToolColumnMetrics metrics() const { return ToolColumnMetrics::fitting(geometry().height(), paintHeight()); }

    void setGeometry(const QRect &r) override
    {
        // Has to come first: it stores the rectangle whose height metrics() reads through
        // geometry().
        QLayout::setGeometry(r);
        const ToolColumnMetrics m = metrics();
        int y = r.top();
        // No tool has group 0, so the first button, and the first one after each rule, gets the
        // group padding above it instead of the button gap.
        int group = 0;
        for (QLayoutItem *item : std::as_const(items_)) {
            QWidget *w = item->widget();
            if (auto *button = qobject_cast<ToolButton *>(w)) {
                const int g = toolGroup(button->tool());
                y += g == group ? m.buttonGap : m.groupPadding;
                group = g;
                place(item, r, y, m.buttonHeight);
                // The paint widget is recognised by being last in the list and is placed from the
                // bottom up, so spare height collects between it and the last group.
                y += m.buttonHeight;
            } else if (w && w == items_.last()->widget()) {
                // The paint widget, at the foot.
                const int h = item->sizeHint().height();
                // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the true
                // lower edge.
                place(item, r, r.bottom() + 1 - m.foot - h, h);
            } else {
                // The rule under a group.
                y += m.groupPadding;
                place(item, r, y, 1);
                y += 1;
                group = 0;
            }
        }
    }

private:
    int paintHeight() const { return items_.isEmpty() ? 0 : items_.last()->sizeHint().height(); }
    static void place(QLayoutItem *item, const QRect &r, int y, int h)
    {
        // Centres the item at its own hinted width: a 32-px button in the 48-px column leaves 8 px
        // on each side.
        const int w = item->sizeHint().width();
        item->setGeometry(QRect(r.left() + (r.width() - w) / 2, y, w, h));
    }

    QList<QLayoutItem *> items_;
};

}  // namespace

// ---- ToolButton -------------------------------------------------------------------------------

ToolButton::ToolButton(Tool tool, QWidget *parent) : HoverButton(parent), tool_(tool)
{
    setFixedWidth(32);
    // These limits span the heights fitting can choose, 24 to 30, so the widget never refuses the
    // height the layout gives it.
    setMinimumHeight(smallestButton);
    setMaximumHeight(ToolColumnMetrics().buttonHeight);
    setToolTip(toolHelp(tool));
    setObjectName(QStringLiteral("tool-") + rawValue(tool));
}

void ToolButton::setActive(bool active)
{
    // showTool calls this on every button at each change, and the test limits repainting to the
    // buttons whose state really changes.
    if (active == active_)
        return;
    active_ = active;
    update();
}

QColor ToolButton::groundColor() const
{
    // The active ground wins over hovering, so the pointer does not change the look of the current
    // tool.
    if (active_)
        return Swiss::ink;
    return isHovered() ? Swiss::mist : QColor(Qt::transparent);
}

QColor ToolButton::glyphColor() const { return active_ ? Swiss::paper : Swiss::ink; }

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), groundColor());
    paintToolGlyph(p, tool_, QRectF(rect()), glyphColor());
}

// ---- ToolBar ----------------------------------------------------------------------------------

ToolBar::ToolBar(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setFixedWidth(columnWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Swiss::paper);
    setPalette(pal);

    auto *column = new ToolColumnLayout(this);
    // Going through the groups outside and the tools inside keeps each group together wherever its
    // tools stand in the enumeration; within a group the enumeration's order holds.
    for (int group = 1; group <= groupCount; ++group) {
        for (Tool tool : enumCases<Tool>()) {
            if (toolGroup(tool) != group)
                continue;
            auto *button = new ToolButton(tool, this);
            connect(button, &QAbstractButton::clicked, this, [this, tool] {
                // The model is held by a QPointer, which turns null when the model is destroyed,
                // so a later click does nothing.
                if (model_)
                    model_->setTool(tool);
            });
            buttons_.append(button);
            column->addWidget(button);
        }
        if (group < groupCount) {
            auto *rule = new Hairline(false, Swiss::rule, this);
            rule->setFixedWidth(24);
            column->addWidget(rule);
        }
    }
    // Must be added after all buttons and rules, since the layout takes its last item for the
    // paint widget and reads the paint height from it.
    paint_ = new PaintWidget(model, this);
    column->addWidget(paint_);

    if (model)
        connect(model, &EditorModel::toolChanged, this, &ToolBar::showTool);
    // The signal reports later changes only, so the tool already current is shown here; without a
    // model no button is inverted.
    showTool();
}

// The cast is unchecked and relies on the layout installed in the constructor staying in place.
ToolColumnMetrics ToolBar::metrics() const { return static_cast<ToolColumnLayout *>(layout())->metrics(); }

ToolButton *ToolBar::button(Tool tool) const
{
    for (ToolButton *b : buttons_)
        if (b->tool() == tool)
            return b;
    return nullptr;
}

void ToolBar::showTool()
{
    for (ToolButton *b : buttons_)
        b->setActive(model_ && model_->tool() == b->tool());
}

}  // namespace quorl
