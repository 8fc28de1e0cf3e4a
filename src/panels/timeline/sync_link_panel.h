#pragma once

// The transport's link to the companion synth studio: the button's colour by the link's state,
// and the panel with the on/off switch, the status line and the three settings (the bar that
// lines up with 0:00, a latency nudge, the companion's port).
//
// The link's connection is the sound side's work; until it installs `TimelineHooks::setLink`
// the switch stays off and disabled, its tooltip saying why, and the status reads "Off.".

#include "editor/companion/orvane_link.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLocale;
class QLineEdit;

namespace quorl {

class EditorModel;
class SwissToggle;

// What the companion last reported of its transport.
struct OrvaneClockReading {
    bool playing = false;
    double beat = 0;
    double tempo = 120;
    qint64 beatsPerBar = 4;
};

namespace SyncLink {

QColor buttonColor(OrvaneLink::State state);
// "Off.", "Looking for Orvane…", the link's message, "Connected." or
// "Connected · 120 BPM · playing at bar 3".
QString statusText(OrvaneLink::State state, const QString &message, const std::optional<OrvaneClockReading> &clock);
// Beats per bar the bar field works in: the clock's, never below 1; 4 without a clock.
double beatsPerBar(const std::optional<OrvaneClockReading> &clock);
// The bar shown for a beat at 0:00, and the beat stored for a bar entered.
double barForBeat(double beatAtZero, double beatsPerBar);
// The bar as the field shows it: 0 to 2 decimals, in the locale's digits and decimal sign.
QString barText(double bar, const QLocale &locale);
std::optional<double> beatForBar(double bar, double beatsPerBar);
// The nudge entered, held within ±1000 ms; none for text that is not a finite number.
std::optional<double> nudgeFor(double ms);
// A TCP port: whole numbers 0…65535 only.
std::optional<int> portFor(double value);

}  // namespace SyncLink

// Installed by the sound side once the link works; empty until then.
namespace TimelineHooks {
// Switches the window's link on or off.
inline std::function<void(EditorModel &, bool on)> setLink;
// The companion's transport as the link last read it.
inline std::function<std::optional<OrvaneClockReading>(EditorModel &)> linkClock;
}  // namespace TimelineHooks

class SyncLinkPanel : public QWidget {
    Q_OBJECT
public:
    explicit SyncLinkPanel(EditorModel &model, QWidget *parent = nullptr);
    void refresh();

    SwissToggle *linkSwitch() const { return switch_; }
    QString status() const;
    QLineEdit *barField() const { return bar_; }
    QLineEdit *nudgeField() const { return nudge_; }
    QLineEdit *portField() const { return port_; }

private:
    void commitBar();
    void commitNudge();
    void commitPort();

    EditorModel &model_;
    SwissToggle *switch_;
    QLabel *status_;
    QLineEdit *bar_;
    QLineEdit *nudge_;
    QLineEdit *port_;
};

}  // namespace quorl
