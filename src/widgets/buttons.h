#pragma once

// The two borderless buttons of the panels: a word that underlines under the pointer, and a
// square glyph button that is inverted while active (or, made plain, a glyph alone). Neither
// takes keyboard focus, so keys keep going to the canvas and the menus.

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace quorl {

class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);
    bool isHovered() const { return hover_; }

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    bool hover_ = false;
};

class TextButton : public HoverButton {
    Q_OBJECT
public:
    TextButton(const QString &title, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    // The underline shows only while the pointer is over the button.
    bool isUnderlined() const { return isHovered() && isEnabled(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor color_;
};

class IconButton : public HoverButton {
    Q_OBJECT
public:
    // `size` is the glyph's point size; the button is always 26 × 24.
    IconButton(const QString &symbol, const QString &help, double size, QWidget *parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString &symbol);
    bool isActive() const { return active_; }
    void setActive(bool active);
    // A plain button: no ground at rest, on hover or while active, the glyph always in `glyph`.
    void setPlain(const QColor &glyph);

    // Ground and glyph colours as drawn now: ink on paper while active, mist while hovered.
    QColor groundColor() const;
    QColor glyphColor() const;

    QSize sizeHint() const override { return {26, 24}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString symbol_;
    double size_;
    bool active_ = false;
    std::optional<QColor> plain_;
};

}  // namespace quorl
