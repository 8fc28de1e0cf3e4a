/*
 * Shows the recorder's state as a line of red text, with a dot in front while it is recording.
 * Nothing is cached: the text is asked for anew from phase and elapsed time whenever the widget is
 * measured, shown or painted. Both recorder signals lead to one slot that brings visibility, size
 * and picture up to date, and an empty text means no badge.
 */
#include "panels/sound/record_badge.h"

#include "panels/sound/record_display.h"
#include "sound/audio_recorder.h"
#include "widgets/theme.h"

#include <QPainter>

#include <cmath>

namespace quorl {

namespace {

// Used for both measuring and painting; if the two differed, the text would be cut off or leave a
// gap.
constexpr double dot = 8;
constexpr double gap = 6;

}  // namespace

RecordingBadge::RecordingBadge(AudioRecorder &recorder, QWidget *parent) : QWidget(parent), recorder_(&recorder)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(&recorder, &AudioRecorder::phaseChanged, this, &RecordingBadge::follow);
    connect(&recorder, &AudioRecorder::elapsedChanged, this, &RecordingBadge::follow);
    // The recorder may already be busy when the badge is created, and no signal would report that.
    follow();
}

QString RecordingBadge::text() const
{
    return recorder_ ? RecordDisplay::badge(recorder_->phase(), recorder_->elapsed()) : QString();
}

QSize RecordingBadge::sizeHint() const
{
    const QString t = text();
    if (t.isEmpty())
        return {0, 0};
    const QFontMetricsF fm(Swiss::font(12));
    const bool recording = recorder_ && recorder_->phase().kind == AudioRecorder::PhaseKind::recording;
    // Sized for the widest digits so the running time does not make the header shift.
    QString widest = t;
    // "1:17" and "0:48", for instance, are both measured as "0:00".
    for (QChar &c : widest)
        if (c.isDigit())
            c = u'0';
    const double w = fm.horizontalAdvance(widest) + (recording ? dot + gap : 0);
    return {int(std::ceil(w)) + 1, int(std::ceil(fm.height()))};
}

void RecordingBadge::follow()
{
    const bool busy = !text().isEmpty();
    setVisible(busy);
    // The width is fixed to the size hint, so the layout has to be told to ask for it again when
    // the text or the dot changes.
    updateGeometry();
    update();
}

void RecordingBadge::paintEvent(QPaintEvent *)
{
    const QString t = text();
    if (t.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = Swiss::font(12);
    const QFontMetricsF fm(font);
    double x = 0;
    // No null check is needed: without a recorder the text is empty and painting has ended above.
    if (recorder_->phase().kind == AudioRecorder::PhaseKind::recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Swiss::red);
        painter.drawEllipse(QRectF(0, height() / 2.0 - dot / 2, dot, dot));
        x = dot + gap;
    }
    painter.setFont(font);
    painter.setPen(Swiss::red);
    // The point is the baseline, and this centres the capitals: at height 20 and cap height 8 it
    // lies at 14, so they reach from 6 to 14 around the middle at 10.
    painter.drawText(QPointF(x, (height() + fm.capHeight()) / 2), t);
}

}  // namespace quorl
