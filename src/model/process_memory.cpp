/*
 * Works out how much memory this process may use and how much of that is left. read() gathers the
 * physical memory, the address space limit and the tightest cgroup into one Reading, which limit()
 * and left() then each reduce to its smallest figure. A limit that cannot be found out is left out
 * of the comparison, not taken as zero. The files under /proc and the cgroup mounts are opened
 * beneath a prefix shared by all threads, empty until setSystemRoot sets it; sysconf and getrlimit
 * answer for the real machine whatever the prefix.
 */
#include "model/process_memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace quorl::ProcessMemory {

namespace {

QMutex rootLock;
QString systemRoot;  // guarded by rootLock

QString root()
{
    QMutexLocker locker(&rootLock);
    return systemRoot;
}

// A file that cannot be opened reads as empty, which number() then turns into no value; a file
// longer than the cap is cut there without telling the caller.
QByteArray readFile(const QString &path, qint64 most = 1 << 20)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(most);
}

std::optional<quint64> number(const QByteArray &text)
{
    bool ok = false;
    const quint64 v = text.trimmed().toULongLong(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// The fields of /proc/self/statm, in bytes: 0 the address space mapped, 1 the resident size.
std::optional<quint64> statm(int field)
{
    const QList<QByteArray> fields = readFile(root() + QStringLiteral("/proc/self/statm"), 256).simplified().split(' ');
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::optional<quint64> pages = field < fields.size() ? number(fields[field]) : std::nullopt;
    if (!pages || page <= 0)
        return std::nullopt;
    // statm counts in pages: 2560 pages of 4096 bytes give 10485760 bytes.
    return *pages * quint64(page);
}

// A path as mountinfo writes it, its spaces and other odd bytes as octal escapes.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && c < 256) {
                out.append(char(c));
                // Skips the three digits, the loop's own step the backslash: "a\040b" becomes "a
                // b". A backslash without a valid octal number after it is copied as it stands.
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

struct Mount {
    QByteArray root;   // the group the mount shows at its top
    QByteArray point;  // where it is mounted
};

// The memory hierarchies mounted: cgroup v1's memory controller and cgroup v2.
struct Mounts {
    std::optional<Mount> v1, v2;
};

Mounts memoryMounts(const QString &at)
{
    Mounts found;
    for (const QByteArray &line : readFile(at + QStringLiteral("/proc/self/mountinfo"), 4 << 20).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        // The number of optional fields before the "-" varies, so the type is found from the dash
        // and not by a fixed index. The empty piece after the last newline has no dash (-1) and is
        // dropped here too.
        if (dash < 5 || dash + 3 > fields.size())
            continue;
        const QByteArray &type = fields[dash + 1];
        const Mount mount{unescaped(fields[3]), unescaped(fields[4])};
        // The first mount of each kind wins. All v1 hierarchies have the type "cgroup", so the
        // memory one is told by its mount options.
        if (type == "cgroup2" && !found.v2)
            found.v2 = mount;
        else if (type == "cgroup" && !found.v1 && fields[dash + 3].split(',').contains("memory"))
            found.v1 = mount;
    }
    return found;
}

// A value of memory.stat ("key value" lines).
std::optional<quint64> statValue(const QByteArray &stat, const QByteArray &key)
{
    for (const QByteArray &line : stat.split('\n')) {
        const QList<QByteArray> kv = line.simplified().split(' ');
        if (kv.size() == 2 && kv[0] == key)
            return number(kv[1]);
    }
    return std::nullopt;
}

// The tightest group along the folder and its parents up to the mount's top.
std::optional<Bound> tightestAlong(const QString &mountPoint, QString folder, bool v2)
{
    std::optional<Bound> best;
    // A parent's limit binds its children too, so a group without a limit of its own may still be
    // bound higher up.
    for (;;) {
        const QByteArray limitText =
            readFile(folder + (v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes")), 64);
        const std::optional<quint64> limit = number(limitText);  // v2 writes "max" for none
        // cgroup v1 writes a page-rounded 2^63 for none.
        if (limit && *limit < (quint64(1) << 62)) {
            const std::optional<quint64> usage =
                number(readFile(folder + (v2 ? QStringLiteral("/memory.current") : QStringLiteral("/memory.usage_in_bytes")), 64));
            // The inactive file cache is dropped before the kernel ends anything in the group.
            const QByteArray stat = readFile(folder + QStringLiteral("/memory.stat"));
            // The v1 key with "total_" takes in the child groups, as the usage figure does; in v2
            // the plain key already does.
            const quint64 cache =
                statValue(stat, v2 ? QByteArrayLiteral("inactive_file") : QByteArrayLiteral("total_inactive_file")).value_or(0);
            // The two files are read at different moments, so the cache may exceed the usage;
            // taking the smaller keeps the unsigned subtraction from wrapping.
            const quint64 used = usage ? *usage - std::min(*usage, cache) : 0;
            const Bound here{*limit, used};
            if (!best || here.left() < best->left())
                best = here;
        }
        // The mount's top is read before the walk ends: from /sys/fs/cgroup/a/b it reads b, a,
        // then /sys/fs/cgroup.
        if (folder.size() <= mountPoint.size())
            break;
        folder.truncate(folder.lastIndexOf(u'/'));
        if (folder.size() < mountPoint.size())
            break;
    }
    return best;
}

}  // namespace

quint64 physicalMemory()
{
    // Asked of the system once per process; 0 stands for unknown, and limit() and left() test for
    // it.
    static const quint64 bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
        return pages > 0 && page > 0 ? quint64(pages) * quint64(page) : quint64(0);
    }();
    return bytes;
}

std::optional<quint64> addressSpaceLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return quint64(limit.rlim_cur);
}

std::optional<quint64> mapped() { return statm(0); }

std::optional<quint64> resident() { return statm(1); }

std::optional<Bound> group()
{
    // Taken once, so that the mounts and the group paths come from the same tree even if the
    // prefix changes meanwhile.
    const QString at = root();
    const Mounts mounts = memoryMounts(at);
    if (!mounts.v1 && !mounts.v2)
        return std::nullopt;
    std::optional<Bound> best;
    for (const QByteArray &line : readFile(at + QStringLiteral("/proc/self/cgroup"), 64 << 10).split('\n')) {
        // "hierarchy:controllers:path"; the path may itself hold colons.
        const qsizetype first = line.indexOf(':'), second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QByteArray path = line.mid(second + 1);
        // The v2 line has the form "0::/path"; v1 lines name their controllers, and those without
        // "memory" are passed over below.
        const bool v2 = line.left(first) == "0" && controllers.isEmpty();
        const std::optional<Mount> &mount = v2 ? mounts.v2 : mounts.v1;
        if (!mount || (!v2 && !controllers.split(',').contains("memory")))
            continue;
        // The path is the group's from the hierarchy's top; the mount shows it from its own.
        QByteArray relative = path;
        const QByteArray top = mount->root == "/" ? QByteArray() : mount->root;
        if (!top.isEmpty()) {
            // The added slash keeps a mount of "/a" from matching a group "/ab". With "/a" at the
            // mount's top, the group "/a/job" becomes "/job" below the mount point.
            if (relative != top && !relative.startsWith(top + '/'))
                continue;  // the group lies outside what is mounted here
            relative = relative.mid(top.size());
        }
        // The path "/" becomes empty, so the folder is the mount point itself; with the slash
        // kept, the walk would read the top twice.
        while (relative.endsWith('/'))
            relative.chop(1);
        const QString mountPoint = at + QString::fromUtf8(mount->point);
        const std::optional<Bound> bound = tightestAlong(mountPoint, mountPoint + QString::fromUtf8(relative), v2);
        if (bound && (!best || bound->left() < best->left()))
            best = bound;
    }
    return best;
}

Reading read()
{
    Reading r;
    r.physical = physicalMemory();
    r.resident = resident().value_or(0);
    if (const std::optional<quint64> space = addressSpaceLimit())
        r.addressSpace = Bound{*space, mapped().value_or(0)};
    r.group = group();
    return r;
}

quint64 limit(const Reading &r)
{
    // The largest value stands for no known limit, so any real one replaces it.
    quint64 least = r.physical ? r.physical : ~quint64(0);
    if (r.addressSpace)
        least = std::min(least, r.addressSpace->limit);
    if (r.group)
        least = std::min(least, r.group->limit);
    return least;
}

quint64 left(const Reading &r)
{
    // Only this process's resident size is set against the physical memory, not what other
    // processes hold. The smallest remainder may come from another source than the smallest limit.
    quint64 least = r.physical ? Bound{r.physical, r.resident}.left() : ~quint64(0);
    if (r.addressSpace)
        least = std::min(least, r.addressSpace->left());
    if (r.group)
        least = std::min(least, r.group->left());
    return least;
}

void setSystemRoot(const QString &at)
{
    QMutexLocker locker(&rootLock);
    systemRoot = at;
}

}  // namespace quorl::ProcessMemory
