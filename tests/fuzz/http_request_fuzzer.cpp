// libFuzzer target for the agent server's request handling: bytes as a peer sends them, read by
// Beast's parser with the server's limits, then our routing. Whatever arrives, routing either
// answers with a well-formed response of its table or hands on an object or a batch of objects.

#include "agent/http_request.h"

#include <QJsonArray>
#include <QJsonObject>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

namespace http = boost::beast::http;

// Aborting is what makes the fuzzer record the input as a crash; noreturn lets callers go on as if
// the checked property holds.
[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "http request routing: %s\n", what);
    std::abort();
}

// The size is passed along because Beast's views are not null-terminated.
QString text(boost::beast::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Works on the serialized bytes, so it tests what a peer would receive: status line, end of head,
// and a length that agrees with the body.
void checkResponse(const QByteArray &bytes)
{
    static const QList<QByteArray> statuses{"200 OK", "400 Bad Request", "403 Forbidden", "404 Not Found",
                                            "405 Method Not Allowed"};
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (!bytes.startsWith("HTTP/1.1 ") || end < 0)
        broken("response without a status line and a head");
    // 9 is the length of "HTTP/1.1 ". In "HTTP/1.1 404 Not Found" the line break is at 22, so 13
    // characters are taken: "404 Not Found".
    const QByteArray statusLine = bytes.mid(9, bytes.indexOf("\r\n") - 9);
    if (!statuses.contains(statusLine))
        broken("status outside the routing table");
    const QByteArray length = "Content-Length: " + QByteArray::number(bytes.size() - end - 4) + "\r\n";
    // The head is cut at end + 2 to keep the line break of its last header, so Content-Length is
    // found there too. The break in the searched text stops a length of 12 from matching 123.
    if (!bytes.left(end + 2).contains(length))
        broken("Content-Length does not match the body");
}

}  // namespace

// Parses the input, routes the request in two ways that must agree, then checks whichever result
// came out: a response, or a message handed on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    http::request_parser<http::string_body> parser;
    parser.body_limit(quorl::HTTPRequest::bodyLimit);
    parser.header_limit(std::uint32_t(quorl::HTTPRequest::headerLimit));
    // Eager parsing lets one put() go on from the head into the body.
    parser.eager(true);
    // Fed in two pieces, as reads split it; the first byte picks the split.
    const size_t split = size ? size_t(data[0]) % (size + 1) : 0;
    size_t used = 0;
    boost::beast::error_code ec;
    // These are end positions, not lengths. With 100 bytes and a first byte of 130, the split is
    // 130 % 101 = 29: the first round offers bytes 0 to 28, the second everything still unread up
    // to 100.
    for (size_t limit : {split, size}) {
        while (!ec && !parser.is_done() && used < limit) {
            const size_t n = parser.put(boost::asio::buffer(data + used, limit - used), ec);
            // Running out of bytes is no parse error here. Clearing it and leaving used as it was
            // makes the next round offer the same bytes again, together with those after the
            // split.
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            used += n;
            // Without this, a put() that neither takes bytes nor fails would loop forever.
            if (n == 0)
                break;
        }
    }
    // Malformed, oversized or incomplete requests end here, so routing sees only whole messages.
    if (ec || !parser.is_done())
        return 0;

    const http::request<http::string_body> &message = parser.get();
    QList<std::pair<QString, QString>> fields;
    for (const auto &field : message)
        fields.append({text(field.name_string()), text(field.value())});
    const std::string &body = message.body();
    const quorl::HTTPRequest request = quorl::HTTPRequest::fromParts(
        text(message.method_string()), text(message.target()), fields,
        QByteArray(body.data(), qsizetype(body.size())));
    const quorl::RoutedRequest routed = quorl::route(request);

    // The server routes a request that arrived whole from its raw parts: the same answer.
    const auto bytes = [](boost::beast::string_view s) { return QByteArrayView(s.data(), qsizetype(s.size())); };
    // A header that is absent stays nullopt, distinct from one present with an empty value. If a
    // header repeats, the last one counts. The views point into message, which outlives the call.
    std::optional<QByteArrayView> rawHost, rawOrigin;
    for (const auto &field : message) {
        if (boost::beast::iequals(field.name_string(), "host"))
            rawHost = bytes(field.value());
        else if (boost::beast::iequals(field.name_string(), "origin"))
            rawOrigin = bytes(field.value());
    }
    const quorl::RoutedRequest raw =
        quorl::route(bytes(message.method_string()), bytes(message.target()), rawHost, rawOrigin, request.body);
    if (raw.response != routed.response || raw.message != routed.message)
        broken("a request routed from its raw parts gets another answer");

    // A response ends the exchange, so the checks after this block apply only to messages handed
    // on.
    if (routed.response) {
        checkResponse(*routed.response);
        return 0;
    }
    if (request.method != u"POST" || (request.path != u"/mcp" && request.path != u"/"))
        broken("a message handed on from a request that is no POST to /mcp");
    // A request without an Origin header may pass; one that has it must name an allowed origin.
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    if (origin != request.headers.constEnd() && !quorl::originAllowed(*origin))
        broken("a message handed on from a foreign origin");
    // Each element of a batch is checked: [{}, 1] breaks on its second.
    if (routed.message.isArray()) {
        for (const QJsonValue &element : routed.message.toArray())
            if (!element.isObject())
                broken("a batch holding a non-object handed on");
    } else if (!routed.message.isObject()) {
        broken("a message that is neither an object nor a batch handed on");
    }
    return 0;
}
