#pragma once

// What the fuzz targets share: a broken property ends the run, saying what broke.

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace quorl::fuzz {

inline int report(const char *target, const QString &broken)
{
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", target, broken.toUtf8().constData());
        std::abort();
    }
    return 0;
}

}  // namespace quorl::fuzz
