#include "sound/ffmpeg_lazy.h"

#include "sound/lazy_library.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <array>
#include <string>

namespace quorl::FFmpeg {

namespace {

std::string soname(const char *library, int major) { return std::string("lib") + library + ".so." + std::to_string(major); }

// The libraries of the version this program was built against, loaded together once. When one
// cannot be loaded the others are let go again, and the next use tries all of them anew.
const std::array<void *, 5> &libraries()
{
    static const std::array<void *, 5> handles = [] {
        const std::array<std::string, 5> names{soname("avutil", LIBAVUTIL_VERSION_MAJOR),
                                               soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                               soname("swscale", LIBSWSCALE_VERSION_MAJOR),
                                               soname("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                               soname("avformat", LIBAVFORMAT_VERSION_MAJOR)};
        std::array<void *, 5> loaded{};
        try {
            for (std::size_t i = 0; i < names.size(); ++i)
                loaded[i] = LazyLibrary::open(names[i].c_str(), "FFmpeg");
        } catch (...) {
            for (void *library : loaded)
                if (library)
                    dlclose(library);
            throw;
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
    LazyLibrary::failToFind("FFmpeg", name);
}

}  // namespace quorl::FFmpeg
