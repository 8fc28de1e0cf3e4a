/*
 * Lays out and wires the screen a window starts with: a fixed left column with the name, tagline
 * and buttons, beside a scrolling index of numbered rows. Headers and rows take their cells from
 * the same columns() grid, so their texts line up without a shared layout object. A click goes
 * from a row or button straight to the editor model, provided the model still exists. The
 * constructor fills the index through rebuild(), and showEvent() does so again, which replaces the
 * headers and rows but leaves the left column alone.
 */
#include "app/start_view.h"

#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/panel_section.h"
#include "widgets/theme.h"
#include "editor/editor_model.h"
#include "editor/files/format_preset.h"
#include "editor/files/recents.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace quorl {

namespace {

// The column grid shared by the headers and the rows: number, first (the rest), second, third,
// arrow.
constexpr int numberWidth = 56;
constexpr int secondWidth = 160;
constexpr int thirdWidth = 140;
constexpr int arrowWidth = 24;
constexpr int pad = 48;

struct Columns {
    QRect number, first, second, third, arrow;
};

Columns columns(QRect line)
{
    Columns c;
    c.number = QRect(line.left(), line.top(), numberWidth, line.height());
    c.arrow = QRect(line.right() + 1 - arrowWidth, line.top(), arrowWidth, line.height());
    c.third = QRect(c.arrow.left() - thirdWidth, line.top(), thirdWidth, line.height());
    c.second = QRect(c.third.left() - secondWidth, line.top(), secondWidth, line.height());
    // In a line narrower than 380 px the fixed cells already overlap; max() then keeps first at
    // width 0 instead of a negative one.
    c.first = QRect(c.number.right() + 1, line.top(), std::max(0, c.second.left() - c.number.right() - 1), line.height());
    return c;
}

// Measures with the painter's current font, so setFont() has to come before the call. Text wider
// than its cell ends in an ellipsis and does not run into the next column.
void drawCell(QPainter &painter, const QRect &cell, const QString &text, const QColor &color, Qt::Alignment align = Qt::AlignLeft)
{
    painter.setPen(color);
    painter.drawText(cell, align | Qt::AlignVCenter, painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
}


// Lines of text with extra space between them.
class SpacedText : public QWidget {
public:
    SpacedText(QStringList lines, QFont font, QColor color, int extra, QWidget *parent)
        : QWidget(parent), lines_(std::move(lines)), font_(std::move(font)), color_(color), extra_(extra)
    {
        const QFontMetrics metrics(font_);
        int width = 0;
        for (const QString &line : lines_)
            width = std::max(width, metrics.horizontalAdvance(line));
        setFixedSize(width + 1, int(lines_.size()) * metrics.height() + int(lines_.size() - 1) * extra_);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font_);
        painter.setPen(color_);
        const QFontMetrics metrics(font_);
        int y = 0;
        for (const QString &line : lines_) {
            painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            // The same step the constructor used for the fixed height, so the two have to change
            // together.
            y += metrics.height() + extra_;
        }
    }

private:
    QStringList lines_;
    QFont font_;
    QColor color_;
    int extra_;
};

}  // namespace

namespace StartIndex {

// The width of 2 is a minimum: 7 gives "07", 12 gives "12" and 100 stays "100".
QString number(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QStringList presetCells(int index)
{
    // The index must lie within formatPresets(), as at() accepts no other.
    const FormatPreset &p = formatPresets().at(index);
    // Truncates and does not round: 595.9 reads 595.
    const auto whole = [](double v) { return QString::number(qint64(std::trunc(v))); };
    return {p.name, whole(p.width) + QStringLiteral(" \u00d7 ") + whole(p.height), p.note};
}

QStringList recentCells(const QString &path)
{
    const QFileInfo info(path);
    // dirName() is empty for the root directory, so the root gets its slash by hand.
    const QString folder = info.absoluteDir().isRoot() ? QStringLiteral("/") : info.absoluteDir().dirName();
    const QString file = info.fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // A dot in first place does not start an extension: ".poster" stays whole, while
    // "poster.v2.quorl" becomes "poster.v2". A name without a dot gives -1 and stays whole too.
    return {dot > 0 ? file.left(dot) : file, folder, QString()};
}

}  // namespace StartIndex

// ---- IndexHeader -------------------------------------------------------------------------------

namespace {

// The line of column titles. Its rect goes through columns() as a row's does, and value() gives an
// empty string for a title missing from the list, so a short list is accepted.
class ColumnLine : public QWidget {
public:
    ColumnLine(QStringList titles, QWidget *parent) : QWidget(parent), titles_(std::move(titles))
    {
        setFont(Swiss::font(11));
        setFixedHeight(QFontMetrics(font()).height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        const Columns c = columns(rect());
        drawCell(painter, c.number, QStringLiteral("N\u00b0"), Swiss::sub);
        drawCell(painter, c.first, titles_.value(0), Swiss::sub);
        drawCell(painter, c.second, titles_.value(1), Swiss::sub);
        drawCell(painter, c.third, titles_.value(2), Swiss::sub);
    }

private:
    QStringList titles_;
};

}  // namespace

IndexHeader::IndexHeader(const QString &title, const QStringList &columnTitles, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new Caption(title, Swiss::font(22, QFont::Medium), Swiss::ink, this));
    layout->addSpacing(18);
    layout->addWidget(new ColumnLine(columnTitles, this));
    layout->addSpacing(8);
    layout->addWidget(new Hairline(false, Swiss::ink, this));
}

// ---- IndexRow ----------------------------------------------------------------------------------

IndexRow::IndexRow(int number, const QStringList &cells, QWidget *parent)
    : QAbstractButton(parent), number_(number), cells_(cells), animation_(new QVariantAnimation(this))
{
    setFont(Swiss::font(14));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_->setDuration(animationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step lands here; amount_ is the one number from which paintEvent() derives
    // the tint, the inset and the arrow's opacity.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        amount_ = v.toDouble();
        update();
    });
}

QSize IndexRow::sizeHint() const
{
    // The width is the fixed columns plus 120 px for first, 500 in total. The height is the text
    // with 11 px above and below and 1 px for the rule. The Fixed vertical policy holds the row to
    // it, and paintEvent() uses the same 11 px.
    return {numberWidth + secondWidth + thirdWidth + arrowWidth + 120, 11 + QFontMetrics(font()).height() + 11 + 1};
}

// Starts from the present amount_ and not from 0 or 1, so a pointer that leaves halfway through
// does not make the row jump: from 0.6 the way back runs 0.6 to 0, over the same duration.
void IndexRow::animateTo(double target)
{
    animation_->stop();
    animation_->setStartValue(amount_);
    animation_->setEndValue(target);
    animation_->start();
}

void IndexRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    hover_ = true;
    animateTo(1);
}

void IndexRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    hover_ = false;
    animateTo(0);
}

void IndexRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Leaves the bottom pixel to the rule, which is drawn last.
    const QRect line = rect().adjusted(0, 0, 0, -1);
    if (amount_ > 0) {
        QColor mist = Swiss::mist;
        mist.setAlphaF(amount_);
        painter.fillRect(line, mist);
    }
    // The tint fills the whole line while the cells move in: at amount_ 0.5 the inset is 4 px at
    // each end. As columns() gets the narrowed line, number moves right, the cells placed from the
    // right edge move left, and first gives up the difference.
    const int side = qRound(8 * amount_);
    const Columns c = columns(line.adjusted(side, 11, -side, -11));
    painter.setFont(font());
    drawCell(painter, c.number, StartIndex::number(number_), Swiss::quiet);
    drawCell(painter, c.first, cells_.value(0), Swiss::ink);
    drawCell(painter, c.second, cells_.value(1), Swiss::ink);
    drawCell(painter, c.third, cells_.value(2), Swiss::sub);
    if (amount_ > 0) {
        painter.setOpacity(amount_);
        drawCell(painter, c.arrow, QStringLiteral("\u2192"), Swiss::ink, Qt::AlignRight);
        // Back to full opacity, or the rule below would fade with the arrow.
        painter.setOpacity(1);
    }
    painter.fillRect(QRect(0, height() - 1, width(), 1), Swiss::rule);
}

// ---- StartView ---------------------------------------------------------------------------------

StartView::StartView(EditorModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Swiss::paper);
    setPalette(p);

    auto *left = new QWidget(this);
    left->setFixedWidth(340);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(14);
    QFont titleFont = Swiss::font(56, QFont::Medium);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -2);
    column->addWidget(new Caption(QStringLiteral("Quorl"), titleFont, Swiss::ink, left));
    column->addWidget(new SpacedText({QStringLiteral("Vector graphics,"), QStringLiteral("with image and motion.")}, Swiss::font(17),
                                     Swiss::sub, 3, left));
    column->addStretch(1);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    // act is copied into the connection because it runs after this constructor has returned, and
    // the test of model_ covers a model destroyed in the meantime. The button also goes into
    // buttons_, where button() looks it up by title.
    const auto addButton = [&](const QString &title, std::function<void(EditorModel &)> act) {
        auto *button = new TextButton(title, Swiss::ink, left);
        connect(button, &QAbstractButton::clicked, this, [this, act] {
            if (model_)
                act(*model_);
        });
        buttons->addWidget(button, 0, Qt::AlignLeft);
        buttons_.append(button);
    };
    addButton(QStringLiteral("Open\u2026"), [](EditorModel &m) { m.open(); });
    addButton(QStringLiteral("New from video or image\u2026"), [](EditorModel &m) { m.newFromMedia(); });
    addButton(QStringLiteral("Demo poster"), [](EditorModel &m) { m.afterConfirmingDiscard([&m] { m.newDemo(); }); });
    column->addLayout(buttons);
    column->addWidget(new Caption(versionLabel(), Swiss::font(11), Swiss::quiet, left));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    index_ = new QWidget(scroll);
    index_->setAutoFillBackground(true);
    index_->setPalette(p);
    indexLayout_ = new QVBoxLayout(index_);
    indexLayout_->setContentsMargins(pad, pad, pad, pad);
    indexLayout_->setSpacing(0);
    // QScrollArea needs the layout to be on index_ before setWidget() is called.
    scroll->setWidget(index_);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(left);
    row->addWidget(new Hairline(true, Swiss::rule, this));
    row->addWidget(scroll, 1);
    rebuild();
}

QString StartView::versionLabel()
{
    // Keeps at most two parts: "1.4.2" gives "v1.4", and "3" gives "v3".
    const QStringList version = QStringLiteral(QUORL_VERSION).split(u'.');
    return QStringLiteral("v") + version.mid(0, 2).join(u'.');
}

// Compares the whole text, the ellipsis character included; null when no button matches.
QAbstractButton *StartView::button(const QString &title) const
{
    for (QAbstractButton *b : buttons_)
        if (b->text() == title)
            return b;
    return nullptr;
}

void StartView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuild();
}

void StartView::rebuild()
{
    // takeAt() hands over the item, so the item and its widget are both deleted here. Spacings and
    // the stretch have no widget, and deleting null does nothing. Row pointers obtained earlier
    // from presetRows() or recentRows() are invalid after this, and both lists are cleared before
    // new rows go in.
    while (QLayoutItem *item = indexLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    presetRows_.clear();
    recentRows_.clear();

    indexLayout_->addWidget(new IndexHeader(QStringLiteral("New"), {QStringLiteral("Format"), QStringLiteral("Size"), QStringLiteral("Use")}, index_));
    for (int i = 0; i < formatPresets().size(); ++i) {
        auto *r = new IndexRow(i + 1, StartIndex::presetCells(i), index_);
        // Captures the index, and the preset is looked up when the document is made. The inner
        // callback holds m and i by value, so it does not depend on this view.
        connect(r, &QAbstractButton::clicked, this, [this, i] {
            if (EditorModel *m = model_)
                m->afterConfirmingDiscard([m, i] { m->newDocument(formatPresets().at(i)); });
        });
        indexLayout_->addWidget(r);
        presetRows_.append(r);
    }
    const QStringList recent = Recents::paths();
    // Without recent files the heading and the gap above it are left out as well.
    if (!recent.isEmpty()) {
        indexLayout_->addSpacing(40);
        indexLayout_->addWidget(new IndexHeader(QStringLiteral("Recent"), {QStringLiteral("Name"), QStringLiteral("Folder"), QString()}, index_));
        for (int i = 0; i < recent.size(); ++i) {
            auto *r = new IndexRow(i + 1, StartIndex::recentCells(recent[i]), index_);
            // The folder cell shows just the last folder's name; the full path tells apart files
            // that look alike in the row.
            r->setToolTip(recent[i]);
            // path is a copy, as the local list is gone by the time of a click.
            connect(r, &QAbstractButton::clicked, this, [this, path = recent[i]] {
                if (EditorModel *m = model_)
                    m->loadAfterConfirmingDiscard(path);
            });
            indexLayout_->addWidget(r);
            recentRows_.append(r);
        }
    }
    // Takes up spare height so that the rows stay at the top; the loop above removes it on the
    // next rebuild.
    indexLayout_->addStretch(1);
}

}  // namespace quorl
