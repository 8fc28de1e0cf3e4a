#pragma once

// The recently used document files, kept in the user settings under "recentFiles": paths,
// newest first, without duplicates, at most 8.

#include <QString>
#include <QStringList>

namespace quorl::Recents {

// Records the file as the most recent one. A relative path is made absolute first, so the
// same file is never listed twice under two spellings; an empty path is ignored. The settings
// file is written on a thread of its own, without holding up the caller; paths() has the file
// at once.
void add(const QString &path);

// The recorded files that exist now, newest first. Missing files are left out here but stay
// recorded, so a file on an unmounted disk comes back with the disk.
QStringList paths();

// Returns once every file added so far is in the settings file (before the program ends, and
// before a test reads the file), or after `msecs` at most (-1: however long it takes); whether
// they all are.
bool waitUntilWritten(int msecs = -1);

} // namespace quorl::Recents
