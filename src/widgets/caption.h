#pragma once

// One line of text in the interface face: captions, numbers beside sliders, header texts.
// Unlike QLabel it never wraps and truncates with an ellipsis when its box is too narrow.

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quorl {

class Caption : public QWidget {
    Q_OBJECT
public:
    Caption(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void setFont(const QFont &font);
    // Leading (the default) or trailing.
    void setAlignment(Qt::Alignment alignment);
    // A fixed box width; 0 sizes the box to the text.
    void setBoxWidth(int width);
    // The text as drawn in the current width (with an ellipsis when truncated).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeading;
    int boxWidth_ = 0;
};

}  // namespace quorl
