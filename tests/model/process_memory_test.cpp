// The memory the process may take: the memory group it runs in is found through /proc/self/cgroup
// and the mounts, in either form of Linux memory groups, and the group that leaves the least binds.

#include "model/process_memory.h"

#include "../support/fake_system.h"

#include <gtest/gtest.h>

using namespace quorl;
using quorl::test::FakeSystem;

namespace {

// The kernel files in the cases hold plain byte counts, so 1073741824 in a file matches 1024 * MiB
// in an expected bound. The 64-bit cast comes before the shift, so that a product such as 24 *
// 1024 * MiB, which is past 32 bits, does not overflow.
constexpr quint64 MiB = quint64(1) << 20;

// mountinfo lines for a v1 memory hierarchy and a v2 one, each with its root and mount point.
QByteArray v1Mount(const QByteArray &root, const QByteArray &point)
{
    // The optional field shared:12 stands before the lone dash, and the v2 line has none there. A
    // reader must therefore look for the dash instead of counting fields to reach the file system
    // type and the controller list, where "memory" marks this hierarchy.
    return "35 31 0:32 " + root + ' ' + point + " rw,relatime shared:12 - cgroup cgroup rw,memory\n";
}
QByteArray v2Mount(const QByteArray &root, const QByteArray &point)
{
    // A v2 mount is known by its type cgroup2 alone, since its options name no controller.
    return "41 31 0:38 " + root + ' ' + point + " rw,relatime - cgroup2 cgroup2 rw\n";
}
// The cpu hierarchy has the same type, cgroup, as the v1 memory one. Taking the first mount of
// that type would lead to the wrong directory, so the cases put these lines first.
const QByteArray otherMounts = "22 1 0:21 / /proc rw,relatime - proc proc rw\n"
                               "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

}  // namespace

// The walk starts at the process's own group and goes up to the mount's root. Each group with a
// limit leaves limit minus used, and the smallest remainder decides which bound is returned. In
// the parent case the group itself has no limit and the parent leaves 4096 - 3584 = 512 MiB. In
// the next one the group leaves 512 - 100 = 412 MiB against the parent's 3072, so its own bound
// wins.
TEST(ProcessMemory, TheGroupThatLeavesTheLeastBinds)
{
    struct File {
        const char *path;
        QByteArray text;
    };
    struct Case {
        const char *what;
        QByteArray cgroup;
        // The root field matters as well as the mount point. With root /docker/xyz and group
        // /docker/xyz nothing remains to append, so the files lie directly in the mount point.
        QByteArray mounts;
        std::vector<File> files;
        // Used memory is the current usage less the inactive file cache, which can be given back:
        // 314572800 - 104857600 bytes is 200 MiB. In v1 the total_inactive_file line counts, not
        // inactive_file, so the value 1 in that case must not change the 512 MiB. No value means
        // that no group sets a limit.
        std::optional<ProcessMemory::Bound> expected;
    } cases[] = {
        {"v2, a container's own group at the top of what it sees",
         "0::/\n",
         otherMounts + v2Mount("/", "/sys/fs/cgroup"),
         {{"/sys/fs/cgroup/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/memory.current", "314572800\n"},
          {"/sys/fs/cgroup/memory.stat", "anon 200000000\ninactive_file 104857600\nactive_file 1000\n"}},
         ProcessMemory::Bound{1024 * MiB, 200 * MiB}},
        {"v2, the parent's limit binds when it leaves less than the group's own",
         "0::/user.slice/app.scope\n",
         otherMounts + v2Mount("/", "/sys/fs/cgroup"),
         {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "104857600\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/user.slice/memory.current", "3758096384\n"}},
         ProcessMemory::Bound{4096 * MiB, 3584 * MiB}},
        {"v2, the group's own limit binds when it leaves less than the parent's",
         "0::/user.slice/app.scope\n",
         otherMounts + v2Mount("/", "/sys/fs/cgroup"),
         {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "536870912\n"},
          {"/sys/fs/cgroup/user.slice/app.scope/memory.current", "104857600\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/user.slice/memory.current", "1073741824\n"}},
         ProcessMemory::Bound{512 * MiB, 100 * MiB}},
        {"v1, the memory controller's hierarchy, without a limit at its top",
         "9:name=systemd:/\n4:memory:/process_api/abc\n1:cpu:/\n0::/\n",
         otherMounts + v1Mount("/", "/sys/fs/cgroup/memory") + v2Mount("/", "/sys/fs/cgroup/unified"),
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "9000000000\n"},
          {"/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "1073741824\n"},
          {"/sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "536870912\n"},
          {"/sys/fs/cgroup/memory/process_api/abc/memory.stat", "cache 0\ninactive_file 1\ntotal_inactive_file 0\n"}},
         ProcessMemory::Bound{1024 * MiB, 512 * MiB}},
        {"v1 mounted from the group itself, as a container shows it",
         "4:memory:/docker/xyz\n",
         otherMounts + v1Mount("/docker/xyz", "/sys/fs/cgroup/memory"),
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "67108864\n"},
          {"/sys/fs/cgroup/memory/memory.stat", "total_inactive_file 16777216\n"}},
         ProcessMemory::Bound{256 * MiB, 48 * MiB}},
        {"v1 and v2 side by side: the tighter binds",
         "4:memory:/a\n0::/b\n",
         v1Mount("/", "/sys/fs/cgroup/memory") + v2Mount("/", "/sys/fs/cgroup/unified"),
         {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "2147483648\n"},
          {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", "0\n"},
          {"/sys/fs/cgroup/unified/b/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/unified/b/memory.current", "0\n"}},
         ProcessMemory::Bound{1024 * MiB, 0}},
        {"no group limits memory", "0::/user.slice\n", v2Mount("/", "/sys/fs/cgroup"),
         {{"/sys/fs/cgroup/user.slice/memory.max", "max\n"}}, std::nullopt},
        {"no memory hierarchy is mounted", "4:memory:/a\n", otherMounts, {}, std::nullopt},
        {"a mount point with a space in its name", "0::/g\n", v2Mount("/", "/sys/fs/my\\040groups"),
         {{"/sys/fs/my groups/g/memory.max", "104857600\n"}, {"/sys/fs/my groups/g/memory.current", "0\n"}},
         ProcessMemory::Bound{100 * MiB, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // group() takes no argument, so it can reach these files only while the fake system is
        // alive. One per case starts each from its own files.
        FakeSystem system;
        system.put(QStringLiteral("/proc/self/cgroup"), c.cgroup);
        // The mount table writes a space as \040, while the case's files are put under the real
        // name "my groups". They are found only if the escape is decoded.
        system.put(QStringLiteral("/proc/self/mountinfo"), c.mounts);
        for (const File &f : c.files)
            system.put(QString::fromLatin1(f.path), f.text);
        const std::optional<ProcessMemory::Bound> found = ProcessMemory::group();
        // Stops the test on a mismatch, because the checks below read c.expected whenever
        // something was found.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->limit, c.expected->limit);
            EXPECT_EQ(found->used, c.expected->used);
        }
    }
}

// limit() is the smallest of physical memory, the address space bound and the group's limit.
// left() is the smallest remainder, worked out for each of them separately: with an address space
// of 3072 MiB and 2048 held, 1024 MiB are left, less than the group's 3996 or the machine's 24476.
TEST(ProcessMemory, TheTightestLimitAndTheLeastLeftCountWhatIsHeld)
{
    using ProcessMemory::Bound;
    struct Case {
        const char *what;
        ProcessMemory::Reading reading;
        // For the full group, 1024 - 2048 MiB in unsigned arithmetic would wrap round to a huge
        // number, so left has to stop at 0.
        quint64 limit, left;
    } cases[] = {
        {"the machine alone", {24 * 1024 * MiB, 100 * MiB, std::nullopt, std::nullopt}, 24 * 1024 * MiB,
         (24 * 1024 - 100) * MiB},
        {"a memory group of 1 GiB", {24 * 1024 * MiB, 100 * MiB, std::nullopt, Bound{1024 * MiB, 300 * MiB}},
         1024 * MiB, 724 * MiB},
        {"an address space of 3 GiB, much of it mapped",
         {24 * 1024 * MiB, 100 * MiB, Bound{3072 * MiB, 2048 * MiB}, Bound{4096 * MiB, 100 * MiB}}, 3072 * MiB,
         1024 * MiB},
        {"a group already full", {24 * 1024 * MiB, 100 * MiB, std::nullopt, Bound{1024 * MiB, 2048 * MiB}},
         1024 * MiB, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProcessMemory::limit(c.reading), c.limit);
        EXPECT_EQ(ProcessMemory::left(c.reading), c.left);
    }
    // The real system: the process holds something, and has something left.
    const ProcessMemory::Reading now = ProcessMemory::read();
    // The real figures differ from machine to machine, so only relations that hold on each of them
    // are checked.
    EXPECT_GT(now.physical, 0u);
    EXPECT_GT(now.resident, 0u);
    EXPECT_GT(ProcessMemory::left(now), 0u);
    // Physical memory takes part in the minimum, so no other bound can raise the limit above it.
    EXPECT_LE(ProcessMemory::limit(now), now.physical);
}
