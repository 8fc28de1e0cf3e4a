/*
 * Builds the numbered sections of a panel: a title row with an optional control at its right end,
 * a column of controls, and a closing hairline. The header has no layout of its own; it measures,
 * places its control and paints its text by hand, and these steps share the same insets, so a
 * change to one must reach the others. The section stacks the header, the content column and the
 * line, and passes added controls on to the content column.
 */
#include "panel_section.h"

#include "theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quorl {

namespace {

constexpr int sideInset = 16;
constexpr int topInset = 14;
constexpr int bottomInset = 8;
// The number gets a fixed width, so every title starts at 16 + 26 = 42 px, whether the number is
// narrow or wide.
constexpr int numberBox = 26;

QFont numberFont() { return Swiss::font(10); }
QFont titleFont() { return Swiss::font(11, QFont::Medium); }

}  // namespace

// ---- Hairline ---------------------------------------------------------------------------------

Hairline::Hairline(bool vertical, const QColor &color, QWidget *parent)
    : QWidget(parent), vertical_(vertical), color_(color)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Hairline::setColor(const QColor &color)
{
    color_ = color;
    update();
}

// The long side asks for nothing; the expanding size policy stretches it to the space there is.
QSize Hairline::sizeHint() const { return vertical_ ? QSize(1, 0) : QSize(0, 1); }

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), color_);
}

// ---- SectionHeader ----------------------------------------------------------------------------

SectionHeader::SectionHeader(int number, const QString &title, QWidget *trailing, QWidget *parent)
    : QWidget(parent), number_(number), title_(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTrailing(trailing);
}

// Pads to two digits: 3 gives "03", 12 gives "12" and 100 stays "100".
QString SectionHeader::numberText(int number) { return QString::asprintf("%02d", number); }

void SectionHeader::setNumber(int number)
{
    if (number == number_)
        return;
    number_ = number;
    // A repaint is enough, as the number's box has a fixed width and the size hint doesn't depend
    // on it.
    update();
}

void SectionHeader::setTitle(const QString &title)
{
    if (title == title_)
        return;
    title_ = title;
    updateGeometry();
    update();
}

// The header owns its trailing control: the previous one is deleted here, so pointers to it kept
// elsewhere become invalid. Null just removes it.
void SectionHeader::setTrailing(QWidget *trailing)
{
    // Without this check, passing the current control again would delete it and then use it.
    if (trailing == trailing_)
        return;
    delete trailing_;
    trailing_ = trailing;
    if (trailing_) {
        trailing_->setParent(this);
        // Changing a widget's parent hides it, so it has to be shown again.
        trailing_->show();
    }
    updateGeometry();
    // updateGeometry() only asks for a new layout, and if the header's size stays the same no
    // resize event follows; the control is therefore placed directly.
    placeTrailing();
}

int SectionHeader::textLineHeight() const
{
    return std::max(QFontMetrics(numberFont()).height(), QFontMetrics(titleFont()).height());
}

QSize SectionHeader::sizeHint() const
{
    int line = textLineHeight();
    int w = sideInset + numberBox + QFontMetrics(titleFont()).horizontalAdvance(title_) + sideInset;
    if (trailing_) {
        const QSize t = trailing_->sizeHint().expandedTo(trailing_->minimumSize());
        // A control taller than the text makes the row grow: with a 14-px text line and a 20-px
        // control the height is 14 + 20 + 8 = 42.
        line = std::max(line, t.height());
        w += 8 + t.width();
    }
    return {w, topInset + line + bottomInset};
}

QSize SectionHeader::minimumSizeHint() const
{
    QSize s = sizeHint();
    // The title's width is left out because the title can be elided; the height stays that of the
    // full hint.
    s.setWidth(sideInset + numberBox + sideInset);
    return s;
}

void SectionHeader::placeTrailing()
{
    if (!trailing_)
        return;
    const QSize t = trailing_->sizeHint().expandedTo(trailing_->minimumSize()).boundedTo(trailing_->maximumSize());
    const int line = height() - topInset - bottomInset;
    // Right-aligned to the inset and centred between top and bottom inset: in a header 240 wide, a
    // control 60 wide starts at x = 164.
    trailing_->setGeometry(width() - sideInset - t.width(), topInset + (line - t.height()) / 2, t.width(), t.height());
}

void SectionHeader::resizeEvent(QResizeEvent *) { placeTrailing(); }

bool SectionHeader::event(QEvent *e)
{
    // A trailing control that changes size (a button whose title changes) moves with it.
    if (e->type() == QEvent::LayoutRequest) {
        // With no layout here to react to the child's request, the header passes the new size on
        // to its own parent and moves the control itself.
        updateGeometry();
        placeTrailing();
    }
    return QWidget::event(e);
}

void SectionHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFontMetrics numberMetrics(numberFont()), titleMetrics(titleFont());
    // Number and title share one baseline, centred in the text line.
    const int line = height() - topInset - bottomInset;
    const int ascent = std::max(numberMetrics.ascent(), titleMetrics.ascent());
    const int descent = std::max(numberMetrics.descent(), titleMetrics.descent());
    // The larger ascent and descent of the two fonts count as one line. At height 36, with ascent
    // 11 and descent 3, the line is 14 and the baseline 14 + 0 + 11 = 25.
    const int baseline = topInset + (line - (ascent + descent)) / 2 + ascent;

    p.setPen(Swiss::quiet);
    p.setFont(numberFont());
    p.drawText(QPointF(sideInset, baseline), numberText(number_));

    const int titleX = sideInset + numberBox;
    int titleRight = width() - sideInset;
    // Uses the control's current position, so it must have been placed before painting for the
    // title to stop 8 px short of it.
    if (trailing_)
        titleRight = trailing_->x() - 8;
    p.setPen(Swiss::ink);
    p.setFont(titleFont());
    // In a very narrow header the space can come out negative; it is then taken as zero.
    p.drawText(QPointF(titleX, baseline), titleMetrics.elidedText(title_, Qt::ElideRight, std::max(0, titleRight - titleX)));
}

// ---- PanelSection -----------------------------------------------------------------------------

PanelSection::PanelSection(int number, const QString &title, QWidget *parent)
    : QWidget(parent), header_(new SectionHeader(number, title, nullptr, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(SectionHeader::contentInset, 0, sideInset, 14);
    content_->setSpacing(8);
    // Controls added later go into this inner column, so the hairline stays last.
    column->addLayout(content_);
    column->addWidget(new Hairline(false, Swiss::rule, this));
}

void PanelSection::addWidget(QWidget *control) { content_->addWidget(control); }

void PanelSection::addLayout(QLayout *controls) { content_->addLayout(controls); }

}  // namespace quorl
