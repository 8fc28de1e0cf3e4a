// The calculator of type 4 functions. It needs neither qpdf nor the rest of the import, so the
// fuzz build compiles these tests with its sanitizers and the standard library's own checks.

#include "pdf/pdf_calculator.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace quorl;

namespace {

std::vector<double> runProgram(const QString &program, std::vector<double> stack = {})
{
    PSItem::run(PSItem::parse(program), stack);
    return stack;
}

}  // namespace

TEST(PdfCalculator, Operators)
{
    struct Case {
        const char *program;
        std::vector<double> stack;
        std::vector<double> want;
    } cases[] = {
        {"{ 2 mul }", {0.3}, {0.6}},
        {"1 2 sub", {}, {-1}},
        {"7 2 div", {}, {3.5}},
        {"7 2 idiv", {}, {3}},
        {"-7 2 idiv", {}, {-3}},
        {"-7 2 mod", {}, {-1}},
        {"5 0 div 5 0 idiv 5 0 mod", {}, {0, 0, 0}},
        {"add", {}, {0}},
        {"sub", {4}, {-4}},
        {"0 1 atan 1 0 atan -1 0 atan 0 -1 atan", {}, {0, 90, 270, 180}},
        {"2 3 exp", {}, {8}},
        {"0 ln", {}, {std::log(1e-12)}},
        {"1 2 lt 2 1 lt 1 1 le", {}, {1, 0, 1}},
        {"1 { 5 } if", {}, {5}},
        {"0 { 5 } if", {}, {}},
        {"0 { 1 } { 2 } ifelse", {}, {2}},
        {"1 2 3 3 1 roll", {}, {3, 1, 2}},
        {"1 2 3 3 -1 roll", {}, {2, 3, 1}},
        {"1 2 3 2 copy", {}, {1, 2, 3, 2, 3}},
        {"1 2 3 0 index", {}, {1, 2, 3, 3}},
        {"1 2 3 5 index", {}, {1, 2, 3, 0}},
        {"1 4 bitshift 16 -2 bitshift 0 not 5 not", {}, {16, 4, 1, -6}},
        {"-1 -70 bitshift 1 70 bitshift", {}, {-1, 0}},
        {"3 foo", {}, {3}},
        {"1e3 +5 2x", {}, {1000, 5}},
        {"2.5 round -2.5 round 2.7 truncate -2.7 floor 2.1 ceiling", {}, {3, -3, 2, -3, 3}},
        {"90 sin 0 cos -4 sqrt 100 log", {}, {1, 1, 0, 2}},
        {"1 2 exch dup pop", {}, {2, 1}},
        {"5 6 eq 5 6 ne true false and 1 3 or 6 3 xor", {}, {0, 1, 0, 3, 5}},
        {"1e300 1e300 mul 2 idiv", {}, {}},  // no integer form: the operator is skipped
        {"} 1 2", {7}, {7}},                  // a stray brace ends the program
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const std::vector<double> got = runProgram(QString::fromLatin1(c.program), c.stack);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-9);
    }
    // Comparisons with NaN follow the table literally; a NaN condition counts as true.
    const std::vector<double> n = runProgram("nan 1 eq nan 1 ne nan 1 gt nan 1 lt nan { 9 } if");
    ASSERT_EQ(n.size(), 5u);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 1);
    EXPECT_EQ(n[2], 1);
    EXPECT_EQ(n[3], 1);
    EXPECT_EQ(n[4], 9);
    EXPECT_TRUE(std::isnan(runProgram("nan")[0]));
}

TEST(PdfCalculator, HostileProgramsStayBounded)
{
    // Copies that would pass the stack's bound do nothing; pushes past it are dropped.
    EXPECT_EQ(runProgram("1 1 copy 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy 128 copy 256 copy 512 copy").size(), 512u);
    EXPECT_EQ(runProgram("1" + QString(" dup").repeated(5000)).size(), PSItem::maxStack);
    const QString deep = QString("{ ").repeated(1'000'000) + "1" + QString(" }").repeated(1'000'000);
    EXPECT_TRUE(runProgram(deep).empty());
    const QString ifs = QString("1 { ").repeated(5000) + "7" + QString(" } if").repeated(5000);
    EXPECT_LE(runProgram(ifs).size(), 1u);
}

// copy repeats the top n values at every size the stack can have when it runs, with room to
// spare and without, and does nothing when n is not 1 to the stack's size or the copies would
// pass the stack's bound. It inserted a range of the stack into the stack itself, which the
// language leaves undefined however the library happened to behave; the fuzz build runs this
// with the library's checks, which refused it.
TEST(PdfCalculator, CopyRepeatsTheTopValuesAtEveryStackSize)
{
    const qint64 bound = qint64(PSItem::maxStack);
    const std::vector<PSItem> copy = PSItem::parse(QStringLiteral("copy"));
    for (qint64 size = 0; size < bound; ++size) {
        std::vector<double> values(size_t(size), 0.0);
        std::iota(values.begin(), values.end(), 1.0);
        for (const qint64 n : {qint64(-1), qint64(0), qint64(1), qint64(2), size / 2, size - 1, size, size + 1,
                               bound - size, bound - size + 1}) {
            const bool copies = n >= 1 && n <= size && size + n <= bound;
            std::vector<double> want = values;
            if (copies)
                want.insert(want.end(), values.end() - n, values.end());
            for (const bool spare : {false, true}) {
                std::vector<double> stack = values;
                stack.push_back(double(n));
                if (spare)
                    stack.reserve(size_t(bound));
                else
                    stack.shrink_to_fit();
                PSItem::run(copy, stack);
                ASSERT_EQ(stack, want) << "stack of " << size << ", " << n << " copy" << (spare ? ", room to spare" : "");
            }
        }
    }
}
