// The agent server's request routing and response bytes.

#include "agent/http_request.h"

#include "agent/rpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorl {

HTTPRequest HTTPRequest::fromParts(const QString &method, const QString &target,
                                   const QList<std::pair<QString, QString>> &fields, QByteArray body)
{
    HTTPRequest r;
    r.method = method;
    // "/mcp?x=1" is served like "/mcp"; pieces are taken as split, empty ones dropped: the path is
    // the first run of characters that holds no "?".
    qsizetype from = 0;
    while (from < target.size() && target[from] == u'?')
        ++from;
    const qsizetype to = target.indexOf(u'?', from);
    r.path = target.mid(from, to < 0 ? -1 : to - from);
    r.headers.reserve(fields.size());
    for (const auto &[name, value] : fields)
        r.headers.insert(name.toLower(), value.trimmed());
    r.body = std::move(body);
    return r;
}

QString HTTPRequest::reasonPhrase(int status)
{
    switch (status) {
    case 202: return QStringLiteral("Accepted");
    case 400: return QStringLiteral("Bad Request");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 413: return QStringLiteral("Payload Too Large");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    case 500: return QStringLiteral("Internal Server Error");
    case 503: return QStringLiteral("Service Unavailable");
    default: return QStringLiteral("OK");
    }
}

namespace {

// The response's bytes; `contentType`, when given, comes first among the extra headers.
void appendHead(QByteArray &out, int status, qint64 length, const char *contentType, const HTTPHeaders &extra)
{
    out.append("HTTP/1.1 ").append(QByteArray::number(status)).append(' ');
    out.append(HTTPRequest::reasonPhrase(status).toLatin1()).append("\r\n");
    out.append("Content-Length: ").append(QByteArray::number(length)).append("\r\n");
    out.append("Connection: close\r\n");
    if (contentType)
        out.append("Content-Type: ").append(contentType).append("\r\n");
    for (const auto &[name, value] : extra)
        out.append(name.toUtf8()).append(": ").append(value.toUtf8()).append("\r\n");
    out.append("\r\n");
}

QByteArray write(int status, const QByteArray &body, const char *contentType, const HTTPHeaders &extra)
{
    QByteArray out;
    out.reserve(160 + body.size());
    appendHead(out, status, body.size(), contentType, extra);
    out.append(body);
    return out;
}

// The Content-Type a JSON body gets, unless the extra headers name one.
const char *jsonType(const HTTPHeaders &extra)
{
    const bool named = std::any_of(extra.cbegin(), extra.cend(), [](const auto &h) {
        return h.first.compare(u"Content-Type", Qt::CaseInsensitive) == 0;
    });
    return named ? nullptr : "application/json";
}

}  // namespace

QByteArray LaterJSONResponse::write() const
{
    // The head goes in front of the body once the body's length is known: room for the longest
    // head is kept there, and what the head leaves of it is cut away, which moves no byte of a
    // body that may be a hundred megabytes.
    const char *type = jsonType(extra);
    QByteArray widest;
    appendHead(widest, status, std::numeric_limits<qint64>::max(), type, extra);
    const qsizetype room = widest.size();
    QByteArray out(room, Qt::Uninitialized);
    qsizetype from = 0;
    for (const JsonWriter::LaterText &text : texts) {
        out.append(QByteArrayView(body).sliced(from, text.at - from));
        JsonWriter::appendJsonText(out, text.write);
        from = text.at;
    }
    out.append(QByteArrayView(body).sliced(from));
    QByteArray head;
    appendHead(head, status, out.size() - room, type, extra);
    std::memcpy(out.data() + room - head.size(), head.constData(), size_t(head.size()));
    out.remove(0, room - head.size());
    return out;
}

QByteArray HTTPRequest::response(int status, const QByteArray &body, const HTTPHeaders &extra)
{
    return write(status, body, nullptr, extra);
}

QByteArray HTTPRequest::response(int status, const QJsonValue &json, const HTTPHeaders &extra)
{
    QByteArray body;
    if (json.isObject())
        body = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    else if (json.isArray())
        body = QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    return jsonResponse(status, body, extra);
}

QByteArray HTTPRequest::jsonResponse(int status, const QByteArray &body, const HTTPHeaders &extra)
{
    return write(status, body, jsonType(extra), extra);
}

bool originAllowed(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString host = url.host();  // an IPv6 literal comes without its brackets
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

bool hostAllowed(const QString &host)
{
    // The name, then an optional port of digits only.
    QStringView name = host;
    QStringView port;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0)
            return false;
        name = QStringView(host).left(close + 1);
        port = QStringView(host).mid(close + 1);
    } else if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        name = QStringView(host).left(colon);
        port = QStringView(host).mid(colon);
    }
    if (!port.isEmpty()) {
        if (port.size() < 2 || port.size() > 6 || port.front() != u':')
            return false;
        for (const QChar c : port.mid(1))
            if (c < u'0' || c > u'9')
                return false;
    }
    return name.compare(u"localhost", Qt::CaseInsensitive) == 0 || name == u"127.0.0.1" || name == u"[::1]";
}

namespace {

// The checks of route() on values read out of the request: `host` and `origin` as a header lookup
// gives them (trimmed; `origin` null when there is none).
RoutedRequest decide(const QString &host, const QString *origin, bool pathServed, bool isDelete, bool isPost,
                     const QByteArray &body)
{
    // A web page can make a browser send requests here under a name it controls that resolves to
    // this machine (DNS rebinding); such a request names that host, not ours.
    if (!hostAllowed(host))
        return {HTTPRequest::response(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("host not allowed")}}), {}};
    if (origin && !originAllowed(*origin))
        return {HTTPRequest::response(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("origin not allowed")}}), {}};
    if (!pathServed)
        return {HTTPRequest::response(404, QJsonObject{{QStringLiteral("error"), QStringLiteral("use /mcp")}}), {}};
    if (isDelete)
        return {HTTPRequest::response(200), {}};
    if (!isPost)
        return {HTTPRequest::response(405, QByteArray(), {{QStringLiteral("Allow"), QStringLiteral("POST, DELETE")}}), {}};

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isArray()))
        return {HTTPRequest::response(400, RPC::error(QJsonValue::Null, -32700, QStringLiteral("Parse error"))), {}};
    if (doc.isObject())
        return {std::nullopt, doc.object()};
    const QJsonArray batch = doc.array();
    for (const QJsonValue &element : batch)
        if (!element.isObject())
            return {HTTPRequest::response(400, RPC::error(QJsonValue::Null, -32600, QStringLiteral("Invalid Request"))), {}};
    return {std::nullopt, batch};
}

bool served(QStringView path) { return path == u"/mcp" || path == u"/"; }

}  // namespace

RoutedRequest route(const HTTPRequest &request)
{
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    return decide(request.headers.value(QStringLiteral("host")),
                  origin != request.headers.constEnd() ? &*origin : nullptr, served(request.path),
                  request.method == u"DELETE", request.method == u"POST", request.body);
}

RoutedRequest route(QByteArrayView method, QByteArrayView target, std::optional<QByteArrayView> host,
                    std::optional<QByteArrayView> origin, const QByteArray &body)
{
    // As fromParts() finds the path; no byte of a multi-byte UTF-8 sequence is a "?", and none
    // decodes to ASCII, so comparing the bytes decides as comparing the decoded text.
    qsizetype from = 0;
    while (from < target.size() && target[from] == '?')
        ++from;
    qsizetype to = from;
    while (to < target.size() && target[to] != '?')
        ++to;
    const QByteArrayView path = target.sliced(from, to - from);
    const QString hostValue = host ? QString::fromUtf8(*host).trimmed() : QString();
    const std::optional<QString> originValue =
        origin ? std::optional<QString>(QString::fromUtf8(*origin).trimmed()) : std::nullopt;
    return decide(hostValue, originValue ? &*originValue : nullptr, path == "/mcp" || path == "/",
                  method == "DELETE", method == "POST", body);
}

}  // namespace quorl
