// Reading a peer's HTTP response within fixed sizes, however its bytes are framed or cut up.

#include "editor/companion/http_response_reader.h"
#include "../fuzz/http_response_check.h"
#include "../support/fuzz_inputs.h"

#include <gtest/gtest.h>

using namespace quorl;

namespace {

using Step = HttpResponseReader::Step;

// Small enough for a short row to reach: 64 bytes of body still fit and 65 do not.
constexpr qsizetype maxHead = 256, maxBody = 64;

// What the reader reports once all bytes are in, copied out because the reader itself ends with
// read().
struct Outcome {
    Step step = Step::more;
    int status = 0;
    QByteArray body;
    bool reusable = false;
};

// The response fed whole, or a byte at a time, then (when `closed`) the end of the connection.
Outcome read(const QByteArray &bytes, bool closed, bool byteByByte)
{
    // The steps returned along the way are ignored and feeding goes on after the response is done
    // or refused, so the final state must withstand further bytes.
    HttpResponseReader reader(maxHead, maxBody);
    if (byteByByte) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            reader.feed(bytes.mid(i, 1));
    } else {
        reader.feed(bytes);
    }
    // Comes last, as on a real connection. It completes a body that runs until the end, and makes
    // a failure of a head, length or chunk sequence that is still unfinished.
    if (closed)
        reader.end();
    return {reader.step(), reader.status(), reader.body(), reader.reusable()};
}

TEST(HttpResponseReader, FramingsAndRefusals)
{
    // Exactly the largest body allowed, so one more byte is over the limit.
    const QByteArray filler(maxBody, 'x');
    // Rows that fail give status 0 and an empty body; only the emptiness of the body is checked
    // for them.
    struct Row {
        const char *name;
        QByteArray bytes;
        bool closed;  // the peer ends the connection after these bytes
        Step step;
        int status;
        QByteArray body;
    };
    // Chunk sizes are hexadecimal: "A" announces the ten digits after it, and "40" is 64 bytes,
    // which fill the body so that the next chunk of 1 goes over. Sixteen F digits exceed a signed
    // 64-bit number. Twelve interim heads of 25 bytes make 300, more than the 256 allowed, though
    // each is small. The rows with an overlong head, chunk line or trailer never end that line:
    // the reader must refuse by size instead of waiting for an end that may not come.
    const Row rows[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", false, Step::done, 200, "hello"},
        {"length, name in any case", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  2 \r\n\r\nhi", false, Step::done, 200, "hi"},
        {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, Step::done, 200, ""},
        {"length twice, the same", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi", false, Step::done, 200, "hi"},
        {"chunks with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n", false,
         Step::done, 200, "abc0123456789"},
        {"until the end", "HTTP/1.0 200 OK\r\n\r\nall of it", true, Step::done, 200, "all of it"},
        {"until the end, not yet", "HTTP/1.1 200 OK\r\n\r\nsome", false, Step::more, 200, "some"},
        {"a folded line, unfolded", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 0\r\n\r\n", false, Step::done, 200, ""},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!", false, Step::done, 200, "!"},
        {"other status: done at its head", "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:1/\r\n\r\n", false,
         Step::done, 307, ""},
        {"the largest body", "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + filler, false, Step::done, 200, filler},

        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, Step::failed, 0, ""},
        {"no status digits", "HTTP/1.1 2x0 OK\r\n\r\n", false, Step::failed, 0, ""},
        {"a status below 100", "HTTP/1.1 010 Continue\r\n\r\n", false, Step::failed, 0, ""},
        {"length no number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", false, Step::failed, 0, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, Step::failed, 0, ""},
        {"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nhi", false, Step::failed, 0, ""},
        {"length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false, Step::failed, 0, ""},
        {"chunks past the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + filler + "\r\n1\r\n", false,
         Step::failed, 0, ""},
        {"a huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\n", false, Step::failed, 0, ""},
        {"chunk size no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, Step::failed, 0, ""},
        {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhiX\r\n0\r\n\r\n", false, Step::failed, 0, ""},
        {"a chunk line past the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(maxHead, 'e'), false,
         Step::failed, 0, ""},
        {"trailers past the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " + QByteArray(maxHead, 't'), false,
         Step::failed, 0, ""},
        // Either could frame the body: a peer meaning one and a reader taking the other would
        // read a different response.
        {"a length and chunks", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
         false, Step::failed, 0, ""},
        {"a coding that is no chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, Step::failed, 0, ""},
        {"until the end, past the limit", "HTTP/1.1 200 OK\r\n\r\n" + filler + "y", false, Step::failed, 0, ""},
        {"head past the limit", "HTTP/1.1 200 OK\r\nX: " + QByteArray(maxHead, 'h'), false, Step::failed, 0, ""},
        {"interim heads past the limit", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(12), false, Step::failed, 0, ""},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, Step::failed, 0, ""},
        {"cut short in the head", "HTTP/1.1 200 OK\r\nContent-Len", true, Step::failed, 0, ""},
        {"cut short in the body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, Step::failed, 0, ""},
        {"cut short in the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n", true, Step::failed, 0, ""},
    };
    for (const Row &row : rows) {
        // Both ways must give the same outcome. Whole input puts several parts into one call;
        // single bytes cut at every place, even between a carriage return and its line feed.
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (byteByByte ? ", a byte at a time" : ", whole"));
            const Outcome o = read(row.bytes, row.closed, byteByByte);
            EXPECT_EQ(o.step, row.step);
            // The status is left out for failures because some rows are refused only after a valid
            // status line was read.
            if (row.step != Step::failed) {
                EXPECT_EQ(o.status, row.status);
                EXPECT_EQ(o.body, row.body);
            } else {
                // A refused response hands out no partial body: with "hel" of five bytes received,
                // the body must still be empty.
                EXPECT_TRUE(o.body.isEmpty());
            }
        }
    }
}

TEST(HttpResponseReader, OnlyAResponseEndedByItsFramingOnAKeptConnectionLeavesItReusable)
{
    // A connection can serve again only if the reader knows that nothing of this response is left
    // on it. HTTP/1.1 stays open unless told to close, while HTTP/1.0 closes unless told to stay.
    // A body ended by the close leaves no connection, and the unread body after a 404 would be
    // taken for the start of the next response.
    const struct {
        const char *name;
        QByteArray bytes;
        bool closed;
        bool reusable;
    } rows[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", false, true},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", false, true},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, true},
        {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nhi", false, true},
        {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nhi", false, false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", false, false},
        {"until the end", "HTTP/1.1 200 OK\r\n\r\nhi", true, false},
        {"bytes after the response", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi!", false, false},
        {"another status: its body is not read", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", false, false},
    };
    for (const auto &row : rows) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (byteByByte ? ", a byte at a time" : ", whole"));
            // With single bytes, the "!" of the row with extra bytes arrives after the response is
            // done, so a reader already reusable must take that back.
            const Outcome o = read(row.bytes, row.closed, byteByByte);
            EXPECT_EQ(o.step, Step::done);
            EXPECT_EQ(o.reusable, row.reusable);
        }
    }
}

// A response that answers something else is passed over for the one after it, which may have come
// with it or come later; what is passed over counts against the same limits, so a peer that
// answers endlessly is refused like one whose answer is endless.
TEST(HttpResponseReader, AResponsePassedOverLeavesTheNextWithinTheSameLimits)
{
    // Builds a complete response whose length always fits its body, so that several can be joined
    // into one stream.
    const auto response = [](const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // Limits run over the whole stream. Two bodies of 40 bytes each fit alone but make 80, over
    // 64. Six empty responses have 228 bytes of heads and still fit; the seventh brings them to
    // 266.
    const struct {
        const char *name;
        QByteArray bytes;
        int passOver;  // responses passed over as they are done
        Step step;
        QByteArray body;
    } rows[] = {
        {"the next, come with it", response("a") + response("b"), 1, Step::done, "b"},
        {"the next after an interim", response("a") + "HTTP/1.1 100 Continue\r\n\r\n" + response("b"), 1, Step::done, "b"},
        {"two passed over", response("a") + response("b") + response("c"), 2, Step::done, "c"},
        {"the next not come yet", response("a"), 1, Step::more, ""},
        // Seven heads of 38 bytes are more than 256.
        {"heads past the limit in all", response("").repeated(8), 7, Step::failed, ""},
        {"bodies past the limit in all", response(QByteArray(40, 'x')) + response(QByteArray(40, 'y')), 1, Step::failed, ""},
    };
    for (const auto &row : rows) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (byteByByte ? ", a byte at a time" : ", whole"));
            HttpResponseReader reader(maxHead, maxBody);
            int passed = 0;
            // Loops because one feed can hold several complete responses: next() goes on with the
            // bytes already there and may be done again at once. It stops when the row's number is
            // used up or the reader needs more.
            const auto passOver = [&](Step step) {
                while (step == Step::done && passed < row.passOver) {
                    ++passed;
                    step = reader.next();
                }
                return step;
            };
            Step step = Step::more;
            // Feeds only while the reader asks for more, so the step checked below is the first
            // that is final. Fed whole, the loop runs once.
            for (qsizetype at = 0; at < row.bytes.size() && step == Step::more; at += byteByByte ? 1 : row.bytes.size())
                step = passOver(reader.feed(row.bytes.mid(at, byteByByte ? 1 : row.bytes.size())));
            EXPECT_EQ(step, row.step);
            if (step == Step::done) {
                EXPECT_EQ(reader.body(), row.body);
                // Each row passes over at least one response, and after that the connection counts
                // as not reusable, even where the last response was framed by its length.
                EXPECT_FALSE(reader.reusable());
            }
            if (step == Step::failed) {
                // The failing rows here all break a limit, so the refusal must be reported as one
                // of size.
                EXPECT_TRUE(reader.tooLarge());
            }
        }
    }
}

// Every response the fuzzer ever failed on, and its seeds, cut at every place.
TEST(HttpResponseReader, FuzzInputsHoldTheReadersPromises)
{
    const QList<quorl::test::FuzzInput> inputs = quorl::test::fuzzInputs(QStringLiteral("http_response"));
    // Without this, a directory that was not found or is empty would let the loops run zero times
    // and the test pass.
    EXPECT_FALSE(inputs.isEmpty());
    // Both ends count as cuts, so an input of n bytes has n + 1 of them, each tried with the
    // connection left open and closed: 100 bytes make 202 checks. The check answers with a text,
    // and an empty one means it has nothing to report.
    for (const quorl::test::FuzzInput &input : inputs)
        for (qsizetype cut = 0; cut <= input.bytes.size(); ++cut)
            for (const bool closed : {false, true})
                EXPECT_EQ(quorl::fuzz::checkHttpResponse(input.bytes, cut, closed), QString()) << input.path.toStdString() << " cut at " << cut;
}

}  // namespace
