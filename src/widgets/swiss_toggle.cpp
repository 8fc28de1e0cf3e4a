/*
 * Paints a check box with its label and flips a bound bool when clicked. The state shown is a
 * cached copy in on_, which refresh() takes from the binding; without a getter, on_ itself is the
 * value.
 */
#include "swiss_toggle.h"

#include "theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace quorl {

namespace {
constexpr int box = 11;
constexpr int mark = 7;
constexpr int gap = 7;
}  // namespace

SwissToggle::SwissToggle(const QString &label, Binding<bool> isOn, QWidget *parent) : QAbstractButton(parent)
{
    setText(label);
    setFont(Swiss::font(11));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SwissToggle::flip);
    setBinding(std::move(isOn));
}

void SwissToggle::setBinding(Binding<bool> isOn)
{
    binding_ = std::move(isOn);
    refresh();
}

void SwissToggle::refresh()
{
    if (binding_.get)
        setOn(binding_.get());
}

void SwissToggle::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    update();
}

void SwissToggle::flip()
{
    // Reads the value afresh: the panel may have changed it since this toggle last showed it.
    const bool next = !(binding_.get ? binding_.get() : on_);
    on_ = next;
    if (binding_.set)
        binding_.set(next);
    Q_EMIT valueEdited(next);
    // Reads back after the write, so a binding that refuses the change puts the old state back.
    refresh();
    // Needed besides refresh(): on_ already holds the new state, so setOn() normally finds no
    // difference and schedules no repaint.
    update();
}

QSize SwissToggle::sizeHint() const
{
    const QFontMetrics fm(font());
    const int h = std::max(box, fm.height());
    if (text().isEmpty())
        return {box, h};
    return {box + gap + fm.horizontalAdvance(text()), h};
}

void SwissToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.35);
    const int top = (height() - box) / 2;
    // A 1-px outline drawn inside the 11-px square.
    p.setPen(QPen(Swiss::ink, 1));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so the half-pixel offset and the size of 10 fill pixels 0 to
    // 10 exactly.
    p.drawRect(QRectF(0.5, top + 0.5, box - 1, box - 1));
    // The inset is (11 - 7) / 2 = 2 px: one for the outline and one left blank.
    if (on_)
        p.fillRect(QRect((box - mark) / 2, top + (box - mark) / 2, mark, mark), Swiss::ink);
    if (!text().isEmpty()) {
        p.setFont(font());
        p.drawText(QRect(box + gap, 0, width() - box - gap, height()), int(Qt::AlignLeading | Qt::AlignVCenter), text());
    }
}

}  // namespace quorl
