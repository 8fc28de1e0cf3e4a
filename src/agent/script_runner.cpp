// The program's side of a script run: starting the script host, the JSON lines it speaks, the
// tool calls it asks for, the time limit, and how a run that ended badly is reported.

#include "agent/script_runner.h"

#include "agent/agent_tools.h"
#include "agent/script_host/script_host_protocol.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QSettings>
#include <QTimer>

#include <climits>
#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quorl::ScriptRunner {

namespace {

QString &chosenHostProgram()
{
    static QString path;
    return path;
}

QString stopped(const QString &why)
{
    return QStringLiteral("The script stopped: %1.").arg(why);
}

// One run of the script host, from its start to the result. Deletes itself when done.
class HostRun : public QObject {
    Q_OBJECT

public:
    HostRun(const QString &code, const QStringList &tools, double limit)
        : request_{{QStringLiteral("code"), code},
                   {QStringLiteral("tools"), QJsonArray::fromStringList(tools)},
                   {QStringLiteral("timeout"), limit}},
          limitMs_(qint64(std::min(limit * 1000, 1e15)))
    {
        killTimer_.setSingleShot(true);
        connect(&killTimer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            process_.kill();
        });
        connect(&process_, &QProcess::readyReadStandardOutput, this, &HostRun::readOutput);
        connect(&process_, &QProcess::finished, this, &HostRun::ended);
        connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish(QJsonObject{{QStringLiteral("tool_calls"), 0},
                                   {QStringLiteral("log"), QJsonArray()},
                                   {QStringLiteral("error"),
                                    stopped(QStringLiteral("the script engine could not be started (%1)")
                                                .arg(process_.errorString()))}});
        });
    }

    QFuture<QJsonObject> start()
    {
        QFuture<QJsonObject> future = promise_.future();
        promise_.start();
        const rlim_t bytes = rlim_t(memoryLimit());
        process_.setChildProcessModifier([bytes] {
            // In the child, between fork and exec: system calls only.
            const rlimit space{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &space);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the program
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setProgram(hostProgram());
        process_.start(QIODevice::ReadWrite);
        if (finished_)
            return future;
        process_.write(ScriptHost::line(request_));
        clock_.start();
        armKillTimer();
        return future;
    }

private:
    // Script time runs only while no tool call is being served.
    void armKillTimer()
    {
        const qint64 left = limitMs_ - usedMs_ + killGraceMs;
        if (left < INT_MAX)
            killTimer_.start(int(std::max<qint64>(left, 0)));
    }
    void pauseClock()
    {
        usedMs_ += clock_.elapsed();
        killTimer_.stop();
    }
    void resumeClock()
    {
        clock_.restart();
        armKillTimer();
    }

    void readOutput()
    {
        pending_ += process_.readAllStandardOutput();
        for (;;) {
            const qsizetype end = pending_.indexOf('\n');
            if (end < 0)
                return;
            const std::optional<QJsonObject> message = ScriptHost::message(pending_.left(end));
            pending_.remove(0, end + 1);
            if (message)
                handle(*message);
        }
    }

    void handle(const QJsonObject &message)
    {
        if (const QJsonValue line = message.value(QStringLiteral("log")); line.isString()) {
            // The host keeps to the limit; this only guards against one that would not.
            const qsizetype bytes = line.toString().toUtf8().size() + 1;
            if (logBytes_ + bytes <= logLimit + 256) {
                logBytes_ += bytes;
                log_.append(line);
            }
        } else if (const QJsonValue name = message.value(QStringLiteral("call")); name.isString()) {
            ++toolCalls_;
            pauseClock();
            serve(name.toString(), ScriptHost::withNumbersRestored(message.value(QStringLiteral("args"))).toObject());
        } else if (const QJsonValue done = message.value(QStringLiteral("done")); done.isObject()) {
            done_ = done.toObject();
        }
    }

    // Runs the tool on the main thread and sends its outcome back; fire and forget.
    QCoro::Task<> serve(QString name, QJsonObject args)
    {
        const QPointer<HostRun> self(this);
        QJsonObject answer;
        try {
            QCoro::Task<AgentTools::ScriptCallOutcome> task = AgentTools::callFromScript(name, args);
            const AgentTools::ScriptCallOutcome outcome = co_await task;
            if (outcome.error)
                answer.insert(QStringLiteral("error"), *outcome.error);
            else
                answer.insert(QStringLiteral("value"), outcome.value);
        } catch (const std::exception &e) {
            answer.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
        } catch (...) {
            answer.insert(QStringLiteral("error"), QStringLiteral("The tool failed."));
        }
        if (!self || finished_)
            co_return;  // the script ended meanwhile
        process_.write(ScriptHost::line(answer));
        resumeClock();
    }

    void ended(int exitCode, QProcess::ExitStatus status)
    {
        readOutput();
        killTimer_.stop();
        QJsonObject result;
        result.insert(QStringLiteral("tool_calls"), double(toolCalls_));
        result.insert(QStringLiteral("log"), log_);
        if (done_) {
            result.insert(QStringLiteral("tool_calls"), done_->value(QStringLiteral("tool_calls")));
            for (const QString &key : {QStringLiteral("result"), QStringLiteral("error")})
                if (done_->contains(key))
                    result.insert(key, done_->value(key));
        } else if (timedOut_) {
            result.insert(QStringLiteral("error"), timeLimitMessage(request_.value(QStringLiteral("timeout")).toDouble()));
        } else if (status == QProcess::NormalExit && exitCode == ScriptHost::exitOutOfMemory) {
            result.insert(QStringLiteral("error"), QStringLiteral("The script ran out of memory."));
        } else if (status == QProcess::NormalExit && exitCode == ScriptHost::exitStackOverflow) {
            result.insert(QStringLiteral("error"),
                          stopped(QStringLiteral("it nested calls or values too deeply for the script engine")));
        } else if (status == QProcess::NormalExit && exitCode > ScriptHost::exitCrashedBase) {
            const char *signal = ::strsignal(exitCode - ScriptHost::exitCrashedBase);
            result.insert(QStringLiteral("error"),
                          stopped(QStringLiteral("the script engine crashed (%1)").arg(QString::fromLocal8Bit(signal))));
        } else if (status == QProcess::CrashExit) {
            result.insert(QStringLiteral("error"), stopped(QStringLiteral("the script engine was killed")));
        } else {
            result.insert(QStringLiteral("error"),
                          stopped(QStringLiteral("the script engine ended unexpectedly (status %1)").arg(exitCode)));
        }
        finish(result);
    }

    void finish(const QJsonObject &result)
    {
        if (finished_)
            return;
        finished_ = true;
        killTimer_.stop();
        promise_.addResult(result);
        promise_.finish();
        deleteLater();
    }

    const QJsonObject request_;
    const qint64 limitMs_;
    QProcess process_;
    QTimer killTimer_;
    QElapsedTimer clock_;
    qint64 usedMs_ = 0;
    QPromise<QJsonObject> promise_;
    QByteArray pending_;
    QJsonArray log_;
    qint64 logBytes_ = 0;
    qint64 toolCalls_ = 0;
    std::optional<QJsonObject> done_;
    bool timedOut_ = false;
    bool finished_ = false;
};

}  // namespace

QString hostProgram()
{
    if (!chosenHostProgram().isEmpty())
        return chosenHostProgram();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorl-script-host");
}

void setHostProgram(const QString &path)
{
    chosenHostProgram() = path;
}

qint64 memoryLimit()
{
    bool ok = false;
    const qint64 mb = QSettings().value(QStringLiteral("ScriptMemoryLimitMB")).toLongLong(&ok);
    // Below this the engine cannot even start.
    return (ok && mb >= 256 ? std::min<qint64>(mb, qint64(1) << 30) : defaultMemoryLimitMB) << 20;
}

QCoro::Task<QJsonObject> run(QString code, double timeout)
{
    const QStringList tools = AgentTools::toolNames();
    const double limit = timeout >= 1 ? timeout : 1;  // NaN too
    auto *host = new HostRun(code, tools, limit);
    QFuture<QJsonObject> future = host->start();
    QJsonObject result = co_await future;
    co_return result;
}

}  // namespace quorl::ScriptRunner

#include "script_runner.moc"
