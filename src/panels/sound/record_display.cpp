#include "panels/sound/record_display.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::RecordDisplay {

QString clock(double seconds)
{
    const double limit = 1e15;  // far beyond any take, and still exact in a 64-bit integer
    const double t = std::isfinite(seconds) ? std::clamp(seconds, 0.0, limit) : 0.0;
    qint64 minutes = qint64(t / 60);
    // Printed as "%04.1f" prints, rounding the binary value exactly (0.25 reads .2, as Qt's
    // own formatting would not), and with a point whatever the locale.
    char text[32];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, std::fmod(t, 60.0), std::chars_format::fixed, 1);
    QString rest = QString::fromLatin1(text, end.ptr - text).rightJustified(4, QLatin1Char('0'));
    // The last twentieth of a second of a minute rounds up to 60 seconds: it reads as the next
    // minute ("1:00.0"), not as "0:60.0".
    if (rest == QLatin1String("60.0")) {
        ++minutes;
        rest = QStringLiteral("00.0");
    }
    return QString::number(minutes) + QLatin1Char(':') + rest;
}

QString CountInView::barLine() const
{
    return QStringLiteral("Count-in \u00b7 bar %1 of %2").arg(bar).arg(bars);
}

CountInView countIn(qint64 beat, qint64 of, qint64 beatsPerBar)
{
    CountInView v;
    const qint64 k = beatsPerBar >= 2 ? beatsPerBar : 1;
    // Beats count from 1; a beat below that is read as the first so nothing goes negative.
    const qint64 b = std::max<qint64>(beat, 1) - 1;
    const qint64 i = b % k;
    v.number = i + 1;
    v.squares = k;
    v.filled = i + 1;
    v.bar = b / k + 1;
    v.bars = std::max<qint64>(of / k, 1);
    return v;
}

namespace {

double decibels(float level)
{
    const double l = std::isnan(level) ? 0.0 : double(level);
    return l > 1e-10 ? 20 * std::log10(l) : -200;
}

}  // namespace

double meterFraction(float level) { return std::clamp((decibels(level) + 60) / 60, 0.0, 1.0); }

bool meterHot(float level) { return decibels(level) > -1; }

QString badge(const AudioRecorder::Phase &phase, double elapsed)
{
    using K = AudioRecorder::PhaseKind;
    switch (phase.kind) {
    case K::idle: return {};
    case K::preparing: return QStringLiteral("Count-in");
    case K::countIn:
        return phase.beat < 1 ? QStringLiteral("Count-in") : QStringLiteral("Count-in %1").arg(phase.beat);
    case K::recording: return clock(elapsed);
    }
    return {};
}

QString countInTitle(qint64 bars)
{
    if (bars == 0)
        return QStringLiteral("None");
    if (bars == 1)
        return QStringLiteral("1 bar");
    return QStringLiteral("%1 bars").arg(bars);
}

QString meterTitle(qint64 beatsPerBar) { return QStringLiteral("%1/4").arg(beatsPerBar); }

QString help(double playhead)
{
    return QStringLiteral("Records from the playhead (%1 s) and replaces the current sound \u2014 Undo brings it back. "
                          "The metronome plays only during the count-in. Files go to Music \u25b8 Quorl Recordings.")
        .arg(QString::number(playhead, 'f', 2));
}

QString startFailure(const QString &message)
{
    if (message == QStringLiteral("No microphone or audio input is available."))
        return message
            + QStringLiteral(" Plug one in, or pick an input device in the system's sound settings "
                             "(for example the Input Devices tab of pavucontrol), then press Record again.");
    return message;
}

}  // namespace quorl::RecordDisplay
