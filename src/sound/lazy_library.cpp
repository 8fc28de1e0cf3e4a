/*
 * Opens shared libraries with dlopen and looks up their functions, turning each failure into a
 * MediaError. A lookup by symbol() goes through open() first, which tests the forced failure
 * before it calls dlopen.
 */
#include "lazy_library.h"

#include "model/media_error.h"

#include <dlfcn.h>

#include <mutex>

namespace quorl::LazyLibrary {

namespace {

std::mutex failureLock;
std::string failure;  // guarded by failureLock

}  // namespace

void failToLoad(const char *title, const char *reason)
{
    throw MediaError(QStringLiteral("Quorl could not load %1: %2.").arg(QString::fromUtf8(title), QString::fromLocal8Bit(reason)));
}

void failToFind(const char *title, const char *name)
{
    throw MediaError(QStringLiteral("Quorl could not find %1 in %2.").arg(QString::fromUtf8(name), QString::fromUtf8(title)));
}

void *open(const char *soname, const char *title)
{
    {
        // Held only for this test, not during dlopen. When failToLoad throws, unwinding releases
        // the lock.
        std::lock_guard guard(failureLock);
        if (!failure.empty())
            failToLoad(title, failure.c_str());
    }
    // Loading an already loaded library only finds it again.
    void *library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        // dlerror clears its message when read, so it is called once and kept; it may also return
        // null.
        const char *reason = dlerror();
        failToLoad(title, reason ? reason : "unknown error");
    }
    return library;
}

void *symbol(const char *soname, const char *title, const char *name)
{
    if (void *function = dlsym(open(soname, title), name))
        return function;
    failToFind(title, name);
}

void failLoadsForTesting(std::string reason)
{
    std::lock_guard guard(failureLock);
    failure = std::move(reason);
}

}  // namespace quorl::LazyLibrary
