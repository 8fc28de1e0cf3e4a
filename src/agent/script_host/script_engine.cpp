// The script engine: a QJSEngine per run, a watchdog for the time limit, the two native
// functions (`__print`, `__call`) the prelude builds the script's globals on, and the
// conversions between script values and JSON.

#include "agent/script_host/script_engine.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quorl::ScriptRunner {

namespace {

using Clock = std::chrono::steady_clock;

// Interrupts the engine once the script has run for its limit, tool calls included: a script
// that spends its time in tools ends at its limit like any other. A tool call in progress is not
// cut short; the script stops as it returns.
class Watchdog {
public:
    Watchdog(QJSEngine &engine, double seconds) : engine_(engine)
    {
        // Beyond about 30 years the limit is as good as none, and the clock arithmetic stays
        // within 64 bits.
        const double capped = std::min(seconds, 1e9);
        deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (Clock::now() >= deadline_) {
                engine_.setInterrupted(true);
                return;
            }
            wake_.wait_until(lock, deadline_);
        }
    }

    QJSEngine &engine_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point deadline_;
    bool done_ = false;
    std::thread thread_;
};

// JavaScript values to JSON, bounded in depth and size. `ok` turns false when the value holds
// something JSON cannot say (a function, a date, a non-finite number) or runs past the bounds.
struct ScriptToJson {
    bool ok = true;
    bool tooLarge = false;
    qint64 count = 0;

    QJsonValue convert(const QJSValue &v, int depth)
    {
        if (++count > maxValues || depth > maxDepth) {
            ok = false;
            tooLarge = true;
            return QJsonValue(QJsonValue::Null);
        }
        if (v.isUndefined())
            return QJsonValue(QJsonValue::Undefined);
        if (v.isNull())
            return QJsonValue(QJsonValue::Null);
        if (v.isBool())
            return v.toBool();
        if (v.isNumber()) {
            const double d = v.toNumber();
            if (!std::isfinite(d))
                ok = false;
            return d;
        }
        if (v.isString())
            return v.toString();
        if (v.isCallable() || v.isDate() || v.isRegExp() || v.isError() || v.isQObject() || v.isQMetaObject() ||
            v.isVariant()) {
            ok = false;
            return v.toString();
        }
        if (v.isArray()) {
            QJsonArray out;
            const qint64 length = qint64(v.property(QStringLiteral("length")).toNumber());
            for (qint64 i = 0; i < length && !tooLarge; ++i) {
                const QJsonValue e = convert(v.property(quint32(i)), depth + 1);
                out.append(e.isUndefined() ? QJsonValue(QJsonValue::Null) : e);
            }
            return out;
        }
        if (v.isObject()) {
            QJsonObject out;
            QJSValueIterator it(v);
            while (it.hasNext() && !tooLarge) {
                it.next();
                const QJsonValue e = convert(it.value(), depth + 1);
                if (!e.isUndefined())  // as JSON.stringify: members holding undefined are left out
                    out.insert(it.name(), e);
            }
            return out;
        }
        ok = false;
        return v.toString();
    }
};

// The text of a cut to the log when the next line would pass the limit.
QString logCutLine() { return QStringLiteral("[The log reached 1 MiB; later lines were dropped.]"); }

// The natives a run installs; they reach the script only through the closures the runner
// builds around them, never as a global of their own.
class ScriptSession : public QObject {
    Q_OBJECT
public:
    ScriptSession(QJSEngine &engine, const ToolCaller &caller, const LineSink &sink)
        : engine_(engine), caller_(caller), sink_(sink)
    {
    }

    QStringList log;
    qint64 toolCalls = 0;

    Q_INVOKABLE void print(const QJSValue &arguments)
    {
        if (logCut_)
            return;
        QStringList parts;
        const qint64 n = qint64(arguments.property(QStringLiteral("length")).toNumber());
        for (qint64 i = 0; i < n; ++i)
            parts << describe(arguments.property(quint32(i)));
        append(parts.join(u' '));
    }

    Q_INVOKABLE QJSValue call(const QString &name, const QJSValue &arguments)
    {
        // Anything but a plain object (undefined, null, a number, an array) is no arguments.
        QJsonObject args;
        if (arguments.isObject() && !arguments.isArray() && !arguments.isCallable()) {
            ScriptToJson converter;
            const QJsonValue v = converter.convert(arguments, 0);
            if (converter.tooLarge) {
                ++toolCalls;
                engine_.throwError(name + QStringLiteral(": the arguments nest too deeply or are too large."));
                return {};
            }
            args = v.toObject();
        }

        ToolOutcome outcome;
        if (!caller_) {
            outcome.error = QStringLiteral("Tools are not available here.");
        } else {
            outcome = caller_(name, args);
        }
        ++toolCalls;
        if (outcome.error) {
            engine_.throwError(name + QStringLiteral(": ") + *outcome.error);
            return {};
        }
        return engine_.toScriptValue(jsonSafe(outcome.value));
    }

private:
    void append(const QString &line)
    {
        QByteArray bytes = line.toUtf8();
        if (logBytes_ + bytes.size() + 1 <= logLimit) {
            logBytes_ += bytes.size() + 1;
            keep(line);
            return;
        }
        // Keep what fits of this line, cut on a character boundary, then say where it stopped.
        qsizetype room = std::max<qsizetype>(0, logLimit - logBytes_ - 1);
        while (room > 0 && (uchar(bytes.at(room)) & 0xC0) == 0x80)
            --room;
        if (room > 0)
            keep(QString::fromUtf8(bytes.left(room)));
        keep(logCutLine());
        logCut_ = true;
    }
    void keep(const QString &line)
    {
        log << line;
        if (sink_)
            sink_(line);
    }

    QJSEngine &engine_;
    const ToolCaller &caller_;
    const LineSink &sink_;
    qint64 logBytes_ = 0;
    bool logCut_ = false;
};

}  // namespace

QJsonValue jsonSafe(const QVariant &value)
{
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
    }
    case QMetaType::QVariantMap: {
        QJsonObject out;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), jsonSafe(it.value()));
        return out;
    }
    case QMetaType::QVariantHash: {
        QJsonObject out;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(it.key(), jsonSafe(it.value()));
        return out;
    }
    case QMetaType::QVariantList: {
        QJsonArray out;
        for (const QVariant &v : value.toList())
            out.append(jsonSafe(v));
        return out;
    }
    case QMetaType::QStringList: {
        QJsonArray out;
        for (const QString &s : value.toStringList())
            out.append(s);
        return out;
    }
    case QMetaType::QJsonValue:
        return jsonSafe(value.toJsonValue());
    case QMetaType::QJsonObject:
        return jsonSafe(QJsonValue(value.toJsonObject()));
    case QMetaType::QJsonArray:
        return jsonSafe(QJsonValue(value.toJsonArray()));
    default:
        break;
    }
    if (type == QMetaType::fromType<QJSValue>()) {
        ScriptToJson converter;
        const QJsonValue v = converter.convert(value.value<QJSValue>(), 0);
        return jsonSafe(v.isUndefined() ? QJsonValue(QJsonValue::Null) : v);
    }
    // Anything else: its textual description.
    if (value.canConvert<QString>()) {
        const QString text = value.toString();
        if (!text.isEmpty())
            return text;
    }
    return QString::fromLatin1(type.name() ? type.name() : "");
}

QJsonValue jsonSafe(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble()) ? value : QJsonValue(QJsonValue::Null);
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(jsonSafe(v));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), jsonSafe(it.value()));
        return out;
    }
    case QJsonValue::Undefined:
        return QJsonValue(QJsonValue::Null);
    default:
        return value;
    }
}

namespace {

// The string form of a value, except for arrays and objects nested past the bounds: the
// engine's own toString recurses without a stack check and would overflow on them.
QString stringForm(const QJSValue &value, const ScriptToJson &converter)
{
    if (converter.tooLarge && value.isObject())
        return value.isArray() ? QStringLiteral("[object Array]") : QStringLiteral("[object Object]");
    return value.toString();
}

}  // namespace

QString describe(const QJSValue &value)
{
    if (value.isString())
        return value.toString();
    ScriptToJson converter;
    if (value.isObject() && !value.isCallable()) {
        const QJsonValue v = converter.convert(value, 0);
        if (converter.ok && (v.isObject() || v.isArray())) {
            const QJsonDocument doc = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
            return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
        }
    }
    return stringForm(value, converter);
}

qint64 jsonSize(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2;
}

QString tooLargeMessage(const QString &what, qint64 bytes)
{
    return QStringLiteral("%1 too large: %2 MiB, more than the %3 MiB a script may pass.")
        .arg(what)
        .arg(double(bytes) / (1 << 20), 0, 'f', 1)
        .arg(resultLimit >> 20);
}

QJsonObject execute(const QString &code, const QStringList &tools, double timeout, const ToolCaller &caller,
                    const LineSink &sink, std::optional<double> remaining)
{
    QJSEngine engine;
    if (!engine.globalObject().isObject())
        return QJsonObject{{QStringLiteral("error"), QStringLiteral("JavaScript is unavailable.")}};

    ScriptSession session(engine, caller, sink);
    QJSEngine::setObjectOwnership(&session, QJSEngine::CppOwnership);
    const QJSValue native = engine.newQObject(&session);

    // The natives take their arguments through closures made before the script runs, so a
    // script that replaces Array.prototype.slice cannot break printing, and the session
    // object itself is never a global.
    QJSValue global = engine.globalObject();
    const QJSValue makePrint = engine.evaluate(QStringLiteral(
        "(function (n, slice) { return function () { n.print(slice.call(arguments)); }; })"));
    const QJSValue makeCall = engine.evaluate(QStringLiteral(
        "(function (n) { return function (name, args) { return n.call(String(name), args); }; })"));
    global.setProperty(QStringLiteral("__print"),
                       makePrint.call({native, engine.evaluate(QStringLiteral("Array.prototype.slice"))}));
    global.setProperty(QStringLiteral("__call"), makeCall.call({native}));

    QStringList quoted;
    for (const QString &name : tools) {
        const QByteArray text = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
        quoted << QString::fromUtf8(text.mid(1, text.size() - 2));
    }
    const QString prelude =
        QStringLiteral("var console = { log: __print, info: __print, warn: __print, error: __print };\n"
                       "var print = __print;\n"
                       "var quorl = { call: function (name, args) { return __call(name, args || {}); } };\n[") +
        quoted.join(u',') +
        QStringLiteral("].forEach(function (n) { quorl[n] = function (args) { return __call(n, args || {}); }; });");
    engine.evaluate(prelude);

    QJsonObject result;
    std::optional<QJsonValue> value;
    std::optional<QString> error;
    {
        Watchdog watchdog(engine, remaining.value_or(timeout));
        QStringList trace;
        const QJSValue completion = engine.evaluate(code, QStringLiteral("script"), 1, &trace);
        if (engine.isInterrupted()) {
            // Nothing else sets the flag: whatever the engine left, the script ran out of time.
        } else if (!trace.isEmpty()) {
            // An uncaught exception: the completion is the thrown value.
            ScriptToJson probe;
            if (completion.isObject() && !completion.isError() && !completion.isCallable())
                probe.convert(completion, 0);
            const QString text = completion.isUndefined() ? QString() : stringForm(completion, probe);
            error = text.isEmpty() ? QStringLiteral("Script failed") : text;
        } else if (!completion.isUndefined()) {
            // Still under the watchdog: converting may run the script's own getters.
            ScriptToJson converter;
            const QJsonValue v = converter.convert(completion, 0);
            if (converter.tooLarge)
                error = QStringLiteral("The script's value nests too deeply or is too large to return.");
            else if (const qint64 bytes = jsonSize(v); bytes > resultLimit)
                error = tooLargeMessage(QStringLiteral("The script's result is"), bytes);
            else
                value = jsonSafe(v);
        }
        watchdog.stop();
        if (engine.isInterrupted()) {
            engine.setInterrupted(false);
            value.reset();
            error = timeLimitMessage(timeout);
        }
    }

    QJsonArray log;
    for (const QString &line : session.log)
        log.append(line);
    result.insert(QStringLiteral("tool_calls"), double(session.toolCalls));
    result.insert(QStringLiteral("log"), log);
    if (error)
        result.insert(QStringLiteral("error"), *error);
    else if (value)
        result.insert(QStringLiteral("result"), *value);
    return result;
}

}  // namespace quorl::ScriptRunner

#include "script_engine.moc"
