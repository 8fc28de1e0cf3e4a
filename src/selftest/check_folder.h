#pragma once

// The folder of the self-test's files (the texture it loads, the document it saves and reads).
// A run must never read what an earlier run or another account left there.

#include <QString>

namespace quorl::SelfTestFolder {

// `<base>/quorl-selftest-<uid>`, removed with its content first and made again, empty and open
// to this user only (0700). When that name is held by anything else — another account's folder,
// a link, a file — or is in use by another run under way, a new folder with a unique name is made
// beside it instead. Empty text when no folder can be made.
QString prepare(const QString &base);

}  // namespace quorl::SelfTestFolder
