#include "editor/companion/http_response_reader.h"

#include <QList>

namespace quorl {

namespace {

// A chunk-size line is a few hex digits and perhaps an extension; anything longer is no chunk.
constexpr qsizetype maxChunkLine = 4096;

bool isDigits(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isHexDigits(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

QByteArrayView trimmed(QByteArrayView s)
{
    while (!s.isEmpty() && (s.front() == ' ' || s.front() == '\t'))
        s = s.sliced(1);
    while (!s.isEmpty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.chop(1);
    return s;
}

}  // namespace

HttpResponseReader::Step HttpResponseReader::fail(const QString &why)
{
    step_ = Step::failed;
    stage_ = Stage::finished;
    error_ = why;
    body_.clear();
    return step_;
}

bool HttpResponseReader::refuse(const QString &why)
{
    fail(why);
    return false;
}

bool HttpResponseReader::finish()
{
    step_ = Step::done;
    stage_ = Stage::finished;
    return false;
}

HttpResponseReader::Step HttpResponseReader::feed(QByteArrayView bytes)
{
    if (step_ != Step::more)
        return step_;
    // A body running to the end of the connection is taken as it comes.
    if (stage_ == Stage::untilClose) {
        appendBody(bytes);
        return step_;
    }
    pending_.append(bytes);
    at_ = 0;
    bool progress = true;
    while (progress) {
        switch (stage_) {
        case Stage::head:
            progress = readHead();
            break;
        case Stage::fixedBody:
        case Stage::chunkData:
            progress = readData();
            break;
        case Stage::chunkSize:
            progress = readChunkSize();
            break;
        case Stage::chunkEnd:
            progress = readChunkEnd();
            break;
        case Stage::trailers:
            progress = readTrailers();
            break;
        case Stage::untilClose:
            progress = false;
            appendBody(rest());
            at_ = pending_.size();
            break;
        case Stage::finished:
            progress = false;
            break;
        }
    }
    // Read bytes are dropped once per feed, not once per step: a response of many tiny chunks
    // costs no more than one of a few large ones.
    if (step_ == Step::more)
        pending_.remove(0, at_);
    else
        pending_.clear();
    at_ = 0;
    return step_;
}

HttpResponseReader::Step HttpResponseReader::end()
{
    if (step_ != Step::more)
        return step_;
    if (stage_ == Stage::untilClose) {
        finish();
        return step_;
    }
    return fail(stage_ == Stage::head ? QStringLiteral("the connection ended before a response")
                                      : QStringLiteral("the connection ended inside the response"));
}

bool HttpResponseReader::readHead()
{
    const QByteArrayView input = rest();
    const qsizetype end = input.indexOf("\r\n\r\n");
    if (end < 0) {
        if (headBytes_ + input.size() > maxHead_)
            return refuse(QStringLiteral("the response head is too large"));
        return false;
    }
    headBytes_ += end + 4;
    if (headBytes_ > maxHead_)
        return refuse(QStringLiteral("the response head is too large"));
    const QList<QByteArray> lines = input.first(end).toByteArray().split('\n');
    at_ += end + 4;

    // "HTTP/1.1 200 OK": the version, three digits, then the reason, if any.
    const QByteArrayView statusLine = trimmed(lines.first());
    if (!(statusLine.startsWith("HTTP/1.1 ") || statusLine.startsWith("HTTP/1.0 ")) || statusLine.size() < 12
        || !isDigits(statusLine.sliced(9, 3)) || (statusLine.size() > 12 && statusLine[12] != ' '))
        return refuse(QStringLiteral("the reply is not HTTP"));
    const int status = statusLine.sliced(9, 3).toInt();
    if (status < 100)
        return refuse(QStringLiteral("the reply is not HTTP"));

    qsizetype length = -1;
    QList<QByteArray> codings;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A folded line or one without a name makes the head a guess.
        const QByteArrayView line = trimmed(lines[i]);
        const qsizetype colon = line.indexOf(':');
        if (lines[i].startsWith(' ') || lines[i].startsWith('\t') || colon <= 0)
            return refuse(QStringLiteral("the response head is malformed"));
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (name == "content-length") {
            // Digits only, and every copy the same: anything else makes the framing a guess.
            if (!isDigits(value) || value.size() > 18 || (length >= 0 && value.toLongLong() != length))
                return refuse(QStringLiteral("the response has a bad Content-Length"));
            length = value.toLongLong();
        } else if (name == "transfer-encoding") {
            for (const QByteArray &coding : value.toByteArray().toLower().split(','))
                codings.append(coding.trimmed());
        }
    }

    if (status >= 100 && status < 200) {
        if (status == 101)
            return refuse(QStringLiteral("the peer switched protocols"));
        return true;  // an interim response: the real one follows
    }
    status_ = status;
    // Only a 200 carries a body worth reading.
    if (status != 200)
        return finish();
    if (!codings.isEmpty()) {
        if (codings != QList<QByteArray>{"chunked"})
            return refuse(QStringLiteral("the response uses a transfer coding other than chunks"));
        stage_ = Stage::chunkSize;
        return true;
    }
    if (length < 0) {
        stage_ = Stage::untilClose;
        return true;
    }
    if (length > maxBody_)
        return refuse(QStringLiteral("the response body is too large"));
    if (length == 0)
        return finish();
    body_.reserve(length);
    remaining_ = length;
    stage_ = Stage::fixedBody;
    return true;
}

bool HttpResponseReader::appendBody(QByteArrayView bytes)
{
    if (body_.size() + bytes.size() > maxBody_)
        return refuse(QStringLiteral("the response body is too large"));
    body_.append(bytes);
    return true;
}

bool HttpResponseReader::readData()
{
    const QByteArrayView input = rest();
    if (input.isEmpty())
        return false;
    const qsizetype n = std::min(remaining_, input.size());
    if (!appendBody(input.first(n)))
        return false;
    at_ += n;
    remaining_ -= n;
    if (remaining_ > 0)
        return false;
    if (stage_ == Stage::fixedBody)
        return finish();
    stage_ = Stage::chunkEnd;
    return true;
}

bool HttpResponseReader::readChunkSize()
{
    const QByteArrayView input = rest();
    const qsizetype end = input.indexOf('\n');
    if (end > maxChunkLine || (end < 0 && input.size() > maxChunkLine))
        return refuse(QStringLiteral("the response has a bad chunk"));
    if (end < 0)
        return false;
    QByteArrayView line = input.first(end);
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line = line.first(semicolon);
    line = trimmed(line);
    // Eight hex digits are more than any body the limit lets through.
    if (!isHexDigits(line) || line.size() > 8)
        return refuse(QStringLiteral("the response has a bad chunk"));
    const qsizetype size = qsizetype(line.toULongLong(nullptr, 16));
    at_ += end + 1;
    if (size == 0) {
        stage_ = Stage::trailers;
        return true;
    }
    if (body_.size() + size > maxBody_)
        return refuse(QStringLiteral("the response body is too large"));
    remaining_ = size;
    stage_ = Stage::chunkData;
    return true;
}

bool HttpResponseReader::readChunkEnd()
{
    const QByteArrayView input = rest();
    if (input.size() < 2)
        return false;
    if (!input.startsWith("\r\n"))
        return refuse(QStringLiteral("the response has a bad chunk"));
    at_ += 2;
    stage_ = Stage::chunkSize;
    return true;
}

bool HttpResponseReader::readTrailers()
{
    // Trailer lines count against the head's size; the empty line ends the response.
    const QByteArrayView input = rest();
    const qsizetype end = input.indexOf('\n');
    if (end < 0) {
        if (headBytes_ + input.size() > maxHead_)
            return refuse(QStringLiteral("the response head is too large"));
        return false;
    }
    headBytes_ += end + 1;
    if (headBytes_ > maxHead_)
        return refuse(QStringLiteral("the response head is too large"));
    at_ += end + 1;
    if (trimmed(input.first(end)).isEmpty())
        return finish();
    return true;
}

}  // namespace quorl
