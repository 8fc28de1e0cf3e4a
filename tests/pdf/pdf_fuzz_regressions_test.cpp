#include "../fuzz/pdf_import_check.h"
#include "../support/fuzz_inputs.h"

#include <gtest/gtest.h>

// Every PDF input the import fuzzer ever failed on, and its seeds, must import or fail cleanly.
TEST(PdfFuzzRegressions, KeptInputsImportOrFailCleanly)
{
    const QList<quorl::test::FuzzInput> inputs = quorl::test::fuzzInputs(QStringLiteral("pdf_import"));
    EXPECT_GE(inputs.size(), 5);
    for (const quorl::test::FuzzInput &input : inputs)
        EXPECT_EQ(quorl::fuzz::checkPdfBytes(input.bytes), QString()) << input.path.toStdString();
}
