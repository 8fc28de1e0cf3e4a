#pragma once

// The colour editor's arithmetic, free of widgets: the working colour with the hue, saturation
// and brightness kept beside it (so a grey keeps its hue and black its saturation), the rules
// of each channel, the reading of a typed channel and the commit of colour text.

#include "model/rgba.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quorl::color {

// (r, g, b) of a hue in degrees (any value, wrapped), saturation and brightness 0–1.
void hsbToRgb(double h, double s, double v, double &r, double &g, double &b);

// Half away from zero.
double roundHalfAway(double v);

class EditorState {
public:
    explicit EditorState(const std::optional<RGBA> &bound);

    const RGBA &draft() const { return draft_; }
    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    double brightness() const { return brightness_; }

    // Each returns the colour to hand to the binding.
    // R, G or B (index 0–2) set to v / 255; a fully transparent colour turns opaque.
    RGBA setRGB(int channel, double v255);
    // A set to v / 100; nothing else changes.
    RGBA setAlpha(double percent);
    // Given components replace the kept ones; the draft follows them.
    RGBA writeHSB(std::optional<double> h, std::optional<double> s, std::optional<double> b);
    // A whole colour from the text field or the eyedropper, alpha included.
    RGBA setColor(const RGBA &c);
    // The bound colour changed elsewhere: a different colour replaces the draft; none is ignored.
    // True when the draft changed.
    bool follow(const std::optional<RGBA> &bound);

private:
    void syncHSB();

    RGBA draft_;
    double hue_ = 0;
    double saturation_ = 0;
    double brightness_ = 0;
};

// A channel's typed text: blanks and tabs around it allowed, the whole rest one C-locale number,
// finite, then clamped to lower … upper and rounded half away from zero. None otherwise.
std::optional<double> parseChannel(QStringView text, double lower, double upper);
// The row's text for a value: the nearest whole number.
QString channelText(double v);

// The text and typing state of one channel row.
class ChannelText {
public:
    ChannelText(double lower, double upper) : lower_(lower), upper_(upper) {}

    const QString &text() const { return text_; }
    // Puts a value in the field and forgets what was typed.
    void show(double v);
    // The person changed the text; returns a value to apply, if the text reads as one.
    std::optional<double> edited(const QString &text);
    // The editor's value changed; the field follows unless it echoes what is being typed.
    void valueChanged(double v);
    // Return or focus loss: the value to apply (the field then shows it), or none (the field
    // shows `current` again).
    std::optional<double> commit(double current);

private:
    double lower_, upper_;
    QString text_;
    QString shown_;
    std::optional<double> typed_;
};

// What Return in the colour text field does: a colour to apply, or none. `revert` is set when
// the field must go back to the colour's hexadecimal text.
struct StringCommit {
    std::optional<RGBA> apply;
    bool revert = false;
};
StringCommit commitColorText(const QString &text, const RGBA &current);

// The editor's mode as remembered: "RGB" or "HSB"; anything else reads as RGB.
enum class Mode { rgb, hsb };
Mode storedMode();
void storeMode(Mode mode);

}  // namespace quorl::color
