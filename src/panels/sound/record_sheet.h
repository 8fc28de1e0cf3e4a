#pragma once

// The window's recording sheet: the count-in settings, what the recorder is doing (ready,
// preparing, the count-in beats, the running time) with the input level, and Record, Stop,
// Discard and Close. The recording itself belongs to the editor and its recorder; the sheet
// only starts it through EditorModel::startRecording and stops or cancels the window's
// recorder, so a recording started elsewhere shows here and the sheet's buttons act on it.
// The settings are user defaults, stored at every change.

#include "sound/audio_recorder.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorl {

class Caption;
class EditorModel;
class SwissField;
class SwissMenu;
class SwissSlider;
class SwissToggle;
class TextButton;

// The sheet's settings under their user-default keys.
struct RecordSettings {
    qint64 bars = 1;           // RecordCountInBars
    double bpm = 120;          // RecordBPM
    qint64 beatsPerBar = 4;    // RecordBeatsPerBar
    double clickVolume = 0.7;  // RecordClickVolume
    bool playAlong = true;     // RecordPlayAlong

    static RecordSettings load();
    // The recorder's settings: no time limit from the sheet.
    AudioRecorder::Settings recorder() const;
};

class RecordStatus;
class RecordMeter;
class WrappedText;

class RecordSheet : public QDialog {
    Q_OBJECT
public:
    // The shared frame of the sound sheets: this column inset by 20 on every side.
    static constexpr int contentWidth = 400;

    RecordSheet(EditorModel &model, QWidget *parent = nullptr);

    const RecordSettings &settings() const { return settings_; }
    QString error() const { return error_; }

    // The controls, for tests.
    SwissMenu *countInMenu() const { return bars_; }
    SwissField *tempoField() const { return tempo_; }
    SwissMenu *meterMenu() const { return meter_; }
    SwissSlider *clickSlider() const { return click_; }
    SwissToggle *playAlongToggle() const { return playAlong_; }
    QWidget *settingsGroup() const { return group_; }
    QWidget *tempoRow() const { return tempoRow_; }
    QWidget *clickRow() const { return clickRow_; }
    TextButton *discardButton() const { return discard_; }
    TextButton *closeButton() const { return close_; }
    QPushButton *mainButton() const { return main_; }
    RecordStatus *status() const { return status_; }
    RecordMeter *levelMeter() const { return levelMeter_; }
    QString helpText() const;
    QString inputNameText() const;
    // Opacity of a dimmed row: 0.4 while the count-in is None, else 1.
    static double rowOpacity(const QWidget *row);

    // Record while the recorder is idle, Stop otherwise.
    void pressMain();
    void discard();
    // Close and Escape: as Discard, then the sheet goes.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void start();
    void setError(const QString &message);
    void store();
    void refresh();
    void refreshHelp();

    QPointer<EditorModel> model_;
    QVBoxLayout *column_ = nullptr;
    RecordSettings settings_;
    QString error_;
    Caption *inputName_ = nullptr;
    RecordStatus *status_ = nullptr;
    RecordMeter *levelMeter_ = nullptr;
    QWidget *group_ = nullptr;
    SwissMenu *bars_ = nullptr;
    QWidget *tempoRow_ = nullptr;
    SwissField *tempo_ = nullptr;
    SwissMenu *meter_ = nullptr;
    QWidget *clickRow_ = nullptr;
    SwissSlider *click_ = nullptr;
    SwissToggle *playAlong_ = nullptr;
    WrappedText *help_ = nullptr;
    WrappedText *errorLine_ = nullptr;
    TextButton *discard_ = nullptr;
    TextButton *close_ = nullptr;
    QPushButton *main_ = nullptr;
};

// The status box: a red dot and "Ready", an ellipsis while preparing, the count-in's beat with
// its squares and bar line, or a red dot and the running time.
class RecordStatus : public QWidget {
    Q_OBJECT
public:
    RecordStatus(AudioRecorder &recorder, std::function<qint64()> beatsPerBar, QWidget *parent = nullptr);
    // The large text as drawn now: "Ready", "…", the beat number or the clock.
    QString text() const;
    QSize sizeHint() const override { return {RecordSheet::contentWidth, 96}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<AudioRecorder> recorder_;
    std::function<qint64()> beatsPerBar_;
};

// The 3-px level bar: dimmed while idle, red within 1 dB of full scale.
class RecordMeter : public QWidget {
    Q_OBJECT
public:
    explicit RecordMeter(AudioRecorder &recorder, QWidget *parent = nullptr);
    double fraction() const;
    QColor barColor() const;
    double opacity() const;
    QSize sizeHint() const override { return {RecordSheet::contentWidth, 3}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<AudioRecorder> recorder_;
};

}  // namespace quorl
