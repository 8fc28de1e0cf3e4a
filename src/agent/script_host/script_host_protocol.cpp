/*
 * Turns JSON objects into newline-terminated lines and back, and moves those lines over two file
 * descriptors. Outgoing messages are serialized and written until every byte is out; incoming
 * bytes collect in a buffer from which one line at a time is cut and parsed. Non-finite numbers
 * need a separate pass, before serializing and after parsing, since the channel itself does not
 * convert them.
 */
#include "agent/script_host/script_host_protocol.h"
#include "agent/script_host/script_engine.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <cerrno>

#include <unistd.h>

namespace quorl::ScriptHost {

QByteArray line(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> message(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

namespace {

const QString nonFiniteKey = QStringLiteral("\u0000non-finite");

// Rebuilds the value recursively. The leaf function returns a replacement, or nothing to keep the
// value; it sees objects before their members, so that a marker object can be replaced whole, but
// is never offered an array.
template <class Leaf>
QJsonValue mapLeaves(const QJsonValue &value, const Leaf &leaf)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(mapLeaves(v, leaf));
        return out;
    }
    if (value.isObject()) {
        if (std::optional<QJsonValue> replaced = leaf(value))
            return *replaced;
        QJsonObject out;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), mapLeaves(it.value(), leaf));
        return out;
    }
    return leaf(value).value_or(value);
}

}  // namespace

QJsonValue withNumbersMarked(const QJsonValue &value)
{
    return mapLeaves(value, [](const QJsonValue &v) -> std::optional<QJsonValue> {
        // Without this, compact JSON would write the number as null: [1, -infinity] becomes 1
        // followed by an object holding "-inf".
        if (!v.isDouble() || std::isfinite(v.toDouble()))
            return std::nullopt;
        const double d = v.toDouble();
        const QString text = std::isnan(d) ? QStringLiteral("nan") : d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return QJsonObject{{nonFiniteKey, text}};
    });
}

QJsonValue withNumbersRestored(const QJsonValue &value)
{
    return mapLeaves(value, [](const QJsonValue &v) -> std::optional<QJsonValue> {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        // Only an object with the marker key and nothing else counts; one with further members is
        // descended into as ordinary data.
        if (o.size() != 1 || !o.contains(nonFiniteKey))
            return std::nullopt;
        const QString text = o.value(nonFiniteKey).toString();
        const double inf = std::numeric_limits<double>::infinity();
        return QJsonValue(text == u"inf" ? inf : text == u"-inf" ? -inf : std::numeric_limits<double>::quiet_NaN());
    });
}

std::optional<QJsonObject> Channel::read()
{
    for (;;) {
        const qsizetype end = buffered_.indexOf('\n');
        if (end >= 0) {
            const QByteArray text = buffered_.left(end);
            // One read can bring several lines or part of one, so what follows the line feed stays
            // for the next call. The line is removed before parsing, so a malformed one is not met
            // again.
            buffered_.remove(0, end + 1);
            return message(text);
        }
        char chunk[65536];
        const ssize_t n = ::read(in_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input and read errors both count as closed; an unfinished last line is not
        // delivered.
        if (n <= 0) {
            closed_ = true;
            return std::nullopt;
        }
        buffered_.append(chunk, n);
    }
}

void Channel::write(const QJsonObject &m)
{
    writeLine(line(m));
}

void Channel::writeLine(const QByteArray &bytes)
{
    // A write may take only part of the bytes, so each round resumes after those already accepted.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(exitNoRequest);  // Quorl is gone
        done += n;
    }
}

}  // namespace quorl::ScriptHost

namespace quorl::ScriptRunner {

// Here rather than beside the engine: the program itself names this error too, and links no
// script engine.
QString timeLimitMessage(double seconds)
{
    return QStringLiteral("The script ran out of time (%1 s).").arg(seconds);
}

}  // namespace quorl::ScriptRunner
