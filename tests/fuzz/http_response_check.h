#pragma once

// What must hold for any bytes a peer sends the companion link as its response: the reader
// keeps no more than its limits, a failure keeps no body and names its reason, a finished
// response has a final status, only a finished 200 leaves its connection for another exchange,
// and the bytes cut into pieces anywhere read the same as the bytes whole. Only a refusal may
// come later in pieces: the parser looks again at a head that came in pieces once all of it is
// there (or it passes its limit), so it may still wait on bad bytes it would refuse whole. The fuzzer aborts on a broken property and the ordinary test run replays kept
// inputs through the same check.

#include "editor/companion/http_response_reader.h"

namespace quorl::fuzz {

// Empty when everything holds, else what broke. `cut` splits the bytes in two; `closed` ends the
// connection after them.
inline QString checkHttpResponse(QByteArrayView bytes, qsizetype cut, bool closed)
{
    constexpr qsizetype maxHead = 512, maxBody = 4096;
    HttpResponseReader whole(maxHead, maxBody), pieces(maxHead, maxBody), bytewise(maxHead, maxBody);
    whole.feed(bytes);
    pieces.feed(bytes.first(cut));
    pieces.feed(bytes.sliced(cut));
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytewise.feed(bytes.sliced(i, 1));
    if (closed) {
        whole.end();
        pieces.end();
        bytewise.end();
    }
    for (const HttpResponseReader *r : {&whole, &pieces, &bytewise}) {
        if (r->body().size() > maxBody)
            return QStringLiteral("a body past its limit");
        if (r->step() == HttpResponseReader::Step::failed && (!r->body().isEmpty() || r->error().isEmpty()))
            return QStringLiteral("a failure that keeps a body or names no reason");
        if (r->step() == HttpResponseReader::Step::done && (r->status() < 200 || r->status() > 999))
            return QStringLiteral("done with a status that is no final one: %1").arg(r->status());
        if (r->reusable() && (r->step() != HttpResponseReader::Step::done || r->status() != 200))
            return QStringLiteral("a connection kept after no whole 200 response");
        const bool refusedSooner = (r->step() == HttpResponseReader::Step::failed) != (whole.step() == HttpResponseReader::Step::failed)
                                   && (r->step() == HttpResponseReader::Step::more || whole.step() == HttpResponseReader::Step::more);
        if (refusedSooner && !closed)
            continue;
        if (r->step() != whole.step() || r->status() != whole.status() || r->body() != whole.body()
            || r->reusable() != whole.reusable())
            return QStringLiteral("the same bytes read differently when cut up");
    }
    return {};
}

}  // namespace quorl::fuzz
