#pragma once

#include <QPointer>
#include <QWidget>

namespace quorl {

class AudioRecorder;

// The header bar's badge: the count-in or the running time in red while the recorder is busy,
// nothing (and no width) while it is idle.
class RecordingBadge : public QWidget {
    Q_OBJECT
public:
    explicit RecordingBadge(AudioRecorder &recorder, QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void follow();
    QPointer<AudioRecorder> recorder_;
};

}  // namespace quorl
