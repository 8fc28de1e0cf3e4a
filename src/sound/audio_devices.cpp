/*
 * Loads the audio module on first use and opens the default output and input through its function
 * table. Both open calls look at the shared load result first: without a module the output is null
 * and the input carries the load error. While a device opens, the calling thread's priority is
 * raised and then put back, whereas raiseThisThread leaves it raised.
 */
#include "audio_devices.h"

#include "model/module_loader.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorl::AudioDevices {

namespace {

struct Loaded {
    const Module *module = nullptr;
    QString error;
};

const Loaded &loaded()
{
    // The language runs this initialiser once, even when several threads arrive together. A failed
    // load is kept as well, so it is not tried again and its message is printed once.
    static const Loaded result = [] {
        Loaded loaded;
        QString why;
        loaded.module = Modules::table<Module>(QLatin1String(moduleFile), moduleEntry, moduleVersion, why);
        if (!loaded.module) {
            loaded.error = QStringLiteral("Couldn't load the audio devices: %1.").arg(why);
            std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
        }
        return loaded;
    }();
    return result;
}

// What a sound server asks for its own threads.
constexpr int soundNice = -11;

int thisThread() { return int(syscall(SYS_gettid)); }

// Raised while it lives, then back as it was: threads a device opened on start at the priority of
// the thread that started them.
class RaisedWhileOpening {
public:
    RaisedWhileOpening()
    {
        // -1 is a valid nice value as well as getpriority's error result, so errno is cleared
        // first and tells them apart.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(thisThread()));
        if (errno == 0 && nice > soundNice && setpriority(PRIO_PROCESS, id_t(thisThread()), soundNice) == 0)
            before_ = nice;
    }
    ~RaisedWhileOpening()
    {
        // Set only when the raise succeeded, so a thread whose priority was not changed is left
        // alone.
        if (before_)
            setpriority(PRIO_PROCESS, id_t(thisThread()), *before_);
    }
    RaisedWhileOpening(const RaisedWhileOpening &) = delete;
    RaisedWhileOpening &operator=(const RaisedWhileOpening &) = delete;

private:
    std::optional<int> before_;
};

}  // namespace

void raiseThisThread()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thisThread()));
    if (errno == 0 && nice > soundNice)
        setpriority(PRIO_PROCESS, id_t(thisThread()), soundNice);
}

std::unique_ptr<Output> openOutput(const OutputFormat &format, const std::function<QIODevice *()> &source,
                                   std::function<void()> stopped)
{
    const Module *module = loaded().module;
    if (!module)
        return nullptr;
    // Lives until the function returns, so it covers the whole opening call below.
    const RaisedWhileOpening raised;
    return std::unique_ptr<Output>(module->openOutput(format, source, std::move(stopped)));
}

OpenedInput openInput()
{
    OpenedInput opened;
    const Module *module = loaded().module;
    if (!module) {
        opened.error = loaded().error;
        return opened;
    }
    const RaisedWhileOpening raised;
    opened.input.reset(module->openInput(opened.name, opened.rate, opened.channels, opened.error));
    return opened;
}

}  // namespace quorl::AudioDevices
