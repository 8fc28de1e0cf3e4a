/*
 * Turns a request and the document into the operation a sheet edits, and that operation back into
 * a soundtrack to preview. initialState builds the State, setLimited and setAutoNoise reshape it
 * together with its flags, and candidate and previewFrom derive the chain to render and the
 * position to play from. The functions keep nothing between calls and leave the document as it is.
 */
#include "panels/sound/sound_filter_logic.h"

#include <algorithm>
#include <cmath>

namespace quorl::soundfilter {

double editedLength(const QuorlDocument &document)
{
    return document.soundtrack ? document.soundtrack->effectiveDuration() : 1.0;
}

double playheadInSound(const QuorlDocument &document, double playhead)
{
    return document.soundtrack ? playhead - document.soundtrack->start : playhead;
}

QString menuLabel(AudioOpKind kind)
{
    const AudioOpKindSpec &s = spec(kind);
    const bool hasOptions = s.needsRange
        || std::any_of(s.params.begin(), s.params.end(), [](const AudioParam &p) { return !p.hidden; });
    return hasOptions ? s.title + QChar(0x2026) : s.title;
}

State initialState(const SoundFilterRequest &request, const QuorlDocument &document, double playhead)
{
    State state;
    if (request.editing) {
        state.op = *request.editing;
    } else {
        state.op = AudioOp(request.kind);
        const double length = editedLength(document);
        // With a length of 5 and the playhead 7 seconds into the sound, the anchor is 4.9 and a
        // ranged operation runs from 4.9 to 5. The max around the upper limit keeps the anchor at
        // 0 when the sound is shorter than 0.1 s.
        const double anchor = std::min(std::max(0.0, playheadInSound(document, playhead)), std::max(0.0, length - 0.1));
        if (spec(request.kind).needsRange) {
            state.op.start = anchor;
            state.op.end = std::min(anchor + 1, length);
        }
        if (request.kind == AudioOpKind::insertSilence)
            state.op.params[QStringLiteral("at")] = anchor;
    }
    // Both flags are derived from the operation, so an edited one opens with the rows that match
    // what it stores.
    state.limited = state.op.start.has_value();
    state.autoNoise = state.op.value(QStringLiteral("noise_start")) < 0;
    return state;
}

void setLimited(State &state, bool on, double editedLength)
{
    state.limited = on;
    if (on) {
        // Limiting begins with the whole sound; an operation without start and end is the
        // unlimited form.
        state.op.start = 0.0;
        state.op.end = editedLength;
    } else {
        state.op.start.reset();
        state.op.end.reset();
    }
}

void setAutoNoise(State &state, bool on, double editedLength)
{
    state.autoNoise = on;
    state.op.params[QStringLiteral("noise_start")] = on ? -1.0 : 0.0;
    state.op.params[QStringLiteral("noise_end")] = on ? -1.0 : std::min(0.5, editedLength);
}

ValueRange paramRange(const AudioParam &param, double editedLength)
{
    if (param.unit == QLatin1String("s") && param.key == QLatin1String("at"))
        return {0, std::max(editedLength, 0.01)};
    return {param.range.lower, param.range.upper};
}

int choiceIndex(double value, int count)
{
    if (count <= 0 || !std::isfinite(value))
        return 0;
    // Clamped while still a double, so a huge value cannot overflow the int: with 3 choices, 2.7
    // and 1e12 both give 2.
    return int(std::clamp(std::trunc(value), 0.0, double(count - 1)));
}

std::optional<Soundtrack> candidate(const QuorlDocument &document, const AudioOp &op)
{
    if (!document.soundtrack)
        return std::nullopt;
    Soundtrack s = *document.soundtrack;
    QList<AudioOp> chain = s.ops.value_or(QList<AudioOp>());
    const auto same = std::find_if(chain.begin(), chain.end(), [&](const AudioOp &o) { return o.id == op.id; });
    if (same != chain.end())
        *same = op;
    else
        chain.append(op);
    s.ops = chain;
    return s;
}

double previewFrom(const AudioOp &op)
{
    double position = 0;
    if (op.start)
        position = *op.start;
    else if (op.params.contains(QStringLiteral("at")))
        position = op.params.value(QStringLiteral("at"));
    // An infinite position would pass through the max below unchanged.
    if (!std::isfinite(position))
        position = 0;
    return std::max(0.0, position - 0.5);
}

QString rangeHint(double editedLength, double playheadInSound)
{
    return QString::asprintf("Seconds into the sound (%.2f s long). The playhead is at %.2f s in it.", editedLength,
                             playheadInSound);
}

}  // namespace quorl::soundfilter
