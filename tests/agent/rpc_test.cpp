// The MCP methods: one message in, one reply (or none) out.

#include "agent_test_support.h"

#include "agent/rpc.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace quorl;
using namespace quorl::test;

namespace {

// Blocks until the coroutine is done, so the tests can treat a reply as a plain value. An empty
// optional means that the message gets no reply.
std::optional<QJsonObject> handle(const QJsonObject &message)
{
    QCoro::Task<std::optional<QJsonObject>> task = RPC::handle(message);
    return QCoro::waitFor(task);
}

QJsonObject request(const QString &method, const QJsonObject &params = {}, const QJsonValue &id = 1)
{
    QJsonObject m{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // Empty params are left out altogether, so a request built with {} also tests a message
    // without that key. The id is always written, even when it is null.
    if (!params.isEmpty())
        m.insert("params", params);
    return m;
}

TEST(RPC, InitializeNegotiatesTheVersion)
{
    // The three known versions are echoed. An unknown one, a missing one (Undefined marks that
    // row) and a number instead of text are all answered with the latest of the three, 2025-06-18.
    const QList<std::pair<QJsonValue, QString>> asked{
        {"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
        {"1999-01-01", "2025-06-18"}, {QJsonValue::Undefined, "2025-06-18"}, {20241105, "2025-06-18"}};
    for (const auto &[version, expected] : asked) {
        QJsonObject params{{"capabilities", QJsonObject()}};
        if (!version.isUndefined())
            params.insert("protocolVersion", version);
        const std::optional<QJsonObject> reply = handle(request("initialize", params));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["protocolVersion"], expected) << version.toVariant().toString().toStdString();
    }
    // Params that are no object read as empty.
    const QJsonObject result = (*handle(QJsonObject{{"id", 2}, {"method", "initialize"}, {"params", 5}}))["result"].toObject();
    EXPECT_EQ(result["protocolVersion"], "2025-06-18");
    // Whole objects are compared here and below, so an extra key fails the test just as a wrong
    // value does.
    EXPECT_EQ(result["capabilities"].toObject(), (QJsonObject{{"tools", QJsonObject{{"listChanged", false}}}}));
    EXPECT_EQ(result["serverInfo"].toObject(),
              (QJsonObject{{"name", "quorl"}, {"title", "Quorl"}, {"version", "0.3"}}));
    EXPECT_EQ(result["instructions"], RPC::instructions());
}

TEST(RPC, Instructions)
{
    const QString text = RPC::instructions();
    const QStringList lines = text.split(u'\n');
    // Three opening lines, ten topics and the closing undo line make 14. This must be an ASSERT,
    // since the indexes below reach 13.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_TRUE(lines[0].startsWith("Quorl is a vector graphics editor with image and motion support."));
    EXPECT_TRUE(lines[1].contains("Coordinates are artboard pixels, origin top-left, y down. Times are seconds."));
    EXPECT_TRUE(lines[2].startsWith("Layers are listed bottom-to-top; each has an id (UUID) used by other tools."));
    const QStringList topics{"Typical loop:", "Motion:",    "Artboards:", "Sound:",  "Sound editing:",
                             "Orvane:",       "Materials:", "Layers:",    "Pixels:", "Scripting:"};
    // The first topic is on line index 3 and the last on 3 + 9 = 12, in exactly this order.
    for (int i = 0; i < topics.size(); ++i)
        EXPECT_TRUE(lines[3 + i].startsWith(topics[i])) << lines[3 + i].toStdString();
    EXPECT_EQ(lines[13], "Every change is undoable with undo.");
    // Bounds on the length of the whole text in QString units: a longer or shorter rewrite has to
    // stay between 2401 and 3399.
    EXPECT_GT(text.size(), 2400);
    EXPECT_LT(text.size(), 3400);
}

TEST(RPC, RepliesCarryTheIdUnchanged)
{
    // A null id still counts as an id: the message is a request and gets its reply. Only a message
    // without the key is a notification.
    for (const QJsonValue &id : {QJsonValue(7), QJsonValue("seven"), QJsonValue(QJsonValue::Null), QJsonValue(2.5)}) {
        const std::optional<QJsonObject> reply = handle(request("ping", {}, id));
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, (QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", QJsonObject()}}));
        EXPECT_TRUE(reply->contains("id"));
    }
}

TEST(RPC, MessagesThatGetNoReply)
{
    // Each row lacks an id, a method that is text, or both; a reply needs the two together.
    const QList<QJsonObject> silent{
        {{"jsonrpc", "2.0"}, {"method", "ping"}},                                  // notification
        {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},            // the client's
        {{"jsonrpc", "2.0"}, {"method", "no/such/method"}},                       // unknown, still silent
        {{"jsonrpc", "2.0"}, {"id", 4}, {"result", QJsonObject()}},                 // a client's reply
        {{"jsonrpc", "2.0"}, {"id", 4}, {"method", 12}},                            // method no text
        {},
    };
    for (const QJsonObject &m : silent)
        EXPECT_FALSE(handle(m)) << QJsonDocument(m).toJson().constData();
}

TEST(RPC, MethodTable)
{
    EXPECT_EQ((*handle(request("resources/list")))["result"].toObject(), (QJsonObject{{"resources", QJsonArray()}}));
    EXPECT_EQ((*handle(request("prompts/list", {{"cursor", "x"}})))["result"].toObject(),
              (QJsonObject{{"prompts", QJsonArray()}}));
    // Method names are matched by exact case, so "Ping" is unknown although "ping" works. Knowing
    // resources/list does not bring resources/read with it.
    for (const QString method : {"resources/read", "Ping", "tools/List"}) {
        const QJsonObject reply = *handle(request(method, {}, "r"));
        EXPECT_EQ(reply, RPC::error("r", -32601, "Method not found: " + method));
        EXPECT_FALSE(reply.contains("result"));
    }

    // The cursor changes nothing: the full list comes back in one reply.
    const QJsonObject listed = *handle(request("tools/list", {{"cursor", "next"}}));
    const QJsonArray tools = listed["result"]["tools"].toArray();
    // A fixed count, to be changed along with the set of tools.
    EXPECT_EQ(tools.size(), 62);
    EXPECT_EQ(tools, AgentTools::definitions());
    QStringList keys = tools.first().toObject().keys();
    // QJsonObject gives its keys sorted, so the expected names are in alphabetical order.
    EXPECT_EQ(keys, (QStringList{"annotations", "description", "inputSchema", "name"}));
}

TEST(RPC, ToolsCallWithoutAWindow)
{
    // The model is set for the whole process and not for this test alone, so the null stays until
    // the next setModel call.
    AgentTools::setModel(nullptr);
    const QJsonObject reply = *handle(request("tools/call", {{"name", "get_document"}}));
    EXPECT_EQ(reply["result"].toObject(), AgentTools::failure("No Quorl document window is open."));
    EXPECT_FALSE(reply.contains("error"));
}

// Needs its own name because gtest does not let TEST and TEST_F share one suite, and "RPC" is
// already used by the plain tests.
class RPCToolsCall : public AgentFixture {};

TEST_F(RPCToolsCall, MissingName)
{
    // The first row has no params key, as request() drops empty ones; in the others the name is
    // not text or is missing. All three are protocol errors, unlike a tool that fails.
    for (const QJsonObject &params : {QJsonObject{}, QJsonObject{{"name", 3}}, QJsonObject{{"arguments", QJsonObject()}}})
        EXPECT_EQ(*handle(request("tools/call", params, 9)), RPC::error(9, -32602, "Missing tool name"));
    // No params at all reads as empty params.
    EXPECT_EQ(*handle(QJsonObject{{"id", 9}, {"method", "tools/call"}}), RPC::error(9, -32602, "Missing tool name"));
}

TEST_F(RPCToolsCall, RunsTheToolThroughTheEntry)
{
    const QJsonObject unknown = *handle(request("tools/call", {{"name", "make_coffee"}}, "u"));
    EXPECT_EQ(unknown["id"], "u");
    EXPECT_FALSE(unknown.contains("error"));  // a tool failure is a result, not a protocol error
    EXPECT_EQ(unknown["result"].toObject(), AgentTools::failure("Unknown tool make_coffee."));

    // The arguments reach the tool: the same outcome as calling the entry directly.
    const QJsonObject args{{"type", "ellipse"}, {"name", "Via RPC"}, {"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}};
    // Taken before the call, so the test does not depend on how many layers the fixture's document
    // starts with.
    const qsizetype before = model.document().layers().size();
    const QJsonObject viaRpc = *handle(request("tools/call", {{"name", "add_shape"}, {"arguments", args}}));
    // Stops here on failure and prints the tool's own text, before the layer list is read for a
    // layer that was never added.
    ASSERT_FALSE(viaRpc["result"]["isError"].toBool()) << viaRpc["result"]["content"][0]["text"].toString().toStdString();
    EXPECT_EQ(model.document().layers().size(), before + 1);
    // The new layer goes to the end of the list, which is the top of the stack.
    EXPECT_EQ(model.document().layers().last()->name, "Via RPC");

    // Arguments that are no object run the tool with none.
    const QJsonObject noArguments = *handle(request("tools/call", {{"name", "select_artboard"}, {"arguments", "x"}}));
    // Compared with a direct call without arguments, so the tool's wording can change without
    // touching this test.
    EXPECT_EQ(noArguments["result"].toObject(), call("select_artboard").raw);
}

}  // namespace
