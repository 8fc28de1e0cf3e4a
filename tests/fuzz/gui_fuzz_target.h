#pragma once

// The start of a fuzz target whose code lays out text with Qt's fonts, which need the GUI
// application. Included by the target's one source file.

#include "fuzz_target.h"

#include <QGuiApplication>

// Fontconfig keeps its configuration, loaded once on first use, for the life of the process;
// that is no leak of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Readers warn about every broken part; printing them costs more than the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}
