#include "panels/inspector/color_editor.h"

#include "widgets/buttons.h"
#include "widgets/caption.h"
#include "widgets/checker.h"
#include "widgets/color_panel_bridge.h"
#include "widgets/panel_section.h"
#include "widgets/popover.h"
#include "widgets/swiss_slider.h"
#include "widgets/theme.h"
#include "widgets/typed_entry.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

namespace quorl {

namespace {

QLineEdit *plainEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setFont(Swiss::number());
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, Swiss::ink);
    pal.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(pal);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit->setTextMargins(-2, 0, 0, 0);
    // As tall as the numbers of the panels' fields, not as a framed line edit.
    edit->setFixedHeight(QFontMetrics(edit->font()).height() + 2);
    return edit;
}

// The preview square: the working colour over the checkerboard; a click opens the colour panel.
class PreviewSquare : public HoverButton {
public:
    explicit PreviewSquare(QWidget *parent) : HoverButton(parent)
    {
        setFixedSize(18, 18);
        setToolTip(QStringLiteral("Open the color picker"));
        setFocusPolicy(Qt::NoFocus);
    }
    void setColor(const RGBA &c)
    {
        color_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter p(this); paintSwatch(p, QRectF(rect()), color_); }

private:
    RGBA color_;
};

// The editors on screen: the mode chosen in one is the mode of them all.
QList<ColorEditor *> &openEditors()
{
    static QList<ColorEditor *> editors;
    return editors;
}

}  // namespace

// ---- one channel row -------------------------------------------------------------------------

ColorChannelRow::ColorChannelRow(const QString &label, double lower, double upper, const QString &unit,
                                 std::function<void(double)> set, QWidget *parent)
    : QWidget(parent), state_(lower, upper), set_(std::move(set))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *caption = new Caption(label, Swiss::font(11), Swiss::sub, this);
    caption->setBoxWidth(10);
    line->addWidget(caption, 0, Qt::AlignVCenter);
    // The slider hands only whole numbers to the editor.
    slider_ = new SwissSlider({[this] { return value_; }, [this](const double &x) { set_(color::roundHalfAway(x)); }},
                              ValueRange{lower, upper}, this);
    line->addWidget(slider_, 1, Qt::AlignVCenter);

    auto *column = new QWidget(this);
    column->setFixedWidth(42);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto *numberLine = new QHBoxLayout;
    numberLine->setContentsMargins(0, 0, 0, 0);
    numberLine->setSpacing(1);
    edit_ = plainEdit(column);
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit_->installEventFilter(this);
    numberLine->addWidget(edit_, 1);
    unit_ = new Caption(unit, Swiss::font(10), Swiss::quiet, column);
    unit_->setBoxWidth(9);  // also when empty, so the numbers of all rows line up
    numberLine->addWidget(unit_, 0, Qt::AlignVCenter);
    stack->addLayout(numberLine);
    underline_ = new Hairline(false, Swiss::rule, column);
    stack->addWidget(underline_);
    line->addWidget(column, 0, Qt::AlignVCenter);

    connect(slider_, &SwissSlider::dragStarted, this, &ColorChannelRow::gestureBegan);
    connect(slider_, &SwissSlider::dragFinished, this, &ColorChannelRow::gestureEnded);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (!typing_) {
            typing_ = true;
            TypedEntry::begin(this);
            Q_EMIT gestureBegan();
        }
        if (const std::optional<double> p = state_.edited(t))
            set_(*p);
    });
    connect(edit_, &QLineEdit::returnPressed, this, &ColorChannelRow::commit);
    state_.show(value_);
    showText();
}

ColorChannelRow::~ColorChannelRow() { TypedEntry::end(this); }

void ColorChannelRow::setValue(double v)
{
    value_ = v;
    slider_->setValue(v);
    state_.valueChanged(v);
    showText();
}

void ColorChannelRow::showText()
{
    if (edit_->text() != state_.text())
        edit_->setText(state_.text());
}

void ColorChannelRow::commit()
{
    // Only a typed number is written: a field left untouched (the popover's window gives it the
    // keys as it opens, a person tabs through it) leaves the colour unrounded and takes no step.
    const std::optional<double> p = state_.commit(value_);
    if (p && typing_)
        set_(*p);
    showText();
    endTyping();
}

void ColorChannelRow::endTyping()
{
    if (!typing_)
        return;
    typing_ = false;
    Q_EMIT gestureEnded();
    TypedEntry::end(this);
}

bool ColorChannelRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            underline_->setColor(Swiss::ink);
        else if (event->type() == QEvent::FocusOut) {
            underline_->setColor(Swiss::rule);
            commit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- colour text ----------------------------------------------------------------------------

ColorStringField::ColorStringField(std::function<void(const RGBA &)> set, QWidget *parent)
    : QWidget(parent), set_(std::move(set))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    edit_ = plainEdit(this);
    edit_->setPlaceholderText(QStringLiteral("#RRGGBB, rgb(), hsb()"));
    edit_->installEventFilter(this);
    stack->addWidget(edit_);
    underline_ = new Hairline(false, Swiss::rule, this);
    stack->addWidget(underline_);
    connect(edit_, &QLineEdit::returnPressed, this, &ColorStringField::commit);
    connect(edit_, &QLineEdit::textEdited, this, [this] {
        TypedEntry::begin(this);
        if (!typing_) {
            typing_ = true;
            Q_EMIT typingBegan();
        }
    });
}

ColorStringField::~ColorStringField() { TypedEntry::end(this); }

bool ColorStringField::isEdited() const { return edit_->isModified(); }

void ColorStringField::setColor(const RGBA &color)
{
    if (hasColor_ && color == color_)
        return;
    color_ = color;
    hasColor_ = true;
    // Text being typed stays (keys go on reaching it while the window changes around it); the
    // colour Escape gives back is the new one.
    if (typing_)
        return;
    edit_->setText(color.hexString());
    edit_->setModified(false);
}

void ColorStringField::commit()
{
    const color::StringCommit c = color::commitColorText(edit_->text(), color_);
    edit_->setModified(false);
    if (c.revert)
        edit_->setText(color_.hexString());
    if (c.apply && !TypedEntry::dropped(this))
        set_(*c.apply);
    endTyping();
    // The colour came back while the text still counted as being typed, which kept it; once
    // applied, the field reads as that colour's hexadecimal text.
    if (c.apply) {
        edit_->setText(color_.hexString());
        edit_->setModified(false);
    }
}

void ColorStringField::endTyping()
{
    TypedEntry::end(this);
    if (typing_) {
        typing_ = false;
        Q_EMIT typingEnded();
    }
}

bool ColorStringField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Escape gives up what was typed; it goes on to close a popover around the field.
            edit_->setText(color_.hexString());
            edit_->setModified(false);
            endTyping();
        } else if (event->type() == QEvent::FocusIn)
            underline_->setColor(Swiss::ink);
        else if (event->type() == QEvent::FocusOut) {
            underline_->setColor(Swiss::rule);
            commit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the editor -----------------------------------------------------------------------------

ColorEditor::ColorEditor(Binding<OptionalColor> color, bool allowsNone, bool embedded, std::function<void()> openSystemPicker,
                         QWidget *parent)
    : QWidget(parent), binding_(std::move(color)), state_(binding_.get ? binding_.get() : std::nullopt), mode_(color::storedMode())
{
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    stack->setContentsMargins(0, 0, 0, 0);
    if (!embedded)
        setFixedWidth(236 - 2 * 12);  // the popover adds its 12-px margins around the rows

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        const auto m = color::Mode(i);
        modeButtons_[i] = new TextButton(m == color::Mode::rgb ? QStringLiteral("RGB") : QStringLiteral("HSB"), Swiss::quiet, this);
        connect(modeButtons_[i], &QAbstractButton::clicked, this, [this, m] { setMode(m); });
        header->addWidget(modeButtons_[i]);
    }
    header->addStretch(1);
    if (allowsNone) {
        none_ = new TextButton(QStringLiteral("None"), Swiss::sub, this);
        connect(none_, &QAbstractButton::clicked, this, [this] {
            if (binding_.set)
                binding_.set(std::nullopt);
        });
        header->addWidget(none_);
    }
    stack->addLayout(header);

    // The channels of the mode shown come first; the other mode's are made when it is first
    // chosen, below the header where the shown ones stand.
    alpha_ = new ColorChannelRow(QStringLiteral("A"), 0, 100, QStringLiteral("%"), [this](double v) { apply(state_.setAlpha(v)); }, this);
    stack->addWidget(alpha_);
    followGestures(alpha_);
    stack->addWidget(new Hairline(false, Swiss::rule, this));

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto *preview = new PreviewSquare(this);
    preview_ = preview;
    connect(preview, &QAbstractButton::clicked, this, [openSystemPicker] {
        if (openSystemPicker)
            openSystemPicker();
    });
    bottom->addWidget(preview_, 0, Qt::AlignVCenter);
    text_ = new ColorStringField([this](const RGBA &c) { apply(state_.setColor(c)); }, this);
    bottom->addWidget(text_, 1, Qt::AlignVCenter);
    connect(text_, &ColorStringField::typingBegan, this, [this] { beginGesture(); });
    connect(text_, &ColorStringField::typingEnded, this, &ColorEditor::endGesture);
    dropper_ = new IconButton(QStringLiteral("eyedropper"), QStringLiteral("Pick a color from anywhere on screen"), 12, this);
    connect(dropper_, &QAbstractButton::clicked, this, [this] {
        // Showing the picker closes a swatch's popover, and the editor with it: the pick then
        // goes to the edited colour through the owner's binding, which outlives the editor.
        QPointer<ColorEditor> self(this);
        ScreenColorSampler::pick(dropper_, [self, binding = binding_](const RGBA &c) {
            if (self)
                self->apply(self->state_.setColor(c));
            else if (binding.set)
                binding.set(c);
        });
    });
    bottom->addWidget(dropper_, 0, Qt::AlignVCenter);
    stack->addLayout(bottom);

    // The mode read from the settings is shown, not written back: writing the settings syncs
    // them to disk, which a window's first frame must not wait for.
    showMode(mode_);
    showState();
    openEditors().append(this);
}

ColorEditor::~ColorEditor()
{
    openEditors().removeOne(this);
    endGesture();
    // Closing the popover while a new colour is typed applies it; the rows are still here.
    if (text_->isEdited())
        text_->commit();
}

QList<ColorChannelRow *> ColorEditor::rows() const
{
    ColorChannelRow *const *set = mode_ == color::Mode::hsb ? hsb_ : rgb_;
    return {set[0], set[1], set[2], alpha_};
}

void ColorEditor::followGestures(ColorChannelRow *row)
{
    connect(row, &ColorChannelRow::gestureBegan, this, [this, row] {
        beginGesture(row->typing());
        rowGesture_ = true;
    });
    connect(row, &ColorChannelRow::gestureEnded, this, &ColorEditor::endGesture);
}

bool ColorEditor::makeRows(color::Mode mode)
{
    ColorChannelRow **set = mode == color::Mode::hsb ? hsb_ : rgb_;
    if (set[0])
        return false;
    if (mode == color::Mode::rgb) {
        const char *labels[3] = {"R", "G", "B"};
        for (int i = 0; i < 3; ++i)
            set[i] = new ColorChannelRow(QString::fromLatin1(labels[i]), 0, 255, QString(),
                                         [this, i](double v) { apply(state_.setRGB(i, v)); }, this);
    } else {
        set[0] = new ColorChannelRow(QStringLiteral("H"), 0, 360, QStringLiteral("\u00b0"),
                                     [this](double v) { apply(state_.writeHSB(v, std::nullopt, std::nullopt)); }, this);
        set[1] = new ColorChannelRow(QStringLiteral("S"), 0, 100, QStringLiteral("%"),
                                     [this](double v) { apply(state_.writeHSB(std::nullopt, v / 100, std::nullopt)); }, this);
        set[2] = new ColorChannelRow(QStringLiteral("B"), 0, 100, QStringLiteral("%"),
                                     [this](double v) { apply(state_.writeHSB(std::nullopt, std::nullopt, v / 100)); }, this);
    }
    auto *stack = static_cast<QVBoxLayout *>(layout());
    for (int i = 0; i < 3; ++i) {
        stack->insertWidget(1 + i, set[i]);
        followGestures(set[i]);
    }
    return true;
}

void ColorEditor::setMode(color::Mode mode)
{
    color::storeMode(mode);
    for (ColorEditor *editor : openEditors())
        editor->showMode(mode);
}

void ColorEditor::showMode(color::Mode mode)
{
    mode_ = mode;
    if (makeRows(mode))
        showChannels();
    for (int i = 0; i < 3; ++i) {
        if (rgb_[i])
            rgb_[i]->setVisible(mode == color::Mode::rgb);
        if (hsb_[i])
            hsb_[i]->setVisible(mode == color::Mode::hsb);
    }
    modeButtons_[0]->setColor(mode == color::Mode::rgb ? Swiss::ink : Swiss::quiet);
    modeButtons_[1]->setColor(mode == color::Mode::hsb ? Swiss::ink : Swiss::quiet);
}

void ColorEditor::apply(const RGBA &c)
{
    showState();
    // Outside a gesture a colour the binding holds already is not written again, which would
    // only take an empty undo step: a channel's number committed after a slider took it over.
    if (!gesture_ && binding_.get && binding_.get() == OptionalColor(c))
        return;
    if (binding_.set)
        binding_.set(c);
}

void ColorEditor::beginGesture(bool number)
{
    endGesture();
    gesture_ = true;
    if (number && binding_.beginNumber)
        binding_.beginNumber();
    else if (binding_.beginGesture)
        binding_.beginGesture();
}

void ColorEditor::endGesture()
{
    if (!gesture_)
        return;
    gesture_ = false;
    rowGesture_ = false;
    if (binding_.endGesture)
        binding_.endGesture();
}

void ColorEditor::refresh()
{
    // A channel dragged or typed sets its own part of the colour it grabbed at its press: taking an
    // outside edit in the middle would mix the two, where the gesture writes over it as a whole.
    if (rowGesture_)
        return;
    if (binding_.get && state_.follow(binding_.get()))
        showState();
}

void ColorEditor::showState()
{
    showChannels();
    const RGBA &d = state_.draft();
    alpha_->setValue(d.a * 100);
    static_cast<PreviewSquare *>(preview_)->setColor(d);
    text_->setColor(d);
}

void ColorEditor::showChannels()
{
    const RGBA &d = state_.draft();
    if (rgb_[0]) {
        rgb_[0]->setValue(d.r * 255);
        rgb_[1]->setValue(d.g * 255);
        rgb_[2]->setValue(d.b * 255);
    }
    if (hsb_[0]) {
        hsb_[0]->setValue(state_.hue());
        hsb_[1]->setValue(state_.saturation() * 100);
        hsb_[2]->setValue(state_.brightness() * 100);
    }
}

void ColorEditor::installForSwatches()
{
    Swatch::setColorEditorFactory([](const ColorEditorRequest &request) -> QWidget * {
        return new ColorEditor(request.color, request.allowsNone, false, request.openSystemPicker);
    });
}

void refreshSwatch(Swatch *swatch)
{
    swatch->refresh();
    if (Popover *pop = swatch->popover())
        if (auto *editor = qobject_cast<ColorEditor *>(pop->content()))
            editor->refresh();
}

// ---- the screen eyedropper -----------------------------------------------------------------

namespace {

// A still of the whole screen under a cross-hair: a click reads the pixel, Escape gives up.
class ScreenPicker : public QWidget {
public:
    ScreenPicker(QScreen *screen, std::function<void(const RGBA &)> done)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), done_(std::move(done))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        shot_ = screen->grabWindow(0).toImage();
        setGeometry(screen->geometry());
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
    }
    bool valid() const { return !shot_.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(rect(), shot_);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        const QPointF f(e->position().x() * shot_.width() / std::max(1, width()), e->position().y() * shot_.height() / std::max(1, height()));
        const QPoint px(std::clamp(int(f.x()), 0, shot_.width() - 1), std::clamp(int(f.y()), 0, shot_.height() - 1));
        const QColor c = shot_.pixelColor(px);
        auto done = std::move(done_);
        close();
        if (done)
            done(RGBA::fromColor(c));
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape)
            close();
    }

private:
    QImage shot_;
    std::function<void(const RGBA &)> done_;
};

QPointer<ScreenPicker> activePicker;

}  // namespace

bool ScreenColorSampler::available()
{
    // X11 gives an application the screen's pixels; the offscreen platform (tests, snapshots)
    // gives those of the application's own windows.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

void ScreenColorSampler::pick(QWidget *anchor, std::function<void(const RGBA &)> done)
{
    if (activePicker)
        activePicker->close();
    QScreen *screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (available() && screen) {
        auto *picker = new ScreenPicker(screen, std::move(done));
        if (picker->valid()) {
            activePicker = picker;
            picker->show();
            picker->activateWindow();
            picker->grabKeyboard();
            return;
        }
        delete picker;
    }
    // Wayland gives an application no pixels of the screen.
    if (anchor)
        QToolTip::showText(anchor->mapToGlobal(QPoint(0, anchor->height())),
                           QStringLiteral("Picking a color from the screen is not available here."), anchor);
}

}  // namespace quorl
