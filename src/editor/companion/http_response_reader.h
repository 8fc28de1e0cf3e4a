#pragma once

// Reads one HTTP/1.1 response as its bytes arrive, within fixed sizes: a head of at most
// `maxHead` bytes (interim 1xx heads included), a body of at most `maxBody` bytes, framed by
// Content-Length, by chunks, or by the end of the connection, and never more than `maxHead`
// bytes held while a chunk's line or the trailers are still incomplete. A peer that sends more,
// or never stops, is refused as soon as it passes a limit, so nothing it sends is kept beyond
// them. Beast's response parser does the reading; it is heavy to compile, so it stays behind
// this class in one source file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace quorl {

class HttpResponseReader {
public:
    enum class Step { more, done, failed };

    HttpResponseReader(qsizetype maxHead, qsizetype maxBody);
    ~HttpResponseReader();
    HttpResponseReader(HttpResponseReader &&) noexcept;
    HttpResponseReader &operator=(HttpResponseReader &&) noexcept;

    // Takes the next bytes of the connection and reads as far as they go.
    Step feed(QByteArrayView bytes);
    // The peer ended the connection: completes a body that runs to the end, else fails.
    Step end();
    // Once done: reads on, from what came after the response, for another one in its place (the
    // one read was no answer to the request). Both count against the same limits, as interim
    // responses do.
    Step next();

    Step step() const { return step_; }
    // Once done: the final status and, for a 200, its body (any other status is complete with
    // its head: nothing of its body is read).
    int status() const { return status_; }
    const QByteArray &body() const;
    // Once failed: what was wrong, in plain words, and whether it was a limit the peer passed
    // (else what it sent is no HTTP response).
    const QString &error() const { return error_; }
    bool tooLarge() const { return tooLarge_; }
    // Once done: whether the connection can carry another exchange. The peer keeps it open, the
    // response ended where its own framing said, nothing came after it, and nothing was passed
    // over before it (next()): a peer that answered twice is out of step with its requests.
    bool reusable() const { return reusable_; }

private:
    struct Parser;

    Step read();
    bool readHead();
    Step fail(const QString &why, bool tooLarge = false);
    void newParser();

    qsizetype maxHead_;
    qsizetype maxBody_;
    std::unique_ptr<Parser> parser_;
    QByteArray pending_;       // bytes the parser has yet to take
    qsizetype headBytes_ = 0;  // of the heads read so far (interim ones included)
    qsizetype bodyBytes_ = 0;  // of the bodies of responses passed over
    bool passedOver_ = false;
    Step step_ = Step::more;
    int status_ = 0;
    QString error_;
    bool tooLarge_ = false;
    bool reusable_ = false;
};

}  // namespace quorl
