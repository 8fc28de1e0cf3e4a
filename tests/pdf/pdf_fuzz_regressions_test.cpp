#include "../fuzz/pdf_import_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// Every PDF input a fuzzer ever failed on, and the seed corpus, must import or fail cleanly.
TEST(PdfFuzzRegressions, KeptInputsImportOrFailCleanly)
{
    const QList<QPair<QString, QString>> places{
        {QStringLiteral(QUORL_TEST_DATA "/fuzz-regressions"), QStringLiteral("pdf_import-*")},
        {QStringLiteral(QUORL_TEST_DATA "/../fuzz/pdf_import_seed_corpus"), QStringLiteral("*")},
    };
    int seeds = 0;
    for (const auto &[folder, pattern] : places) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(quorl::fuzz::checkPdfBytes(file.readAll()), QString()) << name.toStdString();
            seeds += pattern == u"*";
        }
    }
    EXPECT_GE(seeds, 5);
}
