// quorl-script-host: runs one agent script for Quorl, in a process of its own, so that a script
// that exhausts memory, crashes the engine or runs a built-in call that never checks the time
// takes down only this process. Quorl starts it with a limit on its address space and kills it
// at the script's time limit.
//
// It speaks JSON lines: Quorl sends {"code", "tools", "timeout"} on standard input; this
// program sends {"log": line} for every printed line, {"call": name, "args": {...}} for every
// tool call (and reads {"value": ...} or {"error": text} back), and {"done": {...}} last.

#include "agent/script_host/script_engine.h"
#include "agent/script_host/script_host_protocol.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quorl;

namespace {

// ---- reporting failures that leave no other way out ----------------------------------------

rlim_t addressSpaceLimit = RLIM_INFINITY;

// Whether the process has (nearly) reached its address-space limit. Only system calls, so that
// it can run in a signal handler.
bool nearMemoryLimit()
{
    if (addressSpaceLimit == RLIM_INFINITY)
        return false;
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long long pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + unsigned(text[i] - '0');
    const unsigned long long used = pages * unsigned(::getpagesize());
    // Closer than this, the allocation that failed was one of many small ones.
    constexpr unsigned long long margin = 256ull << 20;
    return used + margin >= addressSpaceLimit;
}

[[noreturn]] void outOfMemory()
{
    ::_exit(ScriptHost::exitOutOfMemory);
}

// The lowest address of the engine thread's stack: a fault just below it is the stack running
// out (values nested too deeply for the engine's own recursion).
std::atomic<quintptr> engineStackLow{0};

// A fatal signal: memory that ran out (an allocation failed and its null was used, or the
// allocator gave up), the engine's stack running out, or another crash of the engine; the exit
// status tells Quorl which.
void fatalSignal(int signal, siginfo_t *info, void *)
{
    const int error = errno;
    const quintptr address = quintptr(info ? info->si_addr : nullptr);
    const quintptr low = engineStackLow.load();
    constexpr quintptr guard = 1u << 20;
    if ((signal == SIGSEGV || signal == SIGBUS) && low != 0 && address + guard >= low && address < low + guard)
        ::_exit(ScriptHost::exitStackOverflow);
    if (error == ENOMEM || nearMemoryLimit())
        outOfMemory();
    ::_exit(ScriptHost::exitCrashedBase + signal);
}

// Each thread needs a stack of its own for the handler: the fault may be its stack running out.
void handleFatalSignalsOnThisThread()
{
    static thread_local char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
}

void noteEngineStack()
{
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return;
    void *low = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &low, &size) == 0)
        engineStackLow.store(quintptr(low));
    ::pthread_attr_destroy(&attributes);
}

void installFailureHandlers()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0)
        addressSpaceLimit = limit.rlim_cur;
    std::set_new_handler([] { outOfMemory(); });
    std::set_terminate([] {
        if (const std::exception_ptr thrown = std::current_exception()) {
            try {
                std::rethrow_exception(thrown);
            } catch (const std::bad_alloc &) {
                outOfMemory();
            } catch (...) {
            }
        }
        ::_exit(ScriptHost::exitCrashedBase + SIGABRT);
    });
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtFatalMsg) {
            std::fputs((message + u'\n').toLocal8Bit().constData(), stderr);
            return;
        }
        if (nearMemoryLimit() || message.contains(QLatin1String("memory"), Qt::CaseInsensitive))
            outOfMemory();
        std::fputs((message + u'\n').toLocal8Bit().constData(), stderr);
        ::_exit(ScriptHost::exitCrashedBase + SIGABRT);
    });
    handleFatalSignalsOnThisThread();
    struct sigaction action {};
    action.sa_sigaction = fatalSignal;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv)
{
    installFailureHandlers();
    QCoreApplication app(argc, argv);  // the engine wants an application object
    ScriptHost::Channel channel(STDIN_FILENO, STDOUT_FILENO);

    const std::optional<QJsonObject> request = channel.read();
    if (!request)
        return ScriptHost::exitNoRequest;
    const QString code = request->value(QStringLiteral("code")).toString();
    QStringList tools;
    for (const QJsonValue &name : request->value(QStringLiteral("tools")).toArray())
        tools << name.toString();
    const double timeout = request->value(QStringLiteral("timeout")).toDouble(60);
    const QJsonValue remaining = request->value(QStringLiteral("remaining"));

    const ScriptRunner::ToolCaller caller = [&channel](const QString &name, const QJsonObject &arguments) {
        ScriptRunner::ToolOutcome outcome;
        const QByteArray call = ScriptHost::line(QJsonObject{
            {QStringLiteral("call"), name}, {QStringLiteral("args"), ScriptHost::withNumbersMarked(arguments)}});
        // Quorl reads no line longer than this: the call fails here, before anything is sent.
        if (call.size() > ScriptRunner::resultLimit) {
            outcome.error = ScriptRunner::tooLargeMessage(QStringLiteral("the arguments are"), call.size());
            return outcome;
        }
        channel.writeLine(call);
        const std::optional<QJsonObject> answer = channel.read();
        if (!answer && channel.closed()) {
            // Quorl is gone: nobody is left to hear the outcome.
            ::_exit(ScriptHost::exitNoRequest);
        }
        if (!answer) {
            // Quorl writes every answer whole, but JSON nested deeper than the parser takes (a
            // document of groups hundreds deep) does not read back.
            outcome.error = QStringLiteral("the result nests too deeply to reach the script.");
            return outcome;
        }
        if (answer->contains(QStringLiteral("error")))
            outcome.error = answer->value(QStringLiteral("error")).toString();
        else
            outcome.value = answer->value(QStringLiteral("value"));
        return outcome;
    };
    const ScriptRunner::LineSink sink = [&channel](const QString &line) {
        channel.write(QJsonObject{{QStringLiteral("log"), line}});
    };

    QJsonObject result;
    QThread *thread = QThread::create([&] {
        handleFatalSignalsOnThisThread();
        noteEngineStack();
        result = ScriptRunner::execute(code, tools, timeout, caller, sink,
                                       remaining.isDouble() ? std::optional(remaining.toDouble()) : std::nullopt);
    });
    thread->setObjectName(QStringLiteral("Quorl script"));
    thread->setStackSize(ScriptRunner::stackSize);
    thread->start();
    thread->wait();
    delete thread;

    result.remove(QStringLiteral("log"));  // already sent line by line
    channel.write(QJsonObject{{QStringLiteral("done"), result}});
    return 0;
}
