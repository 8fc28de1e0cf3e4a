#pragma once

// The vocabulary of sound operations: every kind a soundtrack's chain can hold, with its
// title, menu group, parameters and flags. One fixed table, shared by the document, the
// sound engine, the panels and the agent tools.

#include "json_io.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace quorl {

enum class AudioOpKind {
    trim,
    cut,
    silence,
    insertSilence,
    duplicate,
    reverse,
    fadeIn,
    fadeOut,
    noiseReduction,
    noiseGate,
    deEsser,
    deHum,
    deClick,
    dcOffset,
    removeSilence,
    gain,
    normalize,
    loudness,
    compressor,
    limiter,
    highPass,
    lowPass,
    bandPass,
    lowShelf,
    highShelf,
    peakEQ,
    notch,
    speed,
    timeStretch,
    pitchShift,
    reverb,
    echo,
    mono,
    pan,
    stereoWidth,
    saturation,
    telephone,
    bitcrush,
};

template <>
struct EnumNames<AudioOpKind> {
    static constexpr std::array<std::string_view, 38> raw{
        "trim", "cut", "silence", "insert_silence", "duplicate", "reverse", "fade_in",
        "fade_out", "noise_reduction", "noise_gate", "de_esser", "de_hum", "de_click",
        "dc_offset", "remove_silence", "gain", "normalize", "loudness", "compressor", "limiter",
        "high_pass", "low_pass", "band_pass", "low_shelf", "high_shelf", "peak_eq", "notch",
        "speed", "time_stretch", "pitch_shift", "reverb", "echo", "mono", "pan", "stereo_width",
        "saturation", "telephone", "bitcrush",
    };
};

// Menu groups. The raw values are the titles shown; categories are never stored.
enum class AudioOpCategory { edit, repair, dynamics, eq, time, space, stereo, creative };

template <>
struct EnumNames<AudioOpCategory> {
    static constexpr std::array<std::string_view, 8> raw{
        "Edit", "Repair", "Levels", "EQ", "Time & Pitch", "Space", "Stereo", "Color",
    };
};

// Every kind / category in table order.
constexpr std::array<AudioOpKind, enumCount<AudioOpKind>()> allAudioOpKinds()
{
    std::array<AudioOpKind, enumCount<AudioOpKind>()> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<AudioOpKind>(i);
    return all;
}
constexpr std::array<AudioOpCategory, enumCount<AudioOpCategory>()> allAudioOpCategories()
{
    std::array<AudioOpCategory, enumCount<AudioOpCategory>()> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<AudioOpCategory>(i);
    return all;
}

// A closed span of seconds or of parameter values, lower … upper, both included.
struct AudioRange {
    double lower = 0;
    double upper = 0;

    bool contains(double v) const { return v >= lower && v <= upper; }
    double length() const { return upper - lower; }
    bool operator==(const AudioRange &) const = default;
};

// One parameter of a kind: where an operation stores it and how it is shown.
struct AudioParam {
    QString key;            // key in AudioOp::params
    QString label;
    double defaultValue = 0;
    AudioRange range;
    QString unit;           // empty for none
    int decimals = 0;
    // When present the value is an index into this list.
    std::optional<QStringList> choices;
    bool hidden = false;    // left out of an operation's one-line summary

    // The text shown for a value: the named choice, or the number with `decimals` digits
    // and the unit. Never fails, whatever the value.
    QString format(double value) const;

    // `value` printed like printf's "%.Nf" (round to nearest), in the C locale whatever the
    // process locale is.
    static QString fixed(double value, int decimals);

    bool operator==(const AudioParam &) const = default;
};

// One row of the table.
struct AudioOpKindSpec {
    QString title;
    AudioOpCategory category = AudioOpCategory::edit;
    QString summary;            // one-sentence description
    QList<AudioParam> params;   // display order
    bool needsRange = false;    // runs only with both start and end set
    bool changesLength = false;

    // The parameter with this key, or null.
    const AudioParam *param(QStringView key) const;

    bool operator==(const AudioOpKindSpec &) const = default;
};

// The kind's row. Built once on first use; the reference stays valid for the process.
const AudioOpKindSpec &spec(AudioOpKind kind);

template <>
struct JsonCodec<AudioOpKind> {
    static QJsonValue encode(AudioOpKind k) { return QJsonValue(rawValue(k)); }
    static AudioOpKind decode(const QJsonValue &v, const JsonPath &p)
    {
        return decodeEnum<AudioOpKind>(v, p);
    }
};

}  // namespace quorl
