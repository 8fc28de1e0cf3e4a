#include "audio_devices.h"

#include "model/module_loader.h"

#include <cstdio>

namespace quorl::AudioDevices {

namespace {

struct Loaded {
    const Module *module = nullptr;
    QString error;
};

const Loaded &loaded()
{
    static const Loaded result = [] {
        Loaded loaded;
        QString why;
        loaded.module = Modules::table<Module>(QLatin1String(moduleFile), moduleEntry, moduleVersion, why);
        if (!loaded.module) {
            loaded.error = QStringLiteral("Couldn't load the audio devices: %1.").arg(why);
            std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
        }
        return loaded;
    }();
    return result;
}

}  // namespace

std::unique_ptr<Output> openOutput(const OutputFormat &format, const std::function<QIODevice *()> &source,
                                   std::function<void()> stopped)
{
    const Module *module = loaded().module;
    return std::unique_ptr<Output>(module ? module->openOutput(format, source, std::move(stopped)) : nullptr);
}

OpenedInput openInput()
{
    OpenedInput opened;
    const Module *module = loaded().module;
    if (!module) {
        opened.error = loaded().error;
        return opened;
    }
    opened.input.reset(module->openInput(opened.name, opened.rate, opened.channels, opened.error));
    return opened;
}

}  // namespace quorl::AudioDevices
