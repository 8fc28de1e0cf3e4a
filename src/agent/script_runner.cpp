// The program's side of a script run: starting the script host, the JSON lines it speaks, the
// tool calls it asks for, the time limit, and how a run that ended badly is reported.

#include "agent/script_runner.h"

#include "agent/agent_tools.h"
#include "agent/script_host/script_host_protocol.h"
#include "editor/editor_model.h"
#include "model/process_memory.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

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
    HostRun(const QString &code, const QStringList &tools, double limit, Caller caller)
        : request_{{QStringLiteral("code"), code},
                   {QStringLiteral("tools"), QJsonArray::fromStringList(tools)},
                   {QStringLiteral("timeout"), limit}},
          limitMs_(qint64(std::min(limit * 1000, 1e15))),
          caller_(std::move(caller))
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
                finish(stoppedBefore(stopped(QStringLiteral("the script engine could not be started (%1)")
                                                 .arg(process_.errorString()))));
        });
    }

    QFuture<QJsonObject> start()
    {
        QFuture<QJsonObject> future = promise_.future();
        promise_.start();
        if (caller_) {
            const QPointer<HostRun> self(this);
            caller_->onLeave([self] {
                if (self)
                    self->callerLeft();
            });
        }
        if (!finished_) {
            waiting().push_back(this);
            launchWaiting();
        }
        return future;
    }

private:
    static std::deque<QPointer<HostRun>> &waiting()
    {
        static std::deque<QPointer<HostRun>> runs;
        return runs;
    }
    static int &running()
    {
        static int count = 0;
        return count;
    }
    // Starts the runs that waited longest, while hosts are free.
    static void launchWaiting()
    {
        while (!waiting().empty() && running() < hostSlots()) {
            const QPointer<HostRun> next = waiting().front();
            waiting().pop_front();
            if (next && !next->finished_)
                next->launch();
        }
    }

    void launch()
    {
        launched_ = true;
        ++running();
        // The limit is wall time from here: waiting for a free host is not running, and only the
        // client leaving ends that wait.
        clock_.start();
        if (limitMs_ + killGraceMs < INT_MAX)
            killTimer_.start(int(limitMs_ + killGraceMs));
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
            return;
        QJsonObject request = request_;
        request.insert(QStringLiteral("remaining"), double(std::max<qint64>(limitMs_ - clock_.elapsed(), 0)) / 1000);
        process_.write(ScriptHost::line(request));
    }

    void callerLeft()
    {
        callerGone_ = true;
        if (launched_)
            process_.kill();
        else
            finish(stoppedBefore(callerGoneMessage()));
    }
    static QString callerGoneMessage() { return stopped(QStringLiteral("the client that ran it went away")); }

    // The result of a run that ended before its script could run.
    QJsonObject stoppedBefore(const QString &error) const
    {
        return QJsonObject{{QStringLiteral("tool_calls"), 0},
                           {QStringLiteral("log"), QJsonArray()},
                           {QStringLiteral("error"), error}};
    }

    void readOutput()
    {
        pending_ += process_.readAllStandardOutput();
        // A long line comes in many reads: what was read before holds no line break.
        qsizetype from = 0;
        for (qsizetype end; (end = pending_.indexOf('\n', std::max(from, scanned_))) >= 0; from = end + 1)
            if (const std::optional<QJsonObject> message = ScriptHost::message(pending_.sliced(from, end - from)))
                handle(*message);
        pending_.remove(0, from);
        scanned_ = pending_.size();
        // The host keeps its lines within the limit; one that did not would only fill memory.
        if (pending_.size() > lineLimit && !oversized_) {
            oversized_ = true;
            pending_.clear();
            scanned_ = 0;
            process_.kill();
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
            serve(name.toString(), ScriptHost::withNumbersRestored(message.value(QStringLiteral("args"))).toObject());
        } else if (const QJsonValue done = message.value(QStringLiteral("done")); done.isObject()) {
            done_ = done.toObject();
        }
    }

    // Runs the tool on the main thread and sends its outcome back; fire and forget. The history
    // keeps the step before the script's first change in each window it changes.
    QCoro::Task<> serve(QString name, QJsonObject args)
    {
        const QPointer<HostRun> self(this);
        const std::shared_ptr<QList<const EditorModel *>> kept = kept_;  // outlives a run that ends meanwhile
        const QPointer<EditorModel> model = AgentTools::model();
        const quint64 firstStep = model ? model->nextUndoPosition() : 0;
        QJsonObject answer;
        try {
            QCoro::Task<AgentTools::ScriptCallOutcome> task = AgentTools::callFromScript(name, args, running_);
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
        if (model && model->nextUndoPosition() > firstStep && !kept->contains(model.data())) {
            model->keepUndoStep(firstStep);
            kept->append(model.data());
        }
        if (!self || finished_)
            co_return;  // the script ended meanwhile
        process_.write(ScriptHost::line(answer));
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
        } else if (callerGone_) {
            result.insert(QStringLiteral("error"), callerGoneMessage());
        } else if (timedOut_) {
            result.insert(QStringLiteral("error"), timeLimitMessage(request_.value(QStringLiteral("timeout")).toDouble()));
        } else if (oversized_) {
            result.insert(QStringLiteral("error"),
                          stopped(QStringLiteral("it sent a message of more than %1 MiB").arg(lineLimit >> 20)));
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
        // A tool call still running for the script (an export) stops with it.
        running_->leave();
        promise_.addResult(result);
        promise_.finish();
        deleteLater();
        if (launched_) {
            --running();
            launchWaiting();
        }
    }

    const QJsonObject request_;
    const qint64 limitMs_;
    const Caller caller_;
    // The script as its tool calls see it: it leaves when the run ends.
    const Caller running_ = std::make_shared<CallerPresence>();
    QProcess process_;
    QTimer killTimer_;
    QElapsedTimer clock_;
    QPromise<QJsonObject> promise_;
    QByteArray pending_;
    qsizetype scanned_ = 0;
    QJsonArray log_;
    qint64 logBytes_ = 0;
    qint64 toolCalls_ = 0;
    // The windows whose history keeps the step before this script's first change.
    std::shared_ptr<QList<const EditorModel *>> kept_ = std::make_shared<QList<const EditorModel *>>();
    std::optional<QJsonObject> done_;
    bool launched_ = false;
    bool timedOut_ = false;
    bool callerGone_ = false;
    bool oversized_ = false;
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

int hostSlotsFor(quint64 physicalBytes, qint64 limitBytes)
{
    return int(std::clamp<quint64>(physicalBytes / 2 / quint64(std::max<qint64>(limitBytes, 1)), 1, 4));
}

int hostSlots()
{
    const quint64 memory = ProcessMemory::limit(ProcessMemory::read());
    return hostSlotsFor(memory == ~quint64(0) ? 0 : memory, memoryLimit());
}

QCoro::Task<QJsonObject> run(QString code, double timeout, Caller caller)
{
    const QStringList tools = AgentTools::toolNames();
    const double limit = timeout >= 1 ? timeout : 1;  // NaN too
    auto *host = new HostRun(code, tools, limit, std::move(caller));
    QFuture<QJsonObject> future = host->start();
    QJsonObject result = co_await future;
    co_return result;
}

}  // namespace quorl::ScriptRunner

#include "script_runner.moc"
