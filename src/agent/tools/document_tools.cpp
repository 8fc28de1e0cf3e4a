// The tools that read, replace, change, open and save the document as a whole.

#include "agent/agent_tools.h"

#include "editor/files/document_io.h"
#include "editor/editor_model.h"
#include "editor/files/recents.h"
#include "model/media_error.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

using namespace AgentTools;

std::optional<bool> flag(const QJsonObject &args, const QString &key)
{
    const QJsonValue v = args.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

// A background given (null or "none" included) is that colour, or white without one.
RGBA backgroundOf(const QJsonObject &args)
{
    return parseColor(args.value(QStringLiteral("background"))).value_or(RGBA(1, 1, 1, 1));
}

double frameRate(double fps) { return std::clamp(fps, minFps, maxFps); }

// At least one frame of the given rate, and never so long that its frame count overflows.
double durationFor(double seconds, double fps) { return std::clamp(seconds, 1.0 / fps, maxToolTime); }

void fitCanvas(EditorModel &model)
{
    if (QObject *view = model.canvasView())
        QMetaObject::invokeMethod(view, "fit", Qt::DirectConnection);
}

ToolResult getDocument(const ToolCall &c)
{
    return documentView(*c.model, flag(c.args, QStringLiteral("include_keyframes")).value_or(false));
}

ToolResult getLayer(const ToolCall &c)
{
    const Layer l = layer(c.args, *c.model);
    return summaryView(l, *c.model, true, true);
}

ToolResult newDocument(const ToolCall &c)
{
    // Everything is read before the open document is touched, so a bad argument changes nothing.
    QuorlDocument doc;
    if (const std::optional<double> w = optNum(c.args, QStringLiteral("width")))
        doc.width = std::max(1.0, *w);
    if (const std::optional<double> h = optNum(c.args, QStringLiteral("height")))
        doc.height = std::max(1.0, *h);
    const std::optional<double> duration = optNum(c.args, QStringLiteral("duration"));
    if (const std::optional<double> fps = optNum(c.args, QStringLiteral("fps")))
        doc.fps = frameRate(*fps);
    doc.duration = durationFor(duration.value_or(doc.duration), doc.fps);
    if (c.args.contains(QStringLiteral("background")))
        doc.setBackground(backgroundOf(c.args));
    else
        doc.setBackground(RGBA(1, 1, 1, 1));
    const double shorter = std::min(doc.width, doc.height);
    doc.grid.gutter = std::round(0.02 * shorter);
    doc.grid.margin = std::round(0.06 * shorter);

    EditorModel &m = *c.model;
    m.setDocument(doc);
    m.setFileURL(std::nullopt);
    m.resetState();
    m.soundChanged();
    return documentView(m, false);
}

ToolResult updateDocument(const ToolCall &c)
{
    EditorModel &m = *c.model;
    m.checkpoint();
    if (const std::optional<double> w = optNum(c.args, QStringLiteral("width")))
        m.mutateDocument([&](QuorlDocument &d) { d.width = std::max(1.0, *w); });
    if (const std::optional<double> h = optNum(c.args, QStringLiteral("height")))
        m.mutateDocument([&](QuorlDocument &d) { d.height = std::max(1.0, *h); });
    // One frame at the rate the document has before this call.
    if (const std::optional<double> duration = optNum(c.args, QStringLiteral("duration")))
        m.mutateDocument([&](QuorlDocument &d) { d.duration = durationFor(*duration, m.fps()); });
    if (const std::optional<double> fps = optNum(c.args, QStringLiteral("fps")))
        m.mutateDocument([&](QuorlDocument &d) { d.fps = frameRate(*fps); });
    if (c.args.contains(QStringLiteral("background"))) {
        const RGBA background = backgroundOf(c.args);
        m.mutateDocument([&](QuorlDocument &d) { d.setBackground(background); });
    }
    const QJsonValue gridValue = c.args.value(QStringLiteral("grid"));
    if (gridValue.isObject()) {
        const QJsonObject g = gridValue.toObject();
        if (const std::optional<bool> visible = flag(g, QStringLiteral("visible")))
            m.mutateDocument([&](QuorlDocument &d) { d.grid.visible = *visible; });
        // Truncated toward zero; the upper bound only keeps the conversion defined (the grid
        // itself draws nothing finer than a pixel per column).
        if (const std::optional<double> columns = optNum(g, QStringLiteral("columns")))
            m.mutateDocument([&](QuorlDocument &d) { d.grid.columns = qint64(std::clamp(std::trunc(*columns), 1.0, 1e9)); });
        if (const std::optional<double> gutter = optNum(g, QStringLiteral("gutter")))
            m.mutateDocument([&](QuorlDocument &d) { d.grid.gutter = *gutter; });
        if (const std::optional<double> margin = optNum(g, QStringLiteral("margin")))
            m.mutateDocument([&](QuorlDocument &d) { d.grid.margin = *margin; });
        if (const std::optional<double> baseline = optNum(g, QStringLiteral("baseline")))
            m.mutateDocument([&](QuorlDocument &d) { d.grid.baseline = *baseline; });
    }
    fitCanvas(m);
    return documentView(m, false);
}

QCoro::Task<ToolResult> openDocument(ToolCall c)
{
    const QString path = str(c.args, QStringLiteral("path"));
    // The window may close while the file is read; nothing is applied to a model that is gone.
    const QPointer<EditorModel> model(c.model);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // What the import left out of a page past its bounds; an agent has no alert to read it in.
    QString notice;
    if (suffix == u"pdf" || suffix == u"ai") {
        QCoro::Task<> opening = model->openPDFDocument(path, &notice);
        co_await opening;
    } else {
        DocumentRead read;
        try {
            QCoro::Task<DocumentRead> reading = readDocumentFile(path);
            read = co_await reading;
        } catch (const std::exception &e) {
            read.error = QStringLiteral("Couldn\u2019t open \u201c%1\u201d: %2")
                             .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(e.what()));
        }
        if (!read)
            throw ToolError(read.error);
        if (model) {
            const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
            model->setDocument(*read.document);
            model->setFileURL(file);
            model->resetState();
            Recents::add(file);
            model->soundChanged();
        }
    }
    if (!model)
        throw ToolError(QStringLiteral("No Quorl document window is open."));
    // Written as the reply is, off the main thread when large: a page that filled its budget
    // holds the most layers of all.
    co_return ToolResult(documentView(*model, false, notice.isEmpty() ? std::nullopt : std::optional<QString>(notice)));
}

QCoro::Task<ToolResult> saveDocument(ToolCall c)
{
    const QPointer<EditorModel> model(c.model);
    const QJsonValue pathValue = c.args.value(QStringLiteral("path"));
    std::optional<QString> path = pathValue.isString() ? std::optional<QString>(pathValue.toString()) : model->fileURL();
    if (!path)
        throw ToolError(QStringLiteral("The document has no file yet; pass a path."));
    // The agent reads the failure in its result; no dialog waits for a person.
    QCoro::Task<std::optional<QString>> writing = model->writeWithoutAlert(*path);
    const std::optional<QString> failure = co_await writing;
    if (failure)
        throw ToolError(*failure);
    co_return ToolResult(QJsonObject{{QStringLiteral("saved"), QDir::cleanPath(QFileInfo(*path).absoluteFilePath())}});
}

}  // namespace

void addDocumentTools(ToolTable &table)
{
    table.insert(QStringLiteral("get_document"), {&getDocument, nullptr});
    table.insert(QStringLiteral("get_layer"), {&getLayer, nullptr});
    table.insert(QStringLiteral("new_document"), {&newDocument, nullptr});
    table.insert(QStringLiteral("update_document"), {&updateDocument, nullptr});
    table.insert(QStringLiteral("open_document"), {nullptr, &openDocument});
    table.insert(QStringLiteral("save_document"), {nullptr, &saveDocument});
}

}  // namespace quorl
