#include "swiss_field.h"

#include "caption.h"
#include "panel_section.h"
#include "theme.h"
#include "typed_entry.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace quorl {

namespace {

// The number's text: no frame, no ground, and a width for a few digits rather than the
// line edit's seventeen characters, so two fields fit side by side in a sidebar row.
class NumberEdit : public QLineEdit {
public:
    explicit NumberEdit(QWidget *parent) : QLineEdit(parent)
    {
        setFrame(false);
        setFont(Swiss::number());
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Swiss::ink);
        setPalette(pal);
        setTextMargins(-2, 0, 0, 0);  // the line edit's own 2-px inset: the digits start at the box
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(24);
    }

    std::function<void()> onEscape;

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(QStringLiteral("-0000.0")), fm.height() + 2};
    }
    QSize minimumSizeHint() const override { return {24, sizeHint().height()}; }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

}  // namespace

SwissField::SwissField(const QString &label, Binding<double> value, const QString &unit, double step,
                       std::optional<ValueRange> range, int decimals, int labelWidth, QWidget *parent)
    : QWidget(parent), step_(step), range_(range), decimals_(std::max(0, decimals))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);

    caption_ = new Caption(label, Swiss::font(11), Swiss::sub, this);
    caption_->setBoxWidth(labelWidth);
    caption_->setCursor(Qt::SizeHorCursor);
    caption_->installEventFilter(this);
    line->addWidget(caption_, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    auto *numberLine = new QHBoxLayout;
    numberLine->setSpacing(2);
    numberLine->setContentsMargins(0, 0, 0, 0);
    auto *edit = new NumberEdit(this);
    edit_ = edit;
    edit->onEscape = [this] {
        // Escape gives up the typing: the field shows the value again and lets go of the keys.
        edit_->setModified(false);
        endTyping();
        showValue();
        edit_->clearFocus();
    };
    edit_->installEventFilter(this);
    numberLine->addWidget(edit_, 1);
    unit_ = new Caption(unit, Swiss::font(10), Swiss::quiet, this);
    unit_->setVisible(!unit.isEmpty());
    numberLine->addWidget(unit_, 0, Qt::AlignVCenter);
    column->addLayout(numberLine);
    underline_ = new Hairline(false, Swiss::rule, this);
    column->addWidget(underline_);
    line->addLayout(column, 1);

    // Return, or the keys going anywhere else, another window included: what was typed lands
    // then, whole, rather than waiting in the field for a return that may never come.
    connect(edit_, &QLineEdit::editingFinished, this, &SwissField::commitText);
    // What is typed is meant for what the field showed when typing began.
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        if (typing_)
            return;
        typing_ = true;
        TypedEntry::begin(this);
        if (binding_.beginGesture)
            binding_.beginGesture();
    });
    setBinding(std::move(value));
}

SwissField::~SwissField()
{
    TypedEntry::end(this);
    if ((dragStart_ || typing_) && binding_.endGesture)
        binding_.endGesture();
}

void SwissField::setBinding(Binding<double> value)
{
    // A scrub or typing goes on writing where it began; a binding given meanwhile (the owner
    // shows another layer now) takes over when it ends.
    if (pressed_ || typing_) {
        next_ = std::move(value);
        return;
    }
    binding_ = std::move(value);
    refresh();
}

void SwissField::takeNext()
{
    if (pressed_ || typing_ || !next_)
        return;
    binding_ = std::move(*next_);
    next_.reset();
    refresh();
}

void SwissField::refresh()
{
    if (binding_.get)
        value_ = binding_.get();
    showValue();
}

void SwissField::setValue(double value)
{
    value_ = value;
    showValue();
}

void SwissField::setLabel(const QString &label) { caption_->setText(label); }

void SwissField::setUnit(const QString &unit)
{
    unit_->setText(unit);
    unit_->setVisible(!unit.isEmpty());
}

void SwissField::setDecimals(int decimals)
{
    decimals_ = std::max(0, decimals);
    showValue();
}

void SwissField::showValue()
{
    // What the person is typing stays until it is committed or given up.
    if (edit_->hasFocus() && edit_->isModified())
        return;
    const QString text = formatNumber(value_, decimals_);
    if (edit_->text() != text)
        edit_->setText(text);
    edit_->setModified(false);
}

void SwissField::write(double v)
{
    value_ = v;
    if (binding_.set)
        binding_.set(v);
    Q_EMIT valueEdited(v);
    // The owner may have adjusted what it stored (or refused it): show what it holds now.
    if (binding_.get)
        value_ = binding_.get();
    showValue();
}

void SwissField::commitTyped()
{
    if (edit_->isModified())
        commitText();
}

void SwissField::commitText()
{
    if (!edit_->isModified()) {
        endTyping();
        return;
    }
    edit_->setModified(false);
    if (!typing_) {
        typing_ = true;
        if (binding_.beginGesture)
            binding_.beginGesture();
    }
    if (const std::optional<double> v = parseNumber(edit_->text(), unit_->text()))
        write(*v);
    else
        showValue();
    endTyping();
}

void SwissField::endTyping()
{
    if (!typing_)
        return;
    typing_ = false;
    if (binding_.endGesture)
        binding_.endGesture();
    takeNext();
    TypedEntry::end(this);
}

void SwissField::endPress()
{
    pressed_ = false;
    if (dragStart_) {
        dragStart_.reset();
        if (binding_.endGesture)
            binding_.endGesture();
        Q_EMIT scrubFinished();
    }
    takeNext();
}

void SwissField::hideEvent(QHideEvent *e)
{
    // A hidden caption gets no release: the owner may hide the field mid-scrub (its page turns
    // as the selection empties), and a press left open would keep the old layer's binding.
    if (pressed_)
        endPress();
    QWidget::hideEvent(e);
}

bool SwissField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            underline_->setColor(Swiss::ink);
        else if (event->type() == QEvent::FocusOut)
            underline_->setColor(Swiss::rule);
        return false;
    }
    if (watched != caption_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed_ = true;
        pressAt_ = caption_->mapTo(window(), e->position());
        return true;  // the caption never passes the click on: it does not focus the number
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!pressed_)
            return false;
        // Measured in the window, so a field that moves while it is dragged (a row relaid out
        // as the value changes) does not add its own movement to the pointer's.
        const QPointF delta = caption_->mapTo(window(), e->position()) - pressAt_;
        if (!dragStart_) {
            if (std::hypot(delta.x(), delta.y()) < 1)
                return true;
            // The bound value now, at the time the gesture keys: while the document plays, the
            // number shown may still be a frame behind.
            dragStart_ = binding_.get ? binding_.get() : value_;
            if (binding_.beginGesture)
                binding_.beginGesture();
            Q_EMIT scrubStarted();
            if (binding_.onRetake)
                binding_.onRetake([field = QPointer<SwissField>(this)](const double &u) -> std::optional<double> {
                    // Another changed the value during the scrub: it goes on from theirs, as if
                    // pressed there.
                    if (!field || !field->dragStart_)
                        return std::nullopt;
                    field->dragStart_ = u;
                    field->value_ = scrubValue(u, field->scrubbed_, field->step_, field->range_, field->decimals_);
                    return field->value_;
                });
        }
        // Modifier keys do not change the step; vertical movement is ignored.
        scrubbed_ = delta.x();
        write(scrubValue(*dragStart_, delta.x(), step_, range_, decimals_));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        endPress();
        return true;
    }
    default:
        return false;
    }
}

}  // namespace quorl
