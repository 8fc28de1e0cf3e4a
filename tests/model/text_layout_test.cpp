#include "model/layer.h"
#include "model/line_measure.h"
#include "model/text_layout.h"

#include <QRawFont>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <vector>

using quorl::FontResolver::resolve;
using quorl::ResolvedFont;
using quorl::TextAlign;
using quorl::TextContent;
using quorl::TextLayout;

namespace {

TextContent content(const QString &string, double fontSize = 100, const QString &font = QStringLiteral("HelveticaNeue"))
{
    TextContent t;
    t.string = string;
    t.fontName = font;
    t.fontSize.base = fontSize;
    return t;
}

// The face measured by hand, straight from the file the resolver named: the layout's numbers
// must be this face's, not those of whatever Qt or fontconfig would pick by themselves.
QRawFont rawFont(const ResolvedFont &f, double pixelSize)
{
    return QRawFont(f.file, pixelSize, QFont::PreferNoHinting);
}

// The face at one pixel per font unit: advances and metrics exactly as designed.
QRawFont unitFont(const ResolvedFont &f)
{
    return rawFont(f, rawFont(f, 100).unitsPerEm());
}

double advance(const QRawFont &font, const QString &text)
{
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    double sum = 0;
    for (QPointF a : font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics))
        sum += a.x();
    return sum;
}

void expectRect(const QRectF &actual, const QRectF &expected, double tol)
{
    EXPECT_NEAR(actual.left(), expected.left(), tol);
    EXPECT_NEAR(actual.top(), expected.top(), tol);
    EXPECT_NEAR(actual.right(), expected.right(), tol);
    EXPECT_NEAR(actual.bottom(), expected.bottom(), tol);
}

}  // namespace

TEST(TextLayoutFonts, MacFacesResolveThroughTheAliasTable)
{
    using Source = ResolvedFont::Source;
    const struct {
        const char *name;
        const char *family;
        const char *style;
        Source source;
    } cases[] = {
        {"HelveticaNeue-Medium", "Nimbus Sans", "Regular", Source::alias},  // 500: nearest of 400/700
        {"HelveticaNeue-Bold", "Nimbus Sans", "Bold", Source::alias},
        {"Helvetica Neue", "Nimbus Sans", "Regular", Source::alias},
        {"HelveticaNeue-CondensedBold", "Nimbus Sans Narrow", "Bold", Source::alias},
        {"Helvetica-Oblique", "Nimbus Sans", "Italic", Source::alias},
        {"Arial-BoldItalicMT", "Liberation Sans", "Bold Italic", Source::alias},
        {"Times-Roman", "Nimbus Roman", "Regular", Source::alias},
        {"TimesNewRomanPS-BoldMT", "Liberation Serif", "Bold", Source::alias},
        {"Courier-Bold", "Nimbus Mono PS", "Bold", Source::alias},
        {"Menlo-Regular", "DejaVu Sans Mono", "Book", Source::alias},
        {"SFProText-Semibold", "Inter", "Semi Bold", Source::alias},
        {"Palatino-Italic", "P052", "Italic", Source::alias},
        {"Inter-Medium", "Inter", "Medium", Source::installed},
        {"NimbusRoman-Bold", "Nimbus Roman", "Bold", Source::installed},
        {"URW Gothic", "URW Gothic", "Book", Source::family},
        // Unknown names get the default family on purpose, never fontconfig's DejaVu Sans,
        // in the weight and slant the name asks for.
        {"NoSuchFace-BoldItalic", "Nimbus Sans", "Bold Italic", Source::fallback},
        {"", "Nimbus Sans", "Regular", Source::fallback},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ResolvedFont f = resolve(QString::fromUtf8(c.name));
        EXPECT_EQ(f.family, QString::fromUtf8(c.family));
        EXPECT_EQ(f.styleName, QString::fromUtf8(c.style));
        EXPECT_EQ(f.source, c.source);
        // The QFont handed to the layout selects that very face and file.
        const QRawFont viaQt = QRawFont::fromFont(f.font(100));
        EXPECT_TRUE(viaQt.familyName().startsWith(f.family)) << viaQt.familyName().toStdString();
        EXPECT_EQ(viaQt.styleName(), f.styleName);
        EXPECT_EQ(viaQt.fontTable("head"), rawFont(f, 100).fontTable("head"));
    }
}

TEST(TextLayoutFonts, SfntCopyIsPreferredOverType1)
{
    // Nimbus Sans is installed as Type 1 and OpenType; only the OpenType copy carries kerning.
    const ResolvedFont f = resolve(QStringLiteral("Helvetica"));
    EXPECT_TRUE(f.file.endsWith(u".otf")) << f.file.toStdString();
    const TextLayout kerned(content(QStringLiteral("AV"), 100, QStringLiteral("Helvetica")), 0);
    EXPECT_LT(kerned.size().width(), advance(rawFont(f, 100), QStringLiteral("AV")) - 1);
}

TEST(TextLayout, MeasuresWithTheResolvedFace)
{
    const QRawFont units = unitFont(resolve(QStringLiteral("HelveticaNeue")));
    const QString kerned = QStringLiteral("World, Tea");
    const double kernedAt100 = TextLayout(content(kerned, 100), 0).size().width();
    for (double size : {100.0, 72.5, 9.25, 400.0}) {
        SCOPED_TRACE(size);
        const double scale = size / units.unitsPerEm();
        // Digits have no kerning pairs: the width is the sum of the designed advances.
        const TextLayout layout(content(QStringLiteral("0123456789\n") + kerned, size), 0);
        EXPECT_NEAR(layout.ascent(), units.ascent() * scale, 1e-6 * size);
        EXPECT_NEAR(layout.descent(), units.descent() * scale, 1e-6 * size);
        ASSERT_EQ(layout.lines().size(), 2);
        EXPECT_NEAR(layout.lines()[0].width, advance(units, QStringLiteral("0123456789")) * scale, 1e-6 * size);
        // Kerned text scales with the size too: fractional sizes are not rounded to pixels.
        EXPECT_NEAR(layout.lines()[1].width, kernedAt100 * size / 100, 1e-6 * size);
        EXPECT_EQ(layout.size().width(), std::max(layout.lines()[0].width, layout.lines()[1].width));
        EXPECT_NEAR(layout.size().height(), (units.ascent() + units.descent()) * scale + 1.15 * size, 1e-6 * size);
    }
}

TEST(TextLayout, TrackingAddsSpaceAfterEveryCharacter)
{
    TextContent t = content(QStringLiteral("Hello"), 72.5);
    const double plain = TextLayout(t, 0).size().width();
    // Qt keeps the spacing in 64ths of a reference pixel, so widths may be off by thousandths.
    t.tracking.base = 12;
    EXPECT_NEAR(TextLayout(t, 0).size().width(), plain + 5 * 12, 5e-3);
    t.tracking.keyframes = {{0, -2.0, quorl::Easing::linear}, {2, -4.0, quorl::Easing::linear}};
    EXPECT_NEAR(TextLayout(t, 1).size().width(), plain - 5 * 3, 5e-3);
}

TEST(TextLayout, LinesBreakOnlyAtLineFeeds)
{
    const QRawFont units = unitFont(resolve(QStringLiteral("HelveticaNeue")));
    const double space = advance(units, QStringLiteral(" ")) * 100 / units.unitsPerEm();
    const double ab = TextLayout(content(QStringLiteral("ab")), 0).size().width();
    const QString separated = QStringLiteral("a") + QChar(QChar::LineSeparator) + u'b';
    const QString longLine = QStringLiteral("0123456789 ").repeated(100);  // no kerning pairs
    constexpr std::optional<double> any;
    const struct {
        const char *name;
        QString string;
        QList<std::optional<double>> widths;
    } cases[] = {
        {"empty text is one space", QString(), {space}},
        {"blank middle line is a space", QStringLiteral("a\n\nb"), {any, space, any}},
        {"trailing line feed adds an empty line", QStringLiteral("a\n"), {any, space}},
        {"a line separator does not break", separated, {ab}},  // and takes no room
        {"a long line is never wrapped", longLine, {advance(units, longLine) * 100 / units.unitsPerEm()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout(content(c.string), 0);
        ASSERT_EQ(layout.lines().size(), c.widths.size());
        for (qsizetype i = 0; i < c.widths.size(); ++i) {
            if (c.widths[i]) {
                EXPECT_NEAR(layout.lines()[i].width, *c.widths[i], 1e-6);
            }
        }
        EXPECT_NEAR(layout.size().height(),
                    layout.ascent() + layout.descent() + 115 * double(c.widths.size() - 1), 1e-6);
    }
}

TEST(TextLayout, BoxIsAtLeastAFifthOfTheSizeWide)
{
    const TextLayout zeroWidth(content(QString(QChar(0x200B)), 50), 0);
    EXPECT_EQ(zeroWidth.size().width(), 10);
}

TEST(TextLayout, FontSizeBelowOneLaysOutAtOne)
{
    const TextLayout one(content(QStringLiteral("Hi"), 1), 0);
    for (double size : {0.0, -20.0, 0.5}) {
        const TextLayout layout(content(QStringLiteral("Hi"), size), 0);
        EXPECT_EQ(layout.fontSize(), 1);
        EXPECT_EQ(layout.size(), one.size());
    }
}

TEST(TextLayout, LinesArePlacedByAlignmentInABoxCentredOnTheOrigin)
{
    TextContent t = content(QStringLiteral("A wide first line\nab\n"), 50);
    t.lineHeight = 1.2;
    for (TextAlign align : {TextAlign::left, TextAlign::center, TextAlign::right}) {
        SCOPED_TRACE(int(align));
        t.alignment = align;
        const TextLayout layout(t, 0);
        const double w = layout.size().width(), h = layout.size().height();
        EXPECT_NEAR(h, layout.ascent() + layout.descent() + 2 * 60, 1e-9);
        for (qsizetype i = 0; i < layout.lines().size(); ++i) {
            const TextLayout::Line &line = layout.lines()[i];
            EXPECT_NEAR(line.origin.y(), -h / 2 + layout.ascent() + 60 * double(i), 1e-9);
            const double expectedX = align == TextAlign::left ? -w / 2
                : align == TextAlign::center                   ? -line.width / 2
                                                               : w / 2 - line.width;
            EXPECT_NEAR(line.origin.x(), expectedX, 1e-9);
            EXPECT_EQ(line.transform.map(QPointF(0, 0)).x(), line.origin.x());
        }
    }
}

TEST(TextLayout, OutlinesAreTheGlyphsWhereTheLinesAre)
{
    const double size = 80.5;
    const QRawFont units = unitFont(resolve(QStringLiteral("HelveticaNeue")));
    const double scale = size / units.unitsPerEm();
    const quint32 glyph = units.glyphIndexesForString(QStringLiteral("H")).first();
    const QRectF h = QTransform::fromScale(scale, scale).mapRect(units.pathForGlyph(glyph).boundingRect());
    TextContent t = content(QStringLiteral("H\nH"), size);
    t.alignment = TextAlign::right;
    t.tracking.base = 7;  // widens each line, moves the right-aligned glyph left
    const TextLayout layout(t, 0);
    const QPainterPath outline = layout.outlinePath();
    EXPECT_EQ(outline.fillRule(), Qt::WindingFill);
    const QPointF top = layout.lines()[0].origin, bottom = layout.lines()[1].origin;
    EXPECT_NEAR(top.x() + units.advancesForGlyphIndexes({glyph}, QRawFont::UseDesignMetrics)[0].x() * scale + 7,
                layout.size().width() / 2, 2e-3);
    expectRect(outline.boundingRect(), h.translated(top).united(h.translated(bottom)), 2e-3);
}

TEST(TextLayout, CharactersOutsideTheFaceFallBackToAnotherFont)
{
    const QChar alef(0x05D0);
    ASSERT_FALSE(rawFont(resolve(QStringLiteral("HelveticaNeue")), 100).supportsCharacter(alef));
    const TextLayout layout(content(QStringLiteral("a") + alef + u'b'), 0);
    bool other = false;
    for (const QGlyphRun &run : layout.lines()[0].glyphRuns)
        other = other || (!run.rawFont().familyName().startsWith(u"Nimbus Sans") && run.rawFont().supportsCharacter(alef));
    EXPECT_TRUE(other);
    EXPECT_GT(layout.outlinePath().boundingRect().width(),
              TextLayout(content(QStringLiteral("ab")), 0).outlinePath().boundingRect().width() + 30);
}

TEST(TextLayout, RevealHidesCharactersWithoutReflowing)
{
    const struct {
        const char *name;
        QString string;
        double reveal;
        QList<qsizetype> visible;
    } cases[] = {
        {"three quarters of two lines", QStringLiteral("ab\ncd"), 0.75, {2, 1}},
        {"half of five rounds up", QStringLiteral("abcde"), 0.5, {3}},
        {"nothing", QStringLiteral("ab\ncd"), 0, {0, 0}},
        {"below nothing", QStringLiteral("ab"), -1, {0}},
        {"line feeds do not count", QStringLiteral("ab\n\ncd"), 0.5, {2, 0, 0}},
        {"a base and its accent are one character", QStringLiteral("e\u0301e\u0301"), 0.5, {1}},
        {"everything", QStringLiteral("ab\ncd"), 1, {2, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TextContent t = content(c.string);
        const TextLayout full(t, 0, 1), partial(t, 0, c.reveal);
        EXPECT_EQ(partial.size(), full.size());
        EXPECT_EQ(partial.outlinePath(), full.outlinePath());
        ASSERT_EQ(partial.lines().size(), c.visible.size());
        for (qsizetype i = 0; i < c.visible.size(); ++i) {
            const TextLayout::Line &line = partial.lines()[i];
            EXPECT_EQ(line.visibleCharacters, c.visible[i]);
            qsizetype glyphs = 0;
            for (const QGlyphRun &run : line.visibleGlyphRuns)
                glyphs += run.glyphIndexes().size();
            // Each shown character is one glyph here (an accent may add a second).
            EXPECT_GE(glyphs, c.visible[i]);
            EXPECT_LE(glyphs, 2 * c.visible[i]);
        }
    }
}

TEST(TextLayout, LaysOutTheSameOnOtherThreads)
{
    const TextContent t = content(QStringLiteral("Thread\nsafe?"), 61.3, QStringLiteral("HelveticaNeue-Bold"));
    const QSizeF expected = TextLayout(t, 0).size();
    const QRectF expectedInk = TextLayout(t, 0).outlinePath().boundingRect();
    std::vector<std::future<bool>> results;
    for (int i = 0; i < 4; ++i)
        results.push_back(std::async(std::launch::async, [&] {
            bool same = true;
            for (int k = 0; k < 20; ++k) {
                const TextLayout layout(t, 0);
                same = same && layout.size() == expected && layout.outlinePath().boundingRect() == expectedInk;
            }
            return same;
        }));
    for (auto &r : results)
        EXPECT_TRUE(r.get());
}

TEST(TextLayoutCache, AnUnchangedTextIsShapedOnce)
{
    // Big enough that laying it out again on every request would be the cost that matters.
    TextContent big = content(QStringLiteral("A long body of text, line after line.\n").repeated(4000), 18);
    const quint64 before = TextLayout::shapedOnThisThread();
    const QSizeF size = TextLayout(big, 0).size();
    EXPECT_EQ(TextLayout::shapedOnThisThread(), before + 1);
    // Asked again, through another copy of the same content and at other sizes of an animated
    // font size: the shaping is reused and the measures scale exactly.
    const TextContent copy = big;
    EXPECT_EQ(TextLayout(copy, 0).size(), size);
    big.fontSize.keyframes = {{0, 18.0, quorl::Easing::linear}, {1, 36.0, quorl::Easing::linear}};
    EXPECT_NEAR(TextLayout(big, 1).size().width(), 2 * size.width(), 1e-6 * size.width());
    EXPECT_EQ(TextLayout(big, 0.5, 0.5).lines().size(), 4001);
    EXPECT_EQ(TextLayout::shapedOnThisThread(), before + 1);
}

TEST(TextLayoutCache, EveryEditOfWhatShapingReadsIsSeen)
{
    const TextContent base = content(QStringLiteral("Cache\tme"), 40);
    const TextLayout original(base, 0);
    const struct {
        const char *name;
        std::function<void(TextContent &)> edit;
    } cases[] = {
        {"string", [](TextContent &t) { t.string += u'!'; }},
        {"font", [](TextContent &t) { t.fontName = QStringLiteral("Times-Bold"); }},
        {"tracking", [](TextContent &t) { t.tracking.base = 3; }},
        // Tab stops are set in reference units, so with a tab the size changes the shaping.
        {"size with a tab", [](TextContent &t) { t.fontSize.base = 23; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextContent edited = base;
        c.edit(edited);
        const quint64 before = TextLayout::shapedOnThisThread();
        const TextLayout cached(edited, 0);
        EXPECT_EQ(TextLayout::shapedOnThisThread(), before + 1);
        EXPECT_NE(cached.lines()[0].width * 40 / cached.fontSize(), original.lines()[0].width);
    }
}

TEST(TextLayoutCache, LayerBoundsFollowAnEditedText)
{
    quorl::Layer layer(quorl::LayerKind::text, QStringLiteral("Title"));
    layer->text = content(QStringLiteral("Short"), 30);
    const QRectF before = *layer.localBounds(0);
    EXPECT_EQ(*layer.localBounds(0), before);  // from the cache
    layer->text->string = QStringLiteral("A good deal longer");
    const QRectF after = *layer.localBounds(0);
    EXPECT_GT(after.width(), before.width() + 100);
    layer->text->string = QStringLiteral("Short");
    EXPECT_EQ(*layer.localBounds(0), before);
    // What the shaping does not read is read all the same.
    layer->text->lineHeight = 3;
    layer->text->string = QStringLiteral("Short\nand two");
    const QRectF tall = *layer.localBounds(0);
    layer->text->lineHeight = 1;
    EXPECT_NEAR(tall.height() - layer.localBounds(0)->height(), 2 * 30, 1e-9);
    layer->text->fontSize.base = 60;
    EXPECT_NEAR(layer.localBounds(0)->width(), 2 * tall.width(), 1e-9 * tall.width());
}

// Layer bounds and the agents' views measure a text without laying it out: the size must be the
// layout's to the last bit, at any time of what it animates, and read every value the layout
// reads, the shaped text coming from the cache.
TEST(TextLayoutCache, ASizeWithoutALayoutIsTheLayoutsSize)
{
    const auto with = [](std::function<void(TextContent &)> edit) {
        TextContent t = content(QStringLiteral("Two lines\nof type"), 40);
        t.lineHeight = 1.2;
        edit(t);
        return t;
    };
    const struct {
        const char *name;
        TextContent text;
    } cases[] = {
        {"plain", with([](TextContent &) {})},
        {"one line", with([](TextContent &t) { t.string = QStringLiteral("One"); })},
        {"an empty line", with([](TextContent &t) { t.string = QStringLiteral("Above\n\nbelow"); })},
        {"a tab", with([](TextContent &t) { t.string = QStringLiteral("a\tb\nc"); })},
        {"tracked", with([](TextContent &t) { t.tracking.base = 2.5; })},
        {"no line pitch", with([](TextContent &t) { t.lineHeight = 0; })},
        {"a negative line pitch", with([](TextContent &t) { t.lineHeight = -1; })},
        {"below one point", with([](TextContent &t) { t.fontSize.base = 0.25; })},
        {"a narrow text", with([](TextContent &t) { t.string = QStringLiteral("i"); })},
        {"animated size and tracking", with([](TextContent &t) {
             t.fontSize.keyframes = {{0, 10.0, quorl::Easing::linear}, {2, 50.0, quorl::Easing::easeInOut}};
             t.tracking.keyframes = {{0, 0.0, quorl::Easing::linear}, {2, 4.0, quorl::Easing::linear}};
         })},
    };
    for (const auto &c : cases) {
        for (double t : {0.0, 0.7, 2.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(t));
            const QSizeF laidOut = TextLayout(c.text, t).size();
            const quint64 shaped = TextLayout::shapedOnThisThread();
            EXPECT_EQ(TextLayout::sizeOf(c.text, t), laidOut);
            EXPECT_EQ(TextLayout::shapedOnThisThread(), shaped);
        }
    }
    // Not laid out before: shaped once, then found.
    const TextContent fresh = content(QStringLiteral("Measured before it was ever drawn"), 31);
    const quint64 before = TextLayout::shapedOnThisThread();
    const QSizeF measured = TextLayout::sizeOf(fresh, 0);
    EXPECT_EQ(TextLayout::shapedOnThisThread(), before + 1);
    EXPECT_EQ(TextLayout(fresh, 0).size(), measured);
    EXPECT_EQ(TextLayout::shapedOnThisThread(), before + 1);
}

TEST(TextLayoutTracking, SizeWithTrackingIsTheSizeOfTheTrackedLayout)
{
    // Faces of each kind (CFF, TrueType, with and without ligatures, slanted, fixed pitch), and
    // texts whose lines need shaping again (ligatures, marks, tabs, characters past Latin-1)
    // beside lines that do not: the size must be the tracked layout's to the last bit.
    const char *const fonts[] = {"NimbusSans-Regular", "NimbusRoman-Italic", "NimbusMonoPS-Regular",
                                 "LiberationSans", "DejaVuSans", "Inter-BoldItalic"};
    const QString texts[] = {
        QStringLiteral("Plain words, kerned: AVATAR To Wa."),
        QStringLiteral("office fluffy affine\nplain line after ligatures"),
        QStringLiteral("caf\u00e9 na\u00efve \u00a0no-break space, trailing spaces   "),
        QStringLiteral("a\u0301 combining mark\nand\ta tab"),
        QStringLiteral("\u2014 dash and \u201cquotes\u201d\n\nan empty line above"),
        QStringLiteral("it\u2019s \u2022 \u20ac5 \u2026 \u2030 \u2020\u2021 \u0150\u0141 \u03a9\u03b2 \u0416\u044f\nfi\u2019 then \u2060joiner\n\u201c\u03a9\u03b2 \u03b3\u201d\n\u0416\u044f \u0434 \u2013"),
        QStringLiteral("f"),
    };
    const double trackings[] = {0.37, -0.8, 2.5, 0.001, 13.1};
    const double sizes[] = {9.5, 12, 100};
    for (const char *font : fonts)
        for (const QString &text : texts)
            for (double size : sizes) {
                TextContent t = content(text, size, QString::fromLatin1(font));
                t.lineHeight = 1.2;
                const TextLayout untracked(t, 0);
                for (double tracking : trackings) {
                    SCOPED_TRACE(QStringLiteral("%1 %2 at %3 tracked %4").arg(QLatin1String(font), text).arg(size).arg(tracking).toStdString());
                    t.tracking.base = tracking;
                    const auto derived = untracked.sizeWithTracking(tracking);
                    ASSERT_TRUE(derived);
                    EXPECT_EQ(*derived, TextLayout(t, 0).size());
                    // A tracked layout has no untracked lines to work from.
                    EXPECT_FALSE(TextLayout(t, 0).sizeWithTracking(1));
                }
                EXPECT_EQ(untracked.sizeWithTracking(0), untracked.size());
            }
}

TEST(TextLayoutTracking, PlainLinesAreNotShapedAgain)
{
    // Plain words, and the quotes, dashes, bullets and letters past Latin-1 of a manual's text.
    const QString texts[] = {
        QStringLiteral("Kerned plain words, AVATAR To Wa, line one\nand line two"),
        QStringLiteral("it\u2019s \u201cquoted\u201d \u2014 \u2022 item \u20ac5\u2026\n\u0150\u0141 \u2018\u0151\u2019\n\u03a9\u03b2 \u03b3\n\u0416\u044f \u0434"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        TextContent t = content(text, 11, QStringLiteral("NimbusSans-Regular"));
        const TextLayout untracked(t, 0);
        const quint64 before = TextLayout::shapedOnThisThread();
        ASSERT_TRUE(untracked.sizeWithTracking(0.42));
        EXPECT_EQ(TextLayout::shapedOnThisThread(), before);
    }
}

// A line measured from a face's kept glyph metrics is as wide as Qt's layout makes it, to the
// last bit: kerning, ligatures, letter spacing (which turns ligatures off), the overhang of a
// slanted last letter, lines that end in spaces, lines of only common characters, in faces of
// each kind. Lines it does not answer for are left to Qt.
TEST(TextLayoutMeasure, KeptMetricsMeasureALineAsQtLaysItOut)
{
    const char *const fonts[] = {"NimbusSans-Regular",   "NimbusRoman-Italic", "NimbusRoman-BoldItalic",
                                 "NimbusMonoPS-Regular", "LiberationSans",     "LiberationSerif-Italic",
                                 "DejaVuSans",           "Inter-BoldItalic",   "URWBookman-LightItalic"};
    const struct {
        const char *text;
        bool measured;  // in every face (a ligature or a missing letter leaves others to Qt)
    } lines[] = {
        {"Plain words, kerned: AVATAR To Wa. Yes, LT.", true},
        {"office fluffy affine staff", false},
        {"ending in spaces, kerned AV   ", true},
        {"slanted f ", true},
        {"f  ", true},
        {"   ", true},
        {" ", true},
        {"f", true},
        {"if", true},
        {"Type set in italics ends in f", true},
        {"the ends of words f; f, f. f) f] f\u201d", true},
        {"12 345.678 (90) [\u2013] \u201c+\u201d", true},
        {"caf\u00e9 na\u00efve \u00c5ngstr\u00f6m \u00bfqu\u00e9? \u00a9 \u00ae \u00b1 \u00d7", true},
        {"\u0150\u0141 \u0151\u0142 \u017d\u017e \u2018quoted\u2019 \u2026 \u2022 \u2020", false},
        {"no\u00a0break", false},
        {"a\u0301 combining mark", false},
        {"soft\u00adhyphen", false},
        {"\u03a9\u03b2 Greek", false},
        {"zero\u200bwidth", false},
    };
    const double trackings[] = {0, 37, -80, 0.4};
    qsizetype measured = 0, asked = 0;
    for (const char *name : fonts) {
        const ResolvedFont resolved = resolve(QString::fromLatin1(name));
        for (const auto &line : lines) {
            for (double tracking : trackings) {
                const QString text = QString::fromUtf8(line.text);
                SCOPED_TRACE(QStringLiteral("%1 \"%2\" tracked %3").arg(QLatin1String(name), text).arg(tracking).toStdString());
                // At the reference size a layer unit is a reference unit.
                TextContent t = content(text, TextLayout::referencePixelSize, QString::fromLatin1(name));
                t.tracking.base = tracking;
                QFont font = resolved.font(TextLayout::referencePixelSize);
                font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
                const std::optional<quorl::MeasuredLine> m = quorl::measureLine(resolved, font, text);
                ++asked;
                if (line.measured) {
                    EXPECT_TRUE(m);
                }
                if (!m)
                    continue;
                ++measured;
                const TextLayout laidOut(t, 0);
                EXPECT_EQ(m->width, laidOut.lines()[0].width);
                qsizetype glyphs = 0;
                for (const QGlyphRun &run : laidOut.lines()[0].glyphRuns)
                    glyphs += run.glyphIndexes().size();
                EXPECT_EQ(m->glyphs, glyphs);
            }
        }
    }
    EXPECT_GT(measured, asked / 2);
}

// A text measured is the text laid out, less its glyph runs: the same widths, sizes, places and
// sizes with tracking, its plain lines and the lines left to Qt alike.
TEST(TextLayoutMeasure, AMeasuredTextIsTheLaidOutText)
{
    const char *const fonts[] = {"NimbusSans-Regular", "NimbusRoman-Italic", "DejaVuSans", "Inter-BoldItalic"};
    const QString texts[] = {
        QStringLiteral("Plain words, kerned: AVATAR To Wa.\noffice fluffy affine staff\n\nlast line ends in spaces  "),
        QStringLiteral("a\u0301 combining mark\nand\ta tab\n\u03a9\u03b2 \u0416\u044f\nplain f"),
        QStringLiteral("\u2014 dash and \u201cquotes\u201d\u00a0no-break, it\u2019s \u2022 \u20ac5 \u2026"),
    };
    for (const char *font : fonts)
        for (const QString &text : texts)
            for (double size : {9.5, 100.0})
                for (TextAlign align : {TextAlign::left, TextAlign::center, TextAlign::right}) {
                    SCOPED_TRACE(QStringLiteral("%1 \"%2\" at %3").arg(QLatin1String(font), text).arg(size).toStdString());
                    TextContent t = content(text, size, QString::fromLatin1(font));
                    t.lineHeight = 1.2;
                    t.alignment = align;
                    // Measured first: a text laid out is kept, and a measure finds it.
                    const TextLayout measured = TextLayout::measure(t, 0);
                    const TextLayout laidOut(t, 0);
                    EXPECT_EQ(measured.size(), laidOut.size());
                    EXPECT_EQ(measured.ascent(), laidOut.ascent());
                    ASSERT_EQ(measured.lines().size(), laidOut.lines().size());
                    for (qsizetype k = 0; k < laidOut.lines().size(); ++k) {
                        const TextLayout::Line &a = measured.lines()[k], &b = laidOut.lines()[k];
                        EXPECT_EQ(a.width, b.width);
                        EXPECT_EQ(a.origin, b.origin);
                        EXPECT_EQ(a.transform, b.transform);
                        EXPECT_EQ(a.characters, b.characters);
                    }
                    for (double tracking : {0.37, -0.8, 2.5})
                        EXPECT_EQ(measured.sizeWithTracking(tracking), laidOut.sizeWithTracking(tracking));
                }
    // A text never laid out is measured without glyph runs, and not kept for a layout to find.
    const TextContent fresh = content(QStringLiteral("Measured, never drawn"), 12);
    EXPECT_TRUE(TextLayout::measure(fresh, 0).lines()[0].glyphRuns.isEmpty());
    const quint64 before = TextLayout::shapedOnThisThread();
    EXPECT_FALSE(TextLayout(fresh, 0).lines()[0].glyphRuns.isEmpty());
    EXPECT_EQ(TextLayout::shapedOnThisThread(), before + 1);
}
