// The MCP methods.

#include "agent/rpc.h"

#include "agent/agent_tools.h"
#include "model/json_writer.h"

#include <QJsonArray>

#include <algorithm>

namespace quorl::RPC {

namespace {

// Turns one JSON-RPC message into its reply: answeredMethod() decides whether a reply is due, and
// the method name then picks the branch. Everything but tools/call goes to answerWithoutEditor(),
// which finishes without suspending; answer() is a coroutine because a tool may suspend before its
// result is complete. Replies go into the caller's JsonOut, and the returned bool says whether one
// was written. callsATool(), answer() and answerCutShort() recognise a tool call by the same test,
// so they must change together. No message leaves state behind for the next.
QJsonObject result(const QJsonValue &id, const QJsonObject &value)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("result"), value}};
}

QJsonObject initializeResult(const QJsonObject &params)
{
    // A client that asks for "2025-03-26" gets it back. One that asks for a version not in the
    // list, sends a non-string or leaves it out gets the first of the list, "2025-06-18", and no
    // error.
    const QJsonValue asked = params.value(QStringLiteral("protocolVersion"));
    QString version = protocolVersions().first();
    if (asked.isString() && protocolVersions().contains(asked.toString()))
        version = asked.toString();
    return QJsonObject{
        {QStringLiteral("protocolVersion"), version},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
        {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("quorl")},
                                                   {QStringLiteral("title"), QStringLiteral("Quorl")},
                                                   {QStringLiteral("version"), QStringLiteral("0.3")}}},
        {QStringLiteral("instructions"), instructions()}};
}

}  // namespace

// The order matters: initializeResult() offers the first entry when it cannot agree to the
// client's version.
const QStringList &protocolVersions()
{
    // A function-local static is initialised once even when several threads arrive together, which
    // initialize needs as it may be answered on any thread. The returned reference stays good
    // until the program ends.
    static const QStringList versions{QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"),
                                      QStringLiteral("2024-11-05")};
    return versions;
}

const QString &instructions()
{
    static const QString text = QStringList{
        QStringLiteral("Quorl is a vector graphics editor with image and motion support. Tools act on the document "
                       "open in the app window."),
        QStringLiteral("Coordinates are artboard pixels, origin top-left, y down. Times are seconds. Colors are "
                       "strings: hex (#RRGGBB or #RRGGBBAA), rgb(255, 0, 0) or hsb(210, 80, 90), the last two with "
                       "an optional alpha; null means none."),
        QStringLiteral("Layers are listed bottom-to-top; each has an id (UUID) used by other tools. A layer's "
                       "position is its anchor (the center for shapes, text and media)."),
        QStringLiteral("Typical loop: get_document → add_shape / add_path / add_text / place_media → update_layer / "
                       "set_keyframes / set_transition → render to look at the result."),
        QStringLiteral("Motion: set_keyframes animates any property over time; set_transition adds live "
                       "entrances/exits (fade, slides, scale, pop, spin, write_on) tied to a layer's in/out times."),
        QStringLiteral("Artboards: a document has one or more artboards (same size, separate layers and paper). "
                       "Layer tools act on the active artboard; switch with select_artboard. Place artboards in "
                       "the motion with update_artboard (start/end) or sequence_artboards: the video then cuts "
                       "between them, and each artboard's animation moves with it."),
        QStringLiteral("Sound: set_soundtrack lays a sound file (mp3, m4a, wav, aiff…) under the motion, with start "
                       "offset, volume and fades; it plays in preview and is mixed into mp4/mov exports. "
                       "record_sound records from the microphone (with a metronome count-in) into a new "
                       "soundtrack."),
        QStringLiteral("Sound editing: edit_sound appends non-destructive ops to the soundtrack's chain (trim, cut, "
                       "noise_reduction, compressor, loudness, EQ, reverb, pitch_shift, remove_silence…; "
                       "list_sound_filters has them all); analyze_sound measures loudness, noise floor and "
                       "silences first; play_sound lets the person hear the result; export_sound writes it out."),
        QStringLiteral("Orvane: sync_orvane connects Quorl to Orvane (the synth studio) so the two play in sync: "
                       "play, stop and seek in either app move both on a shared clock; orvane_bar_at_zero picks "
                       "the bar that lines up with Quorl's 0:00."),
        QStringLiteral("Materials: any layer or group gets a texture (load_texture for image files, or the built-ins "
                       "grain, speckle, grunge, halftone, paper, scratches) with set_material; distress wears the "
                       "ink away like an old print; multiply/screen/overlay print the texture into the color; "
                       "pattern fills the shape with it. Apply to a group to distress a whole composition."),
        QStringLiteral("Layers: add_layer makes a container layer (like the layers and layer groups of professional "
                       "design and illustration apps) with its own blend mode and opacity; new objects go into the "
                       "active layer (set_active_layer), or pass parent_id. move_layers reparents and restacks "
                       "without moving anything on the canvas."),
        QStringLiteral("Pixels: add_pixel_layer, then paint brush strokes and fill_pixels; rasterize turns vectors "
                       "or type into pixels."),
        QStringLiteral("Scripting: run_script runs JavaScript in which every tool is a function "
                       "(quorl.add_shape({...}) returns what the tool returns); use it for loops, math and "
                       "generative work in one call instead of many tool calls."),
        QStringLiteral("Every change is undoable with undo."),
    }.join(u'\n');
    return text;
}

namespace {

// The method of a message that asks for a reply; nothing for a notification (no "id") or a
// message without a text "method" (a client's reply, for instance).
std::optional<QString> answeredMethod(const QJsonObject &message)
{
    // A missing "method" reads as Undefined and fails the string test below. The id is tested for
    // presence, not value, so "id": null still gets a reply, with a null id.
    const QJsonValue method = message.value(QStringLiteral("method"));
    // A notification is never answered, not even with an error.
    if (!method.isString() || !message.contains(QStringLiteral("id")))
        return std::nullopt;
    return method.toString();
}

}  // namespace

// One tool call is enough to make a whole batch count as calling a tool. An empty batch does not,
// nor does a value that is neither array nor object, which toObject() turns into an empty object.
bool callsATool(const QJsonValue &message)
{
    if (message.isArray()) {
        const QJsonArray batch = message.toArray();
        return std::any_of(batch.begin(), batch.end(), [](const QJsonValue &m) { return callsATool(m); });
    }
    // An empty optional compares unequal to any text, so a tools/call without an id gives false
    // here; answer() makes the same comparison and runs no tool for it.
    return answeredMethod(message.toObject()) == u"tools/call";
}

// Rule out a tools/call that has an id before calling this: it has no branch here and would be
// answered as an unknown method.
bool answerWithoutEditor(const QJsonObject &message, JsonOut &out)
{
    const std::optional<QString> name = answeredMethod(message);
    if (!name)
        return false;
    // The id goes back exactly as it came, be it a number, a string or null, since the client
    // matches replies to requests by it.
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (*name == u"initialize")
        out.value(result(id, initializeResult(message.value(QStringLiteral("params")).toObject())));
    else if (*name == u"ping") {
        // The busiest reply of all, written without building it as a tree first.
        out.beginObject();
        // The keys follow the sorted order in which QJsonObject keeps those of the replies built
        // by result().
        out.key("id").value(id);
        out.key("jsonrpc").string("2.0");
        out.key("result").beginObject();
        out.endObject();
        out.endObject();
    }
    else if (*name == u"tools/list")
        out.value(result(id, QJsonObject{{QStringLiteral("tools"), AgentTools::definitions()}}));
    else if (*name == u"resources/list")
        out.value(result(id, QJsonObject{{QStringLiteral("resources"), QJsonArray()}}));
    else if (*name == u"prompts/list")
        out.value(result(id, QJsonObject{{QStringLiteral("prompts"), QJsonArray()}}));
    else
        out.value(error(id, -32601, QStringLiteral("Method not found: ") + *name));
    // An unknown method counts as answered too: its error reply (-32601, JSON-RPC's "method not
    // found") has been written.
    return true;
}

bool answerCutShort(const QJsonObject &message, const QString &why, JsonOut &out)
{
    if (answeredMethod(message) != u"tools/call")
        return answerWithoutEditor(message, out);
    // The failure travels as an ordinary result under the call's own id, so the client sees a tool
    // that failed and not a protocol error.
    out.value(result(message.value(QStringLiteral("id")), AgentTools::failure(why)));
    return true;
}

// The message and the caller are taken by value so that they live in the coroutine's frame while a
// tool is suspended; `out` is only referenced.
QCoro::Task<bool> answer(QJsonObject message, JsonOut &out, Caller caller)
{
    if (answeredMethod(message) != u"tools/call")
        co_return answerWithoutEditor(message, out);
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QJsonObject params = message.value(QStringLiteral("params")).toObject();
    const QJsonValue tool = params.value(QStringLiteral("name"));
    // This has to be settled before the reply object is opened: once its first keys are in `out`,
    // the reply can no longer become an error (-32602, invalid params).
    if (!tool.isString()) {
        out.value(error(id, -32602, QStringLiteral("Missing tool name")));
        co_return true;
    }
    // The result is the last key: the tool writes it in place, straight into the reply.
    out.beginObject();
    out.key("id").value(id);
    out.key("jsonrpc").string("2.0");
    // The key is left open for the tool, which has to write exactly one value after it for the
    // reply to be valid JSON.
    out.key("result");
    // Absent or non-object "arguments" reach the tool as an empty object.
    QCoro::Task<> call = AgentTools::call(tool.toString(), params.value(QStringLiteral("arguments")).toObject(), out,
                                           std::move(caller));
    // The object may be closed only after this, as the tool can still be writing into it until the
    // task ends.
    co_await call;
    out.endObject();
    co_return true;
}

QCoro::Task<std::optional<QJsonObject>> handle(QJsonObject message)
{
    // The tree lives in this coroutine's frame, so it outlasts the answer() task that writes into
    // it.
    JsonTree out;
    QCoro::Task<bool> task = answer(std::move(message), out);
    const bool answered = co_await task;
    // Without this check, a notification would come back as an empty object and look like a reply.
    if (!answered)
        co_return std::nullopt;
    co_return out.result().toObject();
}

}  // namespace quorl::RPC
