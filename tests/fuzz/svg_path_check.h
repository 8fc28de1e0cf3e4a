#pragma once

// What must hold for any text handed to the SVG path parser: it returns a path of finite
// coordinates or throws its own error, with one of its four messages. The fuzzer aborts on a
// broken property and the ordinary test run replays kept inputs through the same check.

#include "editor/vector/svg_path_parser.h"

#include <cmath>

namespace quorl::fuzz {

// Empty when everything holds, else what broke.
inline QString checkSVGPathText(const QString &d)
{
    try {
        const QPainterPath path = SVGPath::parse(d);
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (!std::isfinite(e.x) || !std::isfinite(e.y))
                return QStringLiteral("element %1 is not finite").arg(i);
        }
    } catch (const SVGPath::ParseError &e) {
        const QString &m = e.message;
        if (m != QLatin1String("path must start with a command") && m != QLatin1String("expected arc flag")
            && !m.startsWith(QLatin1String("unknown command '")) && !m.startsWith(QLatin1String("expected a number at offset ")))
            return QStringLiteral("unexpected message: ") + m;
    } catch (const std::exception &e) {
        return QStringLiteral("foreign exception: ") + QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace quorl::fuzz
