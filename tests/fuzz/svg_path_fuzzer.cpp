// libFuzzer target for the SVG path parser: any text either parses to a finite path or fails
// with the parser's own error.

#include "svg_path_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = quorl::fuzz::checkSVGPathText(text);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "svg path parser: %s\n", broken.toUtf8().constData());
        std::abort();
    }
    return 0;
}
