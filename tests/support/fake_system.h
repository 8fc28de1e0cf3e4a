#pragma once

// A folder laid out like the system's root, read for the process's memory (ProcessMemory) instead
// of the real one while it lives: memory groups the test machine could not make.

#include "model/process_memory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quorl::test {

class FakeSystem {
public:
    FakeSystem() { ProcessMemory::setSystemRoot(dir_.path()); }
    ~FakeSystem() { ProcessMemory::setSystemRoot({}); }
    FakeSystem(const FakeSystem &) = delete;
    FakeSystem &operator=(const FakeSystem &) = delete;

    void put(const QString &path, const QByteArray &text) const
    {
        const QString at = dir_.path() + path;
        QDir().mkpath(QFileInfo(at).path());
        QFile f(at);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The process alone in a cgroup v2 group of `limit` bytes that uses `used` of them, mapping and
    // holding `resident` bytes itself.
    void memoryGroup(quint64 limit, quint64 used, quint64 resident) const
    {
        put(QStringLiteral("/proc/self/cgroup"), "0::/quorl.scope\n");
        put(QStringLiteral("/proc/self/mountinfo"), "41 31 0:38 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n");
        put(QStringLiteral("/sys/fs/cgroup/quorl.scope/memory.max"), QByteArray::number(limit) + '\n');
        put(QStringLiteral("/sys/fs/cgroup/quorl.scope/memory.current"), QByteArray::number(used) + '\n');
        const quint64 pages = resident / quint64(::sysconf(_SC_PAGESIZE));
        put(QStringLiteral("/proc/self/statm"), QByteArray::number(pages) + ' ' + QByteArray::number(pages) + " 0 0 0 0 0\n");
    }

private:
    QTemporaryDir dir_;
};

}  // namespace quorl::test
