#pragma once

// The thin slider (a 1-px track, an ink fill and a 9-px square knob, 16 px high) and the
// captioned slider row built on it. A press anywhere on the track sets the value; so does
// every movement of the drag that follows. The press and its drag are one gesture of the
// binding (Binding::beginGesture).

#include "widgets/binding.h"
#include "widgets/value_math.h"

#include <QWidget>

#include <optional>

#include <functional>

namespace quorl {

class Caption;

class SwissSlider : public QWidget {
    Q_OBJECT
public:
    SwissSlider(Binding<double> value, const ValueRange &range, QWidget *parent = nullptr);
    ~SwissSlider() override;

    void setBinding(Binding<double> value);
    void refresh();
    double value() const { return value_; }
    void setValue(double value);
    ValueRange range() const { return range_; }
    void setRange(const ValueRange &range);

    // Where the knob's left edge stands and how wide the fill is, at the current width.
    double knobX() const;
    double fillWidth() const { return 4 + knobX(); }

    QSize sizeHint() const override { return {120, 16}; }
    QSize minimumSizeHint() const override { return {24, 16}; }

Q_SIGNALS:
    void valueEdited(double value);
    void dragStarted();
    void dragFinished();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void writeAt(double x);
    void endDrag();

    Binding<double> binding_;
    std::optional<Binding<double>> next_;  // given during a drag, taken at its end
    double value_ = 0;
    ValueRange range_;
    bool dragging_ = false;
};

// Caption (58 px), slider, and the value as `format` writes it (36 px, trailing-aligned).
class SliderRow : public QWidget {
    Q_OBJECT
public:
    SliderRow(const QString &label, Binding<double> value, const ValueRange &range,
              std::function<QString(double)> format, QWidget *parent = nullptr);

    void setBinding(Binding<double> value);
    void refresh();
    void setValue(double value);
    SwissSlider *slider() const { return slider_; }
    Caption *valueCaption() const { return shown_; }

Q_SIGNALS:
    void valueEdited(double value);

private:
    void showValue();

    std::function<QString(double)> format_;
    SwissSlider *slider_;
    Caption *shown_;
};

}  // namespace quorl
