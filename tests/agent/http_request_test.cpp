// What each complete request gets from the agent server's routing, without sockets.

#include "http_test_support.h"

#include "agent/http_request.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace quorl;
using namespace quorl::test;

namespace {

// A request from a local client, which names the loopback in its Host header.
HTTPRequest request(const QString &method, const QString &target, const QByteArray &body = {},
                    const QList<std::pair<QString, QString>> &fields = {})
{
    // The Host field is needed for a request to get past the host check. It stands first, and
    // since a later header replaces an earlier one, a Host in the extra fields would win.
    QList<std::pair<QString, QString>> all{{"Host", "127.0.0.1:4051"}};
    all.append(fields);
    return HTTPRequest::fromParts(method, target, all, body);
}

// One request and the answer expected for it. With status 0 the remaining fields are not looked
// at, because there is no response to compare them with.
struct RouteRow {
    const char *name;
    HTTPRequest request;
    int status;             // 0: handed to the dispatcher
    // An empty string is not the same as nullptr here: it demands an empty body.
    const char *body;       // exact body; nullptr: check the JSON-RPC error instead
    int rpcCode;            // the -32700/-32600 rows
    bool contentType;       // "Content-Type: application/json" present
    const char *allow;      // the Allow header, or nullptr for none
};

// Some rows break two rules at once and so fix the order of the checks. A foreign origin on
// /elsewhere gets 403, not 404; GET on /api gets 404, not 405; GET on /mcp without a body gets
// 405, not a parse error.
TEST(HTTPRouting, EveryRowOfTheTable)
{
    // A valid message, so that a row using it can only be refused for the reason in its name.
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const auto origin = [](const char *value) { return QList<std::pair<QString, QString>>{{"Origin", value}}; };
    const QList<RouteRow> rows{
        {"foreign origin", request("POST", "/mcp", ping, origin("https://example.com")), 403,
         R"({"error":"origin not allowed"})", 0, true, nullptr},
        {"sandboxed page", request("POST", "/mcp", ping, origin("null")), 403, R"({"error":"origin not allowed"})", 0,
         true, nullptr},
        {"origin that is no URL", request("POST", "/mcp", ping, origin("::not a url::")), 403,
         R"({"error":"origin not allowed"})", 0, true, nullptr},
        {"empty origin", request("POST", "/mcp", ping, origin("")), 403, R"({"error":"origin not allowed"})", 0, true,
         nullptr},
        {"loopback look-alike", request("POST", "/mcp", ping, origin("http://localhost.example.com")), 403,
         R"({"error":"origin not allowed"})", 0, true, nullptr},
        {"user part naming localhost", request("POST", "/mcp", ping, origin("http://localhost@example.com")), 403,
         R"({"error":"origin not allowed"})", 0, true, nullptr},
        {"origin before path", request("GET", "/elsewhere", {}, origin("http://example.com")), 403,
         R"({"error":"origin not allowed"})", 0, true, nullptr},
        {"localhost origin", request("POST", "/mcp", ping, origin("http://localhost:5173")), 0, nullptr, 0, false,
         nullptr},
        {"IPv4 loopback origin", request("POST", "/mcp", ping, origin("https://127.0.0.1")), 0, nullptr, 0, false,
         nullptr},
        {"IPv6 loopback origin", request("POST", "/mcp", ping, origin("http://[::1]:8080")), 0, nullptr, 0, false,
         nullptr},
        {"trailing slash", request("POST", "/mcp/", ping), 404, R"({"error":"use /mcp"})", 0, true, nullptr},
        {"other path", request("POST", "/api", ping), 404, R"({"error":"use /mcp"})", 0, true, nullptr},
        {"path before method", request("GET", "/api"), 404, R"({"error":"use /mcp"})", 0, true, nullptr},
        {"root with a query", request("POST", "/?session=2", ping), 0, nullptr, 0, false, nullptr},
        {"/mcp with a query", request("POST", "/mcp?x=1", ping), 0, nullptr, 0, false, nullptr},
        {"DELETE", request("DELETE", "/mcp"), 200, "", 0, false, nullptr},
        {"GET", request("GET", "/mcp"), 405, "", 0, false, "POST, DELETE"},
        {"lower-case post", request("post", "/mcp", ping), 405, "", 0, false, "POST, DELETE"},
        {"no body", request("POST", "/mcp"), 400, nullptr, -32700, true, nullptr},
        {"bare number", request("POST", "/mcp", "42"), 400, nullptr, -32700, true, nullptr},
        {"broken JSON", request("POST", "/mcp", "{\"id\":"), 400, nullptr, -32700, true, nullptr},
        {"array of numbers", request("POST", "/mcp", "[1,2]"), 400, nullptr, -32600, true, nullptr},
        {"array with one non-object", request("POST", "/mcp", "[" + ping + ",3]"), 400, nullptr, -32600, true,
         nullptr},
        {"empty batch", request("POST", "/mcp", "[]"), 0, nullptr, 0, false, nullptr},
        {"object", request("POST", "/", ping), 0, nullptr, 0, false, nullptr},
    };
    for (const RouteRow &row : rows) {
        SCOPED_TRACE(row.name);
        const RoutedRequest routed = route(row.request);
        // No response means that routing is done and the parsed message goes on to the dispatcher.
        if (row.status == 0) {
            EXPECT_FALSE(routed.response);
            EXPECT_TRUE(routed.message.isObject() || routed.message.isArray());
            continue;
        }
        // The response is dereferenced next, so the test has to stop if there is none.
        ASSERT_TRUE(routed.response);
        const HTTPReply reply = parseReply(*routed.response);
        ASSERT_TRUE(reply.complete) << routed.response->constData();
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.headers.value("connection"), "close");
        EXPECT_EQ(reply.headers.value("content-type"), row.contentType ? "application/json" : "");
        EXPECT_EQ(reply.headers.value("allow"), row.allow ? row.allow : "");
        // A lookup gives an empty value for a missing header as well, so only this line proves
        // that Allow is absent.
        EXPECT_EQ(reply.headers.contains("allow"), row.allow != nullptr);
        // This tests the pointer, so the DELETE and GET rows with their empty text come here too.
        if (row.body) {
            EXPECT_EQ(reply.body, QByteArray(row.body));
        } else {
            const QJsonObject error = reply.json().toObject();
            EXPECT_EQ(error.value("jsonrpc"), "2.0");
            // JSON-RPC asks for a null id when the id of the request could not be read, so the key
            // has to be present.
            EXPECT_TRUE(error.contains("id") && error.value("id").isNull());
            EXPECT_EQ(error.value("error")["code"].toInt(), row.rpcCode);
            EXPECT_EQ(error.value("error")["message"].toString(),
                      row.rpcCode == -32700 ? "Parse error" : "Invalid Request");
        }
    }
}

TEST(HTTPRouting, OnlyRequestsNamingTheLoopbackHostPass)
{
    // A page elsewhere can point a name it owns at 127.0.0.1; its requests carry that name.
    const struct {
        const char *host;  // nullptr: no Host header at all
        bool allowed;
    } rows[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:4051", true},
        {"localhost", true},
        {"LocalHost:80", true},
        {"[::1]", true},
        {"[::1]:4051", true},
        {"evil.example", false},
        {"evil.example:4051", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"127.0.0.2", false},
        {"::1", false},
        {"[::1", false},
        {"localhost:", false},
        {"localhost:80x", false},
        {"localhost:4051:1", false},
        {"", false},
        {nullptr, false},
    };
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.host ? row.host : "(none)");
        // Built by hand, because the request helper would add an accepted Host to every row.
        QList<std::pair<QString, QString>> fields;
        // The row with empty text sends a Host header without a value, the nullptr row sends none;
        // both are refused.
        if (row.host)
            fields.append(std::pair<QString, QString>("Host", row.host));
        // Checked before anything else, so a bad host is never told whether the path exists.
        for (const char *target : {"/mcp", "/elsewhere"}) {
            const RoutedRequest routed = route(HTTPRequest::fromParts("POST", target, fields, ping));
            // An accepted host has two outcomes: /mcp is passed on, and /elsewhere gets the
            // ordinary 404. A refused host gets the same 403 for both paths.
            if (row.allowed && QByteArray(target) == "/mcp") {
                EXPECT_FALSE(routed.response);
                continue;
            }
            ASSERT_TRUE(routed.response);
            const HTTPReply reply = parseReply(*routed.response);
            if (row.allowed) {
                EXPECT_EQ(reply.status, 404);
                continue;
            }
            EXPECT_EQ(reply.status, 403);
            EXPECT_EQ(reply.body, R"({"error":"host not allowed"})");
        }
    }
}

TEST(HTTPRouting, MessagesPassUnchanged)
{
    const RoutedRequest single = route(request("POST", "/mcp", R"({"id":"a/b","method":"ping","params":{"x":[1]}})"));
    EXPECT_EQ(single.message.toObject(),
              (QJsonObject{{"id", "a/b"}, {"method", "ping"}, {"params", QJsonObject{{"x", QJsonArray{1}}}}}));
    const RoutedRequest batch = route(request("POST", "/mcp", R"([{"id":1,"method":"ping"},{"method":"x"}])"));
    // A batch stays one array in its order and is not split up here. Its second message has no id,
    // which makes it a notification in JSON-RPC, and it is kept as well.
    ASSERT_TRUE(batch.message.isArray());
    EXPECT_EQ(batch.message.toArray().size(), 2);
    EXPECT_EQ(batch.message.toArray()[1].toObject().value("method"), "x");
}

TEST(HTTPRequestParts, NamesValuesAndTarget)
{
    // The target holds two question marks and the path ends at the first. The space and the tab
    // around the header value are trimmed.
    const HTTPRequest r = HTTPRequest::fromParts(
        "POST", "/mcp?a=1?b", {{"Content-Type", " application/json\t"}, {"X-Twice", "first"}, {"x-twice", "second"}},
        "{}");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/mcp");
    // Header names are stored in lower case, so lookups have to use lower case too.
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    EXPECT_EQ(r.headers.value("x-twice"), "second");  // a later header replaces an earlier one
    // Three fields went in, but two of them differ only in case and share one entry.
    EXPECT_EQ(r.headers.size(), 2);
    EXPECT_EQ(r.body, "{}");
    // The target up to its first "?", with empty pieces dropped as split.
    EXPECT_EQ(HTTPRequest::fromParts("GET", "?", {}, {}).path, "");
    EXPECT_EQ(HTTPRequest::fromParts("GET", "/", {}, {}).path, "/");
}

TEST(HTTPResponse, Bytes)
{
    // The caller's headers come after the ones the response writes itself, and the length is
    // counted from the body.
    EXPECT_EQ(HTTPRequest::response(200, QByteArray("abc"), {{"Allow", "POST"}}),
              "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\nAllow: POST\r\n\r\nabc");
    // An empty body still states its length of 0, and no Content-Type is written for it.
    EXPECT_EQ(HTTPRequest::response(202), "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // JSON is compact, slashes unescaped, and a Content-Type of the caller's is not doubled.
    const QByteArray json = HTTPRequest::response(200, QJsonObject{{"path", "a/b"}}, {{"content-type", "text/plain"}});
    // The body {"path":"a/b"} has 14 bytes; an escaped slash would make it 15. The caller's header
    // name is in lower case and still keeps the default Content-Type out.
    EXPECT_EQ(json, "HTTP/1.1 200 OK\r\nContent-Length: 14\r\nConnection: close\r\ncontent-type: text/plain\r\n\r\n"
                    "{\"path\":\"a/b\"}");
    // A scalar is no JSON document: the body stays empty.
    EXPECT_EQ(parseReply(HTTPRequest::response(200, QJsonValue(3))).body, "");

    // 299 has no standard reason phrase and is answered with "OK".
    const QList<std::pair<int, const char *>> reasons{{200, "OK"},        {202, "Accepted"},
                                                      {400, "Bad Request"}, {403, "Forbidden"},
                                                      {404, "Not Found"}, {405, "Method Not Allowed"},
                                                      {413, "Payload Too Large"}, {500, "Internal Server Error"},
                                                      {503, "Service Unavailable"},
                                                      {299, "OK"}};
    for (const auto &[status, reason] : reasons)
        EXPECT_EQ(parseReply(HTTPRequest::response(status)).reason, reason) << status;
}

}  // namespace
