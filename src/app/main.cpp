#include "app/headless_render.h"
#include "render/material_processor.h"
#include "sound/sound_renderer.h"

#include <QGuiApplication>
#include <QTextStream>

namespace {

bool wantsHeadless(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if ((arg == "--render" && i + 1 < argc) || arg == "--texture-stats")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    // A headless run needs fonts but no screen: without a display, render offscreen.
    if (wantsHeadless(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorl"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quorl"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUORL_VERSION));

    // Soundtracks look for their rendered chain in the sound cache from here on.
    quorl::AudioRenderer::installCacheLocator();

    const QStringList arguments = QGuiApplication::arguments();
    if (const auto status = quorl::HeadlessRender::runIfRequested(arguments))
        return *status;
    if (arguments.contains(QStringLiteral("--texture-stats"))) {
        quorl::MaterialProcessor::printStats();
        return 0;
    }

    QTextStream(stdout) << "Quorl " << QUORL_VERSION << ": the editor window is not available in this build; "
                        << "use --render OUTPUT.png to render a document.\n";
    return 0;
}
