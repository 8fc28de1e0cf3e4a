/*
 * Draws a text face with a chevron and, on a click, pops up a menu of titles below it. The titles,
 * the checked index and the face text are a cached copy, filled by setItems() or, for a bound
 * menu, by reader_ in refresh(). A picked item runs the writer, emits chosen and then refreshes,
 * so a bound face shows what the binding holds after the write.
 */
#include "swiss_menu.h"

#include "icons.h"
#include "menu_text.h"
#include "theme.h"

#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

namespace quorl {

namespace {
constexpr double chevronSize = 7;
constexpr double chevronWeight = 1.4;  // the design sets this mark semibold
constexpr int chevronBox = 8;
}  // namespace

SwissMenu::SwissMenu(QWidget *parent) : QAbstractButton(parent)
{
    setFont(Swiss::font(12));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SwissMenu::openMenu);
}

void SwissMenu::setItems(const QStringList &titles, int current, const QString &face)
{
    reader_ = nullptr;
    writer_ = nullptr;
    titles_ = titles;
    // An index outside the list counts as none: with three titles, 3 becomes -1 and the face reads
    // `face`.
    current_ = current >= 0 && current < titles.size() ? current : -1;
    face_ = current_ >= 0 ? titles_[current_] : face;
    updateGeometry();
    update();
}

void SwissMenu::refresh()
{
    // After setItems() there is no reader, so a choice leaves check and face alone until the owner
    // sets them again.
    if (!reader_)
        return;
    reader_(titles_, current_, face_);
    updateGeometry();
    update();
}

QMenu *SwissMenu::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QIcon check = Icons::icon(u"checkmark", 11, Swiss::ink);
    // A choice goes where the menu was opened for: the owner may bind the control to another
    // layer while the menu is open (the selection moved).
    const std::function<void(int)> writer = writer_;
    for (int i = 0; i < titles_.size(); ++i) {
        QAction *a = addMenuItem(menu, titles_[i]);
        if (i == current_)
            a->setIcon(check);
        connect(a, &QAction::triggered, this, [this, i, writer] { choose(i, writer); });
    }
    return menu;
}

void SwissMenu::choose(int index)
{
    // The other overload takes the index unchecked, and a bound writer subscripts its options with
    // it.
    if (index >= 0 && index < titles_.size())
        choose(index, writer_);
}

void SwissMenu::choose(int index, const std::function<void(int)> &writer)
{
    if (writer)
        writer(index);
    Q_EMIT chosen(index);
    refresh();
}

void SwissMenu::openMenu()
{
    QMenu *menu = buildMenu(this);
    // Every opening builds a new menu, which would otherwise stay behind as a child of this
    // widget.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize SwissMenu::sizeHint() const
{
    const QFontMetrics fm(font());
    // Measures the string paintEvent() draws, trailing spaces included; the two have to change
    // together.
    return {fm.horizontalAdvance(face_ + QStringLiteral("  ")) + chevronBox, fm.height()};
}

void SwissMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.35);
    const QFontMetrics fm(font());
    p.setFont(font());
    p.setPen(Swiss::ink);
    const QString text = face_ + QStringLiteral("  ");
    p.drawText(QRect(0, 0, width(), height()), int(Qt::AlignLeading | Qt::AlignVCenter), text);
    const int x = fm.horizontalAdvance(text);
    // The chevron sits on the text's x-height band, as a glyph of the line would.
    const double mid = (height() - fm.height()) / 2.0 + fm.ascent() - fm.xHeight() / 2.0;
    Icons::paint(p, u"chevron.down", QRectF(x, mid - chevronBox / 2.0, chevronBox, chevronBox), chevronSize, Swiss::sub,
                 chevronWeight);
}

}  // namespace quorl
