#include "../fuzz/svg_path_check.h"
#include "../support/fuzz_inputs.h"

#include <gtest/gtest.h>

// Every text the SVG path fuzzer ever failed on, and its seeds, must now parse or fail cleanly.
TEST(SVGPathFuzzRegressions, KeptInputsParseOrFailCleanly)
{
    const QList<quorl::test::FuzzInput> inputs = quorl::test::fuzzInputs(QStringLiteral("svg_path"));
    EXPECT_FALSE(inputs.isEmpty());
    for (const quorl::test::FuzzInput &input : inputs)
        EXPECT_EQ(quorl::fuzz::checkSVGPathText(QString::fromUtf8(input.bytes)), QString()) << input.path.toStdString();
}
