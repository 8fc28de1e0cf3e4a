// The two entries into the tools (MCP clients and scripts) and the dispatcher.

#include "agent/agent_tools.h"

#include "editor/agent_activity.h"
#include "editor/editor_model.h"
#include "model/json_writer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>

#include <utility>

namespace quorl {
namespace AgentTools {

namespace {

// The windows' editors in the order they were last shown, the newest last.
QList<QPointer<EditorModel>> &targets()
{
    static QList<QPointer<EditorModel>> models;
    return models;
}

const ToolTable &table()
{
    static const ToolTable tools = [] {
        ToolTable t;
        addDocumentTools(t);
        addCreationTools(t);
        addLayerEditTools(t);
        addArrangeTools(t);
        addArtboardTools(t);
        addContainerEffectTools(t);
        addPixelTools(t);
        addScriptViewTools(t);
        addRenderExportTools(t);
        addHistoryFontTools(t);
        addMediaTools(t);
        addTextureTools(t);
        addSoundTools(t);
        addSyncTools(t);
        return t;
    }();
    return tools;
}

// Tools that leave the start screen showing when an MCP client calls them.
bool readsOnly(const QString &name)
{
    static const QSet<QString> names{QStringLiteral("get_document"),  QStringLiteral("get_layer"),
                                     QStringLiteral("render"),        QStringLiteral("list_fonts"),
                                     QStringLiteral("list_artboards"), QStringLiteral("get_sound"),
                                     QStringLiteral("list_sound_filters"), QStringLiteral("analyze_sound")};
    return names.contains(name);
}

// A view takes what it reads once the call has returned (for the reply): the document as the call
// left it, without a person's gesture under way.
ToolResult readsWithoutGesture(ToolResult result, EditorModel *model)
{
    if (auto *view = std::get_if<ViewResult>(&result))
        view->take = [take = std::move(view->take), m = QPointer<EditorModel>(model)] {
            const bool lifted = m && m->liftGesture();
            ViewWriter writer = take();
            if (lifted && m)
                m->holdGesture();
            return writer;
        };
    return result;
}

QString describe(const std::exception &e)
{
    // ToolError and MediaError are both ModelErrors.
    if (const auto *m = dynamic_cast<const ModelError *>(&e))
        return m->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

namespace {

// A tool's result, or the text of what it threw.
struct Outcome {
    std::optional<ToolResult> result;
    QString error;
};

// Nothing may leave an entry: a waiting caller would never hear back.
QCoro::Task<Outcome> runCaught(QString name, QJsonObject arguments, EditorModel *model, Caller caller = {},
                               Caller script = {})
{
    // The views wait while calls keep coming, from the start of each to its end.
    AgentActivity::note();
    const auto ended = qScopeGuard([] { AgentActivity::note(); });
    Outcome outcome;
    try {
        QCoro::Task<ToolResult> task = run(name, arguments, model, std::move(caller), std::move(script));
        ToolResult value = co_await task;
        outcome.result = std::move(value);
    } catch (const std::exception &e) {
        outcome.error = describe(e);
    } catch (...) {
        outcome.error = QStringLiteral("The tool %1 failed.").arg(name);
    }
    co_return outcome;
}

}  // namespace

EditorModel *model()
{
    QList<QPointer<EditorModel>> &models = targets();
    models.removeIf([](const QPointer<EditorModel> &m) { return m.isNull(); });
    return models.isEmpty() ? nullptr : models.constLast().data();
}

void setModel(EditorModel *model)
{
    QList<QPointer<EditorModel>> &models = targets();
    if (!model) {
        models.clear();
        return;
    }
    models.removeIf([model](const QPointer<EditorModel> &m) { return m.isNull() || m.data() == model; });
    models.append(model);
}

bool hasBody(const QString &name) { return table().contains(name); }

QCoro::Task<ToolResult> run(QString name, QJsonObject arguments, EditorModel *model, Caller caller, Caller script)
{
    const ToolCall call{name, arguments, model, model->currentTime(), std::move(caller), std::move(script)};
    const auto it = table().constFind(name);
    if (it == table().constEnd()) {
        // Tools of the catalog whose bodies this build lacks say so, instead of "unknown".
        if (toolNames().contains(name))
            throw ToolError(QStringLiteral("The tool %1 is not available in this version of Quorl.").arg(name));
        throw ToolError(QStringLiteral("Unknown tool ") + name + u'.');
    }
    // The tool reads and edits the document as its history holds it, without a person's gesture
    // under way, which then goes on over what the tool left: a read, a render, an export or a
    // save sees what an edit would. A tool that waits is lifted until its first wait, where it
    // has taken what it reads; an edit after that lifts the gesture itself (checkpoint).
    QPointer<EditorModel> lifted = model->liftGesture() ? model : nullptr;
    const auto hold = qScopeGuard([&lifted] {
        if (lifted)
            lifted->holdGesture();
    });
    if (it->sync)
        co_return readsWithoutGesture(it->sync(call), model);
    QCoro::Task<ToolResult> body = it->async(call);
    if (lifted)
        std::exchange(lifted, nullptr)->holdGesture();
    ToolResult result = co_await body;
    co_return readsWithoutGesture(std::move(result), model);
}

QCoro::Task<> call(QString name, QJsonObject arguments, JsonOut &out, Caller caller)
{
    QPointer<EditorModel> m = model();
    if (!m) {
        out.value(failure(QStringLiteral("No Quorl document window is open.")));
        co_return;
    }
    if (m->showStart() && !readsOnly(name)) {
        m->setShowStart(false);
        // The fit runs on a later turn, after the tool or at its first wait.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [m] {
                if (m && m->canvasView())
                    QMetaObject::invokeMethod(m->canvasView(), "fit", Qt::DirectConnection);
            },
            Qt::QueuedConnection);
    }
    QCoro::Task<Outcome> task = runCaught(name, arguments, m.data(), std::move(caller));
    const Outcome outcome = co_await task;
    const std::optional<ToolResult> &result = outcome.result;
    const QString &error = outcome.error;
    if (!result) {
        out.value(failure(error));
        co_return;
    }
    if (const auto *image = std::get_if<ImageResult>(&*result)) {
        QJsonArray content;
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                   {QStringLiteral("data"), QString::fromLatin1(image->png.toBase64())},
                                   {QStringLiteral("mimeType"), QStringLiteral("image/png")}});
        if (image->note)
            content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                       {QStringLiteral("text"), *image->note}});
        out.value(QJsonObject{{QStringLiteral("content"), content}});
        co_return;
    }
    // The result's JSON text is written once, straight into the reply's text field; a view's may
    // be written there later, off the main thread.
    out.beginObject();
    out.key("content").beginArray();
    out.beginObject();
    const auto *plain = std::get_if<QJsonValue>(&*result);
    if (plain && plain->isString()) {
        // A bare text is the answer itself, not a JSON document.
        out.key("text").string(plain->toString());
    } else if (const auto *view = std::get_if<ViewResult>(&*result)) {
        if (view->large)
            out.key("text").laterJsonText(view->take());
        else
            out.key("text").jsonText(view->take());
    } else {
        out.key("text").jsonText([&](JsonOut &text) { text.value(*plain); });
    }
    out.key("type").string("text");
    out.endObject();
    out.endArray();
    out.endObject();
}

QCoro::Task<QJsonObject> call(QString name, QJsonObject arguments)
{
    JsonTree out;
    QCoro::Task<> task = call(std::move(name), std::move(arguments), out);
    co_await task;
    co_return out.result().toObject();
}

QCoro::Task<ScriptCallOutcome> callFromScript(QString name, QJsonObject arguments, Caller script)
{
    QPointer<EditorModel> m = model();
    if (!m)
        co_return ScriptCallOutcome{{}, QStringLiteral("No Quorl document window is open.")};
    if (name == u"run_script")
        co_return ScriptCallOutcome{{}, QStringLiteral("Scripts can't run scripts.")};
    if (m->showStart())
        m->setShowStart(false);
    QCoro::Task<Outcome> task = runCaught(name, arguments, m.data(), {}, std::move(script));
    const Outcome outcome = co_await task;
    const std::optional<ToolResult> &result = outcome.result;
    const QString &error = outcome.error;
    if (!result)
        co_return ScriptCallOutcome{{}, error};
    if (const auto *image = std::get_if<ImageResult>(&*result))
        co_return ScriptCallOutcome{QJsonObject{{QStringLiteral("rendered"), image->note.value_or(QString())},
                                                {QStringLiteral("bytes"), qint64(image->png.size())}},
                                    std::nullopt};
    if (const auto *view = std::get_if<ViewResult>(&*result)) {
        JsonTree value;
        view->take()(value);
        co_return ScriptCallOutcome{value.result(), std::nullopt};
    }
    co_return ScriptCallOutcome{std::get<QJsonValue>(*result), std::nullopt};
}

QString json(const QJsonValue &value)
{
    QJsonDocument doc;
    if (value.isArray())
        doc = QJsonDocument(value.toArray());
    else if (value.isObject())
        doc = QJsonDocument(value.toObject());
    else if (value.isString())
        return value.toString();
    else {
        // A bare scalar: wrap it and cut the brackets off again.
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(text.mid(1, text.size() - 2));
    }
    QByteArray text = doc.toJson(QJsonDocument::Indented);
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

QJsonObject failure(const QString &message)
{
    return QJsonObject{{QStringLiteral("content"),
                        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                               {QStringLiteral("text"), message}}}},
                       {QStringLiteral("isError"), true}};
}

QString quitBeforeTheCallEnded() { return QStringLiteral("Quorl quit before the call ended."); }

}  // namespace AgentTools
}  // namespace quorl
