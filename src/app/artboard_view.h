#pragma once

// The editor window's picture of its document: the active artboard as the renderer draws it at
// the editor's current time, fitted into the view. It repaints whenever the document or the
// playhead changes.

#include <QPointer>
#include <QWidget>

namespace quorl {

class EditorModel;

class ArtboardView : public QWidget {
    Q_OBJECT
public:
    explicit ArtboardView(EditorModel *model, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<EditorModel> model_;
};

}  // namespace quorl
