#include "editor/companion/http_response_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quorl {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A body read straight into the QByteArray the link hands on: the parser has checked it against
// the body limit before a byte is stored.
struct ByteArrayBody {
    using value_type = QByteArray;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : body_(body)
        {
        }
        void init(const boost::optional<std::uint64_t> &length, beast::error_code &ec)
        {
            if (length)
                body_.reserve(qsizetype(*length));
            ec = {};
        }
        template <class ConstBuffers>
        std::size_t put(const ConstBuffers &buffers, beast::error_code &ec)
        {
            std::size_t taken = 0;
            for (const net::const_buffer buffer : beast::buffers_range_ref(buffers)) {
                body_.append(static_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
                taken += buffer.size();
            }
            ec = {};
            return taken;
        }
        void finish(beast::error_code &ec) { ec = {}; }

    private:
        value_type &body_;
    };
};

QString plainWords(const beast::error_code &ec)
{
    switch (http::error(ec.value())) {
    case http::error::header_limit: return QStringLiteral("the response head is too large");
    case http::error::body_limit: return QStringLiteral("the response body is too large");
    case http::error::bad_version:
    case http::error::bad_status:
    case http::error::bad_reason: return QStringLiteral("the reply is not HTTP");
    case http::error::bad_content_length: return QStringLiteral("the response has a bad Content-Length");
    case http::error::bad_transfer_encoding: return QStringLiteral("the response has a bad Transfer-Encoding");
    case http::error::bad_chunk:
    case http::error::bad_chunk_extension: return QStringLiteral("the response has a bad chunk");
    default: return QStringLiteral("the response head is malformed");
    }
}

}  // namespace

struct HttpResponseReader::Parser {
    http::response_parser<ByteArrayBody> beast;
};

HttpResponseReader::HttpResponseReader(qsizetype maxHead, qsizetype maxBody) : maxHead_(maxHead), maxBody_(maxBody)
{
    newParser();
}

HttpResponseReader::~HttpResponseReader() = default;
HttpResponseReader::HttpResponseReader(HttpResponseReader &&) noexcept = default;
HttpResponseReader &HttpResponseReader::operator=(HttpResponseReader &&) noexcept = default;

// Each response, interim or final, has a parser of its own, allowed what is left of the head's
// size.
void HttpResponseReader::newParser()
{
    parser_ = std::make_unique<Parser>();
    http::response_parser<ByteArrayBody> &p = parser_->beast;
    p.header_limit(std::uint32_t(std::max<qsizetype>(0, maxHead_ - headBytes_)));
    p.body_limit(std::uint64_t(std::max<qsizetype>(0, maxBody_ - bodyBytes_)));
}

const QByteArray &HttpResponseReader::body() const
{
    static const QByteArray none;
    return step_ == Step::failed ? none : parser_->beast.get().body();
}

HttpResponseReader::Step HttpResponseReader::fail(const QString &why, bool tooLarge)
{
    step_ = Step::failed;
    error_ = why;
    tooLarge_ = tooLarge;
    pending_.clear();
    parser_->beast.get().body().clear();
    return step_;
}

HttpResponseReader::Step HttpResponseReader::feed(QByteArrayView bytes)
{
    if (step_ == Step::done && !bytes.isEmpty())
        reusable_ = false;  // whatever comes after the response would be read as the next one's
    if (step_ != Step::more)
        return step_;
    pending_.append(bytes);
    return read();
}

HttpResponseReader::Step HttpResponseReader::read()
{
    // The parser is offered at most a head's size at a time, so a head, a chunk's line or the
    // trailers are held to that size however the bytes were cut: it takes a whole one from that
    // window or asks for more, and asking for more with the window full means it is too long.
    qsizetype at = 0;
    while (step_ == Step::more) {
        http::response_parser<ByteArrayBody> &p = parser_->beast;
        if (p.is_done()) {
            step_ = Step::done;
            reusable_ = !passedOver_ && p.keep_alive() && at == pending_.size();
            break;
        }
        const qsizetype offered = std::min(pending_.size() - at, maxHead_);
        if (offered == 0)
            break;
        const bool inHead = !p.is_header_done();
        beast::error_code ec;
        const std::size_t taken = p.put(net::buffer(pending_.constData() + at, std::size_t(offered)), ec);
        at += qsizetype(taken);
        if (inHead)
            headBytes_ += qsizetype(taken);
        if (ec == http::error::need_more && taken == 0 && offered == maxHead_)
            return fail(inHead ? QStringLiteral("the response head is too large") : QStringLiteral("the response has a bad chunk"), true);
        if (ec == http::error::need_more && taken == 0)
            break;
        if (ec && ec != http::error::need_more)
            return fail(plainWords(ec), ec == http::error::header_limit || ec == http::error::body_limit);
        if (inHead && p.is_header_done() && !readHead())
            break;
    }
    if (step_ != Step::failed)
        pending_.remove(0, at);
    return step_;
}

// What the head says of the rest: false once the response has ended with it.
bool HttpResponseReader::readHead()
{
    http::response_parser<ByteArrayBody> &p = parser_->beast;
    // The parser counts its limit from the end of the status line when the head comes whole.
    if (headBytes_ > maxHead_) {
        fail(QStringLiteral("the response head is too large"), true);
        return false;
    }
    const int status = p.get().result_int();
    if (status < 100) {
        fail(QStringLiteral("the reply is not HTTP"));
        return false;
    }
    if (status == 101) {
        fail(QStringLiteral("the peer switched protocols"));
        return false;
    }
    if (status < 200) {
        newParser();  // an interim response: the real one follows
        return true;
    }
    status_ = status;
    // Only a 200 carries a body worth reading; the connection goes with the rest.
    if (status != 200) {
        step_ = Step::done;
        return false;
    }
    // Chunks are the one coding the link reads; any other would hand on coded bytes as the body.
    for (const auto &field : p.get())
        if (field.name() == http::field::transfer_encoding && !beast::iequals(field.value(), "chunked")) {
            fail(QStringLiteral("the response uses a transfer coding other than chunks"));
            return false;
        }
    // From here the parser takes the body as it comes, not a piece per call.
    p.eager(true);
    return true;
}

HttpResponseReader::Step HttpResponseReader::next()
{
    if (step_ != Step::done)
        return step_;
    if (status_ == 200)
        bodyBytes_ += parser_->beast.get().body().size();
    newParser();
    passedOver_ = true;
    step_ = Step::more;
    status_ = 0;
    return read();
}

HttpResponseReader::Step HttpResponseReader::end()
{
    if (step_ != Step::more)
        return step_;
    http::response_parser<ByteArrayBody> &p = parser_->beast;
    if (!p.is_header_done())
        return fail(headBytes_ == 0 && pending_.isEmpty() ? QStringLiteral("the connection ended before a response")
                                                          : QStringLiteral("the connection ended inside the response"));
    beast::error_code ec;
    p.put_eof(ec);
    if (ec || !pending_.isEmpty())
        return fail(QStringLiteral("the connection ended inside the response"));
    step_ = Step::done;
    return step_;
}

}  // namespace quorl
