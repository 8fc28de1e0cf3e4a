#pragma once

// The pull-down of the layers panel's header that adds an object without a canvas tool: four
// shapes centred on the canvas, a text layer, an empty pixel layer, or media from the open
// panel. Each item is one command of the editor, which inserts and selects the new layer.

#include "widgets/buttons.h"

#include <QPointer>

class QMenu;

namespace quorl {

class EditorModel;

class AddObjectMenu : public IconButton {
    Q_OBJECT
public:
    explicit AddObjectMenu(EditorModel *model, QWidget *parent = nullptr);

    // The menu as it opens: "Rectangle", "Ellipse", "Star", "Polygon", "Type", a separator,
    // "Pixel Layer", "Place Image or Video…".
    QMenu *buildMenu(QWidget *parent);

private:
    void openMenu();

    QPointer<EditorModel> model_;
};

}  // namespace quorl
