/*
 * Supplies the fixed table of sound operations and turns parameter values into display text. Small
 * helpers assemble rows from literals, buildTable puts them in enum order, and spec builds that
 * table on its first call, then hands out const references into it. Callers go from a kind to its
 * row, from the row to a parameter by key, and from the parameter to text through format, which
 * leaves plain numbers to fixed. Ranges and flags are only stored here: no function in this code
 * clamps a value to its range or touches sound.
 */
#include "audio_op_kind.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

namespace quorl {

namespace {

// The three numbers are default, minimum, maximum, in that order. All are doubles, so a swapped
// pair still compiles, and nothing here checks that the default lies within the range. For
// example, "Peak", -1, -40, 0 starts at -1 and runs from -40 to 0. The result has no choices and
// is not hidden unless withChoices or hidden wraps it.
AudioParam param(const char *key, const char *label, double defaultValue, double min, double max,
                 const char *unit, int decimals)
{
    AudioParam p;
    p.key = QString::fromUtf8(key);
    p.label = QString::fromUtf8(label);
    p.defaultValue = defaultValue;
    p.range = {min, max};
    // UTF-8 decoding matters here because the speed rows use "×" as their unit. An empty literal
    // gives an empty string, which format takes as having no unit.
    p.unit = QString::fromUtf8(unit);
    p.decimals = decimals;
    return p;
}

// Turns a numeric parameter into a named one. A name's position is the value it stands for, so
// reordering the names changes what an existing value shows. The range given to param should run
// from 0 to one less than the number of names: the fade curve has three names and the range 0 to
// 2, and its default 1 shows "Smooth".
AudioParam withChoices(AudioParam p, std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *n : names)
        list.append(QString::fromUtf8(n));
    // Setting the optional is what switches format to names; the parameter's unit and decimals
    // then no longer affect its text.
    p.choices = std::move(list);
    return p;
}

// Only the flag changes: a hidden parameter stays in its row's list, keeps its default and range,
// and is still found by key.
AudioParam hidden(AudioParam p)
{
    p.hidden = true;
    return p;
}

// Pairs a spec with its kind so that buildTable can place it. The two flags sit side by side and
// are easy to swap: needsRange comes first, then changesLength. Silence passes true, false because
// it needs a range but keeps the length; Insert Silence passes false, true.
std::pair<AudioOpKind, AudioOpKindSpec> row(AudioOpKind kind, const char *title, AudioOpCategory category,
                                            bool needsRange, bool changesLength, const char *summary,
                                            QList<AudioParam> params)
{
    // Aggregate initialisation follows the field order of AudioOpKindSpec, not the order of this
    // function's arguments. Swapping the two bool fields in the struct would compile and silently
    // exchange their meanings.
    return {kind, AudioOpKindSpec{QString::fromUtf8(title), category, QString::fromUtf8(summary),
                                  std::move(params), needsRange, changesLength}};
}

using Table = std::array<AudioOpKindSpec, enumCount<AudioOpKind>()>;

// A new kind needs an enumerator, a raw name at the same position in EnumNames, and a row here.
// The enumerator's number becomes the slot: reverse is the sixth, so its row lands in table[5]
// wherever it is listed.
Table buildTable()
{
    // Rows carry their kind and are placed by it, so the listing order cannot misplace one.
    const std::pair<AudioOpKind, AudioOpKindSpec> rows[] = {
        row(AudioOpKind::trim, "Trim", AudioOpCategory::edit, true, true,
            "Keep only the range; everything before and after it is removed.",
            {}),
        row(AudioOpKind::cut, "Cut", AudioOpCategory::edit, true, true,
            "Remove the range and close the gap.",
            {}),
        row(AudioOpKind::silence, "Silence", AudioOpCategory::edit, true, false,
            "Mute the range, keeping its length.",
            {}),
        row(AudioOpKind::insertSilence, "Insert Silence", AudioOpCategory::edit, false, true,
            "Insert silence at a time.",
            {param("at", "At", 0, 0, 3600, "s", 2),
             param("duration", "Length", 1, 0.01, 600, "s", 2)}),
        row(AudioOpKind::duplicate, "Repeat", AudioOpCategory::edit, true, true,
            "Repeat the range right after itself.",
            {param("times", "Times", 1, 1, 64, "", 0)}),
        row(AudioOpKind::reverse, "Reverse", AudioOpCategory::edit, false, false,
            "Play it (or the range) backwards.",
            {}),
        row(AudioOpKind::fadeIn, "Fade In", AudioOpCategory::edit, false, false,
            "Fade up from silence over the range (default: the first seconds).",
            {param("length", "Length", 1, 0.01, 60, "s", 2),
             withChoices(param("curve", "Curve", 1, 0, 2, "", 0),
                         {"Linear", "Smooth", "Exponential"})}),
        row(AudioOpKind::fadeOut, "Fade Out", AudioOpCategory::edit, false, false,
            "Fade down to silence over the range (default: the last seconds).",
            {param("length", "Length", 1, 0.01, 60, "s", 2),
             withChoices(param("curve", "Curve", 1, 0, 2, "", 0),
                         {"Linear", "Smooth", "Exponential"})}),
        row(AudioOpKind::noiseReduction, "Noise Reduction", AudioOpCategory::repair, false, false,
            "Learns the noise (from noise_start–noise_end, or the quietest moments) and pulls it "
            "down across the spectrum: hiss, hum, room tone, fans.",
            {param("reduction", "Reduce", 18, 0, 48, "dB", 0),
             param("sensitivity", "Sensitivity", 1.5, 0, 4, "", 1),
             param("smoothing", "Smoothing", 0.5, 0, 0.95, "", 2),
             hidden(param("noise_start", "Noise from", -1, -1, 3600, "s", 2)),
             hidden(param("noise_end", "Noise to", -1, -1, 3600, "s", 2))}),
        row(AudioOpKind::noiseGate, "Noise Gate", AudioOpCategory::repair, false, false,
            "Silence everything quieter than the threshold (between phrases).",
            {param("threshold", "Threshold", -45, -90, 0, "dB", 0),
             param("attack", "Attack", 2, 0.1, 200, "ms", 1),
             param("hold", "Hold", 50, 0, 1000, "ms", 0),
             param("release", "Release", 150, 1, 2000, "ms", 0),
             param("floor", "Floor", -80, -96, 0, "dB", 0)}),
        row(AudioOpKind::deEsser, "De-esser", AudioOpCategory::repair, false, false,
            "Tame harsh s and sh sounds.",
            {param("frequency", "Frequency", 6000, 2000, 12000, "Hz", 0),
             param("threshold", "Threshold", -30, -60, 0, "dB", 0),
             param("reduction", "Max cut", 10, 0, 30, "dB", 0)}),
        row(AudioOpKind::deHum, "De-hum", AudioOpCategory::repair, false, false,
            "Notch out mains hum and its harmonics.",
            {param("frequency", "Mains", 50, 40, 70, "Hz", 0),
             param("harmonics", "Harmonics", 4, 1, 10, "", 0),
             param("q", "Q", 30, 2, 100, "", 0)}),
        row(AudioOpKind::deClick, "De-click", AudioOpCategory::repair, false, false,
            "Find clicks and pops and interpolate over them.",
            {param("sensitivity", "Sensitivity", 6, 2, 20, "", 1)}),
        row(AudioOpKind::dcOffset, "Remove DC Offset", AudioOpCategory::repair, false, false,
            "Center the waveform (removes inaudible offset and rumble below 10 Hz).",
            {}),
        row(AudioOpKind::removeSilence, "Remove Silences", AudioOpCategory::repair, false, true,
            "Cut pauses quieter than the threshold and longer than the minimum, leaving a little air.",
            {param("threshold", "Threshold", -45, -90, 0, "dB", 0),
             param("min_duration", "Longer than", 0.5, 0.05, 10, "s", 2),
             param("keep", "Keep", 0.15, 0, 2, "s", 2)}),
        row(AudioOpKind::gain, "Gain", AudioOpCategory::dynamics, false, false,
            "Make it louder or quieter.",
            {param("db", "Gain", 0, -48, 48, "dB", 1)}),
        row(AudioOpKind::normalize, "Normalize", AudioOpCategory::dynamics, false, false,
            "Scale so the loudest peak reaches the target.",
            {param("peak", "Peak", -1, -40, 0, "dB", 1)}),
        row(AudioOpKind::loudness, "Match Loudness", AudioOpCategory::dynamics, false, false,
            "Bring integrated loudness (EBU R128 / LUFS) to a target, limiting peaks to the "
            "ceiling. −16 LUFS for web and podcasts, −14 for streaming, −23 for broadcast.",
            {param("lufs", "Target", -16, -40, -5, "LUFS", 1),
             param("ceiling", "Ceiling", -1, -12, 0, "dB", 1)}),
        row(AudioOpKind::compressor, "Compressor", AudioOpCategory::dynamics, false, false,
            "Even out the level: loud parts are turned down above the threshold.",
            {param("threshold", "Threshold", -20, -60, 0, "dB", 0),
             param("ratio", "Ratio", 4, 1, 20, "", 1),
             param("attack", "Attack", 10, 0.1, 200, "ms", 1),
             param("release", "Release", 120, 5, 2000, "ms", 0),
             param("knee", "Knee", 6, 0, 24, "dB", 0),
             param("makeup", "Makeup", 0, -12, 24, "dB", 1)}),
        row(AudioOpKind::limiter, "Limiter", AudioOpCategory::dynamics, false, false,
            "Stop peaks going over the ceiling without audible distortion.",
            {param("ceiling", "Ceiling", -1, -24, 0, "dB", 1),
             param("release", "Release", 80, 5, 1000, "ms", 0)}),
        row(AudioOpKind::highPass, "High-pass", AudioOpCategory::eq, false, false,
            "Remove rumble and low-end below the frequency.",
            {param("frequency", "Frequency", 80, 10, 2000, "Hz", 0),
             param("q", "Q", 0.707, 0.3, 4, "", 2)}),
        row(AudioOpKind::lowPass, "Low-pass", AudioOpCategory::eq, false, false,
            "Remove highs above the frequency.",
            {param("frequency", "Frequency", 8000, 200, 20000, "Hz", 0),
             param("q", "Q", 0.707, 0.3, 4, "", 2)}),
        row(AudioOpKind::bandPass, "Band-pass", AudioOpCategory::eq, false, false,
            "Keep only a band around the frequency.",
            {param("frequency", "Frequency", 1000, 50, 16000, "Hz", 0),
             param("q", "Q", 1, 0.2, 20, "", 2)}),
        row(AudioOpKind::lowShelf, "Low Shelf", AudioOpCategory::eq, false, false,
            "Boost or cut everything below the frequency.",
            {param("frequency", "Frequency", 150, 20, 2000, "Hz", 0),
             param("db", "Gain", 3, -24, 24, "dB", 1)}),
        row(AudioOpKind::highShelf, "High Shelf", AudioOpCategory::eq, false, false,
            "Boost or cut everything above the frequency (air, brightness).",
            {param("frequency", "Frequency", 8000, 1000, 20000, "Hz", 0),
             param("db", "Gain", 3, -24, 24, "dB", 1)}),
        row(AudioOpKind::peakEQ, "Bell EQ", AudioOpCategory::eq, false, false,
            "Boost or cut a band around the frequency.",
            {param("frequency", "Frequency", 1000, 20, 20000, "Hz", 0),
             param("db", "Gain", 3, -24, 24, "dB", 1),
             param("q", "Q", 1, 0.1, 20, "", 2)}),
        row(AudioOpKind::notch, "Notch", AudioOpCategory::eq, false, false,
            "Cut a narrow band (a whistle, a resonance).",
            {param("frequency", "Frequency", 1000, 20, 20000, "Hz", 0),
             param("q", "Q", 10, 0.5, 100, "", 1)}),
        row(AudioOpKind::speed, "Speed", AudioOpCategory::time, false, true,
            "Play faster or slower; pitch follows, like tape.",
            {param("rate", "Rate", 1, 0.25, 4, "×", 2)}),
        row(AudioOpKind::timeStretch, "Time Stretch", AudioOpCategory::time, false, true,
            "Change the tempo without changing the pitch.",
            {param("rate", "Rate", 1, 0.25, 4, "×", 2)}),
        row(AudioOpKind::pitchShift, "Pitch Shift", AudioOpCategory::time, false, false,
            "Change the pitch without changing the tempo.",
            {param("semitones", "Semitones", 0, -24, 24, "", 1)}),
        row(AudioOpKind::reverb, "Reverb", AudioOpCategory::space, false, false,
            "Put it in a room, hall or plate.",
            {withChoices(param("room", "Room", 4, 0, 12, "", 0),
                         {"Small Room", "Medium Room", "Large Room", "Medium Hall", "Large Hall",
                          "Plate", "Medium Chamber", "Large Chamber", "Cathedral", "Large Room 2",
                          "Medium Hall 2", "Medium Hall 3", "Large Hall 2"}),
             param("mix", "Mix", 0.25, 0, 1, "", 2)}),
        row(AudioOpKind::echo, "Echo", AudioOpCategory::space, false, false,
            "Repeating delay.",
            {param("delay", "Delay", 300, 10, 2000, "ms", 0),
             param("feedback", "Feedback", 0.35, 0, 0.95, "", 2),
             param("mix", "Mix", 0.3, 0, 1, "", 2)}),
        row(AudioOpKind::mono, "Mono", AudioOpCategory::stereo, false, false,
            "Mix both channels to the center.",
            {}),
        row(AudioOpKind::pan, "Pan", AudioOpCategory::stereo, false, false,
            "Place it left (−1) or right (1).",
            {param("pan", "Pan", 0, -1, 1, "", 2)}),
        row(AudioOpKind::stereoWidth, "Stereo Width", AudioOpCategory::stereo, false, false,
            "Narrow (0 = mono) or widen (up to 2) the stereo image.",
            {param("width", "Width", 1.4, 0, 2, "", 2)}),
        row(AudioOpKind::saturation, "Saturation", AudioOpCategory::creative, false, false,
            "Warm tape-like drive.",
            {param("drive", "Drive", 12, 0, 40, "dB", 0),
             param("mix", "Mix", 1, 0, 1, "", 2)}),
        row(AudioOpKind::telephone, "Telephone", AudioOpCategory::creative, false, false,
            "Narrow-band phone or radio voice.",
            {}),
        row(AudioOpKind::bitcrush, "Bitcrush", AudioOpCategory::creative, false, false,
            "Lo-fi: fewer bits and a lower sample rate.",
            {param("bits", "Bits", 8, 2, 16, "", 0),
             param("downsample", "Downsample", 4, 1, 32, "", 0)}),
    };
    // This compares counts only. Each slot gets filled because the kinds are also distinct: if one
    // were listed twice in place of another, the later row would overwrite the earlier and the
    // absent kind would keep a default, untitled row.
    static_assert(std::size(rows) == enumCount<AudioOpKind>());
    Table table;
    // Inside the loop, row is the spec half of the pair and hides the helper function of the same
    // name.
    for (const auto &[kind, row] : rows)
        table[static_cast<std::size_t>(kind)] = row;
    return table;
}

}  // namespace

// Accepts any value of the enum type, even one that names no kind, and always returns a valid
// reference. Callers may keep it, since both objects it can refer to are static.
const AudioOpKindSpec &spec(AudioOpKind kind)
{
    // Initialisation of a local static runs once even if several threads arrive together; the
    // others wait for it. The table is const afterwards, so reading it needs no lock.
    static const Table table = buildTable();
    // The unsigned conversion turns a negative value into a very large one, so the single
    // upper-bound test below covers both ends.
    const auto i = static_cast<std::size_t>(kind);
    // An out-of-range value can only come from a bad cast; answer with an empty row, not a crash.
    static const AudioOpKindSpec none;
    return i < table.size() ? table[i] : none;
}

// Keys are unique only within a row, so the search must start from the right kind: "frequency"
// defaults to 6000 in the de-esser but 80 in the high-pass. The match is exact and case-sensitive.
// The pointer refers into this spec's own list, so for a copied spec it lasts only as long as that
// list stays alive and unchanged.
const AudioParam *AudioOpKindSpec::param(QStringView key) const
{
    // The method is const, so iterating does not detach the implicitly shared list, and the
    // returned address stays that of the stored element.
    for (const AudioParam &p : params)
        if (p.key == key)
            return &p;
    // Also the answer for a kind with no parameters, such as trim, and for the empty row that spec
    // gives for an unknown kind.
    return nullptr;
}

// Uses std::to_chars because it ignores the locale, so the decimal separator is always a point.
// With two decimals, 0.707 becomes "0.71". Infinities come out as words, not digits.
QString AudioParam::fixed(double value, int decimals)
{
    // The upper limit is tied to the buffer below: 309 digits, a sign, a point and 60 decimals
    // make 371 characters, which fits in 400. Raising the limit means checking that sum again.
    decimals = std::clamp(decimals, 0, 60);
    // Room for the largest double in fixed notation: 309 digits, sign, point and decimals.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return QString();
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Describes the value as given, without clamping it to the range. A threshold of -45 with no
// decimals and unit dB reads "-45 dB", while a mix of 0.25 with two decimals and no unit reads
// "0.25".
QString AudioParam::format(double value) const
{
    if (choices) {
        // Without this exit an empty list would make last -1, and the lookup at the end would read
        // outside the list.
        if (choices->isEmpty())
            return QString();
        const qsizetype last = choices->size() - 1;
        // Compare before converting: a value beyond the integer range, an infinity or NaN must
        // not reach the cast. NaN fails both tests and shows the first choice.
        qsizetype index = 0;
        // The order of the tests leaves the cast only values from 1 up to, but not including,
        // last, so it cannot overflow. Fractions are cut off, not rounded. With three names last
        // is 2: 5 gives index 2, 1.7 gives 1, and 0.9 or -3 keeps 0.
        if (value >= double(last))
            index = last;
        else if (value >= 1)
            index = static_cast<qsizetype>(value);
        return choices->at(index);
    }
    QString text = fixed(value, decimals);
    // The space is added together with the unit, so a number without a unit has no trailing blank.
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

}  // namespace quorl
