// run_script, select and set_view: a script in which every tool is a function, the selection,
// and the workspace, playhead and canvas fit of the target window.

#include "agent/agent_tools.h"
#include "agent/script_runner.h"
#include "agent/tools/edit_tool_support.h"
#include "editor/editor_model.h"
#include "model/json_io.h"

#include <QJsonArray>

namespace quorl {

namespace {

// The message of a script that failed: what stopped it, how many calls had already changed
// the document, and what it printed.
QString scriptFailure(const QJsonObject &result)
{
    QString message = result.value(QStringLiteral("error")).toString() + u'\n' +
                      QString::number(qint64(result.value(QStringLiteral("tool_calls")).toDouble(0))) +
                      QStringLiteral(" tool calls ran before it stopped (undo can revert them).");
    QStringList lines;
    for (const QJsonValue &line : result.value(QStringLiteral("log")).toArray())
        lines << line.toString();
    const QString log = lines.join(u'\n');
    if (!log.isEmpty())
        message += QStringLiteral("\nLog:\n") + log;
    return message;
}

QCoro::Task<ToolResult> runScript(ToolCall c)
{
    const QString code = AgentTools::str(c.args, QStringLiteral("code"));
    const double timeout = AgentTools::optNum(c.args, QStringLiteral("timeout")).value_or(60);
    QCoro::Task<QJsonObject> task = ScriptRunner::run(code, timeout, c.caller);
    QJsonObject result = co_await task;
    if (result.value(QStringLiteral("error")).isString())
        throw ToolError(scriptFailure(result));
    co_return QJsonValue(result);
}

ToolResult selectTool(const ToolCall &c)
{
    EditorModel &model = *c.model;
    QList<QUuid> ids;
    // Resolved before anything changes, so an unknown id leaves the selection alone.
    const QJsonValue given = c.args.value(QStringLiteral("ids"));
    if (given.isArray() && !given.toArray().isEmpty())
        ids = EditTools::idList(AgentTools::layers(c.args, model));
    model.select(ids, false);

    QJsonArray selection;
    for (const QUuid &id : EditTools::selectionInStackingOrder(model))
        selection.append(uuidText(id));
    return QJsonValue(QJsonObject{{QStringLiteral("selection"), selection}});
}

ToolResult setViewTool(const ToolCall &c)
{
    EditorModel &model = *c.model;
    // In this order: a bad mode changes nothing; a bad time leaves the mode switched.
    const QJsonValue mode = c.args.value(QStringLiteral("mode"));
    if (mode.isString()) {
        const std::optional<WorkspaceMode> m = enumFromRaw<WorkspaceMode>(mode.toString());
        if (!m)
            throw ToolError(QStringLiteral("mode must be design or motion"));
        model.setMode(*m);
    }
    if (const std::optional<double> t = AgentTools::optNum(c.args, QStringLiteral("time")))
        model.seek(*t);
    const QJsonValue fit = c.args.value(QStringLiteral("fit"));
    if (fit.isBool() && fit.toBool() && model.canvasView())
        QMetaObject::invokeMethod(model.canvasView(), "fit", Qt::DirectConnection);
    return QJsonValue(QJsonObject{{QStringLiteral("mode"), rawValue(model.mode())},
                                  {QStringLiteral("time"), model.playhead()}});
}

}  // namespace

void addScriptViewTools(ToolTable &table)
{
    table.insert(QStringLiteral("run_script"), {nullptr, &runScript});
    table.insert(QStringLiteral("select"), {&selectTool, nullptr});
    table.insert(QStringLiteral("set_view"), {&setViewTool, nullptr});
}

}  // namespace quorl
