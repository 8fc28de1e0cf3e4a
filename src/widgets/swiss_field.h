#pragma once

// The labelled numeric field of every panel: a caption that scrubs the number when dragged
// sideways, the number as editable text, an optional unit, and an underline that turns ink
// while the number is typed. The field writes through its binding and keeps nothing of the
// document; the binding's owner decides what a write means (one undo step per drag, a keyframe).
// A scrub is a gesture of the binding from its first movement to the release, and so is typing,
// from the first key to the commit or Escape (Binding::beginGesture).

#include "widgets/binding.h"
#include "widgets/value_math.h"

#include <QWidget>

#include <optional>

class QLineEdit;

namespace quorl {

class Caption;
class Hairline;

class SwissField : public QWidget {
    Q_OBJECT
public:
    // `step` is the change per pixel of drag; `range` bounds dragged values (typed ones are
    // stored as typed); `decimals` is the most fraction digits shown and the rounding of
    // dragged values; `labelWidth` the caption's box. An empty binding leaves the field to
    // setValue() and valueEdited().
    SwissField(const QString &label, Binding<double> value, const QString &unit, double step,
               std::optional<ValueRange> range, int decimals, int labelWidth, QWidget *parent = nullptr);
    ~SwissField() override;

    void setBinding(Binding<double> value);
    // What is typed and not yet entered lands now: for a control that acts on the value shown
    // and takes no keyboard focus, so the field keeps it through the click.
    void commitTyped();
    // Reads the binding again and shows its value (not while the user is typing).
    void refresh();
    double value() const { return value_; }
    // Shows `value` without writing it anywhere.
    void setValue(double value);

    void setLabel(const QString &label);
    void setUnit(const QString &unit);
    void setStep(double step) { step_ = step; }
    void setRange(const std::optional<ValueRange> &range) { range_ = range; }
    void setDecimals(int decimals);

    // The value at the start of the current drag; none at rest.
    std::optional<double> dragStart() const { return dragStart_; }
    QLineEdit *editor() const { return edit_; }
    Caption *caption() const { return caption_; }
    Caption *unitCaption() const { return unit_; }
    Hairline *underline() const { return underline_; }

Q_SIGNALS:
    // Every write: each movement of a drag and each committed entry.
    void valueEdited(double value);
    void scrubStarted();
    void scrubFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *) override;

private:
    void write(double v);
    void endPress();
    void commitText();
    void endTyping();
    // The binding given during a press or typing, taken once both are over.
    void takeNext();
    void showValue();

    Binding<double> binding_;
    std::optional<Binding<double>> next_;  // given during a scrub or typing, taken at its end
    double value_ = 0;
    double step_;
    std::optional<ValueRange> range_;
    int decimals_;
    std::optional<double> dragStart_;
    double scrubbed_ = 0;  // the pointer's travel so far, of the scrub under way
    QPointF pressAt_;  // in the window
    bool pressed_ = false;
    bool typing_ = false;  // the binding's gesture of a typed value is under way
    Caption *caption_;
    QLineEdit *edit_;
    Caption *unit_;
    Hairline *underline_;
};

}  // namespace quorl
