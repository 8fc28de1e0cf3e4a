#pragma once

// The tools agents call: one entry for MCP clients and one for scripts, the dispatcher, the
// catalog, the argument readers every tool reads through, and the JSON views tools return.
// Everything here runs on the main thread, where the editor state lives.

#include "agent/caller_presence.h"
#include "model/animatable.h"
#include "model/document.h"
#include "model/layer.h"
#include "model/rgba.h"
#include "model/soundtrack.h"
#include "model/tool_error.h"
#include "model/transition.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace quorl {

class EditorModel;
class JsonOut;
struct TextureAsset;
struct AudioOp;
struct Soundtrack;

// What the `render` tool hands back instead of JSON: a PNG and an optional caption.
struct ImageResult {
    QByteArray png;
    std::optional<QString> note;
};

// A view's writer: it reads only the values it holds, so it may run on any thread, at any time.
using ViewWriter = std::function<void(JsonOut &)>;

// A result written straight into the reply rather than built as a value first: the big views.
// `take` runs on the main thread once the call has returned, before the editor state can change:
// it takes what the view reads, as values (a document's copy costs reference counts), and gives
// the writer of the view. A large view (of many layers) is written later, off the main thread;
// a small one at once, which costs less than handing it over and waits for no other.
struct ViewResult {
    std::function<ViewWriter()> take;
    bool large = false;
};

// A tool's result: JSON (an object or an array, scalars allowed), a view or a rendered image.
using ToolResult = std::variant<QJsonValue, ImageResult, ViewResult>;

// One tool call as a tool body sees it. `time` is the model's evaluation time, read once before
// dispatch; bodies that lay out or evaluate content "now" use it.
struct ToolCall {
    QString name;
    QJsonObject args;
    EditorModel *model = nullptr;  // never null while the body runs
    double time = 0;
    Caller caller;  // the MCP client that asked, when it can leave
    // The script that made the call, when one did. It leaves when the script ends, however that
    // comes, and a call that would go on without it (an export) stops then.
    Caller script;
};

// A tool body. Most are synchronous; the few that wait (files, imports, exports, scripts) are
// coroutines. Either throws ToolError (or MediaError) for a failure the agent should read.
using SyncToolBody = ToolResult (*)(const ToolCall &call);
using AsyncToolBody = QCoro::Task<ToolResult> (*)(ToolCall call);
struct ToolBody {
    SyncToolBody sync = nullptr;
    AsyncToolBody async = nullptr;
};
using ToolTable = QHash<QString, ToolBody>;

// Each tool group registers its bodies (src/agent/tools/*.cpp).
void addDocumentTools(ToolTable &table);
void addCreationTools(ToolTable &table);
void addLayerEditTools(ToolTable &table);
void addArrangeTools(ToolTable &table);
void addArtboardTools(ToolTable &table);
void addContainerEffectTools(ToolTable &table);
void addPixelTools(ToolTable &table);
void addScriptViewTools(ToolTable &table);
void addRenderExportTools(ToolTable &table);
void addHistoryFontTools(ToolTable &table);
void addMediaTools(ToolTable &table);
void addTextureTools(ToolTable &table);
void addSoundTools(ToolTable &table);
void addSyncTools(ToolTable &table);

namespace AgentTools {

// ---- target and entries ---------------------------------------------------------------------
// The editor every tool acts on: the window shown last, held weakly; once its editor is gone
// (its window closed), the one shown before it, and so on. Setting none forgets them all.
EditorModel *model();
void setModel(EditorModel *model);

// From an MCP client: never fails; writes the MCP tool result ({"content": [...]} and "isError"
// only on failure) into `out`, which must outlive the task. The second form returns it.
QCoro::Task<> call(QString name, QJsonObject arguments, JsonOut &out, Caller caller = {});
QCoro::Task<QJsonObject> call(QString name, QJsonObject arguments);

// From a script: the result value, or the error text the script sees. `script` leaves when the
// script ends (ToolCall::script).
struct ScriptCallOutcome {
    QJsonValue value;
    std::optional<QString> error;
};
QCoro::Task<ScriptCallOutcome> callFromScript(QString name, QJsonObject arguments, Caller script = {});

// The dispatcher. Throws (inside the task) ToolError "Unknown tool <name>." and whatever the
// body throws.
QCoro::Task<ToolResult> run(QString name, QJsonObject arguments, EditorModel *model, Caller caller = {},
                            Caller script = {});

// The names that have a body in this build (the others in the catalog answer that they are
// not available).
bool hasBody(const QString &name);

// ---- catalog --------------------------------------------------------------------------------
QJsonArray definitions();                 // all 62, in catalog order
QJsonArray audioDefinitions();            // the 9 sound tools
QJsonArray orvaneDefinitions();           // sync_orvane
QStringList toolNames();                  // catalog order
QJsonObject tool(const QString &name, const QString &description, const QJsonObject &inputSchema, bool readOnly);
QJsonObject obj(const QJsonObject &properties, const QStringList &required = {});
QJsonObject s(const QString &description, const QStringList &values = {});
QJsonObject ids(const QString &description);
const QStringList &keyframeProperties();  // 18
const QStringList &easings();             // 7, tool spellings
const QStringList &transitionKinds();     // 9

// ---- result forms ---------------------------------------------------------------------------
// Pretty-printed, keys sorted, slashes not escaped; non-finite numbers as null. A bare text is
// returned unchanged: it is already what the agent should read.
QString json(const QJsonValue &value);
QJsonObject failure(const QString &message);
// The error of a call that the program's end stopped or cut short.
QString quitBeforeTheCallEnded();

// ---- argument readers (every failure is a ToolError with a fixed message) -------------------
QString str(const QJsonObject &args, const QString &key);
std::optional<double> optNum(const QJsonObject &args, const QString &key);
// optNum's whole part, toward zero; one past the 64-bit range, which has no whole number to
// keep, fails with "<key> is out of range.".
std::optional<qint64> optWhole(const QJsonObject &args, const QString &key);
// A text that reads in full as a number (C locale, no leading blanks), or nothing. Infinity and
// not-a-number read as such: callers decide whether they take them.
std::optional<double> numberFromText(const QString &text);
double num(const QJsonObject &args, const QString &key);
// `value` may be undefined (absent).
QPointF parsePair(const QJsonValue &value, const QString &key);
std::optional<QPointF> optPair(const QJsonObject &args, const QString &key);
QSizeF parseSize(const QJsonValue &value);
std::optional<RGBA> parseColor(const QJsonValue &value);
Easing parseEasing(const QJsonValue &value);
TransitionKind transitionKind(const QString &name);
// The `in`/`out` argument of set_transition: absent leaves it, null removes it.
struct TransitionArgument {
    enum class Kind { notGiven, remove, set } kind = Kind::notGiven;
    Transition transition;
};
TransitionArgument parseTransition(const QJsonValue &value);
Layer layer(const QJsonObject &args, const EditorModel &model);
QList<Layer> layers(const QJsonObject &args, const EditorModel &model);
qsizetype artboardIndex(const QString &reference, const EditorModel &model);
// list_fonts' filter: names containing the (already lower-cased) query, in order.
QStringList filterFontFamilies(const QStringList &families, const std::optional<QString> &query);

// ---- views ----------------------------------------------------------------------------------
// Each written straight into JSON text or a tree (model/json_writer.h), or returned as a value.
void writeDocumentInfo(JsonOut &out, const EditorModel &model, bool keyframes);
void writeArtboardInfo(JsonOut &out, qsizetype index, const EditorModel &model);
void writeSummary(JsonOut &out, const Layer &layer, const EditorModel &model, bool deep, bool keyframes);
QJsonObject documentInfo(const EditorModel &model, bool keyframes);
QJsonObject artboardInfo(qsizetype index, const EditorModel &model);
QJsonObject summary(const Layer &layer, const EditorModel &model, bool deep, bool keyframes);
// The document view (with `notice`, what an import left out, beside it) and a layer summary,
// written when the reply is.
ViewResult documentView(const EditorModel &model, bool keyframes, std::optional<QString> notice = std::nullopt);
ViewResult summaryView(const Layer &layer, const EditorModel &model, bool deep, bool keyframes);
QString hex(const RGBA &color);
QJsonObject rect(const QRectF &r);
QJsonArray keyframeValues(const Layer &layer, const QString &trackId);
QJsonObject textureInfo(const TextureAsset &texture);
QJsonObject created(const QUuid &id, const EditorModel &model);
QJsonObject soundOpInfo(const AudioOp &op);
QJsonValue soundtrackInfo(const std::optional<Soundtrack> &soundtrack);

// ---- layer properties and keyframes from arguments ------------------------------------------
// The latest time (seconds) a tool may put a keyframe at or stretch a document to.
inline constexpr double maxToolTime = QuorlDocument::maxDuration;
// Edits `layer` in place; may leave it partly edited when it throws (callers work on a copy).
void applyProps(Layer &layer, const QJsonObject &args, EditorModel &model, std::optional<double> at);
// Places a built layer (in `parent_id`'s group when given), one undo step, selects it;
// returns created(id).
QJsonObject insert(const Layer &layer, const QJsonObject &args, EditorModel &model);
const QHash<QString, QString> &trackIDs();
void setKeyframes(Layer &layer, const QString &property, const QJsonArray &frames, bool replace);

// ---- sound operations from arguments --------------------------------------------------------
// An operation object ({kind, start?, end?, params?, …parameters}) as an AudioOp, validated and
// clamped against the operation table. `offset` is subtracted from the times given (the
// soundtrack's start for timeline times); with a base the result is that operation changed by
// what the object names (its kind stays). Throws ToolError with the agent's message.
AudioOp parseOp(const QJsonObject &op, double offset, const std::optional<AudioOp> &base);
// The id under `key`: "<key> is required (string)." or "<key> must be an id.".
QUuid opId(const QJsonObject &args, const QString &key);
// The recorder's state for get_sound and record_sound.
QJsonObject recordingStatus(const EditorModel &model);

}  // namespace AgentTools
}  // namespace quorl
