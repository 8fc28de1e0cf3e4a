// The four function types; the calculator of type 4 functions has pdf_calculator_test.cpp.

#include "pdf_test_support.h"

#include "pdf/pdf_function.h"

#include <qpdf/QPDF.hh>

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// Function objects parsed by qpdf from their PDF text, inside a scratch document.
class Functions {
public:
    Functions() { pdf_.emptyPDF(); }
    QPDFObjectHandle object(const std::string &text) { return QPDFObjectHandle::parse(&pdf_, text); }
    QPDFObjectHandle stream(const std::string &dict, const std::string &data)
    {
        QPDFObjectHandle s = QPDFObjectHandle::newStream(&pdf_, data);
        s.replaceDict(object(dict));
        return pdf_.makeIndirectObject(s);
    }
    std::optional<PDFFunction> make(const std::string &text) { return PDFFunction::make(object(text)); }

private:
    QPDF pdf_;
};

void expectNear(const QList<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(size_t(got.size()), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[qsizetype(i)], want[i], 1e-9) << "output " << i;
}

}  // namespace

TEST(PdfFunctions, Exponential)
{
    Functions f;
    const auto fn = f.make("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
    ASSERT_TRUE(fn);
    expectNear(fn->eval({0.25}), {0.75, 0, 0.25});
    expectNear(fn->eval({-1}), {1, 0, 0});
    expectNear(fn->eval({}), {1, 0, 0});
    expectNear(f.make("<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0] >>")->eval({1}), {0, 0});
    expectNear(f.make("<< /FunctionType 2 /Domain [0 1] /N 2 >>")->eval({0.5}), {0.25});
    EXPECT_TRUE(f.make("<< /FunctionType 2 /Domain [] >>")->eval({0.5}).isEmpty());
}

TEST(PdfFunctions, Stitching)
{
    Functions f;
    const std::string identity = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>";
    const std::string doubled = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [2] >>";
    const auto fn = f.make("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" + identity
                           + " " + doubled + "] >>");
    ASSERT_TRUE(fn);
    expectNear(fn->eval({0.5}), {0});      // the second function at 0
    expectNear(fn->eval({0.25}), {0.5});   // the first at 0.5
    expectNear(fn->eval({1}), {2});
    // Three bounds but two usable functions (one is not a function): k stays at 1.
    const auto short_ = f.make("<< /FunctionType 3 /Domain [0 1] /Bounds [0.2 0.4 0.6] /Encode [0 1 0 1 0 1 0 1] "
                               "/Functions [" + identity + " 7 " + doubled + "] >>");
    ASSERT_TRUE(short_);
    // x 0.9: k = 1 over [0.2, 0.4], encoded to 3.5, which the second function clamps to 1.
    expectNear(short_->eval({0.9}), {2});
}

TEST(PdfFunctions, Sampled)
{
    Functions f;
    const auto ramp = PDFFunction::make(f.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                                                 std::string("\x00\xff", 2)));
    ASSERT_TRUE(ramp);
    expectNear(ramp->eval({0.5}), {0.5});
    // Two inputs: the second picks the row (rounded), the first interpolates.
    const auto grid = PDFFunction::make(f.stream(
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 >>", std::string("\x00\x00\xff\xff", 4)));
    ASSERT_TRUE(grid);
    expectNear(grid->eval({0.5, 0.6}), {1});
    expectNear(grid->eval({0.5, 0.4}), {0});
    // 12-bit samples straddle bytes, high bit first: 0xABC and 0x123.
    const auto twelve = PDFFunction::make(f.stream(
        "<< /FunctionType 0 /Domain [0 1] /Range [0 4095] /Decode [0 4095] /Size [2] /BitsPerSample 12 >>",
        std::string("\xAB\xC1\x23", 3)));
    ASSERT_TRUE(twelve);
    expectNear(twelve->eval({0}), {0xABC});
    expectNear(twelve->eval({1}), {0x123});
    // Missing samples read as 0.
    const auto cut = PDFFunction::make(f.stream("<< /FunctionType 0 /Range [0 1] /Size [4] >>", std::string("\xff", 1)));
    ASSERT_TRUE(cut);
    expectNear(cut->eval({1}), {0});
    // Huge sizes overflow nothing.
    const auto huge = PDFFunction::make(f.stream(
        "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [999999999999 999999999999 999999999999] >>", "x"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->eval({1, 1, 1}).size(), 1);
}

TEST(PdfFunctions, CalculatorAndArrays)
{
    Functions f;
    const auto twice = PDFFunction::make(f.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 2 mul }"));
    ASSERT_TRUE(twice);
    expectNear(twice->eval({0.3}), {0.6});
    expectNear(twice->eval({0.7}), {1});
    const auto three = PDFFunction::make(f.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 9 0 9] >>", "{ 1 2 3 }"));
    expectNear(three->eval({0}), {2, 3});
    const auto each = f.make("[<< /FunctionType 2 /C0 [0] /C1 [1] >> << /FunctionType 2 /C0 [1] /C1 [0] >> 5 "
                             "<< /FunctionType 2 /C0 [0.5] /C1 [0.5] >>]");
    ASSERT_TRUE(each);
    EXPECT_EQ(each->kind(), PDFFunction::Kind::each);
    expectNear(each->eval({0.25}), {0.25, 0.75, 0.5});
}

TEST(PdfFunctions, UnusableObjectsGiveNone)
{
    Functions f;
    EXPECT_FALSE(f.make("<< /FunctionType 1 >>"));
    EXPECT_FALSE(f.make("<< /Domain [0 1] >>"));
    EXPECT_FALSE(f.make("<< /FunctionType 0 /Size [2] /Range [0 1] >>"));  // sampled needs a stream
    EXPECT_FALSE(f.make("<< /FunctionType 3 /Domain [0 1] >>"));
    EXPECT_FALSE(f.make("[1 2]"));
    EXPECT_FALSE(PDFFunction::make(f.stream("<< /FunctionType 4 /Domain [0 1] >>", "{ }")));  // no Range
    // A stitching function that contains itself ends at the depth limit.
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    QPDFObjectHandle made = f.stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ }");
    made.getDict().replaceKey("/Functions", array);
    array.appendItem(made);
    made.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(3));
    const auto loop = PDFFunction::make(made);
    EXPECT_FALSE(loop);
}

TEST(PdfFunctions, OneConstructionReadsOneAllowanceOfStreamData)
{
    // Parts that all name one large sample table read it once each only while the
    // construction's allowance lasts: four names of a table of half the allowance and a byte
    // decode the allowance, not four times half of it.
    Functions f;
    const std::string table(size_t(PDFFunction::maxSampleBytes / 2 + 1), '\x80');
    const QPDFObjectHandle samples =
        f.stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", table);
    QPDFObjectHandle parts = QPDFObjectHandle::newArray();
    for (int i = 0; i < 4; ++i)
        parts.appendItem(samples);
    pdfTakeDecodedBytes();
    const auto each = PDFFunction::make(parts);
    EXPECT_LE(pdfTakeDecodedBytes(), PDFFunction::maxSampleBytes);
    ASSERT_TRUE(each);
    // The parts that were read still work.
    EXPECT_NEAR(each->eval({0}).value(0), 128 / 255.0, 1e-9);
}
