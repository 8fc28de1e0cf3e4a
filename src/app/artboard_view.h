#pragma once

// The canvas place's picture of its document until the editing canvas exists: the active
// artboard as the renderer draws it at the editor's current time, fitted into the view with a
// 64-px margin, the fitted zoom mirrored into the editor so the header reads it. It repaints
// whenever the document or the playhead changes. It is no canvas: it cannot zoom or edit, so it
// does not register as the editor's canvas view.

#include <QPointer>
#include <QWidget>

namespace quorl {

class EditorModel;

class ArtboardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 64;

    explicit ArtboardView(EditorModel *model, QWidget *parent = nullptr);

    // The zoom that fits a document of that size into a view of that size.
    static double fitZoom(QSizeF view, QSizeF document);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void mirrorZoom();
    QPointer<EditorModel> model_;
};

}  // namespace quorl
