/*
 * Turns the link's state, clock reading and settings into text and colour, and typed text back
 * into settings. The SyncLink functions are pure conversions that yield nothing for input they
 * reject. The panel keeps no copy of the settings: a finished edit goes through a commit method
 * into the model's OrvaneLink, and refresh() then rewrites the switch, status line and fields from
 * the link. The link's own signals lead to the same refresh(), so changes made elsewhere show up
 * too.
 */
#include "panels/timeline/sync_link_panel.h"

#include "editor/editor_model.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace quorl::SyncLink {

QColor buttonColor(OrvaneLink::State state)
{
    // Off leaves the switch by break, so it shares the quiet colour with a value outside the
    // listed states.
    switch (state) {
    case OrvaneLink::State::connected: return Swiss::ink;
    case OrvaneLink::State::connecting: return Swiss::sub;
    case OrvaneLink::State::unreachable: return Swiss::red;
    case OrvaneLink::State::off: break;
    }
    return Swiss::quiet;
}

// The message is used only when unreachable, and the clock only when connected.
QString statusText(OrvaneLink::State state, const QString &message, const std::optional<OrvaneClockReading> &clock)
{
    switch (state) {
    case OrvaneLink::State::off: return QStringLiteral("Off.");
    case OrvaneLink::State::connecting: return QStringLiteral("Looking for Orvane…");
    case OrvaneLink::State::unreachable: return message;
    case OrvaneLink::State::connected: break;
    }
    if (!clock)
        return QStringLiteral("Connected.");
    // Bars count from 1 and the fraction is dropped: beat 9 at 4 beats per bar gives floor(2.25) +
    // 1 = 3. The floor of 1 on beatsPerBar prevents a division by zero.
    const double bar = std::floor(clock->beat / double(std::max<qint64>(clock->beatsPerBar, 1))) + 1;
    return QStringLiteral("Connected · %1 BPM · %2 at bar %3")
        .arg(QString::number(std::round(clock->tempo), 'f', 0),
             clock->playing ? QStringLiteral("playing") : QStringLiteral("stopped"), QString::number(bar, 'f', 0));
}

double beatsPerBar(const std::optional<OrvaneClockReading> &clock)
{
    return clock ? double(std::max<qint64>(clock->beatsPerBar, 1)) : 4.0;
}

// Unlike the status line, this keeps the fraction: beat 6 at 4 beats per bar is bar 2.5.
double barForBeat(double beatAtZero, double beatsPerBar) { return beatAtZero / std::max(beatsPerBar, 1.0) + 1; }

QString barText(double bar, const QLocale &locale)
{
    QString text = locale.toString(bar, 'f', 2);
    const QString point = locale.decimalPoint();
    // Zeros are cut only behind a decimal sign, so those of a whole number such as 10 survive.
    // "3.50" becomes "3.5"; "3.00" becomes "3." and then loses the sign as well.
    if (text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

// Inverse of barForBeat for bars from 1 up: bar 2.5 at 4 beats per bar gives beat 6. Earlier bars
// are held at beat 0, so an entered 0 comes back as bar 1.
std::optional<double> beatForBar(double bar, double beatsPerBar)
{
    // Without this test std::max would quietly turn NaN into beat 0, and infinity would pass
    // through.
    if (!std::isfinite(bar))
        return std::nullopt;
    return std::max(0.0, bar - 1) * std::max(beatsPerBar, 1.0);
}

std::optional<double> nudgeFor(double ms)
{
    // The clamp below would otherwise turn NaN into -1000.
    if (!std::isfinite(ms))
        return std::nullopt;
    return std::min(1000.0, std::max(-1000.0, ms));
}

std::optional<int> portFor(double value)
{
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // rejected. It also guarantees that the cast to int fits.
    if (!(value >= 0 && value <= 65535) || value != std::floor(value))
        return std::nullopt;
    return int(value);
}

}  // namespace quorl::SyncLink

namespace quorl {

namespace {

QLabel *wrappedText(const QString &text, double size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Swiss::font(size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// Parses with the default locale, the same one refresh() writes with, so a displayed decimal sign
// reads back. Empty or non-numeric text gives nullopt.
std::optional<double> readNumber(const QLineEdit *field)
{
    bool ok = false;
    const double v = QLocale().toDouble(field->text().trimmed(), &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

// The panel holds the model by reference, so the model must outlive it. All fields must exist
// before the final refresh(), which dereferences each of them.
SyncLinkPanel::SyncLinkPanel(EditorModel &model, QWidget *parent) : QWidget(parent), model_(model)
{
    setFixedWidth(260);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The toggle reads its position from the link instead of storing one. Refreshing after the
    // hook call makes it show the state the link really has, whatever was asked for.
    switch_ = new SwissToggle(QStringLiteral("Play in sync with Orvane"),
                              {[this] { return model_.orvaneLink().state() != OrvaneLink::State::off; },
                               [this](const bool &on) {
                                   if (TimelineHooks::setLink)
                                       TimelineHooks::setLink(model_, on);
                                   refresh();
                               }},
                              this);
    switch_->setFont(Swiss::font(12));
    column->addWidget(switch_);
    status_ = wrappedText(QString(), 11, Swiss::sub, this);
    column->addWidget(status_);
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Swiss::rule.name()));
    column->addWidget(divider);

    // The field is passed as a reference to the pointer, so each call fills in the member that
    // refresh() and the commit method use.
    const auto addRow = [&](const QString &label, QLineEdit *&field, void (SyncLinkPanel::*commit)()) {
        auto *row = new QHBoxLayout;
        auto *caption = wrappedText(label, 11, Swiss::ink, this);
        caption->setWordWrap(false);
        row->addWidget(caption);
        row->addStretch(1);
        field = new QLineEdit(this);
        field->setFixedWidth(56);
        field->setFont(Swiss::font(11));
        // Emitted on Return and on loss of focus, so leaving a field commits it too.
        connect(field, &QLineEdit::editingFinished, this, commit);
        row->addWidget(field);
        column->addLayout(row);
    };
    addRow(QStringLiteral("Quorl 0:00 is bar"), bar_, &SyncLinkPanel::commitBar);
    addRow(QStringLiteral("Nudge Quorl (ms)"), nudge_, &SyncLinkPanel::commitNudge);
    addRow(QStringLiteral("Orvane port"), port_, &SyncLinkPanel::commitPort);
    column->addWidget(wrappedText(
        QStringLiteral("Play, stop and seek in either app move both. Loop follows Quorl's Loop button."), 10,
        Swiss::quiet, this));

    connect(&model_.orvaneLink(), &OrvaneLink::stateChanged, this, &SyncLinkPanel::refresh);
    for (auto signal : {&OrvaneLink::clockChanged, &OrvaneLink::portChanged, &OrvaneLink::beatAtZeroChanged, &OrvaneLink::nudgeMsChanged})
        connect(&model_.orvaneLink(), signal, this, &SyncLinkPanel::refresh);
    refresh();
}

QString SyncLinkPanel::status() const { return status_->text(); }

void SyncLinkPanel::refresh()
{
    const OrvaneLink &link = model_.orvaneLink();
    const bool available = bool(TimelineHooks::setLink);
    switch_->setEnabled(available);
    switch_->setToolTip(available ? QString()
                                  : QStringLiteral("Not available yet: this build cannot reach Orvane, so the link stays off."));
    switch_->refresh();
    // With no hook installed the clock is empty, and the bar field then works in 4 beats per bar.
    const std::optional<OrvaneClockReading> clock =
        TimelineHooks::linkClock ? TimelineHooks::linkClock(model_) : std::nullopt;
    status_->setText(SyncLink::statusText(link.state(), link.stateMessage(), clock));
    // What the link works with: its port is the saved one, else ORVANE_MCP_PORT, else 7341.
    // Numbers in the user's locale, without grouping in fields this narrow.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // A field with focus is left alone, as a clock change arriving mid-edit would otherwise
    // overwrite what is being typed.
    if (!bar_->hasFocus())
        bar_->setText(SyncLink::barText(SyncLink::barForBeat(link.beatAtZero(), SyncLink::beatsPerBar(clock)), locale));
    if (!nudge_->hasFocus())
        nudge_->setText(locale.toString(link.nudgeMs(), 'g', 6));
    if (!port_->hasFocus())
        port_->setText(locale.toString(link.port()));
}

// The link stores a beat, not a bar, so the entry is converted with the clock's current beats per
// bar. Bar 3 at 4 beats per bar is stored as beat 8; should the clock change to 3, the field shows
// 3.67.
void SyncLinkPanel::commitBar()
{
    const std::optional<OrvaneClockReading> clock =
        TimelineHooks::linkClock ? TimelineHooks::linkClock(model_) : std::nullopt;
    if (const std::optional<double> v = readNumber(bar_))
        if (const std::optional<double> beat = SyncLink::beatForBar(*v, SyncLink::beatsPerBar(clock)))
            model_.orvaneLink().setBeatAtZero(*beat);  // stored in the settings too
    // Focus has to go before refresh(), which skips a focused field. Rejected text is thereby
    // replaced with the stored value.
    bar_->clearFocus();
    refresh();
}

// An entry beyond the limits is stored clamped, so typing 2500 leaves 1000 in the field.
void SyncLinkPanel::commitNudge()
{
    if (const std::optional<double> v = readNumber(nudge_))
        if (const std::optional<double> ms = SyncLink::nudgeFor(*v))
            model_.orvaneLink().setNudgeMs(*ms);
    nudge_->clearFocus();
    refresh();
}

// An entry such as 80.5 or 70000 is not clamped but dropped: the link keeps its port and refresh()
// puts that back in the field.
void SyncLinkPanel::commitPort()
{
    if (const std::optional<double> v = readNumber(port_))
        if (const std::optional<int> port = SyncLink::portFor(*v))
            model_.orvaneLink().setPort(*port);
    port_->clearFocus();
    refresh();
}

}  // namespace quorl
