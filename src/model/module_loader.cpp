/*
 * Looks for a module's file in a fixed order of places, opens it and returns its entry function's
 * address, or null with the reason.
 */
#include "module_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace quorl::Modules {

namespace {

QStringList candidates(const QString &file)
{
    QStringList paths;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty()) {
        const QDir beside = QFileInfo(self).absoluteDir();
        paths << beside.filePath(file);
        paths << QDir::cleanPath(beside.filePath(QStringLiteral(QUORL_INSTALLED_MODULE_DIR "/") + file));
    }
    paths << QStringLiteral(QUORL_BUILT_MODULE_DIR "/") + file;
    return paths;
}

}  // namespace

Loaded load(const QString &file, const char *entry)
{
    for (const QString &path : candidates(file)) {
        // Only a missing file moves the search on: one that exists but fails to open or lacks the
        // entry ends it with that error.
        if (!QFileInfo::exists(path))
            continue;
        // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its
        // first call.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return {nullptr, QString::fromLocal8Bit(dlerror())};
        if (void *function = dlsym(handle, entry))
            return {function, {}};
        return {nullptr, QStringLiteral("%1 is not a module of this program").arg(path)};
    }
    return {nullptr, QStringLiteral("%1 was not found beside the program").arg(file)};
}

}  // namespace quorl::Modules
