#include "../fuzz/placed_picture_check.h"
#include "../support/fuzz_inputs.h"

#include <gtest/gtest.h>

// Every picture the placed-picture fuzzer ever failed on, and its seeds, must now read or be
// refused cleanly.
TEST(PlacedPictureFuzzRegressions, KeptInputsReadOrAreRefusedCleanly)
{
    const QList<quorl::test::FuzzInput> inputs = quorl::test::fuzzInputs(QStringLiteral("placed_picture"));
    EXPECT_FALSE(inputs.isEmpty());
    for (const quorl::test::FuzzInput &input : inputs)
        EXPECT_EQ(quorl::fuzz::checkPictureBytes(input.bytes), QString()) << input.path.toStdString();
}
