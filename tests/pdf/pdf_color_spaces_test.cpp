// Colour spaces of fills: device, CMYK and Lab through colour management, ICC profiles by their
// component count, Indexed, Separation and DeviceN with their tint functions.

#include "pdf_test_support.h"

#include "pdf/pdf_color_management.h"

#include <QColorSpace>

using namespace quorl;
using namespace quorl::test;

namespace {

QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    QByteArray d = dict;
    d.insert(d.lastIndexOf(">>"), " /Length " + QByteArray::number(data.size()) + " ");
    return d + "\nstream\n" + data + "\nendstream";
}

RGBA fillOf(const QByteArray &content, const QByteArray &resources, const QList<QByteArray> &objects)
{
    const auto page = importPage(TestPage{content + " 0 0 m 50 0 l 50 50 l f", resources}, objects);
    EXPECT_EQ(page.layers.size(), 1);
    if (page.layers.isEmpty() || !page.layers[0]->shape)
        return {-1, -1, -1, -1};
    return page.layers[0]->shape->fill.base;
}

void expectColour(const RGBA &got, const RGBA &want, double tolerance = 0.004)
{
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

}  // namespace

TEST(PdfColorSpaces, FillsTakeTheirRealColours)
{
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const QByteArray cmykProfile = ColorManagement::genericCmykProfileData();
    ASSERT_FALSE(srgb.isEmpty());
    ASSERT_FALSE(cmykProfile.isEmpty());
    // Objects from 5 on: a CMYK tint function, a CMYK profile, an RGB profile, a broken one.
    const QList<QByteArray> objects{
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>",
        streamObject("<< /N 4 >>", cmykProfile),
        streamObject("<< /N 3 >>", srgb),
        streamObject("<< >>", "not a profile"),
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] >>",
    };
    const QByteArray resources =
        "<< /ColorSpace << /Gold [/Separation /Gold /DeviceCMYK 5 0 R] /Spot [/Separation /Spot /DeviceCMYK 99] "
        "/Three [/DeviceN [/A /B /C] /DeviceRGB 9 0 R] /Pal [/Indexed /DeviceRGB 1 <FF000000FF00>] "
        "/Short [/Indexed /DeviceRGB 255 <FF0000>] /NoHival [/Indexed /DeviceRGB] "
        "/Icc4 [/ICCBased 6 0 R] /Broken [/ICCBased 8 0 R] /IccRgb [/ICCBased 7 0 R] "
        "/Lab [/Lab << /WhitePoint [0.9642 1 0.8249] >>] /A /B /B /A /SpotPal [/Indexed /Gold 1 <0080>] >> >>";
    const RGBA gold = ColorManagement::cmyk(0, 0.2, 1, 0);
    struct Case {
        QByteArray content;
        RGBA want;
    } cases[] = {
        {"/Gold cs 1 sc", gold},
        {"/Gold cs", gold},                                   // initial: full tint
        {"/Gold cs 0 sc", {1, 1, 1, 1}},                       // no ink on paper
        {"/Spot cs 0.25 sc", {0.75, 0.75, 0.75, 1}},           // unusable function: 1 − tint
        {"/Spot cs 1 sc", {0, 0, 0, 1}},                       // never white at full tint
        {"/Three cs", {1, 0.5, 0.25, 1}},                      // initial (1 1 1) through the function
        {"/Pal cs 1.4 sc", {0, 1, 0, 1}},                      // index 1
        {"/Pal cs -3 sc", {1, 0, 0, 1}},                       // clamped to 0
        {"/Pal cs 7 sc", {0, 1, 0, 1}},                        // clamped to hival
        {"/Short cs 1 sc", {0, 0, 0, 1}},                      // lookup too short
        {"/NoHival cs 0 sc", {0, 0, 0, 1}},                    // hival 255, empty lookup
        {"/SpotPal cs 1 sc", ColorManagement::cmyk(0, 0.2 * 128 / 255.0, 128 / 255.0, 0)},
        {"/Icc4 cs 0 0 0 0 sc", {1, 1, 1, 1}},
        {"/Icc4 cs 0 0.2 1 0 sc", gold},
        {"/IccRgb cs 1 0 0 sc", {1, 0, 0, 1}},
        {"/Broken cs 0.2 0.4 0.6 sc", {0.2, 0.4, 0.6, 1}},     // rejected profile, N absent: RGB
        {"/A cs 0.3 sc", {0.3, 0.3, 0.3, 1}},                  // names that name each other: gray
        {"/Lab cs 100 0 0 sc", {1, 1, 1, 1}},
        {"0 0 0 0 k", {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        expectColour(fillOf(c.content, resources, objects), c.want);
    }
}

TEST(PdfColorSpaces, ProfilesAndConversions)
{
    // CMYK black is the press's black, a dark grey, not (0, 0, 0); rich black is darker still.
    const RGBA black = ColorManagement::cmyk(0, 0, 0, 1);
    EXPECT_GT(black.r, 0.05);
    EXPECT_LT(black.r, 0.3);
    const RGBA rich = ColorManagement::cmyk(1, 1, 1, 1);
    EXPECT_LT(rich.g, black.g);
    // Cyan is a blue-green, magenta a purple-red, yellow a yellow.
    const RGBA cyan = ColorManagement::cmyk(1, 0, 0, 0);
    EXPECT_LT(cyan.r, 0.2);
    EXPECT_GT(cyan.b, 0.8);
    const RGBA yellow = ColorManagement::cmyk(0, 0, 1, 0);
    EXPECT_GT(yellow.r, 0.9);
    EXPECT_LT(yellow.b, 0.2);
    // Lab: mid grey and a saturated red.
    const RGBA grey = ColorManagement::lab(50, 0, 0);
    expectColour(grey, {0.466, 0.466, 0.466, 1}, 0.01);
    EXPECT_GT(ColorManagement::lab(50, 80, 60).r, 0.8);

    // An ICC stream whose N disagrees with its profile falls back by N.
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const QList<QByteArray> objects{streamObject("<< /N 4 >>", srgb), streamObject("<< /N 1 >>", srgb)};
    const QByteArray resources = "<< /ColorSpace << /C [/ICCBased 5 0 R] /G [/ICCBased 6 0 R] >> >>";
    expectColour(fillOf("/C cs 0 0 0 1 sc", resources, objects), black);
    expectColour(fillOf("/G cs 0.5 sc", resources, objects), {0.5, 0.5, 0.5, 1});
}
