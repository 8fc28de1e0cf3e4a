#pragma once

// The places of the editor window that other parts of the program fill: each function makes
// the widget for its place. Until the real panel exists a place holds a quiet placeholder with
// the panel's name, so the window keeps its final layout; the panel's code replaces the body of
// its function and nothing else in the window changes.

#include <QWidget>

class QDialog;

namespace quorl {

class EditorModel;
struct SoundFilterRequest;

namespace WindowPlaces {

// The heights and widths the window lays out around.
inline constexpr int timelineHeight = 236;
inline constexpr int sidebarWidth = 280;

// The tool column, at the left of the editing area (its own width).
QWidget *toolColumn(EditorModel &model, QWidget *parent);
// The editing canvas. Once it can zoom it registers itself with EditorModel::setCanvasView,
// which enables the zoom items of the menus and the header; they call its invokable methods
// `void fit()`, `void setZoom(double)` (about the view's centre) and `bool selectAllText()`,
// and read its zoom from EditorModel::zoom, which the canvas keeps current.
QWidget *canvas(EditorModel &model, QWidget *parent);
// The inspector, at the top of the sidebar.
QWidget *inspector(EditorModel &model, QWidget *parent);
// The layers panel, at the bottom of the sidebar.
QWidget *layersPanel(EditorModel &model, QWidget *parent);
// The timeline, under the canvas in the motion workspace.
QWidget *timeline(EditorModel &model, QWidget *parent);
// The recording badge in the header bar; null while recording has no badge.
QWidget *recordingBadge(EditorModel &model, QWidget *parent);
// The sheets the sound panels present; null while they do not exist, and the request that
// asked for one is then dropped.
QDialog *soundFilterSheet(EditorModel &model, const SoundFilterRequest &request, QWidget *parent);
QDialog *recordSheet(EditorModel &model, QWidget *parent);

}  // namespace WindowPlaces

// What a place shows until its panel exists: its name, quiet, at the top left.
class PlaceholderPanel : public QWidget {
    Q_OBJECT
public:
    PlaceholderPanel(const QString &name, QWidget *parent = nullptr);
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
};

}  // namespace quorl
