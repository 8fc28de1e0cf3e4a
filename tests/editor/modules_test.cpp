// The parts loaded at their first use are found from any program of the build (these tests
// live elsewhere in the build tree than the application), and a module that cannot be had
// gives a sentence, not a crash.

#include "model/module_loader.h"
#include "pdf/pdf_import.h"
#include "sound/audio_devices.h"

#include <gtest/gtest.h>

using namespace quorl;

TEST(Modules, EachModuleIsFoundAndOfThisVersion)
{
    QString error;
    EXPECT_NE(Modules::table<PDFImport::Module>(QLatin1String(PDFImport::moduleFile), PDFImport::moduleEntry,
                                                PDFImport::moduleVersion, error),
              nullptr)
        << error.toStdString();
    EXPECT_NE(Modules::table<AudioDevices::Module>(QLatin1String(AudioDevices::moduleFile), AudioDevices::moduleEntry,
                                                   AudioDevices::moduleVersion, error),
              nullptr)
        << error.toStdString();
}

TEST(Modules, AMissingOrForeignModuleIsASentence)
{
    struct Case {
        const char *file;
        const char *entry;
        int version;
        QString error;
    };
    const Case cases[] = {
        {"quorl-nowhere.so", "quorl_nowhere_module", 1, QStringLiteral("quorl-nowhere.so was not found beside the program")},
        {PDFImport::moduleFile, PDFImport::moduleEntry, PDFImport::moduleVersion + 1,
         QStringLiteral("quorl-pdf.so belongs to another version of Quorl")},
        {PDFImport::moduleFile, "quorl_nowhere_module", PDFImport::moduleVersion, QStringLiteral("quorl-pdf.so is not a module of this program")},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(Modules::table<PDFImport::Module>(QLatin1String(c.file), c.entry, c.version, error), nullptr) << c.file;
        EXPECT_TRUE(error.endsWith(c.error)) << error.toStdString();
    }
}
