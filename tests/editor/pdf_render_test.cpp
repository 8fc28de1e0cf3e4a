// Imported pages drawn by the renderer against pdftoppm's drawing of the same page, probed
// inside each area of one colour, away from the anti-aliased edges.

#include "pdf/pdf_importer.h"
#include "render/renderer.h"

#include "../pdf/pdf_test_support.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

struct Probe {
    QPointF at;  // page points, from the top left
    const char *what;
};

struct Drawn {
    QImage ours;
    QImage theirs;
};

// Page 1 of the file as this import and renderer draw it and as pdftoppm does, one pixel per
// point. Nothing (the test is skipped) without pdftoppm.
std::optional<Drawn> drawBoth(PdfFiles &files, const QByteArray &pdf)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        return std::nullopt;
    const QString path = files.write(QStringLiteral("page.pdf"), pdf);
    const QuorlDocument doc = PDFImporter::makeDocument(path);
    const std::optional<QImage> ours = Renderer::renderFrame(doc, 0, nullptr, 1);
    EXPECT_TRUE(ours);
    if (!ours)
        return Drawn{};
    const QString base = files.path(QStringLiteral("reference"));
    QProcess run;
    run.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-scale-to-x"),
                         QString::number(ours->width()), QStringLiteral("-scale-to-y"), QString::number(ours->height()),
                         path, base});
    EXPECT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    return Drawn{ours->convertToFormat(QImage::Format_RGB32), QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32)};
}

void expectSameColours(const Drawn &d, const QList<Probe> &probes)
{
    ASSERT_EQ(d.ours.size(), d.theirs.size());
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.what);
        const QRgb a = d.ours.pixel(p.at.toPoint()), b = d.theirs.pixel(p.at.toPoint());
        EXPECT_NEAR(qRed(a), qRed(b), 24) << "at " << p.at.x() << ", " << p.at.y();
        EXPECT_NEAR(qGreen(a), qGreen(b), 24) << "at " << p.at.x() << ", " << p.at.y();
        EXPECT_NEAR(qBlue(a), qBlue(b), 24) << "at " << p.at.x() << ", " << p.at.y();
    }
}

QByteArray rgbImage(int w, int h, const QByteArray &row)
{
    QByteArray data;
    for (int y = 0; y < h; ++y)
        data += row;
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h)
         + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + QByteArray::number(data.size()) + " >>\nstream\n"
         + data + "\nendstream";
}

const QByteArray red("\xff\x00\x00", 3), green("\x00\xff\x00", 3), blue("\x00\x00\xff", 3), yellow("\xff\xff\x00", 3),
    black("\x00\x00\x00", 3);

}  // namespace

// An image whose width in pixels is odd, cut by a clip that keeps part of it: the kept pixels
// stay where they were, not half a pixel aside.
TEST(PdfRender, ClippedImagesOfOddSizesKeepTheirPlace)
{
    PdfFiles files;
    const QByteArray resources = "<< /XObject << /Im 5 0 R >> >>";
    const QByteArray box = "[0 0 200 100]";
    const struct {
        const char *name;
        QByteArray content;
        QByteArray image;
        QList<Probe> probes;
    } cases[] = {
        // Three columns of 50 pt from x 20; the clip keeps 20…110: red 20…70, green 70…110.
        {"3 × 3 clipped to its left 90 pt", "q 20 20 90 60 re W n 150 0 0 60 20 20 cm /Im Do Q",
         rgbImage(3, 3, red + green + blue),
         {{{45, 50}, "red column"}, {{95, 50}, "green column"}, {{125, 50}, "clipped blue"}, {{10, 50}, "left of it"}}},
        // Five stripes of 20 pt from x 20; the clip keeps the second and third.
        {"5 × 1 clipped to two stripes", "q 40 20 40 50 re W n 100 0 0 50 20 20 cm /Im Do Q",
         rgbImage(5, 1, red + green + blue + yellow + black),
         {{{50, 55}, "green stripe"}, {{70, 55}, "blue stripe"}, {{30, 55}, "clipped red"}, {{90, 55}, "clipped yellow"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Drawn> d = drawBoth(files, makePdf({TestPage{c.content, resources, box}}, {c.image}));
        if (!d)
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
        expectSameColours(*d, c.probes);
    }
}

// A clip on the edge between two rows or columns of an image shows nothing of the one beyond
// it, not even blended in by the smoothing of the enlarged pixels. The page heights and places
// are ones where the clip, mapped into the image, comes out a rounding error past the edge.
TEST(PdfRender, AClipOnAPixelEdgeShowsNothingOfThePixelsBeyond)
{
    PdfFiles files;
    const QByteArray resources = "<< /XObject << /Im 5 0 R >> >>";
    const QByteArray rows = rgbImage(1, 3, red + green + blue), columns = rgbImage(3, 1, red + green + blue);
    // Rows of 30 units from y 20: blue 20…50, green 50…80, red 80…110.
    const QByteArray tall = "60 0 0 90 20 20 cm /Im Do";
    const struct {
        const char *name;
        QByteArray box;
        QByteArray content;
        QByteArray image;
        QList<Probe> probes;  // page points from the top left
    } cases[] = {
        {"rows clipped above the green and blue edge", "[0 0 200 120]", "q 0 50 200 80 re W n " + tall + " Q", rows,
         {{{50, 68}, "green, 2 above the edge"}, {{50, 55}, "green"}, {{50, 25}, "red"}, {{50, 85}, "clipped blue"}}},
        {"rows clipped below the red and green edge", "[0 0 200 135]", "q 0 0 200 80 re W n " + tall + " Q", rows,
         {{{50, 57}, "green, 2 below the edge"}, {{50, 70}, "green"}, {{50, 100}, "blue"}, {{50, 40}, "clipped red"}}},
        // Columns of 30 from x 21: red 21…51, green 51…81, blue 81…111.
        {"columns clipped right of the red and green edge", "[0 0 200 130]", "q 51 0 150 130 re W n 90 0 0 60 21 20 cm /Im Do Q",
         columns, {{{53, 80}, "green, 2 right of the edge"}, {{95, 80}, "blue"}, {{35, 80}, "clipped red"}}},
        // From x 65: red 65…95, green 95…125, blue 125…155.
        {"columns clipped left of the green and blue edge", "[0 0 200 130]", "q 0 0 125 130 re W n 90 0 0 60 65 20 cm /Im Do Q",
         columns, {{{123, 80}, "green, 2 left of the edge"}, {{80, 80}, "red"}, {{140, 80}, "clipped blue"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Drawn> d = drawBoth(files, makePdf({TestPage{c.content, resources, c.box}}, {c.image}));
        if (!d)
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
        expectSameColours(*d, c.probes);
    }
}

// A form without resources of its own uses the page's, and those may come from the page tree.
TEST(PdfRender, FormsFindResourcesThePageInherits)
{
    PdfFiles files;
    const QByteArray form = "0 0 1 rg 20 20 60 40 re f 1 0 0 rg 120 20 60 40 re f";
    const QByteArray formObject = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Length "
                                + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream";
    const QByteArray pdf = makePdf({TestPage{"/Fm Do", QByteArray(), "[0 0 200 100]"}}, {formObject}, {},
                                   "/Resources << /XObject << /Fm 5 0 R >> >>");
    const std::optional<Drawn> d = drawBoth(files, pdf);
    if (!d)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    expectSameColours(*d, {{{50, 60}, "blue rectangle"}, {{150, 60}, "red rectangle"}, {{100, 60}, "between them"}});
    // The probes must see paint, not two blank pages.
    EXPECT_EQ(d->theirs.pixel(50, 60), qRgb(0, 0, 255));
}

// After h the current point is the closed subpath's start, and a following curve is drawn from
// there, as pdftoppm draws it.
TEST(PdfRender, ACurveAfterACloseIsDrawnFromTheSubpathsStart)
{
    PdfFiles files;
    const QByteArray content = "0 0 0 RG 8 w 20 80 m 60 80 l 60 40 l h 100 80 140 80 180 80 c S";
    const std::optional<Drawn> d = drawBoth(files, makePdf({TestPage{content, "<< >>", "[0 0 200 100]"}}));
    if (!d)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    expectSameColours(*d, {{{120, 20}, "the curve"}, {{40, 20}, "the square's top"}, {{120, 50}, "under the curve"}});
    EXPECT_EQ(d->theirs.pixel(120, 20), qRgb(0, 0, 0));
}
