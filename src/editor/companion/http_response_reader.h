#pragma once

// Reads one HTTP/1.1 response as its bytes arrive, within fixed sizes: a head of at most
// `maxHead` bytes (interim 1xx heads included), a body of at most `maxBody` bytes, framed by
// Content-Length, by chunks, or by the end of the connection. A peer that sends more, or never
// stops, is refused as soon as it passes a limit, so nothing it sends is kept beyond them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quorl {

class HttpResponseReader {
public:
    enum class Step { more, done, failed };

    HttpResponseReader(qsizetype maxHead, qsizetype maxBody) : maxHead_(maxHead), maxBody_(maxBody) {}

    // Takes the next bytes of the connection and reads as far as they go.
    Step feed(QByteArrayView bytes);
    // The peer ended the connection: completes a body that runs to the end, else fails.
    Step end();

    Step step() const { return step_; }
    // Once done: the final status and, for a 200, its body (any other status is complete with
    // its head: nothing of its body is read).
    int status() const { return status_; }
    const QByteArray &body() const { return body_; }
    // Once failed: what was wrong, in plain words.
    const QString &error() const { return error_; }

private:
    enum class Stage { head, fixedBody, chunkSize, chunkData, chunkEnd, trailers, untilClose, finished };

    // Each read step is false when it needs more bytes or has ended the response.
    Step fail(const QString &why);
    bool refuse(const QString &why);
    bool finish();
    bool readHead();
    bool readData();
    bool readChunkSize();
    bool readChunkEnd();
    bool readTrailers();
    bool appendBody(QByteArrayView bytes);
    QByteArrayView rest() const { return QByteArrayView(pending_).sliced(at_); }

    const qsizetype maxHead_;
    const qsizetype maxBody_;
    Step step_ = Step::more;
    Stage stage_ = Stage::head;
    QByteArray pending_;      // bytes not yet read, from at_ on
    qsizetype at_ = 0;
    qsizetype headBytes_ = 0;  // of the heads read so far (interim ones included)
    qsizetype remaining_ = 0;  // of the fixed body, or of the current chunk
    int status_ = 0;
    QByteArray body_;
    QString error_;
};

}  // namespace quorl
