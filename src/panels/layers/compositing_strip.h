#pragma once

// The thin row between the layers panel's header and its list: the blend mode and opacity of
// the one selected layer, edited through its bindings (a slider drag is one undo step, and in
// the motion workspace opacity keys like any animated value). With no layer or several
// selected it shows the quiet "Normal … 100%" that nothing can change.

#include "model/layer.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace quorl {

class Caption;
class EditorModel;
class SwissMenu;
class SwissSlider;

class CompositingStrip : public QWidget {
    Q_OBJECT
public:
    explicit CompositingStrip(EditorModel *model, QWidget *parent = nullptr);

    // Brings the strip up to date at once (it otherwise follows the model once per turn).
    void refresh();

    // The layer the controls edit; none while the placeholder shows.
    std::optional<QUuid> boundLayer() const { return bound_; }
    bool showsPlaceholder() const { return !bound_; }
    SwissMenu *blendMenu() const { return blend_; }
    SwissSlider *opacitySlider() const { return opacity_; }
    QString percentText() const;
    QString placeholderText() const;

private:
    void schedule();

    QPointer<EditorModel> model_;
    std::optional<QUuid> bound_;
    bool pending_ = false;
    bool dragging_ = false;  // the opacity slider is held
    QStackedLayout *pages_;
    Caption *placeholderMode_;
    Caption *placeholderPercent_;
    SwissMenu *blend_;
    SwissSlider *opacity_;
    Caption *percent_;
};

}  // namespace quorl
