// libFuzzer target for the PDF and Illustrator import: any bytes either import within bounds
// or fail with one of the import's messages; nothing crashes, hangs or escapes.

#include "gui_fuzz_target.h"
#include "pdf_import_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    return quorl::fuzz::report("pdf import", quorl::fuzz::checkPdfBytes(bytes));
}
