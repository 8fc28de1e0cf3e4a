#include "sound/ffmpeg_lazy.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorl::FFmpeg {

namespace {

std::string soname(const char *library, int major) { return std::string("lib") + library + ".so." + std::to_string(major); }

// The libraries of the version this program was built against, each loaded once.
const std::array<void *, 5> &libraries()
{
    static const std::array<void *, 5> handles = [] {
        const std::array<std::string, 5> names{soname("avutil", LIBAVUTIL_VERSION_MAJOR),
                                               soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                               soname("swscale", LIBSWSCALE_VERSION_MAJOR),
                                               soname("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                               soname("avformat", LIBAVFORMAT_VERSION_MAJOR)};
        std::array<void *, 5> loaded{};
        for (std::size_t i = 0; i < names.size(); ++i) {
            loaded[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_GLOBAL);
            if (!loaded[i]) {
                std::fprintf(stderr, "Quorl could not load FFmpeg: %s\n", dlerror());
                std::abort();
            }
        }
        return loaded;
    }();
    return handles;
}

}  // namespace

void *symbol(const char *name)
{
    for (void *library : libraries())
        if (void *function = dlsym(library, name))
            return function;
    std::fprintf(stderr, "Quorl could not find %s in FFmpeg\n", name);
    std::abort();
}

}  // namespace quorl::FFmpeg
