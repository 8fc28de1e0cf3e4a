#include "../fuzz/document_reader_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// Every input a fuzzer ever failed on is kept and must now read or fail cleanly.
TEST(DocumentFuzzRegressions, KeptInputsReadOrFailCleanly)
{
    const QDir dir(QStringLiteral(QUORL_TEST_DATA "/fuzz-regressions"));
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : files) {
        if (name == QLatin1String("README") || name.startsWith(QLatin1Char('.')))
            continue;
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(quorl::fuzz::checkDocumentBytes(file.readAll()), QString()) << name.toStdString();
    }
}
