#include "../fuzz/document_reader_check.h"
#include "../support/fuzz_inputs.h"

#include <gtest/gtest.h>

// Every input the document reader's fuzzer ever failed on, and its seeds, must now read or fail
// cleanly.
TEST(DocumentFuzzRegressions, KeptInputsReadOrFailCleanly)
{
    const QList<quorl::test::FuzzInput> inputs = quorl::test::fuzzInputs(QStringLiteral("document_reader"));
    EXPECT_GE(std::count_if(inputs.begin(), inputs.end(), [](const auto &i) { return i.kept; }), 3);
    for (const quorl::test::FuzzInput &input : inputs)
        EXPECT_EQ(quorl::fuzz::checkDocumentBytes(input.bytes), QString()) << input.path.toStdString();
}
