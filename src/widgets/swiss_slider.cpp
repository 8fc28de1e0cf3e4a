/*
 * Turns presses and drags on a thin track into writes through a binding, and pairs that slider
 * with a caption and a formatted value in a row. A left press opens a gesture and writes at once,
 * moves write again, and release or hiding closes the gesture through endDrag(). The slider keeps
 * its own copy of the value for painting and reads it back from the binding after a write. The row
 * holds no value: it formats what the slider reports.
 */
#include "swiss_slider.h"

#include "caption.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorl {

SwissSlider::SwissSlider(Binding<double> value, const ValueRange &range, QWidget *parent)
    : QWidget(parent), range_(range)
{
    setFixedHeight(16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setBinding(std::move(value));
}

SwissSlider::~SwissSlider()
{
    // Closes a gesture still open, so its begin does not stay unmatched; no signal is sent and a
    // waiting binding is dropped.
    if (dragging_ && binding_.endGesture)
        binding_.endGesture();
}

void SwissSlider::setBinding(Binding<double> value)
{
    // A drag goes on writing where it began; a binding given meanwhile (the owner shows another
    // layer now) takes over when the drag ends.
    if (dragging_) {
        // Only the latest binding given during a drag survives; an earlier one waiting here is
        // overwritten.
        next_ = std::move(value);
        return;
    }
    binding_ = std::move(value);
    refresh();
}

void SwissSlider::refresh()
{
    if (binding_.get)
        setValue(binding_.get());
}

void SwissSlider::setValue(double value)
{
    if (value == value_)
        return;
    value_ = value;
    update();
}

void SwissSlider::setRange(const ValueRange &range)
{
    range_ = range;
    update();
}

double SwissSlider::knobX() const { return sliderKnobX(value_, range_, width()); }

void SwissSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double mid = (height() - 1) / 2.0;
    const double x = knobX();
    p.fillRect(QRectF(0, std::floor(mid), width(), 1), Swiss::rule2);
    // The fill ends underneath the knob: at x = 50 it reaches 54, while the knob starts at 50.
    p.fillRect(QRectF(0, std::floor(mid), 4 + x, 1), Swiss::ink);
    p.fillRect(QRectF(x, std::floor((height() - sliderKnob) / 2), sliderKnob, sliderKnob), Swiss::ink);
}

void SwissSlider::writeAt(double x)
{
    const double v = sliderValueAt(x, range_, width());
    // Stored before the write and the signal, so a listener that asks value() gets the new number.
    // The read-back below then lets the binding have the last word, for instance if it rounds or
    // refuses the value.
    value_ = v;
    if (binding_.set)
        binding_.set(v);
    Q_EMIT valueEdited(v);
    if (binding_.get)
        value_ = binding_.get();
    update();
}

void SwissSlider::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Set before the gesture begins, so a binding given by a handler of either call below waits in
    // next_ and the gesture ends on the binding it began on.
    dragging_ = true;
    // The press and the drag after it are one gesture of the binding.
    if (binding_.beginGesture)
        binding_.beginGesture();
    Q_EMIT dragStarted();
    writeAt(e->position().x());
}

void SwissSlider::mouseMoveEvent(QMouseEvent *e)
{
    if (dragging_)
        writeAt(e->position().x());
}

void SwissSlider::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        endDrag();
}

void SwissSlider::hideEvent(QHideEvent *e)
{
    // A hidden widget gets no release: the owner may hide the slider mid-drag (its page turns as
    // the selection empties), and a drag left open would keep the old layer's binding.
    endDrag();
    QWidget::hideEvent(e);
}

void SwissSlider::endDrag()
{
    if (!dragging_)
        return;
    // Cleared before the calls below, so that a hide they cause finds no drag and does not end the
    // gesture twice.
    dragging_ = false;
    if (binding_.endGesture)
        binding_.endGesture();
    Q_EMIT dragFinished();
    if (next_) {
        binding_ = std::move(*next_);
        next_.reset();
        refresh();
    }
}

// ---- SliderRow --------------------------------------------------------------------------------

SliderRow::SliderRow(const QString &label, Binding<double> value, const ValueRange &range,
                     std::function<QString(double)> format, QWidget *parent)
    : QWidget(parent), format_(std::move(format))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *caption = new Caption(label, Swiss::font(11), Swiss::sub, this);
    caption->setBoxWidth(58);
    line->addWidget(caption, 0, Qt::AlignVCenter);
    // Starts unbound; the binding arrives through setBinding() at the end, once shown_ exists for
    // showValue() to write to.
    slider_ = new SwissSlider({}, range, this);
    line->addWidget(slider_, 1, Qt::AlignVCenter);
    shown_ = new Caption(QString(), Swiss::font(11), Swiss::ink, this);
    shown_->setBoxWidth(36);
    shown_->setAlignment(Qt::AlignTrailing);
    line->addWidget(shown_, 0, Qt::AlignVCenter);
    connect(slider_, &SwissSlider::valueEdited, this, [this](double v) {
        showValue();
        Q_EMIT valueEdited(v);
    });
    setBinding(std::move(value));
}

void SliderRow::setBinding(Binding<double> value)
{
    slider_->setBinding(std::move(value));
    showValue();
}

void SliderRow::refresh()
{
    slider_->refresh();
    showValue();
}

void SliderRow::setValue(double value)
{
    slider_->setValue(value);
    showValue();
}

void SliderRow::showValue() { shown_->setText(format_ ? format_(slider_->value()) : QString()); }

}  // namespace quorl
