// Type looks the same wherever it is drawn: on the page, onto a clear picture laid over the page
// afterwards (as the canvas keeps the layers over a dragged one), inside a group composited as
// one, at any size, turn and colour; and small type of either polarity on white and black paper
// keeps the weight the raster engine gives it.

#include "render_fixtures.h"

#include "model/font_resolver.h"
#include "model/text_layout.h"
#include "render/text_painter.h"

#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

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
        std::optional<RGBA> card = std::nullopt;  // a card under all the type
    };
    const QList<Case> cases{
        {"small dark CFF type", QStringLiteral("NimbusSans-Regular"), 9, {0, 0, 0, 1}, 0},
        {"dark CFF type", QStringLiteral("NimbusSans-Regular"), 14, {0.05, 0.05, 0.1, 1}, 0},
        {"light CFF type over the dark stripe", QStringLiteral("NimbusSans-Bold"), 13, {1, 1, 1, 1}, 0},
        {"coloured CFF type, turned", QStringLiteral("NimbusSans-Regular"), 16, {0.1, 0.3, 0.9, 1}, 30},
        {"half-clear CFF type", QStringLiteral("NimbusSans-Regular"), 12, {0.6, 0.1, 0.1, 0.5}, 0},
        {"CFF type drawn as outlines", QStringLiteral("NimbusSans-Regular"), 80, {0, 0, 0, 1}, 0},
        {"TrueType type", QStringLiteral("DejaVuSans"), 14, {0, 0, 0, 1}, 0},
        {"red CFF type on a dark card", QStringLiteral("NimbusSans-Regular"), 14, {1, 0, 0, 1}, 0,
         RGBA(0.1, 0.1, 0.3, 1)},
        {"grey CFF type on a white card, turned", QStringLiteral("Inter-Regular"), 12, {0.5, 0.5, 0.5, 1}, 30,
         RGBA(1, 1, 1, 1)},
    };
    // Under the type: a pale ground with a dark stripe across it, and the card.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto ground = [&] {
            QuorlDocument d = smallDoc(360, 160, {0.97, 0.95, 0.9, 1});
            d.layers() = {rectLayer(QRectF(0, 50, 360, 32), {0.1, 0.15, 0.2, 1})};
            if (c.card)
                d.layers().append(rectLayer(QRectF(10, 10, 340, 140), *c.card));
            return d;
        };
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
            // As the canvas keeps the layers over a dragged one: what lies under the type is not
            // in the picture, and need not be.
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

// ---- the weight of type on every ground ------------------------------------------------------

namespace {

// How far the type moves the pixels from the ground within `area` (everywhere when null), summed
// over every pixel and colour channel.
double inkOn(const QImage &drawn, const QImage &ground, QRect area = {})
{
    area = area.isNull() ? drawn.rect() : area & drawn.rect();
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = 4 * area.left(); x < 4 * (area.right() + 1); ++x)
            if (x % 4 != 3)
                sum += std::abs(drawn.constScanLine(y)[x] - ground.constScanLine(y)[x]);
    return sum;
}

// The alpha at which glyphs the system lays itself lay `colour` at each of the 256 levels of
// coverage: a curve picked by the colour, whatever the ground.
std::array<double, 256> curveOf(RGBA colour)
{
    const QColor opaque = QColor::fromRgbF(float(colour.r), float(colour.g), float(colour.b));
    std::array<double, 256> alpha{};
    for (int i = 0; i < 256; ++i)
        alpha[size_t(i)] = glyphAlpha(i / 255.0, opaque);
    return alpha;
}

// Draws the glyphs the renderer lays for `words` (unscaled, unturned) at the places and the size
// it lays them, each run from the font `sized` gives for the run's font and that size.
void drawGlyphsOf(QPainter &p, const Layer &words, const std::function<QRawFont(const QRawFont &, double)> &sized)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const TextLayout layout(*words->text, designTime);
    const double f = layout.fontSize() / TextLayout::referencePixelSize;
    for (const TextLayout::Line &line : layout.lines()) {
        p.setWorldTransform(QTransform::fromScale(1 / f, 1 / f) * line.transform * words->transform.at(designTime));
        for (const QGlyphRun &run : line.visibleGlyphRuns) {
            QGlyphRun atSize = run;
            atSize.setRawFont(sized(run.rawFont(), layout.fontSize()));
            QList<QPointF> positions = run.positions();
            for (QPointF &at : positions)
                at *= f;
            atSize.setPositions(positions);
            p.drawGlyphRun(QPointF(0, 0), atSize);
        }
    }
}

// The coverage (0–1) of each pixel by the text's glyphs at their place, as the raster engine
// draws them in white onto clear pixels: there it lays them plainly, so a pixel's alpha is its
// coverage.
std::vector<double> coverageOf(QSize size, const Layer &words)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setPen(Qt::white);
    drawGlyphsOf(p, words, [](QRawFont font, double px) {
        font.setPixelSize(px);
        return font;
    });
    p.end();
    std::vector<double> k;
    k.reserve(size_t(size.width()) * size_t(size.height()));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            k.push_back(qAlpha(reinterpret_cast<const QRgb *>(out.constScanLine(y))[x]) / 255.0);
    return k;
}

// The ink that laying `colour` over `ground` at each pixel's coverage (through the curve, for a
// face the system lays itself) with plain "over" gives, and the mean share of the colour's full
// difference from the ground that this ink is: where that is small, the type hardly shows.
std::pair<double, double> laidOver(const QImage &ground, const std::vector<double> &coverage, RGBA colour,
                                   bool curve)
{
    const std::array<double, 256> through = curveOf(colour);
    double ink = 0, laid = 0;
    for (int y = 0; y < ground.height(); ++y) {
        for (int x = 0; x < ground.width(); ++x) {
            const double k = coverage[size_t(y) * size_t(ground.width()) + size_t(x)];
            if (k <= 0)
                continue;
            const double a = colour.a * (curve ? through[size_t(std::lround(k * 255))] : k);
            const uchar *g = ground.constScanLine(y) + 4 * x;
            const std::array<double, 3> c{colour.r, colour.g, colour.b};
            for (int ch = 0; ch < 3; ++ch)
                ink += a * std::abs(255 * c[ch] - g[ch]);
            laid += a;
        }
    }
    return {ink, laid > 0 ? ink / (laid * 3 * 255) : 0};
}

struct Face {
    QString name;
    bool laidBySystem;  // CFF outlines: the system lays their coverage; the raster engine others
};

QList<Face> faces()
{
    const QList<Face> all{{QStringLiteral("NimbusSans-Regular"), true},
                          {QStringLiteral("Inter-Regular"), true},
                          {QStringLiteral("DejaVuSans"), false}};
    for (const Face &f : all) {
        const ResolvedFont resolved = FontResolver::resolve(f.name);
        EXPECT_EQ(resolved.postScriptName, f.name) << "the face is installed";
        EXPECT_EQ(!QRawFont::fromFont(resolved.font(12)).fontTable("CFF ").isEmpty(), f.laidBySystem) << f.name.toStdString();
    }
    return all;
}

}  // namespace

// Type's weight follows its colour and face alone: on a page of any colour, a card, a gradient, a
// picture or a see-through layer, each glyph's coverage (through its colour's curve, for faces
// the system lays itself) is laid in the type's colour with plain "over"; and neighbouring greys
// weigh alike, against their bare coverage, so that no colour steps from one curve to another.
TEST(RendererText, TypeLaysItsCoverageInItsColourWithPlainOverOnEveryGround)
{
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1}, blue{0x30 / 255.0, 0x60 / 255.0, 0xC0 / 255.0, 1},
        grey{128 / 255.0, 128 / 255.0, 128 / 255.0, 1};
    const QSize size(220, 50);
    const QRectF card(10, 5, 200, 40);
    const auto ramp = [&](const QRectF &where) {
        Layer l = rectLayer(where, black);
        l->shape->fillType = PaintType::linear;
        l->shape->setFill2(white);
        l->shape->setGradientAngle(AnimatableDouble(0));
        return l;
    };
    const auto withOpacity = [](Layer l, double opacity) {
        l->opacity = AnimatableDouble(opacity);
        return l;
    };
    QImage pixels(200, 40, QImage::Format_RGBA8888_Premultiplied);
    {
        QPainter p(&pixels);
        QLinearGradient across(0, 0, 200, 40);
        across.setColorAt(0, QColor(230, 40, 20));
        across.setColorAt(0.5, QColor(30, 200, 60));
        across.setColorAt(1, QColor(20, 30, 120));
        p.fillRect(pixels.rect(), across);
        for (int x = 0; x < 200; x += 16)
            p.fillRect(x, 0, 5, 40, QColor(250, 240, 200));
    }
    Layer picture(LayerKind::raster, QStringLiteral("Picture"));
    picture->raster = RasterContent{PixelImage(pixels)};
    picture->transform.position = card.center();
    picture->outTime = 10;
    struct Ground {
        const char *what;
        RGBA page;
        QList<Layer> under;
    };
    const QList<Ground> grounds{
        {"white page", white, {}},
        {"black page", black, {}},
        {"blue page", blue, {}},
        {"mid grey page", grey, {}},
        {"black-to-white gradient on a white page", white, {ramp(QRectF(QPointF(0, 0), size))}},
        {"gradient card on a black page", black, {ramp(card)}},
        {"white card on a black page", black, {rectLayer(card, white)}},
        {"white card at opacity 0.99 on a black page", black, {withOpacity(rectLayer(card, white), 0.99)}},
        {"picture on a white page", white, {picture}},
        {"white card at half opacity on a black page", black, {withOpacity(rectLayer(card, white), 0.5)}},
        {"half-clear red fill on a blue page", blue, {rectLayer(card, {1, 0, 0, 0.5})}},
    };
    struct Colour {
        QString what;
        RGBA colour;
        double opacity = 1;
    };
    QList<Colour> colours;
    for (int v = 0x76; v <= 0x8A; ++v)
        colours.append({QLatin1Char('#') + QString::number(v, 16).toUpper().repeated(3), {v / 255.0, v / 255.0, v / 255.0, 1}});
    const int greys = int(colours.size());
    colours += QList<Colour>{
        {"white", white},
        {"red", {1, 0, 0, 1}},
        {"blue", {0, 0, 1, 1}},
        {"black", black},
        {"half-clear orange", {1, 0.5, 0, 0.5}},
        {"white at layer opacity 0.6", white, 0.6},
    };
    const QList<Face> all = faces();

    double worstOfAll = 0;
    for (const Ground &g : grounds) {
        QuorlDocument doc = smallDoc(size.width(), size.height(), g.page);
        doc.layers() = g.under;
        const QImage ground = draw(doc);
        double worst = 0, worstStep = 0;
        for (const Face &face : all) {
            for (int px = 11; px <= 20; ++px) {
                Layer words = type(face.name, px, black, 0, QPointF(size.width() / 2.0, size.height() / 2.0));
                words->text->string = QStringLiteral("Hamburgefonstiv");
                const std::vector<double> coverage = coverageOf(size, words);
                std::optional<double> lastWeight;
                for (qsizetype i = 0; i < colours.size(); ++i) {
                    const Colour &c = colours[i];
                    words->text->color = c.colour;
                    words->opacity = AnimatableDouble(c.opacity);
                    RGBA seen = c.colour;
                    seen.a *= c.opacity;
                    QuorlDocument page = doc;
                    page.layers().append(words);
                    const double ours = inkOn(draw(page), ground);
                    const auto [expected, contrast] = laidOver(ground, coverage, seen, face.laidBySystem);
                    // Where the type hardly shows (a grey on grey) its weight means nothing.
                    const bool shows = contrast >= 0.15;
                    const double weight = expected > 0 ? ours / expected : 0;
                    const double bare = laidOver(ground, coverage, seen, false).first;
                    const double againstBare = bare > 0 ? ours / bare : 0;
                    const std::string where = std::string(g.what) + ", " + face.name.toStdString() + " "
                        + std::to_string(px) + " px, " + c.what.toStdString();
                    if (shows) {
                        worst = std::max(worst, std::abs(weight - 1));
                        EXPECT_NEAR(weight, 1, 0.03) << where << ": " << ours << " of ink against " << expected;
                    }
                    if (i < greys && shows) {
                        if (lastWeight) {
                            worstStep = std::max(worstStep, std::abs(againstBare / *lastWeight - 1));
                            EXPECT_NEAR(againstBare / *lastWeight, 1, 0.01) << where << " against the grey one level darker";
                        }
                        lastWeight = againstBare;
                    } else if (i < greys) {
                        lastWeight.reset();
                    }
                }
            }
        }
        worstOfAll = std::max(worstOfAll, worst);
        std::printf("%s: ink within %.2f %% of the coverage laid over, neighbouring greys %.3f %% apart at most\n", g.what,
                    100 * worst, 100 * worstStep);
    }
    std::printf("every ground: within %.2f %%\n", 100 * worstOfAll);
}

// A card dragged out from under a line step by step changes only the pixels where it was: the
// letters still on it keep their weight, in every face, whether the card covers all the type's
// ink or some of it, and at an opacity short of full.
TEST(RendererText, LettersStillOnACardDraggedFromUnderThemKeepTheirWeight)
{
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1};
    struct Case {
        const char *what;
        double px;
        RGBA colour, card, page;
        double cardOpacity = 1;
    };
    const QList<Case> cases{
        {"blue at 12 px on a white card over a black page", 12, {0, 0, 1, 1}, white, black},
        {"white at 16 px on a mid grey card over a black page", 16, white, {128 / 255.0, 128 / 255.0, 128 / 255.0, 1},
         black},
        {"red at 14 px on a blue card over a white page", 14, {1, 0, 0, 1}, {0x30 / 255.0, 0x60 / 255.0, 0xC0 / 255.0, 1},
         white},
        {"blue at 12 px on a white card at opacity 0.99 over a black page", 12, {0, 0, 1, 1}, white, black, 0.99},
    };
    const QRectF start(10, 5, 300, 30);
    for (const Face &face : faces()) {
        for (const Case &c : cases) {
            Layer words = type(face.name, c.px, c.colour, 0, QPointF(160, 20));
            words->text->string = QStringLiteral("Hamburgefonstiv 0123");
            Layer card = rectLayer(start, c.card);
            card->opacity = AnimatableDouble(c.cardOpacity);
            QuorlDocument doc = smallDoc(320, 40, c.page);
            const auto drawn = [&](double shift, bool withType) {
                Layer moved = card;
                moved->transform.position = start.center() + QPointF(shift, 0);
                doc.layers() = {moved};
                if (withType)
                    doc.layers().append(words);
                return draw(doc);
            };
            const QImage atStart = drawn(0, true), groundAtStart = drawn(0, false);
            // The pixels the card still covers whole, within where it was.
            const auto stillOn = [&](double shift) {
                return QRect(QPoint(int(std::ceil(start.left() + shift)), 5), QPoint(int(start.right()) - 1, 34));
            };
            const double whole = inkOn(atStart, groundAtStart);
            ASSERT_GT(whole, 1000) << "the type shows";
            double worst = 0;
            std::optional<std::pair<double, double>> firstOff;  // the ink on the card before and once it leaves the first letter
            // Dragged right by 2.5 units a step, until less than a tenth of the line lies on it.
            for (int step = 1;; ++step) {
                const double shift = 2.5 * step;
                const QRect on = stillOn(shift);
                const double before = inkOn(atStart, groundAtStart, on);
                if (before < whole / 10)
                    break;
                const double now = inkOn(drawn(shift, true), drawn(shift, false), on);
                if (!firstOff && before < whole)
                    firstOff = {before, now};
                worst = std::max(worst, std::abs(now / before - 1));
                EXPECT_NEAR(now / before, 1, 0.01) << face.name.toStdString() << ", " << c.what << ": the card dragged "
                                                   << shift << " units, " << now << " of ink against " << before;
            }
            std::printf("%s, %s: the letters still on the card within %.2f %% of their ink before the drag (%.1fk "
                        "once the first letter leaves the card, against %.1fk)\n",
                        face.name.toStdString().c_str(), c.what, 100 * worst, firstOff ? firstOff->second / 1000 : 0,
                        firstOff ? firstOff->first / 1000 : 0);
        }
    }
}

// ---- small type against the raster engine's drawing of the same glyphs -----------------------

namespace {

// Of coded sRGB components (0–255).
double lumaOf(QRgb p)
{
    return 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
}

// The ink type lays on an opaque ground, in fully covered pixels: Σ(pixel − ground) ÷ (colour −
// ground) in luma.
double inkIn(const QImage &drawn, QRgb colour, QRgb ground)
{
    double sum = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            sum += lumaOf(drawn.pixel(x, y)) - lumaOf(ground);
    return sum / (lumaOf(colour) - lumaOf(ground));
}

// The glyphs the renderer lays for `words`, at the places and the size it lays them, drawn by the
// raster engine with the face loaded from its own file, onto `ground`: the raster engine's weight
// for them. Loaded unhinted, as the system lays out type, so the glyphs are the same.
QImage theirDrawing(QSize size, const Layer &words, const QString &file, QRgb colour, QRgb ground)
{
    QImage out(size, QImage::Format_RGBA8888_Premultiplied);
    out.fill(QColor::fromRgba(ground));
    QPainter p(&out);
    p.setPen(QColor::fromRgba(colour));
    drawGlyphsOf(p, words, [&](const QRawFont &font, double px) {
        const QRawFont own(file, px, QFont::PreferNoHinting);
        EXPECT_TRUE(font.fontTable("CFF ") == own.fontTable("CFF ")) << "every glyph comes from the face";
        return own;
    });
    p.end();
    return out;
}

}  // namespace

// Small type weighs what the raster engine draws for the same glyphs of the same face in the same
// colour on white and on black paper, in either polarity, near-white and near-black included, in
// every installed face whose glyphs the system lays itself (CFF outlines) and that holds the line.
TEST(RendererText, SmallTypeWeighsWhatTheRasterEngineDrawsOnWhiteAndBlackPaper)
{
    const QString line = QStringLiteral("Hamburgefonstiv 0123");
    struct Face {
        QString postScriptName, file;
    };
    QList<Face> faces;
    for (const InstalledFace &face : FontResolver::allFaces()) {
        const QRawFont own(face.file, 12, QFont::PreferNoHinting);
        const bool holdsLine = std::all_of(line.cbegin(), line.cend(), [&](QChar c) { return own.supportsCharacter(c); });
        if (own.fontTable("CFF ").isEmpty() || !holdsLine || face.postScriptName.isEmpty()
            || FontResolver::resolve(face.postScriptName).file != face.file)
            continue;
        if (std::none_of(faces.cbegin(), faces.cend(), [&](const Face &f) { return f.file == face.file; }))
            faces.append({face.postScriptName, face.file});
    }
    std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.postScriptName < b.postScriptName; });
    for (const char *named : {"Inter-Regular", "NimbusSans-Regular"})
        ASSERT_TRUE(std::any_of(faces.cbegin(), faces.cend(), [&](const Face &f) { return f.postScriptName == QLatin1String(named); }))
            << named << " is installed and laid by the system";

    struct Case {
        const char *what;
        QRgb colour, ground;
        bool held = true;  // on mid grounds the raster engine's weight hangs on the ground: shown only
    };
    const QList<Case> cases{
        {"black/white", 0xFF000000, 0xFFFFFFFF},   {"#202020/white", 0xFF202020, 0xFFFFFFFF},
        {"#404040/white", 0xFF404040, 0xFFFFFFFF}, {"blue/white", 0xFF0000FF, 0xFFFFFFFF},
        {"white/black", 0xFFFFFFFF, 0xFF000000},   {"#F0F0F0/black", 0xFFF0F0F0, 0xFF000000},
        {"#E0E0E0/black", 0xFFE0E0E0, 0xFF000000}, {"#C0C0C0/black", 0xFFC0C0C0, 0xFF000000},
        {"yellow/black", 0xFFFFFF00, 0xFF000000},   {"#F0E060/#202040", 0xFFF0E060, 0xFF202040, false},
        {"#E0E0E0/#303030", 0xFFE0E0E0, 0xFF303030, false}, {"#202020/#F0F0F0", 0xFF202020, 0xFFF0F0F0, false},
    };
    const auto toRGBA = [](QRgb c) { return RGBA(qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1); };
    const QSize size(260, 40);

    // A row per face and size for the two faces named, the worst over the sizes for the others:
    // our ink against the raster engine's, in per cent.
    std::printf("%-24s %5s", "face", "px");
    for (const Case &c : cases)
        std::printf(" %14s", c.what);
    std::printf("\n");
    double worstOfAll = 0;
    for (const Face &face : faces) {
        const bool everySize = face.postScriptName == QLatin1String("Inter-Regular")
            || face.postScriptName == QLatin1String("NimbusSans-Regular");
        QList<double> worst(cases.size(), 0);
        for (int px = 11; px <= 20; ++px) {
            Layer words = type(face.postScriptName, px, {0, 0, 0, 1}, 0, QPointF(size.width() / 2.0, size.height() / 2.0));
            words->text->string = line;
            QList<double> row;
            for (const Case &c : cases) {
                words->text->color = toRGBA(c.colour);
                QuorlDocument doc = smallDoc(size.width(), size.height(), toRGBA(c.ground));
                doc.layers() = {words};
                const double ours = inkIn(draw(doc), c.colour, c.ground);
                const double theirs = inkIn(theirDrawing(size, words, face.file, c.colour, c.ground), c.colour, c.ground);
                ASSERT_GT(theirs, 50) << "the type shows";
                const double off = ours / theirs - 1;
                row.append(off);
                double &w = worst[row.size() - 1];
                if (std::abs(off) > std::abs(w))
                    w = off;
                if (!c.held)
                    continue;
                EXPECT_NEAR(off, 0, 0.05) << face.postScriptName.toStdString() << " " << px << " px, " << c.what << ": "
                                          << ours << " of ink against " << theirs;
                worstOfAll = std::max(worstOfAll, std::abs(off));
            }
            if (everySize) {
                std::printf("%-24s %5d", face.postScriptName.toUtf8().constData(), px);
                for (double off : row)
                    std::printf(" %+13.1f%%", 100 * off);
                std::printf("\n");
            }
        }
        std::printf("%-24s %5s", face.postScriptName.toUtf8().constData(), "worst");
        for (double off : worst)
            std::printf(" %+13.1f%%", 100 * off);
        std::printf("\n");
    }
    std::printf("%lld faces, 11–20 px, white and black paper: every line within %.2f %% of the raster engine's ink\n",
                qlonglong(faces.size()), 100 * worstOfAll);
}

// The same frame drawn again draws the same pixels, for type filled as outlines too: a still
// title in a movie, or a frame an agent renders twice, does not shimmer at its edges.
TEST(RendererText, TheSameFrameDrawnAgainIsTheSame)
{
    struct Case {
        const char *what;
        QString font;
        double size;
        double scale;
    };
    const QList<Case> cases{
        {"CFF type filled as outlines", QStringLiteral("HelveticaNeue-Medium"), 90, 1024.0 / 1350},
        {"CFF type filled as outlines, at its size", QStringLiteral("NimbusSans-Regular"), 80, 1},
        {"TrueType type filled as outlines", QStringLiteral("DejaVuSans"), 120, 0.75},
        {"small CFF type", QStringLiteral("NimbusSans-Regular"), 12, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QuorlDocument d = smallDoc(1080, 1350, {0.2, 0.4, 0.6, 1});
        Layer words = type(c.font, c.size, {0, 0, 0, 1}, 0, QPointF(540, 900));
        d.layers() = {words};
        const auto frame = [&](double scale, double degrees = 0) {
            QImage image(int(d.width * scale), int(d.height * scale), QImage::Format_RGBA8888_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            p.scale(scale, scale);
            p.rotate(degrees);
            Renderer::render(d, p, {});
            return image;
        };
        const QImage first = frame(c.scale);
        for (int again = 1; again <= 3; ++again) {
            // Between them, the same type at other sizes and turns, as the canvas draws it.
            frame(c.scale * 0.57);
            frame(c.scale * 1.7, 10);
            frame(c.scale * 0.2);
            const auto [most, at] = farthest(first, frame(c.scale));
            EXPECT_EQ(most, 0) << "drawing " << again << " more: " << most << " levels apart at (" << at.x() << ", " << at.y() << ")";
        }
    }
}

// Letters tracked closer than their advances, down to on top of one another, all show where
// their outlines are: small type drawn through its coverage, and type composited as one unit.
TEST(RendererText, TightlyTrackedLettersShowWhereTheirOutlinesAre)
{
    struct Case {
        const char *what;
        QString text;
        double size;
        double tracking;
        BlendMode blend = BlendMode::normal;
    };
    const QList<Case> cases{
        {"small letter tracked back past its start", QStringLiteral("A"), 30, -50},
        {"small letters tracked a little closer", QStringLiteral("Ab"), 30, -20},
        {"small letters tracked onto one another", QStringLiteral("MWA"), 24, -40},
        {"large letters in a layer composited as one", QStringLiteral("WA"), 100, -200, BlendMode::multiply},
    };
    // The columns holding dark pixels.
    const auto columns = [](const QImage &image) {
        int first = image.width(), last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).green() < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layer words(LayerKind::text, QStringLiteral("Type"));
        TextContent t;
        t.string = c.text;
        t.fontName = QStringLiteral("NimbusSans-Regular");
        t.fontSize = c.size;
        t.tracking = c.tracking;
        t.color = RGBA(0, 0, 0, 1);
        words->text = t;
        words->transform.position = QPointF(200, 100);
        words->blendMode = c.blend;
        words->outTime = 10;
        QuorlDocument d = smallDoc(400, 200);
        d.layers() = {words};
        const QImage drawn = draw(d);

        QImage outlined(drawn.size(), QImage::Format_RGBA8888_Premultiplied);
        outlined.fill(Qt::white);
        {
            QPainter p(&outlined);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(200, 100);
            p.fillPath(TextLayout(t, 0).outlinePath(), Qt::black);
        }
        const auto [wantFirst, wantLast] = columns(outlined);
        ASSERT_GE(wantLast, wantFirst) << "the outlines show";
        const auto [first, last] = columns(drawn);
        EXPECT_NEAR(first, wantFirst, 2);
        EXPECT_NEAR(last, wantLast, 2);
    }
}
