#pragma once

// Parts of the program that need large libraries (PDF import, the audio devices) are modules
// of their own, loaded at their first use, so that a launch maps none of those libraries. Each
// module exports one function that returns its table of entry points.

#include <QString>

namespace quorl::Modules {

struct Loaded {
    void *entry = nullptr;  // the exported function, or nothing
    QString error;          // why there is none, for a user
};

// Looks for `file` beside the program, in the installed library folder, then where this build
// put it (tests and benchmarks live elsewhere in the build tree), and loads the first found with
// every symbol resolved. Call once per module and keep the result: loading is not repeated.
Loaded load(const QString &file, const char *entry);

// The table a module's entry returns (a struct whose first member is its `version`), when the
// module is found and of this version; otherwise nothing, and `error` says why.
template <class Table>
const Table *table(const QString &file, const char *entry, int version, QString &error)
{
    const Loaded found = load(file, entry);
    const Table *table = found.entry ? reinterpret_cast<const Table *(*)()>(found.entry)() : nullptr;
    if (table && table->version == version)
        return table;
    error = found.entry ? QStringLiteral("%1 belongs to another version of Quorl").arg(file) : found.error;
    return nullptr;
}

}  // namespace quorl::Modules
