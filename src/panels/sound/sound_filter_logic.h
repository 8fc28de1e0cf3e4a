#pragma once

// The rules behind the sound operation menu and sheet, free of widgets: the menu's labels, the
// state a sheet opens with, the operation as the sheet edits it, and the sound it previews.

#include "model/document.h"
#include "model/soundtrack.h"
#include "sound/sound_filter_request.h"
#include "widgets/value_math.h"

#include <QString>

#include <optional>

namespace quorl::soundfilter {

// Seconds of the sound as its chain leaves it; 1 without a soundtrack, so that the sheet's
// ranges still have a length to work in.
double editedLength(const QuorlDocument &document);

// The playhead as seconds into the sound (the playhead itself without a soundtrack).
double playheadInSound(const QuorlDocument &document, double playhead);

// "Gain…": the kind's title, with an ellipsis when the sheet has something to set.
QString menuLabel(AudioOpKind kind);

struct State {
    AudioOp op;
    bool limited = false;    // the operation is limited to part of the sound
    bool autoNoise = false;  // noise reduction learns its profile by itself
};

// A copy of the operation being edited, or a new one of the kind: ranged kinds get one second
// at the playhead (cut short at the sound's end), "Insert Silence" its point at the playhead.
State initialState(const SoundFilterRequest &request, const QuorlDocument &document, double playhead);

// The only rows that reshape the operation besides its parameters.
void setLimited(State &state, bool on, double editedLength);
void setAutoNoise(State &state, bool on, double editedLength);

// The slider's and field's bounds for a parameter: its own range, except the point of
// "Insert Silence", which runs over the sound.
ValueRange paramRange(const AudioParam &param, double editedLength);

// The choice a stored value selects: the fraction dropped, held within the list (a value not
// a number selects the first), so the menu shows the choice the engine applies.
int choiceIndex(double value, int count);

// The soundtrack as it would be with the operation: in place of the entry with its id, or
// appended. None without a soundtrack.
std::optional<Soundtrack> candidate(const QuorlDocument &document, const AudioOp &op);

// Where a preview starts playing: half a second before the operation's start (or its stored
// point), never before the sound.
double previewFrom(const AudioOp &op);

// The line under the From/To fields.
QString rangeHint(double editedLength, double playheadInSound);

}  // namespace quorl::soundfilter
