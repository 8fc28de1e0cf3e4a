// libFuzzer target for the PDF and Illustrator import: any bytes either import within bounds
// or fail with one of the import's messages; nothing crashes, hangs or escapes.

#include "pdf_import_check.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Fontconfig keeps its configuration, loaded once on first use, for the life of the process;
// that is no leak of the importer's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Text layers measure their type with Qt's fonts, which need the GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString broken = quorl::fuzz::checkPdfBytes(bytes);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "pdf import: %s\n", broken.toUtf8().constData());
        std::abort();
    }
    return 0;
}
