/*
 * Gives the sound sheets a common look: a fixed-width column inside a paper-coloured dialog,
 * hairline rules, wrapping text and a small spinner. The spinner's timer follows its visibility,
 * and its ticks advance the angle that the painting reads.
 */
#include "panels/sound/sound_sheet_frame.h"

#include "widgets/panel_section.h"
#include "widgets/theme.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorl::SoundSheet {

QVBoxLayout *setUpFrame(QDialog *sheet)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAutoFillBackground(true);
    QPalette p = sheet->palette();
    p.setColor(QPalette::Window, Swiss::paper);
    p.setColor(QPalette::WindowText, Swiss::ink);
    p.setColor(QPalette::Text, Swiss::ink);
    sheet->setPalette(p);
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->setSpacing(0);
    // Ties the dialog to its content's size hint, so it grows and shrinks as rows appear or vanish
    // and the user cannot resize it. Its width comes to 400 + 2 × 20 = 440.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *column = new QWidget(sheet);
    column->setFixedWidth(columnWidth);
    outer->addWidget(column);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void addRule(QVBoxLayout *column, QWidget *parent)
{
    column->addSpacing(ruleSpace);
    column->addWidget(new Hairline(false, Swiss::rule, parent));
    column->addSpacing(ruleSpace);
}

QLabel *wrappingText(double size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setFont(Swiss::font(size));
    // Plain text keeps a "<" in a message from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

Spinner::Spinner(QWidget *parent) : QWidget(parent), timer_(new QTimer(this))
{
    setFixedSize(sizeHint());
    // Steps of 30 degrees each 80 ms make a full turn in 12 steps, about 0.96 s.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Swiss::rule, 1.5));
    // Inset so that the stroke, half of which falls outside the outline, stays within the widget.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.drawEllipse(box);
    painter.setPen(QPen(Swiss::sub, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise. The negated angle makes the arc,
    // 100 degrees long, turn clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

// The timer runs just while the spinner is shown, so a hidden one causes no wakeups.
void Spinner::showEvent(QShowEvent *) { timer_->start(); }
void Spinner::hideEvent(QHideEvent *) { timer_->stop(); }

}  // namespace quorl::SoundSheet
