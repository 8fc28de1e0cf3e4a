#pragma once

// What Quorl and its script host say to each other: one compact JSON object per line, and the
// exit statuses by which the host tells how it ended when it could not say so in a line.

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace quorl::ScriptHost {

inline constexpr int exitOutOfMemory = 86;
inline constexpr int exitNoRequest = 87;
inline constexpr int exitStackOverflow = 88;
inline constexpr int exitCrashedBase = 100;  // plus the number of the signal that ended it

// The line of a message: compact JSON (which never holds a raw line break) and a line feed.
QByteArray line(const QJsonObject &message);
// The message of a line without its line feed; nothing when it is no JSON object.
std::optional<QJsonObject> message(const QByteArray &line);

// JSON has no NaN or infinity, but a script may pass them to a tool, which must see them to
// refuse them: on the wire such a number becomes a marker object, and back again.
QJsonValue withNumbersMarked(const QJsonValue &value);
QJsonValue withNumbersRestored(const QJsonValue &value);

// The host's side: blocking reads and writes of whole lines on two descriptors.
class Channel {
public:
    Channel(int in, int out) : in_(in), out_(out) {}
    // The next message; nothing once the other side has closed (or sent no object).
    std::optional<QJsonObject> read();
    // Whether the other side has closed: a read that gave nothing before it had a line that was
    // no JSON object.
    bool closed() const { return closed_; }
    void write(const QJsonObject &message);
    void writeLine(const QByteArray &line);

private:
    int in_;
    int out_;
    QByteArray buffered_;
    bool closed_ = false;
};

}  // namespace quorl::ScriptHost
