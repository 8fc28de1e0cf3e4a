// Type looks the same wherever it is drawn: on the page, onto a clear picture laid over the page
// afterwards (as the canvas keeps the layers over a dragged one), inside a group composited as
// one, at any size, turn and colour; and dark type on paper keeps the weight the raster engine
// gives it.

#include "render_fixtures.h"

#include "model/font_resolver.h"

#include <QTextLayout>

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

Layer type(const QString &font, double size, RGBA colour, double degrees, QPointF at)
{
    Layer l(LayerKind::text, QStringLiteral("Type"));
    TextContent t;
    t.string = QStringLiteral("Hamburgefonts 0123\nquick waves jolt");
    t.fontName = font;
    t.fontSize = size;
    t.color = colour;
    l->text = t;
    l->transform.position = at;
    l->transform.rotation = AnimatableDouble(degrees);
    l->outTime = 10;
    return l;
}

// The largest difference of one channel, and where.
std::pair<int, QPoint> farthest(const QImage &a, const QImage &b)
{
    std::pair<int, QPoint> most{0, {}};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            if (const int d = std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]); d > most.first)
                most = {d, QPoint(x / 4, y)};
    return most;
}

// Darkness summed over the green channel.
qint64 ink(const QImage &image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += 255 - image.constScanLine(y)[4 * x + 1];
    return sum;
}

TEST(RendererText, TypeShowsAlikeOnThePageThroughAClearPictureAndInAGroupDrawnAsOne)
{
    struct Case {
        const char *what;
        QString font;  // NimbusSans: CFF outlines; DejaVuSans: TrueType
        double size;
        RGBA colour;
        double degrees;
    };
    const QList<Case> cases{
        {"small dark CFF type", QStringLiteral("NimbusSans-Regular"), 9, {0, 0, 0, 1}, 0},
        {"dark CFF type", QStringLiteral("NimbusSans-Regular"), 14, {0.05, 0.05, 0.1, 1}, 0},
        {"light CFF type over the dark stripe", QStringLiteral("NimbusSans-Bold"), 13, {1, 1, 1, 1}, 0},
        {"coloured CFF type, turned", QStringLiteral("NimbusSans-Regular"), 16, {0.1, 0.3, 0.9, 1}, 30},
        {"half-clear CFF type", QStringLiteral("NimbusSans-Regular"), 12, {0.6, 0.1, 0.1, 0.5}, 0},
        {"CFF type drawn as outlines", QStringLiteral("NimbusSans-Regular"), 80, {0, 0, 0, 1}, 0},
        {"TrueType type", QStringLiteral("DejaVuSans"), 14, {0, 0, 0, 1}, 0},
    };
    // Under the type: a pale ground with a dark stripe across it.
    const auto ground = [] {
        QuorlDocument d = smallDoc(360, 160, {0.97, 0.95, 0.9, 1});
        d.layers() = {rectLayer(QRectF(0, 50, 360, 32), {0.1, 0.15, 0.2, 1})};
        return d;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Layer words = type(c.font, c.size, c.colour, c.degrees, QPointF(180, 80));
        QuorlDocument page = ground();
        page.layers().append(words);
        const QImage direct = draw(page);
        ASSERT_GT(farthest(direct, draw(ground())).first, 80) << "the type shows";

        struct Way {
            const char *what;
            std::function<QImage()> draw;
        };
        const QList<Way> ways{
            {"laid over through a clear picture", [&] {
                 QuorlDocument alone = page;
                 alone.layers() = {words};
                 RenderOptions clear;
                 clear.drawBackground = false;
                 const QImage picture = draw(alone, clear);
                 QImage out = draw(ground());
                 QPainter p(&out);
                 p.drawImage(0, 0, picture);
                 return out;
             }},
            // Nearly opaque: composited as one unit from a clear bitmap of its own.
            {"in a group drawn as one", [&] {
                 Layer unit = group({words});
                 unit->opacity = 0.998;
                 QuorlDocument grouped = ground();
                 grouped.layers().append(unit);
                 return draw(grouped);
             }},
        };
        for (const Way &w : ways) {
            const auto [most, at] = farthest(direct, w.draw());
            EXPECT_LE(most, 1) << w.what << ": " << most << " levels apart at (" << at.x() << ", " << at.y() << ")";
        }
    }
}

// Dark type on white paper keeps the weight the raster engine gives the same glyphs drawn on
// opaque pixels: no heavier, no lighter.
TEST(RendererText, DarkTypeOnPaperKeepsTheRasterEnginesWeight)
{
    for (const QString &name : {QStringLiteral("NimbusSans-Regular"), QStringLiteral("DejaVuSans")}) {
        SCOPED_TRACE(name.toStdString());
        QuorlDocument doc = smallDoc(420, 60);
        Layer words = type(name, 13, {0, 0, 0, 1}, 0, QPointF(210, 30));
        words->text->string = QStringLiteral("The quick brown fox jumps over the lazy dog");
        doc.layers() = {words};
        const qint64 ours = ink(draw(doc));

        // The same face and size laid out and drawn by the raster engine straight onto white.
        QFont font = FontResolver::resolve(name).font(13);
        QTextLayout layout(words->text->string, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QImage theirs(420, 60, QImage::Format_RGBA8888_Premultiplied);
        theirs.fill(Qt::white);
        QPainter p(&theirs);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.setPen(Qt::black);
        for (const QGlyphRun &run : layout.glyphRuns())
            p.drawGlyphRun(QPointF(10.3, 35.4), run);
        p.end();
        const qint64 expected = ink(theirs);
        ASSERT_GT(expected, 0);
        EXPECT_NEAR(double(ours) / double(expected), 1.0, 0.03) << ours << " against " << expected;
    }
}

}  // namespace
