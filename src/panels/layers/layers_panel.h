#pragma once

// The layers panel at the bottom of the sidebar: a header with the layer count and the layer
// commands, the compositing strip of the selected layer, and the list of the active artboard's
// layers, topmost first. It keeps nothing of the document: the rows, the count and the
// buttons' enabling follow the editor, updated in place once per event-loop turn.

#include <QPointer>
#include <QWidget>

namespace quorl {

class AddObjectMenu;
class Caption;
class CompositingStrip;
class EditorModel;
class IconButton;
class LayerListModel;
class LayerListView;

class LayersPanel : public QWidget {
    Q_OBJECT
public:
    explicit LayersPanel(EditorModel *model, QWidget *parent = nullptr);

    // Brings everything up to date at once.
    void refresh();

    LayerListModel *rows() const { return rows_; }
    LayerListView *list() const { return list_; }
    CompositingStrip *strip() const { return strip_; }
    AddObjectMenu *addObjectMenu() const { return addObject_; }
    IconButton *groupButton() const { return group_; }
    IconButton *duplicateButton() const { return duplicate_; }
    IconButton *deleteButton() const { return delete_; }
    IconButton *newLayerButton() const { return newLayer_; }
    // The count as the header shows it, with its leading space.
    QString countText() const;

private:
    void refreshCount();
    void refreshButtons();

    QPointer<EditorModel> model_;
    LayerListModel *rows_;
    LayerListView *list_;
    CompositingStrip *strip_;
    Caption *count_;
    IconButton *group_;
    IconButton *duplicate_;
    IconButton *delete_;
    AddObjectMenu *addObject_;
    IconButton *newLayer_;
};

}  // namespace quorl
