#pragma once

// Drives the agent tools headlessly: a fake editor window as the tools' target, and helpers that
// run one call to its end and read its result.

#include "../editor/editor_test_support.h"

#include "agent/agent_tools.h"
#include "agent/script_runner.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <functional>

namespace quorl::test {

// Scripts run in the script host built beside the application.
inline const bool scriptHostChosen = [] {
    ScriptRunner::setHostProgram(QStringLiteral(QUORL_SCRIPT_HOST));
    return true;
}();

// One finished tool call as the MCP client sees it.
struct CallResult {
    QJsonObject raw;

    bool isError() const { return raw.value(QStringLiteral("isError")).toBool(); }
    QJsonArray content() const { return raw.value(QStringLiteral("content")).toArray(); }
    // The text of the first content item (the error message, or the JSON text of a result).
    QString text() const
    {
        for (const QJsonValue &item : content())
            if (item.toObject().value(QStringLiteral("type")).toString() == u"text")
                return item.toObject().value(QStringLiteral("text")).toString();
        return {};
    }
    // The JSON result, parsed back from its text.
    QJsonValue value() const
    {
        const QByteArray t = text().toUtf8();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson("[" + t + "]", &error);
        return error.error == QJsonParseError::NoError ? doc.array().at(0) : QJsonValue();
    }
    QJsonObject object() const { return value().toObject(); }
};

// The script hosts this process runs now (zombies left out), by process id.
inline QList<qint64> scriptHosts()
{
    QList<qint64> hosts;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …"; the kernel cuts names to 15 bytes.
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1) == "quorl-script-ho" &&
            fields.value(1) == self && fields.value(0) != "Z")
            hosts << pid;
    }
    return hosts;
}

// Turns the event loop until `done` holds or `ms` milliseconds pass; whether it holds.
inline bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return done();
}

// The editor fixture with the model as the tools' target.
class AgentFixture : public EditorFolderFixture {
protected:
    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        AgentTools::setModel(&model);
        model.setShowStart(false);
    }
    void TearDown() override { AgentTools::setModel(nullptr); }

    CallResult call(const QString &name, const QJsonObject &args = {})
    {
        QCoro::Task<QJsonObject> task = AgentTools::call(name, args);
        return CallResult{QCoro::waitFor(task)};
    }
    // A call that must succeed; its JSON result.
    QJsonValue ok(const QString &name, const QJsonObject &args = {})
    {
        const CallResult r = call(name, args);
        EXPECT_FALSE(r.isError()) << name.toStdString() << ": " << r.text().toStdString();
        return r.value();
    }
    // A call that must fail; its message.
    QString error(const QString &name, const QJsonObject &args = {})
    {
        const CallResult r = call(name, args);
        EXPECT_TRUE(r.isError()) << name.toStdString() << " succeeded: " << r.text().toStdString();
        return r.text();
    }
};

// The message of the ToolError the call throws; nothing when it does not throw.
template <class F>
std::optional<QString> thrown(F &&f)
{
    try {
        f();
    } catch (const ToolError &e) {
        return e.message();
    }
    return std::nullopt;
}

inline QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

}  // namespace quorl::test
