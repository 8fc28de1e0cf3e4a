#include "tool_column.h"

#include "editor/editor_model.h"
#include "icons.h"
#include "paint_widget.h"
#include "panel_section.h"
#include "theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace quorl {

int toolGroup(Tool tool)
{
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

// ---- ToolButton -------------------------------------------------------------------------------

ToolButton::ToolButton(Tool tool, QWidget *parent) : HoverButton(parent), tool_(tool)
{
    setFixedSize(32, 30);
    setToolTip(toolHelp(tool));
    setObjectName(QStringLiteral("tool-") + rawValue(tool));
}

void ToolButton::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

QColor ToolButton::groundColor() const
{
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

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int group = 1; group <= 5; ++group) {
        column->addSpacing(8);
        bool first = true;
        for (Tool tool : enumCases<Tool>()) {
            if (toolGroup(tool) != group)
                continue;
            if (!first)
                column->addSpacing(2);
            first = false;
            auto *button = new ToolButton(tool, this);
            connect(button, &QAbstractButton::clicked, this, [this, tool] {
                if (model_)
                    model_->setTool(tool);
            });
            buttons_.append(button);
            column->addWidget(button, 0, Qt::AlignHCenter);
        }
        column->addSpacing(8);
        if (group < 5) {
            auto *rule = new Hairline(false, Swiss::rule, this);
            rule->setFixedWidth(24);
            column->addWidget(rule, 0, Qt::AlignHCenter);
        }
    }
    column->addStretch(1);
    paint_ = new PaintWidget(model, this);
    column->addWidget(paint_, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    if (model)
        connect(model, &EditorModel::toolChanged, this, &ToolBar::showTool);
    showTool();
}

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
