#pragma once

// The sheet that adds one operation to the soundtrack's chain or changes one already in it: a
// row per parameter, the noise-profile rows of noise reduction, the rows that limit the
// operation to part of the sound, a ten-second preview and Apply (or Update). The document is
// not touched until Apply; one Apply is one undo step. Failures show in the sheet's red line,
// and the sheet keeps its state so the person can try again.

#include "editor/editor_model.h"
#include "panels/sound/sound_filter_logic.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorl {

class SwissField;
class SwissMenu;
class SwissSlider;
class SwissToggle;
class TextButton;

namespace SoundSheet {
class Spinner;
}

class SoundFilterSheet : public QDialog {
    Q_OBJECT
public:
    SoundFilterSheet(EditorModel &model, const SoundFilterRequest &request, QWidget *parent = nullptr);
    ~SoundFilterSheet() override;

    const SoundFilterRequest &request() const { return request_; }
    const AudioOp &op() const { return state_.op; }
    bool limited() const { return state_.limited; }
    bool autoNoise() const { return state_.autoNoise; }
    bool busy() const { return busy_; }
    bool previewing() const { return previewing_; }
    const std::optional<QString> &error() const { return error_; }

    // The buttons' actions.
    void preview();
    void stopPreview();
    void apply();
    void cancel();

    // Writes a parameter as its row would.
    void setParam(const QString &key, double value);
    void setLimited(bool on);
    void setAutoNoise(bool on);

    // What the rows show now: the visible rows' labels in order ("Gain", "From", …).
    QStringList rowLabels() const;
    QString rangeHintText() const;
    QString titleText() const;
    TextButton *previewButton() const { return preview_; }
    TextButton *cancelButton() const { return cancel_; }
    QPushButton *applyButton() const { return apply_; }
    QWidget *spinner() const;
    QLabel *errorLine() const { return errorLine_; }
    SwissMenu *choiceMenu(const QString &key) const;
    SwissField *field(const QString &label) const;
    SwissField *paramField(const QString &key) const;
    SwissSlider *slider(const QString &key) const;
    SwissToggle *toggle(const QString &label) const;

    // Seconds a preview plays and keeps the sheet busy; tests shorten it.
    static void setPreviewSeconds(double seconds);
    static double previewSeconds();

    void reject() override;

private:
    friend struct SoundFilterTasks;

    void buildParamRow(const AudioParam &param, QVBoxLayout *rows);
    void buildNoiseRows(QVBoxLayout *rows);
    void buildRangeRows(QVBoxLayout *rows);
    void refresh();
    void setBusy(bool on);
    void setPreviewing(bool on);
    void setError(const std::optional<QString> &message);
    double editedLength() const;

    QPointer<EditorModel> model_;
    SoundFilterRequest request_;
    soundfilter::State state_;
    bool busy_ = false;
    bool previewing_ = false;
    std::optional<QString> error_;

    QLabel *title_ = nullptr;
    QWidget *rowsBox_ = nullptr;
    QList<std::pair<QString, SwissSlider *>> sliders_;
    QList<std::pair<QString, SwissMenu *>> menus_;
    QList<std::pair<QString, SwissField *>> paramFields_;
    SwissToggle *noiseToggle_ = nullptr;
    QWidget *noiseFields_ = nullptr;
    SwissToggle *limitToggle_ = nullptr;
    QWidget *rangeFields_ = nullptr;
    QLabel *rangeHint_ = nullptr;
    QLabel *errorLine_ = nullptr;
    QWidget *errorBox_ = nullptr;
    TextButton *preview_ = nullptr;
    SoundSheet::Spinner *spinner_ = nullptr;
    TextButton *cancel_ = nullptr;
    QPushButton *apply_ = nullptr;
};

}  // namespace quorl
