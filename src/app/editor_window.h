#pragma once

// One editor window: it owns its EditorModel (one per window) and shows the active artboard.
// The first time a window is shown its model becomes the agent tools' target, so agents act on
// the window shown last.

#include <QWidget>

namespace quorl {

class EditorModel;
class ArtboardView;

class EditorWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{640, 560};
    static constexpr QSize defaultSize{1520, 960};

    explicit EditorWindow(QWidget *parent = nullptr);
    ~EditorWindow() override;

    EditorModel *model() const { return model_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    EditorModel *model_;
    ArtboardView *view_;
    bool shownBefore_ = false;
};

}  // namespace quorl
