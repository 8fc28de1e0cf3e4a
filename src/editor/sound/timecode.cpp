#include "editor/sound/timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorl::Timecode {

namespace {

// Rounds halves away from zero and saturates instead of overflowing: a frame count beyond
// the 64-bit range only comes from nonsense input, and must not be undefined behaviour.
qint64 roundClamped(double v)
{
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    const double r = std::round(v);
    if (r >= limit)
        return std::numeric_limits<qint64>::max();
    if (r <= -limit)
        return -std::numeric_limits<qint64>::max();  // symmetric, so the magnitude never overflows
    return qint64(r);
}

} // namespace

QString string(double t, double fps)
{
    const double product = t * fps;
    if (!std::isfinite(product))
        return QStringLiteral("00:00:00");
    const qint64 frames = roundClamped(product);
    // fps is finite here: a non-finite rate makes the product non-finite too.
    const qint64 perSecond = std::max<qint64>(1, roundClamped(fps));
    // Work on the magnitude so a negative time reads "-00:01:00" rather than "00:-1:-30".
    const qint64 magnitude = frames < 0 ? -frames : frames;
    const qint64 seconds = magnitude / perSecond;
    const qint64 f = magnitude - seconds * perSecond;
    return QString::asprintf("%s%02lld:%02lld:%02lld", frames < 0 ? "-" : "", static_cast<long long>(seconds / 60),
                             static_cast<long long>(seconds % 60), static_cast<long long>(f));
}

} // namespace quorl::Timecode
