#pragma once

// The frame of every panel: the 1-px rule, the numbered section header and the numbered
// section that stacks a group of controls under it.

#include <QColor>
#include <QWidget>

class QBoxLayout;
class QLayout;
class QVBoxLayout;

namespace quorl {

class Hairline : public QWidget {
    Q_OBJECT
public:
    Hairline(bool vertical, const QColor &color, QWidget *parent = nullptr);

    bool isVertical() const { return vertical_; }
    QColor color() const { return color_; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool vertical_;
    QColor color_;
};

// "03  Title ……… [trailing]": the number in a 26-px box, the title, and an optional control at
// the right end, inset 16 left and right, 14 above and 8 below; number and title share a baseline.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(int number, const QString &title, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    int number() const { return number_; }
    void setNumber(int number);
    QString title() const { return title_; }
    void setTitle(const QString &title);
    QWidget *trailing() const { return trailing_; }
    // Replaces the trailing control (the old one is deleted); null removes it.
    void setTrailing(QWidget *trailing);

    // Two digits with a leading zero; three or more as they are.
    static QString numberText(int number);

    // Where the title's first letter starts: the content of a section lines up under it.
    static constexpr int contentInset = 42;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

private:
    int textLineHeight() const;
    void placeTrailing();

    int number_;
    QString title_;
    QWidget *trailing_ = nullptr;
};

// A numbered section: the header, the controls stacked 8 apart and inset 42 / 16 / 14 (left,
// right, bottom), and a full-width rule in `Swiss::rule` under them. It cannot be collapsed.
class PanelSection : public QWidget {
    Q_OBJECT
public:
    PanelSection(int number, const QString &title, QWidget *parent = nullptr);

    SectionHeader *header() const { return header_; }
    void setTrailing(QWidget *trailing) { header_->setTrailing(trailing); }

    // The controls, in order; each takes the content's width.
    void addWidget(QWidget *control);
    void addLayout(QLayout *controls);
    QVBoxLayout *contentLayout() const { return content_; }

private:
    SectionHeader *header_;
    QVBoxLayout *content_;
};

}  // namespace quorl
