/*
 * Stacks the inspector above the layers panel, with a draggable rule between them. The layers
 * height lives in QSettings and is read back at each layout, so a drag writes the setting first
 * and then places the children. Resizing limits only the height shown, not the stored one, so a
 * column made short and then tall again gets its former split back.
 */
#include "app/sidebar.h"

#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace SidebarLayout {

// A 900 px column allows 700; below 320 the floor of 120 takes over, even past the column's own
// height, which placeChildren() allows for.
double maxLayersHeight(double columnHeight) { return std::max(120.0, columnHeight - 200); }

double shownLayersHeight(double columnHeight, double stored)
{
    // A stored value that is not a number shows as the smallest panel.
    const double wanted = std::isnan(stored) ? minimumLayersHeight : std::max(minimumLayersHeight, stored);
    return std::min(maxLayersHeight(columnHeight), wanted);
}

double draggedLayersHeight(double columnHeight, double startHeight, double translation)
{
    // Dragging down shrinks the lower panel: from 300, a translation of 40 asks for 260.
    return shownLayersHeight(columnHeight, startHeight - translation);
}

}  // namespace SidebarLayout

// The 1-px ink rule between the panels. Its hit area reaches 3 px above and below the rule
// without taking layout space: it lies over the edges of both panels.
class SidebarDivider : public QWidget {
public:
    static constexpr int reach = 3;
    static constexpr int dragThreshold = 1;

    explicit SidebarDivider(Sidebar *sidebar) : QWidget(sidebar), sidebar_(sidebar)
    {
        setCursor(Qt::SizeVerCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, reach, width(), 1), Swiss::ink);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        pressY_ = event->globalPosition().y();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!pressY_)
            return;
        // Measured on the screen, not in the divider, which moves with the drag.
        const double translation = event->globalPosition().y() - *pressY_;
        // A plain click stores nothing; once dragging, smaller translations count too, so the rule
        // can return to its start.
        if (!dragging_ && std::abs(translation) < dragThreshold)
            return;
        if (!dragging_) {
            dragging_ = true;
            sidebar_->beginDrag();
        }
        sidebar_->dragBy(translation);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (dragging_)
            sidebar_->endDrag();
        pressY_.reset();
        dragging_ = false;
    }

private:
    Sidebar *sidebar_;
    std::optional<double> pressY_;
    bool dragging_ = false;
};

Sidebar::Sidebar(QWidget *inspector, QWidget *layers, QWidget *parent)
    : QWidget(parent), inspector_(inspector), layers_(layers), divider_(new SidebarDivider(this))
{
    inspector_->setParent(this);
    layers_->setParent(this);
    // The panels were parented after the divider was made, so they would cover its hit area.
    divider_->raise();
}

double Sidebar::storedLayersHeight() const
{
    bool ok = false;
    const double stored = QSettings().value(QLatin1String(SidebarLayout::heightKey)).toDouble(&ok);
    return ok ? stored : SidebarLayout::defaultLayersHeight;
}

int Sidebar::layersPanelHeight() const { return layers_->height(); }

void Sidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void Sidebar::placeChildren()
{
    const int shown = qRound(SidebarLayout::shownLayersHeight(height(), storedLayersHeight()));
    // With height 900 and 300 shown, the rule is at 599 and the layers start at 600. A panel
    // taller than the column puts the rule at 0.
    const int ruleY = std::max(0, height() - shown - 1);
    inspector_->setGeometry(0, 0, width(), ruleY);
    layers_->setGeometry(0, ruleY + 1, width(), height() - ruleY - 1);
    divider_->setGeometry(0, ruleY - SidebarDivider::reach, width(), 2 * SidebarDivider::reach + 1);
}

void Sidebar::beginDrag()
{
    // Starts from the height shown, not the stored one, which may exceed the column's limit. It
    // stays fixed until endDrag(), because translations count from the press.
    if (!dragStart_)
        dragStart_ = SidebarLayout::shownLayersHeight(height(), storedLayersHeight());
}

void Sidebar::dragBy(double translation)
{
    beginDrag();
    const double h = SidebarLayout::draggedLayersHeight(height(), *dragStart_, translation);
    QSettings().setValue(QLatin1String(SidebarLayout::heightKey), h);
    placeChildren();
}

void Sidebar::endDrag() { dragStart_.reset(); }

}  // namespace quorl
