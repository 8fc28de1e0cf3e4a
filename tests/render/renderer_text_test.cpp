// Type looks the same wherever it is drawn: on the page, onto a clear picture laid over the page
// afterwards (as the canvas keeps the layers over a dragged one), inside a group composited as
// one, at any size, turn and colour; and dark type on paper keeps the weight the raster engine
// gives it.

#include "render_fixtures.h"

#include "model/font_resolver.h"
#include "model/text_layout.h"

#include <QTextLayout>

#include <cstdio>
#include <functional>
#include <optional>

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
            // in the picture, the document it is part of tells it.
            {"laid over through a clear picture", [&] {
                 QuorlDocument alone = page;
                 alone.layers() = {words};
                 RenderOptions clear;
                 clear.drawBackground = false;
                 clear.grounds = Renderer::textGrounds(page, clear);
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

// ---- the weight of type across colours and grounds ------------------------------------------

// How far the type moves the pixels from the ground, summed over every pixel and channel.
double inkOn(const QImage &drawn, const QImage &ground)
{
    double sum = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width() * 4; ++x)
            if (x % 4 != 3)
                sum += std::abs(drawn.constScanLine(y)[x] - ground.constScanLine(y)[x]);
    return sum;
}

// The same glyphs at the same places, drawn straight by the raster engine onto the ground. The
// layer's opacity goes into the colour: at a painter's opacity below one the raster engine blends
// glyphs without the gamma correction, so a fade would change the weight of type as it ends.
QImage rasterEngineDrawing(const QImage &ground, const Layer &words)
{
    QImage out = ground.copy();
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QColor colour = words->text->color.value(designTime).toColor();
    colour.setAlphaF(float(colour.alphaF() * words->opacity.value(designTime)));
    p.setPen(colour);
    const TextLayout layout(*words->text, designTime);
    const double f = layout.fontSize() / TextLayout::referencePixelSize;
    for (const TextLayout::Line &line : layout.lines()) {
        p.setWorldTransform(QTransform::fromScale(1 / f, 1 / f) * line.transform * words->transform.at(designTime));
        for (const QGlyphRun &run : line.visibleGlyphRuns) {
            QGlyphRun sized = run;
            QRawFont font = run.rawFont();
            font.setPixelSize(layout.fontSize());
            sized.setRawFont(font);
            QList<QPointF> positions = run.positions();
            for (QPointF &at : positions)
                at *= f;
            sized.setPositions(positions);
            p.drawGlyphRun(QPointF(0, 0), sized);
        }
    }
    return out;
}

// On the page (the artboard's background), and on a card of one opaque colour under it, type
// weighs as the raster engine draws it there, in every face, size and colour, whatever draws it;
// over other layers it stays near that; and its weight never steps between neighbouring colours.
TEST(RendererText, TypeWeighsOnThePageAsTheRasterEngineDrawsItThereAndChangesSmoothlyWithItsColour)
{
    // Over a gradient or a picture the weight holds only nearly: no one way of laying type over,
    // which kept pictures and groups need, gives the raster engine's weight on every ground. On a
    // ramp the raster engine's own ink jitters by about 0.4 % between neighbouring greys, and
    // ours with the ramp's levels.
    struct Ground {
        const char *what;
        RGBA page;
        bool gradient = false;      // a black-to-white ramp over the page (or the card), left to right
        std::optional<RGBA> card = std::nullopt;  // a rectangle under the type, the page around it
        double weightTolerance = 0.03, stepTolerance = 0.004;
    };
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1}, blue{0, 0, 1, 1}, grey{128 / 255.0, 128 / 255.0, 128 / 255.0, 1};
    const QList<Ground> grounds{
        {"white page", white},
        {"mid grey page", grey},
        {"blue page", blue},
        {"black page", black},
        {"gradient over a white page", white, true, std::nullopt, 0.15, 0.0075},
        {"white card on a black page", black, false, white},
        {"black card on a white page", white, false, black},
        {"mid grey card on a blue page", blue, false, grey},
        {"blue card on a white page", white, false, blue},
        // Type on a picture or a gradient lies on no one colour: it weighs as on no known ground.
        {"gradient over a white card on a black page", black, true, white, 0.10, 0.01},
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
        {"white", {1, 1, 1, 1}},
        {"red", {1, 0, 0, 1}},
        {"blue", {0, 0, 1, 1}},
        {"black", {0, 0, 0, 1}},
        {"half-clear orange", {1, 0.5, 0, 0.5}},
        {"white at layer opacity 0.6", {1, 1, 1, 1}, 0.6},
    };
    const QStringList faces{QStringLiteral("NimbusSans-Regular"), QStringLiteral("Inter-Regular"),
                            QStringLiteral("DejaVuSans")};
    for (const QString &face : faces)
        ASSERT_EQ(FontResolver::resolve(face).postScriptName, face) << "the face is installed";

    for (const Ground &g : grounds) {
        double worst = 0, worstStep = 0;
        // A card leaves a margin of the page around it, above and below the type as well.
        const QSizeF size = g.card ? QSizeF(220, 50) : QSizeF(150, 30);
        const QRectF card(10, 5, 200, 40);
        const RGBA under = g.card.value_or(g.page);
        for (const QString &face : faces) {
            for (int px = 11; px <= 20; ++px) {
                QuorlDocument doc = smallDoc(size.width(), size.height(), g.page);
                if (g.card)
                    doc.layers() = {rectLayer(card, *g.card)};
                if (g.gradient) {
                    Layer ramp = rectLayer(g.card ? card : QRectF(QPointF(0, 0), size), {0, 0, 0, 1});
                    ramp->shape->fillType = PaintType::linear;
                    ramp->shape->fill2 = RGBA(1, 1, 1, 1);
                    ramp->shape->gradientAngle = AnimatableDouble(0);
                    doc.layers().append(ramp);
                }
                const QImage ground = draw(doc);
                std::optional<double> lastWeight;
                for (qsizetype i = 0; i < colours.size(); ++i) {
                    const Colour &c = colours[i];
                    Layer words = type(face, px, c.colour, 0, QPointF(size.width() / 2, size.height() / 2));
                    words->text->string = QStringLiteral("Hamburgefonstiv");
                    words->opacity = AnimatableDouble(c.opacity);
                    QuorlDocument page = doc;
                    page.layers().append(words);
                    const double ours = inkOn(draw(page), ground);
                    const double theirs = inkOn(rasterEngineDrawing(ground, words), ground);
                    // Where the type hardly shows (a grey on grey) its weight means nothing.
                    double apart = 0;
                    for (double d : {c.colour.r - under.r, c.colour.g - under.g, c.colour.b - under.b})
                        apart = std::max(apart, std::abs(d) * c.colour.a * c.opacity);
                    const bool shows = g.gradient || apart >= 0.3;
                    const double weight = ours / theirs;
                    const std::string where = std::string(g.what) + ", " + face.toStdString() + " " + std::to_string(px)
                        + " px, " + c.what.toStdString();
                    if (shows) {
                        worst = std::max(worst, std::abs(weight - 1));
                        EXPECT_NEAR(weight, 1, g.weightTolerance) << where << ": " << ours << " of ink against " << theirs;
                    }
                    // Neighbouring greys: the weight, not only the ink, moves by well under 1 %.
                    if (i < greys && shows) {
                        if (lastWeight) {
                            worstStep = std::max(worstStep, std::abs(weight / *lastWeight - 1));
                            EXPECT_NEAR(weight / *lastWeight, 1, g.stepTolerance) << where << " against the grey one level darker";
                        }
                        lastWeight = weight;
                    }
                }
            }
        }
        std::printf("%s: weight within %.2f %% of the raster engine's, neighbouring greys %.3f %% apart at most\n",
                    g.what, 100 * worst, 100 * worstStep);
    }
}

// Type is weighed against what it lies on: the fill of the topmost layer under it that covers all
// its ink, where that is one opaque colour laid down as it is; under a gradient, a picture or a
// fill that lets what is under it show, nothing known; elsewhere the page.
TEST(RendererText, TypeLiesOnTheTopmostFillThatCoversAllItsInk)
{
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1}, red{1, 0, 0, 1};
    const std::optional<QRgb> page;         // not in the table: the artboard's background
    const std::optional<QRgb> unknown = 0;  // transparent: nothing known
    const auto rgb = [](RGBA c) { return std::optional<QRgb>(c.toColor().rgb()); };
    const auto with = [](Layer l, const std::function<void(Layer &)> &change) {
        change(l);
        return l;
    };
    // 16 px type at the middle of 200 × 100: its ink from (40, 44) to (160, 60), its block 120 × 19.
    const QRectF around(20, 20, 160, 60);
    const Layer whiteCard = rectLayer(around, white), blackCard = rectLayer(around, black);
    const auto turned = [](Layer &l) { l->transform.rotation = AnimatableDouble(30); };
    const auto stroked = [](double width) {
        return [width](Layer &l) {
            l->shape->strokeEnabled = true;
            l->shape->strokeWidth = width;
        };
    };
    const auto halfOpaque = [](Layer &l) { l->opacity = 0.5; };
    QImage pixels(160, 60, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::black);
    Layer picture(LayerKind::raster, QStringLiteral("Picture"));
    picture->raster = RasterContent{PixelImage(pixels)};
    picture->transform.position = QPointF(100, 50);
    picture->outTime = 10;
    struct Case {
        const char *what;
        QList<Layer> under;  // bottom first, the type over them
        std::optional<QRgb> ground;
        std::function<void(Layer &)> type = {};
        double time = designTime;
    };
    const QList<Case> cases{
        {"a white card", {whiteCard}, rgb(white)},
        {"a card that leaves the end of the type out", {rectLayer({20, 20, 120, 60}, white)}, page},
        {"an ellipse around it",
         {with(rectLayer({0, 0, 200, 100}, white), [](Layer &l) { l->shape->type = ShapeType::ellipse; })}, rgb(white)},
        {"a card turned with the type", {with(whiteCard, turned)}, rgb(white), turned},
        {"type turned on a card that is not", {whiteCard}, page, turned},
        {"type set close on a badge", {rectLayer({38, 39, 124, 22}, white)}, rgb(white)},
        {"a badge too short for the ink", {rectLayer({38, 43, 124, 12}, white)}, page},
        {"a black card over a white one", {whiteCard, blackCard}, rgb(black)},
        {"a red badge beside the type, on a white card", {whiteCard, rectLayer({150, 40, 30, 20}, red)}, rgb(white)},
        {"a see-through card over a white one", {whiteCard, rectLayer(around, {0, 0, 0, 0.5})}, unknown},
        {"a gradient over a white card",
         {whiteCard, with(blackCard, [](Layer &l) { l->shape->fillType = PaintType::linear; })}, unknown},
        {"a picture over a white card", {whiteCard, picture}, unknown},
        {"a white card at half opacity over a black one", {blackCard, with(whiteCard, halfOpaque)}, unknown},
        {"a white card that multiplies", {with(whiteCard, [](Layer &l) { l->blendMode = BlendMode::multiply; })},
         unknown},
        {"a white card with a shadow",
         {with(whiteCard, [](Layer &l) { l->effects = {Effect(EffectKind::dropShadow)}; })}, unknown},
        {"a white card whose wide stroke reaches the ink", {with(whiteCard, stroked(44))}, page},
        {"a white card with a thin stroke", {with(whiteCard, stroked(4))}, rgb(white)},
        {"a white card trimmed", {with(whiteCard, [](Layer &l) { l->shape->trimEnd = 0.5; })}, page},
        {"a hidden card", {with(whiteCard, [](Layer &l) { l->visible = false; })}, page},
        {"a card before its time", {with(whiteCard, [](Layer &l) { l->inTime = 5; })}, page, {}, 1},
        {"a white card in a group", {group({whiteCard})}, rgb(white)},
        {"a white card in a group at half opacity, on a black card", {blackCard, with(group({whiteCard}), halfOpaque)},
         rgb(black)},
        {"a card clipped by a mask the type is not under",
         {group({maskLayer({0, 0, 200, 100}, MaskMode::alpha), whiteCard})}, page},
        {"a card and the type under one mask", {maskLayer({0, 0, 100, 100}, MaskMode::alpha), whiteCard}, rgb(white)},
    };
    const auto groundOf = [](const QuorlDocument &doc, const Layer &words, double time) {
        RenderOptions options;
        options.time = time;
        const std::shared_ptr<const TextGrounds> grounds = Renderer::textGrounds(doc, options);
        return grounds->contains(words->id) ? std::optional<QRgb>(grounds->value(words->id)) : std::nullopt;
    };
    Layer words = type(QStringLiteral("NimbusSans-Regular"), 16, {0.5, 0.5, 0.5, 1}, 0, QPointF(100, 50));
    words->text->string = QStringLiteral("Hamburgefonstiv");
    QuorlDocument doc = smallDoc(200, 100, {0.2, 0.6, 0.2, 1});
    for (const Case &c : cases) {
        doc.layers() = c.under;
        doc.layers().append(c.type ? with(words, c.type) : words);
        EXPECT_EQ(groundOf(doc, words, c.time), c.ground) << c.what;
    }
    // Type in a group composited as one lies on what the group holds, and on what lies under it.
    doc.layers() = {blackCard, with(group({words}), halfOpaque)};
    EXPECT_EQ(groundOf(doc, words, designTime), rgb(black)) << "type alone in a group at half opacity, on a black card";
    doc.layers() = {blackCard, with(group({whiteCard, words}), halfOpaque)};
    EXPECT_EQ(groundOf(doc, words, designTime), rgb(white)) << "type on its card in a group at half opacity";
}

// After a change of some layers, what type lies on is found again only for the texts whose
// origin lies where they drew or draw, and comes out as found in the whole document anew; a text
// elsewhere keeps what it lay on before, unweighed.
TEST(RendererText, GroundsFoundAgainWhereLayersChangedAreThoseFoundAnew)
{
    const RGBA white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const auto moved = [](QPointF by) { return [by](Layer &l) { l->transform.position = l->transform.position.base + by; }; };
    struct Case {
        const char *what;
        qsizetype changed;  // the layer changed: 0 the card, 1 a black card hidden on it, 2 the type
        std::function<void(Layer &)> change;
    };
    const QList<Case> cases{
        {"the card moved from under the type", 0, moved({0, 45})},
        {"the card turned", 0, [](Layer &l) { l->transform.rotation = AnimatableDouble(30); }},
        {"the card recoloured", 0, [](Layer &l) { l->shape->fill = RGBA(0.9, 0.8, 0.3, 1); }},
        {"the card hidden", 0, [](Layer &l) { l->visible = false; }},
        {"the black card shown", 1, [](Layer &l) { l->visible = true; }},
        {"the type moved off the card", 2, moved({0, 35})},
    };
    Layer words = type(QStringLiteral("NimbusSans-Regular"), 16, {0.5, 0.5, 0.5, 1}, 0, QPointF(100, 50));
    words->text->string = QStringLiteral("Hamburgefonstiv");
    Layer hidden = rectLayer({20, 20, 160, 60}, black);
    hidden->visible = false;
    Layer far = words;
    far->id = QUuid::createUuid();
    far->text->string = QStringLiteral("Far type");
    far->transform.position = QPointF(250, 50);
    QuorlDocument before = smallDoc(300, 100, {0.2, 0.6, 0.2, 1});
    before.layers() = {rectLayer({20, 20, 160, 60}, white), hidden, words, rectLayer({200, 20, 100, 60}, white), far};
    const RenderOptions options;
    const std::shared_ptr<const TextGrounds> was = Renderer::textGrounds(before, options);
    ASSERT_TRUE(was->contains(words->id) && was->contains(far->id));
    for (const Case &c : cases) {
        QuorlDocument after = before;
        c.change(after.layers()[c.changed]);
        QList<QRectF> changed;
        for (const QuorlDocument *doc : {&before, &after})
            if (const std::optional<QRectF> box = Renderer::drawnBounds(*doc, doc->layers()[c.changed], QTransform(), options))
                changed.append(*box);
        const std::shared_ptr<const TextGrounds> anew = Renderer::textGrounds(after, options);
        EXPECT_NE(anew->value(words->id, 1), was->value(words->id, 1)) << c.what << ": the type's ground changes";
        EXPECT_EQ(*Renderer::textGrounds(after, options, *was, changed), *anew) << c.what;
        // What the far text lay on is not looked at again.
        TextGrounds marked = *was;
        marked.insert(far->id, qRgb(255, 0, 0));
        EXPECT_EQ(Renderer::textGrounds(after, options, marked, changed)->value(far->id), qRgb(255, 0, 0)) << c.what;
    }
}
