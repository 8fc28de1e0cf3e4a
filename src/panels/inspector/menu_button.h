#pragma once

// A borderless menu face, "Label  ⌄" (or the label alone), whose menu is built afresh each time
// it opens (the texture menu with its sections, the presets). It takes its own size and never
// stretches.

#include "widgets/buttons.h"

#include <QColor>
#include <QFont>

#include <functional>

class QMenu;

namespace quorl {

class MenuButton : public HoverButton {
    Q_OBJECT
public:
    MenuButton(const QString &label, const QFont &font, const QColor &color, std::function<void(QMenu *)> fill,
               QWidget *parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString &label);
    // Whether the chevron follows the label (it does unless told otherwise).
    void setShowsIndicator(bool shows);
    // The menu as it would open now.
    QMenu *buildMenu(QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString label_;
    QFont font_;
    QColor color_;
    std::function<void(QMenu *)> fill_;
    bool showsIndicator_ = true;
};

}  // namespace quorl
