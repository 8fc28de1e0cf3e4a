// libFuzzer target for the .quorl reader: any bytes either read or fail with DecodeError,
// and whatever reads also writes and reads back the same.

#include "document_reader_check.h"
#include "fuzz_target.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Image decoders warn about every broken chunk; printing them costs more than the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    return quorl::fuzz::report("document reader", quorl::fuzz::checkDocumentBytes(bytes));
}
