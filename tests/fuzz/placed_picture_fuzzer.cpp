// libFuzzer target for pictures placed from files, SVGs among them: any bytes either read within
// bounds or are refused with a reason; an SVG reaches Qt's reader only rewritten to name nothing
// outside itself (placed_picture_check.h for what must hold).

#include "gui_fuzz_target.h"
#include "placed_picture_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    return quorl::fuzz::report("placed picture", quorl::fuzz::checkPictureBytes(bytes));
}
