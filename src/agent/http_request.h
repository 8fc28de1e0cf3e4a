#pragma once

// One HTTP request to the agent server as our routing sees it, the response bytes we send back,
// and the routing itself. Nothing here touches a socket: the server's connection code parses the
// wire form (strictly, with the limits below) and hands the parts over, so the rules that decide
// what a request gets can be tested and fuzzed on their own.

#include "model/json_writer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace quorl {

// Extra response headers, written in this order after Content-Length and Connection.
using HTTPHeaders = QList<std::pair<QString, QString>>;

struct HTTPRequest {
    // Limits the connection code enforces while it reads.
    static constexpr std::size_t bodyLimit = 64u * 1024 * 1024;
    static constexpr std::size_t headerLimit = 64u * 1024;

    QString method;                   // as sent, no case folding
    QString path;                     // the target up to its first "?"
    QHash<QString, QString> headers;  // names lower-cased, values trimmed; a later one replaces an earlier one
    QByteArray body;

    // Builds a request from the parts of the wire form. `fields` are the header lines in the
    // order they came.
    static HTTPRequest fromParts(const QString &method, const QString &target,
                                 const QList<std::pair<QString, QString>> &fields, QByteArray body);

    // The bytes of a whole response: status line, Content-Length, "Connection: close", the extra
    // headers, a blank line, the body.
    static QByteArray response(int status, const QByteArray &body = {}, const HTTPHeaders &extra = {});
    // The same with `json` written compactly (objects and arrays; anything else gives an empty
    // body) and "Content-Type: application/json" unless `extra` names a Content-Type.
    static QByteArray response(int status, const QJsonValue &json, const HTTPHeaders &extra = {});
    // The same with a body that is JSON text already.
    static QByteArray jsonResponse(int status, const QByteArray &json, const HTTPHeaders &extra = {});

    static QString reasonPhrase(int status);
};

// A JSON response whose body still lacks texts to be written at their places (the views of whole
// documents, JsonWriter::laterJsonText): the thread that writes them need not be the one that
// answered, nor the one that sends.
struct LaterJSONResponse {
    int status = 200;
    HTTPHeaders extra;
    QByteArray body;                            // without the texts
    std::vector<JsonWriter::LaterText> texts;  // in the order of their places

    // The texts written at their places, then the bytes HTTPRequest::jsonResponse gives of the
    // whole body.
    QByteArray write() const;
};

// What routing decided: either a response to send right away, or a JSON-RPC message (an object,
// or an array of objects for a batch) for the dispatcher.
struct RoutedRequest {
    std::optional<QByteArray> response;
    QJsonValue message;
};

// Host, origin, path, method and body checks, in that order; the first that answers ends the
// request.
RoutedRequest route(const HTTPRequest &request);
// The same decision from the few parts of the wire form it reads, as sent: the method, the
// target, and the values of the last Host and of the last Origin header (nullopt: no such header).
// Spares a request that arrived whole building an HTTPRequest of every header.
RoutedRequest route(QByteArrayView method, QByteArrayView target, std::optional<QByteArrayView> host,
                    std::optional<QByteArrayView> origin, const QByteArray &body);

// Whether a Host header names this machine's loopback: 127.0.0.1, localhost or [::1], with any
// port or none. Anything else (another name, a missing header) is refused.
bool hostAllowed(const QString &host);

// Whether an Origin header lets a request through: only a URL whose host is the loopback
// machine (a browser page anywhere else, or a sandboxed one sending "null", must not reach the
// tools).
bool originAllowed(const QString &origin);

}  // namespace quorl
