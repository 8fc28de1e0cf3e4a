#include "lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quorl::LazyLibrary {

void *symbol(const char *soname, const char *name)
{
    // Loading an already loaded library only finds it again.
    void *library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "Quorl could not load %s: %s\n", soname, dlerror());
        std::abort();
    }
    if (void *function = dlsym(library, name))
        return function;
    std::fprintf(stderr, "Quorl could not find %s in %s\n", name, soname);
    std::abort();
}

}  // namespace quorl::LazyLibrary
