#pragma once

// The frame the sound sheets share: one column 400 wide inset 20 on paper, a title row, rules
// with 14 above and below, a red error line that shows only while there is a message, a row of
// buttons 16 apart, and the small spinner shown while the sheet works.

#include <QColor>
#include <QWidget>

class QBoxLayout;
class QDialog;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace quorl::SoundSheet {

inline constexpr int columnWidth = 400;
inline constexpr int margin = 20;
inline constexpr int ruleSpace = 14;
inline constexpr int buttonSpacing = 16;

// Sets the sheet's look (window-modal, paper ground, ink text, fixed to its content) and gives
// the column to fill, its width fixed, spacing 0.
QVBoxLayout *setUpFrame(QDialog *sheet);
// A hairline in the rule colour with 14 above and below.
void addRule(QVBoxLayout *column, QWidget *parent);
// Wrapping text in the interface face, for summaries, hints and the error line.
QLabel *wrappingText(double size, const QColor &color, QWidget *parent);

// A small indeterminate progress mark: a turning arc in the sub colour.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer *timer_;
    int angle_ = 0;
};

}  // namespace quorl::SoundSheet
