#pragma once

// What the recording sheet and badge show, as plain functions of the recorder's state: the
// running time, the count-in's beat, squares and bar line, the level meter and the badge text.

#include "sound/audio_recorder.h"

#include <QString>

namespace quorl {

namespace RecordDisplay {

// "m:ss.s": minutes without leading zeros and seconds with one decimal. The time is rounded
// to tenths before it is split, so 59.96 s reads "1:00.0", never "0:60.0". Negative and
// non-finite times read "0:00.0".
QString clock(double seconds);

// The count-in as the sheet draws it, for beat `beat` (from 1) of `of` beats over the whole
// count-in, with the sheet's own beats-per-bar setting (below 2 counts as 1).
struct CountInView {
    qint64 number = 1;  // the beat within the bar, from 1
    qint64 squares = 1; // one per beat of a bar
    qint64 filled = 1;  // squares lit from the left
    qint64 bar = 1;
    qint64 bars = 1;
    QString barLine() const;
};
CountInView countIn(qint64 beat, qint64 of, qint64 beatsPerBar);

// The meter's filled share of its width (0…1) for a linear peak level, and whether the bar is
// drawn red (within 1 dB of full scale).
double meterFraction(float level);
bool meterHot(float level);

// The badge's text in each phase; empty while idle. While recording the badge draws a dot
// before the text.
QString badge(const AudioRecorder::Phase &phase, double elapsed);

// "None", "1 bar", "2 bars"…
QString countInTitle(qint64 bars);
// "4/4"
QString meterTitle(qint64 beatsPerBar);

// "Records from the playhead (1.50 s) and replaces …"
QString help(double playhead);

// The start call's message, with a pointer to where a Linux desktop picks its input when there
// is none.
QString startFailure(const QString &message);

}  // namespace RecordDisplay

}  // namespace quorl
