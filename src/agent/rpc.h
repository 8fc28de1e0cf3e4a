#pragma once

// The JSON-RPC dispatcher behind the agent server: the MCP methods. Stateless; runs on the main
// thread, where the tools run.

#include "agent/caller_presence.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorl {
class JsonOut;
}

namespace quorl::RPC {

// Protocol versions we speak, newest (the default) first.
const QStringList &protocolVersions();

// The text "initialize" hands to clients: how the tools fit together.
const QString &instructions();

// Writes the reply to one message into `out` (which must outlive the task) and says whether
// there is one: nothing is written for a notification (no "id") or a message without a text
// "method" (a client's reply, for instance). Tool failures come back as results with "isError";
// only protocol faults become JSON-RPC errors. `caller` is the client, when it can leave.
QCoro::Task<bool> answer(QJsonObject message, JsonOut &out, Caller caller = {});
// The same reply as a value.
QCoro::Task<std::optional<QJsonObject>> handle(QJsonObject message);

// Whether a message (one, or each of a batch) calls a tool. Every other method reads nothing of
// the editor and is answered by answerWithoutEditor(), on any thread.
bool callsATool(const QJsonValue &message);
// answer() for a message that calls no tool, at once.
bool answerWithoutEditor(const QJsonObject &message, JsonOut &out);
// The reply to a message cut short at the program's end: a tool call fails with `why` (as
// results with "isError" do); any other message is answered as answerWithoutEditor does.
bool answerCutShort(const QJsonObject &message, const QString &why, JsonOut &out);

// A JSON-RPC error reply. Inline, so that the HTTP routing (which answers parse errors itself)
// needs nothing else of the dispatcher.
inline QJsonObject error(const QJsonValue &id, int code, const QString &message)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                             {QStringLiteral("message"), message}}}};
}

}  // namespace quorl::RPC
