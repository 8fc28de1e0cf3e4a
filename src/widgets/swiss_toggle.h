#pragma once

// The check box of the panels: an 11-px outlined square, a 7-px ink square inside while on,
// and the label 7 px to its right. A click anywhere on it writes the negation of the value.

#include "widgets/binding.h"

#include <QAbstractButton>

namespace quorl {

class SwissToggle : public QAbstractButton {
    Q_OBJECT
public:
    SwissToggle(const QString &label, Binding<bool> isOn, QWidget *parent = nullptr);

    void setBinding(Binding<bool> isOn);
    void refresh();
    bool isOn() const { return on_; }
    void setOn(bool on);

    QSize sizeHint() const override;

Q_SIGNALS:
    void valueEdited(bool on);

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void flip();

    Binding<bool> binding_;
    bool on_ = false;
};

}  // namespace quorl
