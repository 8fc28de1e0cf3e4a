#pragma once

// The memory the whole process may take and what it holds of it now: the machine's memory, the
// address space a limit leaves it (ulimit -v) and the memory groups it runs in (a container's
// limit, cgroup v1 or v2). Every budget of the program is a share of what these leave, so that
// the kernel never ends the program for memory it chose to take.

#include <QString>

#include <optional>

namespace quorl::ProcessMemory {

// One limit on the process and what counts against it now.
struct Bound {
    quint64 limit = 0;
    quint64 used = 0;
    quint64 left() const { return used < limit ? limit - used : 0; }
};

struct Reading {
    quint64 physical = 0;               // the machine's memory (0: unknown)
    quint64 resident = 0;               // the process's resident size
    std::optional<Bound> addressSpace;  // the address-space limit, and the address space mapped
    std::optional<Bound> group;         // the memory group that leaves the least, and its usage
};

// The machine's physical memory in bytes (0 when the system does not say); read once.
quint64 physicalMemory();
// The process's address-space limit, when it has one.
std::optional<quint64> addressSpaceLimit();
// The address space the process maps now, and its resident size.
std::optional<quint64> mapped();
std::optional<quint64> resident();
// Of the memory groups the process runs in (each memory group from its own up to the root of
// its hierarchy, cgroup v1 and v2), the one with a limit that leaves the least room: its limit
// and what the group uses of it (less the file cache the kernel drops before it would end
// anything). Nothing when no group limits memory.
std::optional<Bound> group();

// All of the above, now.
Reading read();
// The tightest of the machine's memory, the address-space limit and the group's limit.
quint64 limit(const Reading &r);
// What is left under each of them, counting what the process (or its group) holds: the least.
quint64 left(const Reading &r);

// Where the system's files (/proc/self/…, the memory groups' folders) are read from: the root
// when empty, else a folder laid out like it (tests give one with memory groups of their own).
void setSystemRoot(const QString &root);

}  // namespace quorl::ProcessMemory
