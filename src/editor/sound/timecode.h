#pragma once

// The transport's time display.

#include <QString>

namespace quorl::Timecode {

// "minutes:seconds:frames", each at least two digits ("01:01:15" for 61.5 s at 30 fps);
// minutes are not folded into hours. Frames are counted at the rate rounded to a whole number
// (29.97 counts 30 a second). A negative time shows a leading minus ("-00:01:00"); a time
// whose frame count is not finite shows "00:00:00".
QString string(double t, double fps);

} // namespace quorl::Timecode
