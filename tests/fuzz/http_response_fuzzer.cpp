// libFuzzer target for the companion link's reading of a peer's HTTP response (see
// http_response_check.h for what must hold).

#include "http_response_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The first byte picks where the bytes are cut, and whether the peer then ends the connection.
    const qsizetype cut = size ? qsizetype(data[0]) % (qsizetype(size) + 1) : 0;
    const QString broken = quorl::fuzz::checkHttpResponse(bytes, cut, size && (data[0] & 1));
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "http response reading: %s\n", broken.toUtf8().constData());
        std::abort();
    }
    return 0;
}
