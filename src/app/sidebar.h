#pragma once

// The right-hand column of the editor window: the inspector above a divider, the layers panel
// below it. The user drags the divider to size the layers panel; the height is kept in the
// settings under "LayersPanelHeight" (250 when never set) and shown within bounds that follow
// the column's height, without rewriting the stored value.

#include <QWidget>

#include <optional>

namespace quorl {

class EditorModel;

namespace SidebarLayout {

inline constexpr double defaultLayersHeight = 250;
inline constexpr double minimumLayersHeight = 96;
inline constexpr const char *heightKey = "LayersPanelHeight";

// The tallest the layers panel may be in a column of that height: all but 200, at least 120.
double maxLayersHeight(double columnHeight);
// The height shown for a stored height.
double shownLayersHeight(double columnHeight, double stored);
// The height a divider drag sets: from the height at the drag's start, dragging up (a negative
// vertical translation) makes the panel taller.
double draggedLayersHeight(double columnHeight, double startHeight, double translation);

}  // namespace SidebarLayout

class SidebarDivider;

class Sidebar : public QWidget {
    Q_OBJECT
public:
    Sidebar(QWidget *inspector, QWidget *layers, QWidget *parent = nullptr);

    // As stored in the settings (not clamped).
    double storedLayersHeight() const;
    // As laid out now.
    int layersPanelHeight() const;

    QWidget *inspector() const { return inspector_; }
    QWidget *layersPanel() const { return layers_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SidebarDivider;
    void beginDrag();
    void dragBy(double translation);
    void endDrag();
    void placeChildren();

    QWidget *inspector_;
    QWidget *layers_;
    SidebarDivider *divider_;
    std::optional<double> dragStart_;
};

}  // namespace quorl
