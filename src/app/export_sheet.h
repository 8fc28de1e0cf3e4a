#pragma once

// The window's video export sheet: the codec and the scale, the number of frames, Export, the
// progress of the running export and Cancel. The sheet writes nothing itself: Export hands the
// choices to EditorModel::exportVideo, which asks for the file and reports into
// exportProgress; while that is set the sheet shows progress and its Cancel stops the export.
// Each opening starts at H.264 and 100 %; the choices stay while the sheet is open, also across
// a failed export.

#include "render/video_exporter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

class QVBoxLayout;

namespace quorl {

class Caption;
class EditorModel;
class SwissMenu;
class TextButton;
struct QuorlDocument;

namespace ExportText {

// "100%   1080 × 1350": the percentage, the width and the height at the scale, fractions dropped.
QString sizeOption(double scale, double width, double height);
// "300 at 30 fps": duration × fps rounded (halves away from zero), at least 1, and the rate in
// its shortest form.
QString frames(double duration, double fps);
// "Rendering 42%": the whole percentage, fraction dropped.
QString progress(double fraction);

}  // namespace ExportText

class ExportProgressBar;

class ExportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int contentWidth = 420;
    static constexpr int padding = 28;

    ExportSheet(EditorModel *model, QWidget *parent);

    ExportCodec codec() const { return codec_; }
    double scale() const { return scale_; }
    bool isExporting() const;

    SwissMenu *formatMenu() const { return format_; }
    SwissMenu *sizeMenu() const { return size_; }
    QString framesText() const;
    QString progressText() const;
    TextButton *cancelButton() const { return cancel_; }
    QAbstractButton *exportButton() const { return export_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void startExport();
    void cancel();

    QPointer<EditorModel> model_;
    ExportCodec codec_ = ExportCodec::h264;
    double scale_ = 1;
    SwissMenu *format_;
    SwissMenu *size_;
    Caption *frames_;
    QWidget *progressBlock_;
    ExportProgressBar *bar_;
    Caption *progressLabel_;
    TextButton *cancel_;
    QAbstractButton *export_;
};

}  // namespace quorl
