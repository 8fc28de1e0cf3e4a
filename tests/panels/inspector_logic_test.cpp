/*
 * Runs the inspector's helper functions directly, without building a panel: which sections a layer
 * or a selection gets, how stored values become row text, and how typed numbers are limited before
 * they are stored. It also covers keyframe diamonds, font choice and texture labels. Many of the
 * tests are tables, where a local Case struct pairs an input with its expected result and a loop
 * streams the input so that a failing row can be told apart. The section table builds its layers
 * with layerOf and reads them through numbered, which turns section order and titles into one list
 * that can be compared.
 */
#include "editor/files/format_preset.h"
#include "model/font_resolver.h"
#include "panels/inspector/inspector_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorl;
using namespace quorl::inspector;

namespace {

// Shape content is set here only when a type is given. Leaving the type out gives the tables their
// shape without content, which must still count as a shape and reads "Vector".
Layer layerOf(LayerKind kind, std::optional<ShapeType> type = std::nullopt)
{
    Layer l(kind, QStringLiteral("L"));
    if (type) {
        l->shape = ShapeContent();
        l->shape->type = *type;
    }
    return l;
}

// Numbers the sections in the order layerSections returns them, so one list comparison checks both
// order and titles. The field width of 2 with '0' as fill turns 1 into "01".
QStringList numbered(const Layer &layer, WorkspaceMode mode)
{
    QStringList out;
    int n = 1;
    for (LayerSection s : layerSections(layer, mode))
        out << QStringLiteral("%1 %2").arg(n++, 2, 10, QLatin1Char('0')).arg(sectionTitle(s, layer));
    return out;
}

}  // namespace

// The order is part of what is checked. Motion puts Animate first and moves the rest down by one,
// so Star goes from 05 to 06. Star and Polygon sections follow Layer, while a text layer has Type
// at 03, where a shape has Fill & Stroke.
TEST(InspectorSections, OneLayerIsNumberedWithoutGaps)
{
    const auto design = WorkspaceMode::design, motion = WorkspaceMode::motion;
    struct Case {
        const char *what;
        Layer layer;
        WorkspaceMode mode;
        QStringList sections;
    };
    const QList<Case> cases = {
        {"rectangle", layerOf(LayerKind::shape, ShapeType::rectangle), design,
         {"01 Align", "02 Transform", "03 Fill & Stroke", "04 Layer", "05 Effects", "06 Material"}},
        {"star in design", layerOf(LayerKind::shape, ShapeType::star), design,
         {"01 Align", "02 Transform", "03 Fill & Stroke", "04 Layer", "05 Star", "06 Effects", "07 Material"}},
        {"star in motion", layerOf(LayerKind::shape, ShapeType::star), motion,
         {"01 Animate", "02 Align", "03 Transform", "04 Fill & Stroke", "05 Layer", "06 Star", "07 Effects", "08 Material"}},
        {"polygon", layerOf(LayerKind::shape, ShapeType::polygon), design,
         {"01 Align", "02 Transform", "03 Fill & Stroke", "04 Layer", "05 Polygon", "06 Effects", "07 Material"}},
        {"shape without content", layerOf(LayerKind::shape), design,
         {"01 Align", "02 Transform", "03 Fill & Stroke", "04 Layer", "05 Effects", "06 Material"}},
        {"text", layerOf(LayerKind::text), design, {"01 Align", "02 Transform", "03 Type", "04 Layer", "05 Effects", "06 Material"}},
        {"raster", layerOf(LayerKind::raster), design, {"01 Align", "02 Transform", "03 Layer", "04 Image", "05 Effects", "06 Material"}},
        {"video", layerOf(LayerKind::video), design, {"01 Align", "02 Transform", "03 Layer", "04 Video", "05 Effects", "06 Material"}},
        {"group", layerOf(LayerKind::group), design, {"01 Align", "02 Transform", "03 Layer", "04 Effects", "05 Material"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numbered(c.layer, c.mode), c.sections) << c.what;
}

// Pathfinder depends on the number of shapes, not of layers: a shape with a text has two layers
// but one shape, so it is left out. A list of one layer is valid input too and gets the plain
// three sections.
TEST(InspectorSections, SeveralLayersOfferPathfinderForTwoShapes)
{
    const Layer shapeA = layerOf(LayerKind::shape, ShapeType::rectangle);
    const Layer shapeB = layerOf(LayerKind::shape);  // no content still counts as a shape
    const Layer text = layerOf(LayerKind::text);
    using M = MultiSection;
    EXPECT_EQ(multiSections({shapeA, text}, WorkspaceMode::design), (QList<M>{M::align, M::transform, M::arrange}));
    EXPECT_EQ(multiSections({shapeA, shapeB}, WorkspaceMode::motion), (QList<M>{M::animate, M::align, M::transform, M::pathfinder, M::arrange}));
    EXPECT_EQ(multiSections({shapeA}, WorkspaceMode::design), (QList<M>{M::align, M::transform, M::arrange}));
}

// For a shape the word comes from the type in its content, so a shape without content needs a word
// of its own, "Vector".
TEST(InspectorText, KindWords)
{
    struct Case {
        Layer layer;
        const char *word;
    };
    const QList<Case> cases = {
        {layerOf(LayerKind::shape, ShapeType::rectangle), "Rectangle"}, {layerOf(LayerKind::shape, ShapeType::ellipse), "Ellipse"},
        {layerOf(LayerKind::shape, ShapeType::star), "Star"},           {layerOf(LayerKind::shape, ShapeType::polygon), "Polygon"},
        {layerOf(LayerKind::shape, ShapeType::path), "Path"},           {layerOf(LayerKind::shape), "Vector"},
        {layerOf(LayerKind::text), "Type"},                             {layerOf(LayerKind::raster), "Image"},
        {layerOf(LayerKind::video), "Video"},                           {layerOf(LayerKind::group), "Group"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kindWord(c.layer), QString::fromLatin1(c.word));
}

// The two functions differ as soon as the percentage has a fraction: 0.999 rounds to 100% but is
// cut to 99%. The row for 0.29 looks odd but is right, because 0.29 * 100 is slightly below 29 in
// binary floating point and cutting it gives 28.
TEST(InspectorText, PercentagesRoundOrCutAsEachRowSays)
{
    struct Case {
        double v;
        const char *rounded;
        const char *cut;
    };
    const QList<Case> cases = {
        {0.505, "51%", "50%"}, {0.333, "33%", "33%"}, {0.005, "1%", "0%"}, {1, "100%", "100%"},
        {0.555, "56%", "55%"}, {0.29, "29%", "28%"},  {0.999, "100%", "99%"}, {0.01, "1%", "1%"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(roundedPercent(c.v), QString::fromLatin1(c.rounded)) << c.v;
        EXPECT_EQ(truncatedPercent(c.v), QString::fromLatin1(c.cut)) << c.v;
    }
    EXPECT_EQ(truncatedWhole(24.9), QStringLiteral("24"));
    EXPECT_EQ(truncatedWhole(1000), QStringLiteral("1000"));
}

TEST(InspectorText, EffectAmountsAndMenuTitles)
{
    EXPECT_EQ(effectAmountText(0.2), QStringLiteral("0.20"));
    EXPECT_EQ(effectAmountText(-0.5), QStringLiteral("-0.50"));
    EXPECT_EQ(effectAmountText(20), QStringLiteral("20"));
    EXPECT_EQ(effectAmountText(10), QStringLiteral("10"));
    // The number of decimals follows the value before rounding: 9.999 is still below 10, so it
    // gets two decimals and reads "10.00", while 10 itself reads "10".
    EXPECT_EQ(effectAmountText(9.999), QStringLiteral("10.00"));

    // Walking the enum's cases in order pins the order of the titles as well as their words, so a
    // blend mode that is added or moved has to be changed here too.
    QStringList blends;
    for (BlendMode b : enumCases<BlendMode>())
        blends << blendModeTitle(b);
    EXPECT_EQ(blends, (QStringList{"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "Color Dodge", "Color Burn",
                                   "Soft Light", "Hard Light", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"}));
    EXPECT_EQ(fpsTitle(29.97), QStringLiteral("29.97 fps"));
    EXPECT_EQ(fpsTitle(24), QStringLiteral("24 fps"));
    EXPECT_EQ(presetTitle(formatPresets().first()), QStringLiteral("Poster 4:5   1080 \u00d7 1350"));
}

// The order of the two operations matters. Converting a double outside the qint64 range is
// undefined in C++, and 9.3e18 is already above its maximum of about 9.22e18, so the limits 3 and
// 64 have to be applied to the double. In between the fraction is cut, 12.6 giving 12. NaN fits no
// limit and gives no value.
TEST(InspectorWrites, PolygonPointsAreClampedBeforeBecomingIntegers)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double typed;
        std::optional<qint64> stored;
    };
    const QList<Case> cases = {
        {2, 3},     {100, 64},   {12.6, 12}, {7.9, 7},    {-2, 3},
        {inf, 64},  {-inf, 3},   {1e300, 64}, {-1e300, 3}, {9.3e18, 64},
        {std::nan(""), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(polygonPoints(c.typed), c.stored) << c.typed;
}

// Columns follow the same pattern with the limits 1 and 48, so 1.9 gives 1 and 1e300 gives 48.
TEST(InspectorWrites, GridColumnsSeedAndExtents)
{
    struct Case {
        double typed;
        std::optional<qint64> columns;
    };
    for (const Case &c : QList<Case>{{0, 1}, {-5, 1}, {1.9, 1}, {2, 2}, {5.9, 5}, {48, 48}, {100, 48}, {1e300, 48}, {std::nan(""), std::nullopt}})
        EXPECT_EQ(gridColumns(c.typed), c.columns) << c.typed;

    EXPECT_EQ(nextSeed(0), 1);
    EXPECT_EQ(nextSeed(-1), 0);
    // The seed wraps from the largest qint64 to the smallest. A plain signed addition would
    // overflow here, which is undefined in C++.
    EXPECT_EQ(nextSeed(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::min());

    // An extent has to be finite and above zero, so zero itself is refused.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(acceptableExtent(bad)) << bad;
    EXPECT_TRUE(acceptableExtent(0.1));
}

TEST(InspectorWrites, VideoFitAndInformation)
{
    VideoContent v;
    v.sourceDuration = 10;
    v.sourceStart = 2;
    v.speed = 2;
    // The source has 10 - 2 = 8 s left after its start. At speed 2 they last 4 s, so a clip that
    // begins at 1 ends at 5.
    EXPECT_DOUBLE_EQ(fittedOutTime(1, v), 5);
    v.speed = 0;  // typed as 0: fitting uses the slowest speed
    // The slowest speed is 0.01: the 8 s last 100 times as long, and the clip ends at 801.
    // Dividing by the typed 0 would give no finite time.
    EXPECT_DOUBLE_EQ(fittedOutTime(1, v), 1 + 100 * 8);
    // Default content has no source length to fit, so the out time equals the in time.
    EXPECT_DOUBLE_EQ(fittedOutTime(3, VideoContent()), 3);

    VideoContent clip;
    clip.naturalSize = QSizeF(1920, 1080);
    clip.sourceDuration = 12.46;
    clip.hasAudio = true;
    EXPECT_EQ(videoInfoText(clip), QStringLiteral("1920 \u00d7 1080 \u00b7 12.5 s \u00b7 Sound"));
    clip.hasAudio = false;
    EXPECT_EQ(videoInfoText(clip), QStringLiteral("1920 \u00d7 1080 \u00b7 12.5 s"));
}

// The workspace is decided first: in design a key right at the playhead still gives none. In
// motion, 1.00005 counts as being on the key at 1, so a small error in the playhead time does not
// turn key into animated.
TEST(InspectorKeyframes, DiamondStateTable)
{
    struct Case {
        const char *what;
        QList<double> times;
        double t;
        bool motion;
        DiamondState state;
    };
    const QList<Case> cases = {
        {"design workspace", {1}, 1, false, DiamondState::none},
        {"not animated", {}, 1, true, DiamondState::hollow},
        {"key at the playhead", {0, 1}, 1, true, DiamondState::key},
        {"within the tolerance", {1}, 1.00005, true, DiamondState::key},
        {"animated elsewhere", {0, 2}, 1, true, DiamondState::animated},
    };
    for (const Case &c : cases)
        EXPECT_EQ(diamondState(c.times, c.t, c.motion), c.state) << c.what;
}

// The style name picks the face. A style the family lacks falls back to Regular, and a family
// without faces gives no name at all.
TEST(InspectorFonts, FamilyChangeKeepsTheStyle)
{
    const QList<FontFace> faces = {{"Sans-Regular", "Regular", 400, false}, {"Sans-Bold", "Bold", 700, false}};
    EXPECT_EQ(faceForFamily(faces, QStringLiteral("Bold")), QStringLiteral("Sans-Bold"));
    EXPECT_EQ(faceForFamily(faces, QStringLiteral("Condensed")), QStringLiteral("Sans-Regular"));
    EXPECT_EQ(faceForFamily({}, QStringLiteral("Bold")), std::nullopt);
}

TEST(InspectorFonts, CatalogueIsSortedAndAStoredMacNameShowsItsStandIn)
{
    QStringList families = FontCatalogue::families();
    ASSERT_FALSE(families.isEmpty());
    for (qsizetype i = 1; i < families.size(); ++i)
        EXPECT_LE(families[i - 1].compare(families[i], Qt::CaseInsensitive), 0) << families[i].toStdString();
    // removeDuplicates returns how many entries it removed, so 0 means that the names were unique.
    // It changes the list, which is why families is not const.
    EXPECT_EQ(families.removeDuplicates(), 0);

    // A new text layer's face, stored under its macOS name, reads as the installed stand-in and
    // its style, and nothing is rewritten.
    const FontChoice c = fontChoice(QStringLiteral("HelveticaNeue-Medium"));
    EXPECT_EQ(c.family, FontResolver::resolve(QStringLiteral("HelveticaNeue-Medium")).family);
    EXPECT_FALSE(c.faces.isEmpty());
    EXPECT_FALSE(c.faceTitle.isEmpty());
    EXPECT_NE(c.faceTitle, QStringLiteral("HelveticaNeue-Medium"));

    // An installed face reads as itself.
    const FontFace first = c.faces.first();
    const FontChoice own = fontChoice(first.postScriptName);
    EXPECT_EQ(own.family, c.family);
    EXPECT_EQ(own.style, first.style);
}

// A built-in texture is referred to by its name and an asset by its id in upper case without
// braces, so both can read "Grain" and still be told apart. Without a reference the label is the
// given placeholder or "Texture", and an id that matches no asset reads as missing.
TEST(InspectorTextures, MenuLabel)
{
    QuorlDocument doc;
    TextureAsset asset;
    asset.name = QStringLiteral("Grain");  // named like a built-in one
    doc.textureAssets = QList<TextureAsset>{asset};
    const QString assetRef = asset.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(textureMenuLabel(doc, std::nullopt, std::nullopt), QStringLiteral("Texture"));
    EXPECT_EQ(textureMenuLabel(doc, std::nullopt, QStringLiteral("More")), QStringLiteral("More"));
    EXPECT_EQ(textureMenuLabel(doc, QStringLiteral("grain"), std::nullopt), QStringLiteral("Grain"));
    EXPECT_EQ(textureMenuLabel(doc, assetRef, std::nullopt), QStringLiteral("Grain"));
    EXPECT_EQ(textureMenuLabel(doc, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), std::nullopt), QStringLiteral("Missing texture"));
}
