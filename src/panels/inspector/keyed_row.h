#pragma once

// The keyframe diamond beside an inspector row that edits an animatable property: red on a
// keyframe at the playhead, ink when the property is animated elsewhere, a hollow grey outline
// otherwise. It stands in the section's margin, 30 px left of the row, only in the motion
// workspace while the layer is in the active artboard; a click adds or removes the keyframe at
// the playhead (one undo step).

#include "editor/editor_model.h"
#include "panels/inspector/inspector_logic.h"

#include <QAbstractButton>
#include <QPointer>

namespace quorl {

class KeyDiamond : public QAbstractButton {
    Q_OBJECT
public:
    explicit KeyDiamond(QWidget *parent = nullptr);
    inspector::DiamondState state() const { return state_; }
    void setState(inspector::DiamondState state);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    inspector::DiamondState state_ = inspector::DiamondState::none;
};

// Wraps a row; the diamond is a sibling drawn in the section's margin. With no layer the row
// shows bare.
class KeyedRow : public QWidget {
    Q_OBJECT
public:
    KeyedRow(EditorModel &model, std::optional<LayerRef> layer, EditorModel::AnimatableKeyPath path, QWidget *row,
             QWidget *parent = nullptr);
    ~KeyedRow() override;

    QWidget *row() const { return row_; }
    KeyDiamond *diamond() const { return diamond_; }
    // Reads the property again and shows or hides the diamond.
    void refresh();

protected:
    void moveEvent(QMoveEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void place();

    QPointer<EditorModel> model_;
    std::optional<LayerRef> layer_;
    EditorModel::AnimatableKeyPath path_;
    QWidget *row_;
    QPointer<KeyDiamond> diamond_;
};

}  // namespace quorl
