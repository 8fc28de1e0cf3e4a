/*
 * Checks how documents are written to and read from their file form. There are two ways to do
 * either, through a JSON tree and directly, and the direct one hands over to the tree for what it
 * declines; many tests run both and demand the same bytes, document or error message. Most start
 * from one document filled with every layer kind, spoil a value in memory or in its JSON, and look
 * at the error. Others cover the bounds on images, text, artboards and nesting, and saving to
 * disk, where a failed save must leave the old file alone.
 */
#include "model/document.h"
#include "model/document_stream.h"
#include "model/local_file.h"
#include "model/shape_path.h"

#include "../support/file_contents.h"
#include "../support/understated_images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QJsonDocument>
#include <QPainter>
#include <QScopeGuard>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quorl;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The colour depends on both coordinates, so swapped or shifted pixels show. In the wide images
// used further down the sums leave 0 to 255; qRgb keeps the low eight bits of each, so at x = 7
// the blue of -10 becomes 246.
PixelImage image(int w, int h, bool withTransparentCorner)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(40 * x + 10, 70 * y + 5, 200 - 30 * x));
    // Fully transparent pixels survive PNG's straight alpha; partly transparent ones need not.
    if (withTransparentCorner)
        img.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return PixelImage(*Bitmap::normalized(img));
}

// The base value stays beside the keys, so both have to survive a round trip. Keys are stored in
// the order given; callers list them by rising time.
template <class T>
Animatable<T> keyed(T base, std::initializer_list<Keyframe<T>> keys)
{
    Animatable<T> a(base);
    a.keyframes = keys;
    return a;
}

Layer shapeLayer(const char *name, ShapeType type)
{
    Layer l(LayerKind::shape, QString::fromUtf8(name));
    ShapeContent s;
    s.type = type;
    l->shape = s;
    // Ends with the full document, which lasts 8.
    l->outTime = 8;
    return l;
}

// A document with every kind of layer and every optional part filled in, with numbers that
// only an exact writer and reader keep (thirds, tenths, tiny and huge magnitudes).
QuorlDocument fullDocument()
{
    // Every call draws new ids, so two calls give documents that do not compare equal. A test has
    // to keep the one it wrote and compare with that.
    QuorlDocument d;
    d.width = 1920;
    d.height = 1080;
    d.fps = 24;
    d.duration = 8;
    d.grid = LayoutGrid{true, 12, 10.5, 30, 8};

    // The transparent corner checks alpha, the curly quotes in the name check text beyond ASCII.
    // The Box layer's material below refers to this asset by the text of its id.
    const TextureAsset wood{QUuid::createUuid(), "Wood \u201cgrain\u201d", image(2, 2, true)};
    d.textureAssets = QList<TextureAsset>{wood};

    Layer box = shapeLayer("Box", ShapeType::rectangle);
    box->inTime = 0.1;
    box->outTime = 1.0 / 3;
    box->blendMode = BlendMode::multiply;
    box->locked = true;
    // 1e-300 here and 1e300 in the size below come back unchanged only if numbers are written with
    // an exponent and all the digits they need.
    box->transform.position = keyed<QPointF>({12.5, -7}, {{0, {0, 0}, Easing::linear}, {1.5, {300, 1e-300}, Easing::bounce}});
    box->transform.scale = keyed<QSizeF>({2, 0.5}, {{0.25, {1, 1}, Easing::hold}});
    box->transform.rotation = keyed(45.0, {{2, -720.0, Easing::overshoot}});
    box->opacity = keyed(0.1, {{0, 0.0, Easing::easeIn}, {1, 1.0, Easing::easeOut}});
    box->shape->setSize(keyed<QSizeF>({200, 100}, {{3, {10, 1e300}, Easing::easeInOut}}));
    box->shape->setCornerRadius(12.0);
    box->shape->fill = keyed(RGBA(1, 0, 0, 1), {{0.5, RGBA(0.1, 0.2, 0.3, 0.4), Easing::linear}});
    box->shape->fillType = PaintType::radial;
    box->shape->strokeEnabled = true;
    box->shape->strokeWidth = 3.25;
    box->shape->setDash(4);
    box->shape->setGap(2);
    box->effects = {Effect(EffectKind::dropShadow), Effect(EffectKind::gaussianBlur)};
    box->effects[0].amount = keyed(20.0, {{1, 40.0, Easing::linear}});
    box->effects[1].enabled = false;
    box->transitionIn = Transition{TransitionKind::pop, 0.5};
    box->transitionOut = Transition{TransitionKind::writeOn, 0.25};
    box->material = Material(uuidText(wood.id), MaterialMode::multiply);
    box->material->amount = keyed(1.0, {{2, 0.5, Easing::hold}});
    box->material->invert = true;
    // Negative, so that the sign of an integer is covered as well.
    box->material->seed = -42;

    Layer path = shapeLayer("Path", ShapeType::path);
    Subpath closed;
    closed.nodes = {PathNode{{0, 0}, {-10, 5}, {10, -5}}, PathNode::corner({100, 0}), PathNode{{50, 80}, {60, 80}, {40, 80}}};
    closed.closed = true;
    // One closed and one open subpath in the same shape, so the closed flag has to be kept for
    // each and not for the shape as a whole.
    Subpath open;
    open.nodes = {PathNode::corner({-5, -5}), PathNode{{1.0 / 3, 2.0 / 3}, {0.1, 0.2}, {0.3, 0.4}}};
    path->shape->subpaths = {closed, open};
    path->shape->evenOdd = true;
    path->shape->fillType = PaintType::linear;
    path->shape->setFill2(RGBA(0, 1, 0, 0.5));
    path->shape->setGradientAngle(keyed(90.0, {{0, 0.0, Easing::linear}}));
    path->shape->cap = LineCap::round;
    path->shape->join = LineJoin::bevel;
    path->shape->setTrimStart(keyed(0.0, {{0, 0.0, Easing::linear}, {1, 0.25, Easing::linear}}));
    path->shape->setTrimEnd(0.75);

    Layer mask = shapeLayer("Mask", ShapeType::ellipse);
    mask->mask = MaskMode::luminance;

    Layer title(LayerKind::text, "Title");
    TextContent text;
    // Holds what JSON must escape (line feed, quotes, backslash), what it may leave alone (the
    // solidus), and characters of two, three and four bytes in UTF-8, the last a surrogate pair in
    // a QString.
    text.string = "Two\nlines, \"quoted\" \u00e9\u4e2d\U0001F600 \\ /";
    text.fontName = "NimbusSans-Bold";
    text.fontSize = keyed(48.0, {{0, 12.0, Easing::easeOut}});
    // Components of 1.5 and -0.25 lie outside 0 to 1 and must come back as they are; reading does
    // not clamp colours.
    text.color = keyed(RGBA(0, 0, 0, 1), {{1, RGBA(1.5, -0.25, 0.5, 1), Easing::linear}});
    text.tracking = 0.1;
    text.lineHeight = 1.4;
    text.alignment = TextAlign::center;
    title->text = text;
    title->material = Material("grain", MaterialMode::pattern);

    Layer paint(LayerKind::raster, "Paint");
    paint->raster = RasterContent{image(3, 2, false)};
    paint->transitionIn = Transition{TransitionKind::left, 1};

    Layer clip(LayerKind::video, "Clip");
    clip->video = VideoContent{"/movies/clip one.mov", {1280, 720}, 12.5, 1.25, 1.5, true};
    clip->blendMode = BlendMode::luminosity;

    // Star and Polygon sit at different depths: Polygon is a child of Inner, which is a child of
    // Group. That gives the error messages a path of three steps to name.
    Layer star = shapeLayer("Star", ShapeType::star);
    star->shape->setPoints(7);
    star->shape->setInnerRatio(0.3);
    star->mask = MaskMode::alpha;
    Layer polygon = shapeLayer("Polygon", ShapeType::polygon);
    polygon->visible = false;
    Layer inner(LayerKind::group, "Inner");
    inner->container = false;
    inner->children = {polygon};
    Layer group(LayerKind::group, "Group");
    group->container = true;
    group->children = {star, inner};
    group->effects = {Effect(EffectKind::bloom)};

    d.artboards[0].name = "Main";
    d.artboards[0].background = RGBA(0.2, 0.4, 0.6, 1);
    // The order matters to the tests below, which address layers by index: 0 is Box, 1 Path, 2
    // Mask, 3 Title, 4 Paint, 5 Clip and 6 Group. A new kind of layer is best added at the end.
    d.artboards[0].layers = {box, path, mask, title, paint, clip, group};
    d.artboards[0].span = TimeSpan{0, 4};

    Layer caption(LayerKind::text, "Caption");
    caption->text = TextContent();
    d.artboards.append(Artboard{QUuid::createUuid(), "Second", RGBA(0, 0, 0, 0.5), {caption}, TimeSpan{4, 8}});
    // Not 0, so that a reader that ignored the index would be noticed.
    d.activeIndex = 1;

    Soundtrack s;
    s.path = "/music/song.wav";
    s.name = "song";
    s.sourceDuration = 30.5;
    s.start = -1.5;
    s.volume = 0.8;
    s.fadeIn = 1;
    s.fadeOut = 2;
    s.muted = true;
    // The first operation has a range and a parameter, the second has neither, which covers both
    // the present and the absent form.
    s.ops = QList<AudioOp>{AudioOp(AudioOpKind::gain, true, 1.0, 2.5, {{"db", 6}}),
                           AudioOp(AudioOpKind::reverse, false)};
    s.processedDuration = 29.25;
    d.soundtrack = s;
    return d;
}

// Parses the writer's own text instead of encoding again, so tests that look at keys see what a
// file would hold.
QJsonObject toJson(const QuorlDocument &d)
{
    return QJsonDocument::fromJson(writeDocument(d)).object();
}

QByteArray bytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Replaces (or, without a value, removes) the value at a path like "artboards/0/name".
QJsonValue changed(const QJsonValue &node, QStringView path, const std::optional<QJsonValue> &value)
{
    // Takes the first step of the path and calls itself on the rest. QJson containers are values,
    // so the changed child is put back into a copy of its parent at each level, and the caller's
    // original stays as it was.
    const qsizetype slash = path.indexOf(u'/');
    const QStringView head = slash < 0 ? path : path.left(slash);
    const bool last = slash < 0;
    if (node.isArray()) {
        QJsonArray a = node.toArray();
        const int i = head.toInt();
        // An index equal to the size appends, which is how a third artboard is added at
        // "artboards/2".
        if (last && value && i == a.size()) {
            a.append(*value);
            return a;
        }
        // A wrong path is reported as a test failure; otherwise the unchanged document would go on
        // and the test would check something else.
        if (i >= a.size()) {
            ADD_FAILURE() << "no index " << i;
            return node;
        }
        if (!last)
            a[i] = changed(a.at(i), path.mid(slash + 1), value);
        else if (value)
            a[i] = *value;
        else
            a.removeAt(i);
        return a;
    }
    QJsonObject o = node.toObject();
    const QString key = head.toString();
    // A missing key is allowed only at the end of the path and with a value to put there. That is
    // how unknown keys are added.
    if (!o.contains(key) && !(last && value))
        ADD_FAILURE() << "no key " << key.toStdString();
    if (!last)
        o[key] = changed(o.value(key), path.mid(slash + 1), value);
    else if (value)
        o[key] = *value;
    else
        o.remove(key);
    return o;
}

QJsonObject changed(const QJsonObject &root, const char *path, const std::optional<QJsonValue> &value)
{
    return changed(QJsonValue(root), QString::fromUtf8(path), value).toObject();
}

// The message of the read's failure, or a note that it did not fail.
QString readError(const QByteArray &text)
{
    // Only DecodeError is caught. Any other exception leaves the function and fails the test,
    // since reading must report bad text through its own error type.
    try {
        readDocument(text);
    } catch (const DecodeError &e) {
        return e.message();
    }
    return QStringLiteral("(read without error)");
}

QString writeError(const QuorlDocument &d)
{
    // The same for writing, where the expected type is EncodeError.
    try {
        writeDocument(d);
    } catch (const EncodeError &e) {
        return e.message();
    }
    return QStringLiteral("(written without error)");
}

// A document of raster layers, one for each image's stored text.
QJsonObject rasterDocument(const QStringList &imageTexts)
{
    // The layers first get a real 1 × 1 image so that the document can be written. The wanted
    // texts are put into the JSON afterwards, which allows images no writer would produce, such as
    // truncated ones.
    QuorlDocument d;
    for (qsizetype i = 0; i < imageTexts.size(); ++i) {
        Layer r(LayerKind::raster, "R");
        r->raster = RasterContent{image(1, 1, false)};
        d.artboards[0].layers.append(r);
    }
    // The bytes from qPrintable live until the end of the full statement, so they outlast the call
    // to changed() in the loop below.
    QJsonObject stored = toJson(d);
    for (qsizetype i = 0; i < imageTexts.size(); ++i)
        stored = changed(stored, qPrintable(QStringLiteral("artboards/0/layers/%1/raster/image").arg(i)), imageTexts[i]);
    return stored;
}

// The four keys a file cannot do without. Their values equal the defaults of a new document, which
// the test of the minimal object relies on.
QJsonObject minimal()
{
    return QJsonObject{{"width", 1080}, {"height", 1350}, {"fps", 30}, {"duration", 10}};
}

QJsonArray layerObjects(const QList<Layer> &layers)
{
    return JsonCodec<QList<Layer>>::encode(layers).toArray();
}

}  // namespace

// ---- round trip -----------------------------------------------------------------------------

TEST(DocumentFile, EveryKindOfLayerRoundTrips)
{
    const QuorlDocument d = fullDocument();
    const QByteArray text = writeDocument(d);
    const QuorlDocument back = readDocument(text);
    // Compares ids, images and optionals as well; the document was kept from before the write, so
    // the random ids match.
    EXPECT_EQ(back, d);
    // A second generation writes the same bytes.
    EXPECT_EQ(writeDocument(back), text);

    // Spot checks, so that the equality above is not comparing defaults with defaults.
    EXPECT_EQ(back.activeIndex, 1);
    // Keyframe 1 of Box, whose y is the tiny 1e-300; a writer with fixed decimals would have made
    // it 0.
    EXPECT_EQ(back.artboards[0].layers[0]->transform.position.keyframes[1].value.y(), 1e-300);
    EXPECT_EQ(back.artboards[0].layers[0]->outTime, 1.0 / 3);
    EXPECT_EQ(back.artboards[0].layers[1]->shape->subpaths[1].nodes[1].point, QPointF(1.0 / 3, 2.0 / 3));
    EXPECT_EQ(back.artboards[0].layers[3]->text->string, d.artboards[0].layers[3]->text->string);
    // (2, 1) is the last pixel of the 3 × 2 image, so a cut or shifted row would show here.
    EXPECT_EQ(back.artboards[0].layers[4]->raster->image.image().pixel(2, 1), d.artboards[0].layers[4]->raster->image.image().pixel(2, 1));
    EXPECT_EQ(back.artboards[0].layers[4]->raster->image.image().format(), Bitmap::format);
    EXPECT_EQ(back.artboards[0].layers[6]->children[1]->children[0]->name, "Polygon");
    EXPECT_EQ(back.soundtrack->ops->at(0).params.value("db"), 6);
    EXPECT_EQ(back.textureAssets->at(0).image, d.textureAssets->at(0).image);
}

TEST(DocumentFile, WriterOutputForm)
{
    QuorlDocument d = fullDocument();
    const QByteArray text = writeDocument(d);
    // The text layer's line feed is written as an escape, so a raw one could only come from
    // layout. The same goes for a colon followed by a space, which occurs in none of the
    // document's strings.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_FALSE(text.contains(": "));
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(o.value("version"), QJsonValue(3));
    EXPECT_TRUE(o.value("version").isDouble());
    // QJsonObject gives its keys sorted, so this pins down which keys there are, not the order
    // they were given in the code.
    EXPECT_EQ(o.value("grid").toObject().keys(), (QStringList{"baseline", "columns", "gutter", "margin", "visible"}));
    const QJsonObject board = o.value("artboards").toArray().at(0).toObject();
    EXPECT_EQ(board.value("id").toString(), uuidText(d.artboards[0].id));
    // Ids are written in upper case; a comparison with its own upper-case form shows that no
    // lower-case digit slipped in.
    EXPECT_EQ(board.value("id").toString(), board.value("id").toString().toUpper());
    EXPECT_EQ(board.value("span").toObject(), (QJsonObject{{"start", 0}, {"end", 4}}));
    EXPECT_EQ(o.value("textureAssets").toArray().size(), 1);
    EXPECT_TRUE(o.contains("soundtrack"));
    // Images are standard padded base64 without line breaks.
    const QString png = o.value("textureAssets").toArray().at(0).toObject().value("image").toString();
    // Padded base64 comes in groups of four characters, and the decoded bytes must begin with the
    // PNG signature.
    EXPECT_EQ(png.size() % 4, 0);
    EXPECT_TRUE(QByteArray::fromBase64(png.toLatin1()).startsWith("\x89PNG"));

    // Absent optionals leave their keys out; an empty asset list is still written.
    const QuorlDocument plain;
    const QJsonObject p = toJson(plain);
    EXPECT_EQ(p.keys(), (QStringList{"activeIndex", "artboards", "duration", "fps", "grid", "height", "version", "width"}));
    EXPECT_FALSE(p.value("artboards").toArray().at(0).toObject().contains("span"));
    // An empty list and no list are two different values of the optional, and the file has to tell
    // them apart.
    QuorlDocument withEmpty;
    withEmpty.textureAssets = QList<TextureAsset>{};
    EXPECT_EQ(toJson(withEmpty).value("textureAssets"), QJsonValue(QJsonArray{}));

    // A layer leaves out exactly its absent optionals.
    const QJsonObject bare = JsonCodec<Layer>::encode(Layer(LayerKind::group, "G")).toObject();
    // A new group has no container, shape, text, transition, material or mask value of its own,
    // and none of these may appear as null.
    EXPECT_EQ(bare.keys(), (QStringList{"blendMode", "children", "effects", "id", "inTime", "kind", "locked", "name",
                                        "opacity", "outTime", "transform", "visible"}));
}

// ---- reading --------------------------------------------------------------------------------

TEST(DocumentFile, MinimalObjectReadsWithDefaults)
{
    const QuorlDocument d = readDocument(bytes(minimal()));
    QuorlDocument expected;
    // The file names no artboard, so the reader makes one with a fresh id. That id is copied over
    // because no expected value can predict it.
    expected.artboards[0].id = d.artboards[0].id;
    EXPECT_EQ(d, expected);
    EXPECT_EQ(d.version, 3);
    EXPECT_EQ(d.artboards[0].name, "Artboard 1");
    EXPECT_EQ(d.artboards[0].background, RGBA(1, 1, 1, 1));
    EXPECT_FALSE(d.artboards[0].id.isNull());

    // Explicit nulls read as absent wherever a key is optional.
    QJsonObject nulls = minimal();
    // Seven keys that may be missing may also be null, and both must give the same defaults; the
    // id is fresh again for this second read.
    for (const char *key : {"grid", "textureAssets", "soundtrack", "artboards", "activeIndex", "background", "layers"})
        nulls.insert(key, QJsonValue::Null);
    const QuorlDocument n = readDocument(bytes(nulls));
    expected.artboards[0].id = n.artboards[0].id;
    EXPECT_EQ(n, expected);
}

TEST(DocumentFile, OlderSingleArtboardForm)
{
    // The layers carry their ids into the JSON, so the comparison below proves that they are read
    // and not rebuilt.
    const QList<Layer> two = {Layer(LayerKind::shape, "one"), Layer(LayerKind::text, "two")};
    const QJsonObject red{{"r", 1}, {"g", 0}, {"b", 0}, {"a", 1}};
    const struct {
        // `extra` is laid over the minimal object, `background` and `layers` are what the one
        // artboard must end up with. Where no background is given it is white.
        const char *what;
        QJsonObject extra;
        RGBA background;
        qsizetype layers;
    } cases[] = {
        {"empty artboard list", {{"artboards", QJsonArray{}}, {"background", red}, {"layers", layerObjects(two)}}, RGBA(1, 0, 0, 1), 2},
        {"no artboard list", {{"background", red}, {"layers", layerObjects(two)}}, RGBA(1, 0, 0, 1), 2},
        {"null artboard list", {{"artboards", QJsonValue::Null}, {"layers", layerObjects(two)}}, RGBA(1, 1, 1, 1), 2},
        // The index is not read in this form, whatever it holds.
        {"index ignored", {{"background", red}, {"activeIndex", "two"}}, RGBA(1, 0, 0, 1), 0},
        {"index not clamped", {{"activeIndex", 5}}, RGBA(1, 1, 1, 1), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject o = minimal();
        // Width and frame rate differ from the defaults, to show that the top-level values are
        // still read in this form.
        o.insert("width", 800);
        o.insert("fps", 24);
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            o.insert(it.key(), it.value());
        const QuorlDocument d = readDocument(bytes(o));
        EXPECT_EQ(d.width, 800);
        EXPECT_EQ(d.fps, 24);
        ASSERT_EQ(d.artboards.size(), 1);
        EXPECT_EQ(d.activeIndex, 0);
        EXPECT_EQ(d.artboards[0].name, "Artboard 1");
        EXPECT_EQ(d.artboards[0].background, c.background);
        // The older form has no place for a span, so the artboard must not get one.
        EXPECT_FALSE(d.artboards[0].span);
        ASSERT_EQ(d.artboards[0].layers.size(), c.layers);
        // For the cases without layers the size check above has said all there is.
        if (c.layers) {
            EXPECT_EQ(d.artboards[0].layers, two);
        }
    }

    // What the writer makes of it is always the artboard form.
    QJsonObject o = minimal();
    o.insert("background", red);
    o.insert("layers", layerObjects(two));
    const QJsonObject rewritten = toJson(readDocument(bytes(o)));
    EXPECT_FALSE(rewritten.contains("background"));
    EXPECT_FALSE(rewritten.contains("layers"));
    EXPECT_EQ(rewritten.value("artboards").toArray().size(), 1);

    // The older keys are ignored when artboards are present.
    const QuorlDocument full = fullDocument();
    // Both forms in one file: the artboards decide, so the red background and the two layers must
    // leave no trace.
    QJsonObject both = toJson(full);
    both.insert("background", red);
    both.insert("layers", layerObjects(two));
    EXPECT_EQ(readDocument(bytes(both)), full);
}

TEST(DocumentFile, ActiveIndexIsClampedAndVersionIgnored)
{
    // The full document has two artboards; index 2 equals that size, so the third is appended.
    // Valid indices are then 0 to 2.
    const QJsonObject three = changed(toJson(fullDocument()), "artboards/2",
                                      JsonCodec<Artboard>::encode(Artboard{QUuid::createUuid(), "Third", RGBA(), {}, {}}));
    // Too large gives the last artboard (7 becomes 2) and negative gives the first, down to -2^53.
    // A whole number written as 1.0 counts as an integer. Absent and null both mean 0.
    const struct {
        std::optional<QJsonValue> index;
        qint64 expected;
    } cases[] = {
        {QJsonValue(7), 2}, {QJsonValue(-1), 0}, {QJsonValue(2), 2}, {QJsonValue(1.0), 1},
        {std::nullopt, 0},  {QJsonValue::Null, 0}, {QJsonValue(-9007199254740992.0), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readDocument(bytes(changed(three, "activeIndex", c.index))).activeIndex, c.expected)
            << (c.index ? QJsonDocument(QJsonArray{*c.index}).toJson().toStdString() : "absent");

    // The version is not even checked for its type: a string, an object and a fraction all pass.
    // The document in memory says 3, and so does its next write.
    for (const QJsonValue &v : {QJsonValue(1), QJsonValue(99), QJsonValue("three"), QJsonValue(QJsonObject{}), QJsonValue(2.5)}) {
        const QuorlDocument d = readDocument(bytes(changed(three, "version", v)));
        EXPECT_EQ(d.version, 3);
        EXPECT_EQ(toJson(d).value("version"), QJsonValue(3));
    }
    EXPECT_EQ(readDocument(bytes(changed(three, "version", std::nullopt))).version, 3);
}

TEST(DocumentFile, FormattingKeyOrderCaseOfIdsAndUnknownKeysDoNotMatter)
{
    const QuorlDocument d = fullDocument();
    QJsonObject o = toJson(d);

    // Indented text reads the same as compact.
    EXPECT_EQ(readDocument(QJsonDocument(o).toJson(QJsonDocument::Indented)), d);

    // Keys in another order and with white space around them.
    QByteArray reordered = "  {\n\t\"activeIndex\" : 1 ,";
    // Walks backwards from the end, so the keys come in falling order after activeIndex, which the
    // text already starts with.
    for (auto it = o.end(); it != o.begin();) {
        --it;
        // QJsonDocument prints only arrays and objects, so the value is wrapped in an array and
        // the two brackets are cut off again. The trailing comma of the last key is removed after
        // the loop.
        if (it.key() != "activeIndex")
            reordered += "\"" + it.key().toUtf8() + "\"\r\n:\n" + QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ",";
    }
    reordered.chop(1);
    reordered += "}\n";
    EXPECT_EQ(readDocument(reordered), d);

    // Lower-case ids name the same layers, artboards, effects, operations and assets. (The
    // material's texture reference is plain text, so the asset's id is changed only as an id.)
    QByteArray lower = bytes(changed(o, "textureAssets/0/id", QJsonValue(uuidText(d.textureAssets->at(0).id).toLower())));
    // The ids are replaced as text throughout the file. They may be, because no other string in
    // the document repeats one of these; the asset's id is the exception treated above.
    for (const QUuid &id : {d.artboards[0].id, d.artboards[0].layers[0]->id, d.artboards[0].layers[0]->effects[0].id,
                            d.soundtrack->ops->at(0).id})
        lower.replace(uuidText(id).toLatin1(), uuidText(id).toLower().toLatin1());
    // Guards the test itself: had nothing been replaced, the next line would compare a document
    // with its own unchanged text.
    EXPECT_NE(lower, writeDocument(d));
    EXPECT_EQ(readDocument(lower), d);

    // Unknown keys are ignored at every level.
    const char *places[] = {"", "grid/", "artboards/0/", "artboards/0/span/", "artboards/0/layers/0/",
                            "artboards/0/layers/0/transform/", "artboards/0/layers/0/opacity/keyframes/0/",
                            "artboards/0/layers/0/shape/", "artboards/0/layers/0/effects/0/",
                            "artboards/0/layers/0/material/", "artboards/0/layers/1/shape/subpaths/0/nodes/0/",
                            "artboards/0/layers/3/text/", "artboards/0/layers/5/video/", "textureAssets/0/",
                            "soundtrack/", "soundtrack/ops/0/", "artboards/0/background/"};
    // The places end in a slash, or are empty for the root, so the new key can simply be added
    // behind them. Its value is an object, which the reader has to skip as a whole.
    for (const char *place : places) {
        const QByteArray path = QByteArray(place) + "futureKey";
        EXPECT_EQ(readDocument(bytes(changed(o, path.constData(), QJsonValue(QJsonObject{{"x", 1}})))), d) << place;
    }
}

// Every broken variant of a good file fails whole, with a message that says where.
TEST(DocumentFile, StrictReadingNamesTheBadPlace)
{
    const QJsonObject good = toJson(fullDocument());
    // A valid image text to derive the broken ones from. `notAnImage` below is correct base64
    // whose bytes are no image, so it gets past the base64 check and fails one step later.
    const QString png = good.value("textureAssets").toArray().at(0).toObject().value("image").toString();
    const QString notAnImage = QString::fromLatin1(QByteArray("not an image at all").toBase64());
    // 40 bytes hold the PNG signature and the whole header chunk (8 + 25 = 33) and break off in
    // the chunk after it, so the size is known but the pixels are missing.
    const QString truncatedPng = QString::fromLatin1(QByteArray::fromBase64(png.toLatin1()).left(40).toBase64());
    const QString L0 = "artboards/0/layers/0/";
    // An empty optional makes changed() remove the key instead of replacing its value.
    const std::optional<QJsonValue> absent;
    // Each row changes one place in a good file. `message` is a part the error must contain,
    // mostly the key or the path to it, with array elements counted from 0 in brackets.
    const struct {
        QString path;
        std::optional<QJsonValue> value;
        const char *message;
    } cases[] = {
        // required keys
        {"width", absent, "width"},
        {"fps", absent, "fps"},
        {"fps", QJsonValue::Null, "fps"},
        {"duration", QJsonValue("10"), "duration"},
        {"grid/baseline", absent, "baseline"},
        {"artboards/0/name", absent, "artboards[0]: missing key \"name\""},
        {"artboards/0/id", absent, "\"id\""},
        {"artboards/0/background", absent, "background"},
        {"artboards/0/layers", absent, "layers"},
        {"artboards/1/span/end", absent, "artboards[1].span"},
        {L0 + "id", absent, "artboards[0].layers[0]"},
        {L0 + "children", absent, "children"},
        {L0 + "effects", absent, "effects"},
        {L0 + "inTime", QJsonValue::Null, "inTime"},
        {L0 + "transform/rotation", absent, "rotation"},
        {L0 + "opacity/keyframes", absent, "keyframes"},
        {L0 + "opacity/keyframes/0/easing", absent, "easing"},
        {L0 + "shape/trimEnd", absent, "trimEnd"},
        {L0 + "material/seed", absent, "seed"},
        {L0 + "effects/0/amount", absent, "amount"},
        {"artboards/0/layers/6/children/1/children/0/kind", absent, "layers[6].children[1].children[0]"},
        {"textureAssets/0/image", absent, "image"},
        {"soundtrack/path", absent, "path"},
        {"soundtrack/ops/0/params", absent, "params"},
        // wrong JSON types
        {"width", QJsonValue("1080"), "width"},
        {"activeIndex", QJsonValue("1"), "activeIndex"},
        {"activeIndex", QJsonValue(true), "activeIndex"},
        {"artboards", QJsonValue(QJsonObject{}), "artboards"},
        {"artboards/0/layers", QJsonValue("none"), "layers"},
        {"artboards/0/span", QJsonValue(3), "span"},
        {"artboards/0/background/r", QJsonValue(true), "background.r"},
        {L0 + "visible", QJsonValue(1), "visible"},
        {L0 + "name", QJsonValue(5), "name"},
        {"artboards/0/layers/6/container", QJsonValue("yes"), "container"},
        {L0 + "transform/position/base", QJsonValue(QJsonArray{1, 2, 3}), "position.base"},
        {L0 + "transform/position/base", QJsonValue(QJsonArray{1, "2"}), "position.base[1]"},
        {L0 + "transform/scale/base", QJsonValue(QJsonObject{{"width", 1}, {"height", 1}}), "scale.base"},
        {"textureAssets", QJsonValue(QJsonObject{}), "textureAssets"},
        {"soundtrack", QJsonValue(QJsonArray{}), "soundtrack"},
        {"soundtrack/ops/0/params/db", QJsonValue("6"), "db"},
        {"grid", QJsonValue(QJsonArray{}), "grid"},
        // enumerations: exactly one of the raw strings
        {L0 + "kind", QJsonValue("Shape"), "Shape"},
        {L0 + "blendMode", QJsonValue("plus"), "blendMode"},
        {"artboards/0/layers/2/mask", QJsonValue("Alpha"), "mask"},
        {L0 + "opacity/keyframes/0/easing", QJsonValue("ease"), "easing"},
        {L0 + "shape/type", QJsonValue("square"), "type"},
        {L0 + "shape/cap", QJsonValue(""), "cap"},
        {"artboards/0/layers/3/text/alignment", QJsonValue("justify"), "alignment"},
        {L0 + "effects/0/kind", QJsonValue("blur"), "kind"},
        {L0 + "transitionIn/kind", QJsonValue("Fade"), "transitionIn.kind"},
        {L0 + "material/mode", QJsonValue("normal"), "mode"},
        {"soundtrack/ops/0/kind", QJsonValue("Gain"), "kind"},
        {L0 + "kind", QJsonValue(0), "kind"},
        // integers must be whole
        {"activeIndex", QJsonValue(0.5), "activeIndex"},
        {"grid/columns", QJsonValue(6.5), "columns"},
        {L0 + "shape/points", QJsonValue(5.5), "points"},
        {L0 + "material/seed", QJsonValue(1.25), "seed"},
        // identifiers: the 36-character form only
        {L0 + "id", QJsonValue("{" + good.value("artboards")[0]["layers"][0]["id"].toString() + "}"), "UUID"},
        {L0 + "id", QJsonValue(good.value("artboards")[0]["layers"][0]["id"].toString().remove('-')), "UUID"},
        {L0 + "id", QJsonValue("G0000000-0000-0000-0000-000000000000"), "UUID"},
        {"artboards/0/id", QJsonValue(""), "UUID"},
        {L0 + "effects/0/id", QJsonValue(42), "id"},
        // image bytes
        {"artboards/0/layers/4/raster/image", QJsonValue("***"), "base64"},
        {"artboards/0/layers/4/raster/image", QJsonValue(png.left(40) + "\n" + png.mid(40)), "base64"},
        {"artboards/0/layers/4/raster/image", QJsonValue(png.left(40) + "=" + png.mid(40)), "base64"},
        {"textureAssets/0/image", QJsonValue(QString(png).replace(8, 1, u'-')), "textureAssets[0].image: invalid base64"},
        {"artboards/0/layers/4/raster/image", QJsonValue(notAnImage), "Unreadable image data"},
        {"artboards/0/layers/4/raster/image", QJsonValue(truncatedPng), "Unreadable image data"},
        {"artboards/0/layers/4/raster/image", QJsonValue(""), "Unreadable image data"},
        {"textureAssets/0/image", QJsonValue(notAnImage), "textureAssets[0].image: Unreadable image data"},
    };
    for (const auto &c : cases) {
        // The bytes need a name, because constData() points into them and is used until the end of
        // the loop body.
        const QByteArray path = c.path.toUtf8();
        SCOPED_TRACE(path.toStdString());
        const QString message = readError(bytes(changed(good, path.constData(), c.value)));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
    }
}

TEST(DocumentFile, TextThatIsNoDocumentFails)
{
    // Even a new document has all its required keys, so the inputs built from it fail for what was
    // cut off or added and for nothing else.
    const QByteArray good = writeDocument(QuorlDocument());
    // The bare braces are valid JSON but lack the required keys. The last input is an array behind
    // a byte order mark, so it is no document whether or not the mark is skipped.
    const QByteArray inputs[] = {"", " ", "[]", "null", "42", "\"text\"", "{", "{\"width\":", "{}",
                                 good.chopped(1), good + "x", good + good, QByteArray("\xEF\xBB\xBF") + "[" + good + "]"};
    for (const QByteArray &in : inputs)
        EXPECT_THROW(readDocument(in), DecodeError) << in.left(60).toStdString();
}

TEST(DocumentFile, NonFiniteNumbersInTheTextAreRefused)
{
    // Qt's parser itself refuses numbers that overflow a double and the bare words; the
    // reader must turn that into its own error, wherever the number stands.
    const QJsonObject good = toJson(fullDocument());
    const struct {
        const char *path;
    } places[] = {{"width"}, {"artboards/0/layers/0/opacity/keyframes/0/value"}, {"soundtrack/ops/0/params/db"},
                  {"artboards/0/layers/0/transform/position/base/0"}};
    for (const auto &place : places) {
        // A QJsonValue cannot carry these spellings, so a number that is easy to find is stored
        // first and then replaced in the text.
        const QByteArray marked = bytes(changed(good, place.path, QJsonValue(123456.789)));
        // Exactly one match, or the replacement would spoil a second place as well and the test
        // would not know which one was refused.
        ASSERT_EQ(marked.count("123456.789"), 1);
        // 1e400 is well-formed JSON but beyond the largest double, about 1.8e308; the words are
        // not JSON at all. Both must end in the same error type.
        for (const char *bad : {"1e400", "-1e400", "1E+999", "NaN", "nan", "Infinity", "-Infinity", "inf"}) {
            QByteArray text = marked;
            text.replace("123456.789", bad);
            EXPECT_THROW(readDocument(text), DecodeError) << place.path << " = " << bad;
        }
    }
}

TEST(DocumentFile, IntegersKeepTheirWholeRange)
{
    // Whatever integer the writer puts in a file must read back exactly.
    const qint64 values[] = {0, -1, (qint64(1) << 53) + 1, qint64(1) << 62, std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min()};
    // 2^53 + 1 is the first whole number a double cannot hold: read through a double,
    // 9007199254740993 would come back as 9007199254740992. The seed and the grid columns take
    // different paths through the reader, so both are tested.
    for (qint64 v : values) {
        QuorlDocument d = fullDocument();
        d.artboards[0].layers[0]->material->seed = v;
        d.grid.columns = v;
        const QByteArray text = writeDocument(d);
        // Caught here so that a refusal is reported with its value and the loop goes on to the
        // next one.
        try {
            const QuorlDocument back = readDocument(text);
            EXPECT_EQ(back.grid.columns, v);
            EXPECT_EQ(back.artboards[0].layers[0]->material->seed, v);
        } catch (const DecodeError &e) {
            ADD_FAILURE() << v << ": " << e.message().toStdString();
        }
    }
}

TEST(DocumentFile, ImageTextMustBePaddedBase64)
{
    // PNG readers stop at the end chunk, so trailing bytes leave the image readable and give
    // a base64 text that needs padding.
    const QByteArray png = Bitmap::pngData(image(2, 2, false).image());
    // Base64 needs no padding when the size is a multiple of 3. If one extra byte leads to such a
    // size, a second one moves past it: 74 bytes become 75 and then 76, which ends in two padding
    // signs.
    QByteArray data = png + "x";
    if (data.size() % 3 == 0)
        data += "x";
    const QString padded = QString::fromLatin1(data.toBase64());
    ASSERT_TRUE(padded.endsWith(u'='));
    QString unpadded = padded;
    while (unpadded.endsWith(u'='))
        unpadded.chop(1);

    const QJsonObject good = toJson(fullDocument());
    // The padded text is accepted, so the refusal in the next line is due to the missing padding
    // and not to the trailing bytes.
    EXPECT_NO_THROW(readDocument(bytes(changed(good, "textureAssets/0/image", QJsonValue(padded)))));
    EXPECT_THROW(readDocument(bytes(changed(good, "textureAssets/0/image", QJsonValue(unpadded)))), DecodeError);
}

// ---- writing --------------------------------------------------------------------------------

TEST(DocumentFile, NonFiniteNumbersFailTheWriteNamingTheirPlace)
{
    // `spoil` puts one infinity or NaN into an otherwise valid document. `message` is the part
    // that tells a user where to look: the artboard and innermost layer by name, or the field for
    // values of the document itself.
    const struct {
        const char *what;
        std::function<void(QuorlDocument &)> spoil;
        const char *message;
    } cases[] = {
        {"layer out time", [](QuorlDocument &d) { d.artboards[0].layers[5]->outTime = kInf; }, "layer \u201cClip\u201d"},
        {"nested layer names the innermost",
         [](QuorlDocument &d) { d.artboards[0].layers[6]->children[1]->children[0]->inTime = -kInf; },
         "artboard \u201cMain\u201d: layer \u201cPolygon\u201d: "},
        {"effect keyframe",
         [](QuorlDocument &d) { d.artboards[0].layers[0]->effects[0].amount.keyframes[0].value = kNaN; }, "layer \u201cBox\u201d"},
        {"path node", [](QuorlDocument &d) { d.artboards[0].layers[1]->shape->subpaths[0].nodes[0].inHandle.rx() = kNaN; },
         "layer \u201cPath\u201d"},
        {"second artboard", [](QuorlDocument &d) { d.artboards[1].layers[0]->text->lineHeight = kInf; }, "Caption"},
        {"artboard span", [](QuorlDocument &d) { d.artboards[1].span->end = kInf; }, "artboard \u201cSecond\u201d"},
        {"artboard colour", [](QuorlDocument &d) { d.artboards[0].background.g = kNaN; }, "artboard \u201cMain\u201d"},
        {"width", [](QuorlDocument &d) { d.width = kInf; }, "width"},
        {"duration", [](QuorlDocument &d) { d.duration = kNaN; }, "duration"},
        {"grid", [](QuorlDocument &d) { d.grid.gutter = -kInf; }, "grid"},
        {"operation range", [](QuorlDocument &d) { (*d.soundtrack->ops)[0].end = kInf; }, "soundtrack"},
    };
    for (const auto &c : cases) {
        // A fresh document for each case, so that one spoiled value cannot hide behind the one
        // before it.
        QuorlDocument d = fullDocument();
        c.spoil(d);
        const QString message = writeError(d);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << c.what << ": " << message.toStdString();
    }
}

TEST(DocumentFile, NonFiniteSoundtrackNumbersFailTheWrite)
{
    // Qt writes such a number as null, which would save a file that cannot be opened again.
    const struct {
        const char *what;
        std::function<void(Soundtrack &)> spoil;
    } cases[] = {
        {"volume", [](Soundtrack &s) { s.volume = kInf; }},
        {"start", [](Soundtrack &s) { s.start = kNaN; }},
        {"processed length", [](Soundtrack &s) { s.processedDuration = kInf; }},
        {"operation parameter", [](Soundtrack &s) { (*s.ops)[0].params.insert("db", kInf); }},
    };
    // Only the error type is checked here; the wording for the soundtrack is covered by the table
    // above.
    for (const auto &c : cases) {
        QuorlDocument d = fullDocument();
        c.spoil(*d.soundtrack);
        EXPECT_THROW(writeDocument(d), EncodeError) << c.what;
    }
}

// ---- bounds on what a file can make the program hold -----------------------------------------

TEST(DocumentFileBounds, PointCountsAreClampedToWhatCanBeDrawn)
{
    // A star of a billion points or a polygon of 2^62 once took all memory or froze on open.
    const struct {
        // Counts are held to 3 to 1000 on reading instead of being refused, so such a file still
        // opens.
        const char *name;
        ShapeType type;
        QJsonValue stored;
        qint64 expected;
    } cases[] = {
        {"star of 1e9", ShapeType::star, QJsonValue(1e9), 1000},
        {"polygon of 2^62", ShapeType::polygon, QJsonValue(qint64(1) << 62), 1000},
        {"negative", ShapeType::star, QJsonValue(-4), 3},
        {"two", ShapeType::polygon, QJsonValue(2), 3},
        {"in range", ShapeType::star, QJsonValue(12), 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = minimal();
        // Uses the older form with layers at the top level, which keeps the path to the stored
        // count short.
        o.insert("layers", layerObjects({shapeLayer("S", c.type)}));
        o = changed(o, "layers/0/shape/points", c.stored);
        const QuorlDocument d = readDocument(bytes(o));
        const ShapeContent &shape = *d.artboards[0].layers[0]->shape;
        EXPECT_EQ(shape.points(), c.expected);
        // A star has an outer and an inner vertex for each point, a polygon one. The path is a
        // move, a line to each further vertex and the closing line: a star of 1000 has 2000
        // vertices and 2001 elements, a triangle 4.
        const int vertices = c.type == ShapeType::star ? 2 * int(c.expected) : int(c.expected);
        EXPECT_EQ(shapePath(shape, 0).elementCount(), vertices + 1);  // with the closing line
    }
}

// A file's duration is held to the day every edit holds it to, by the direct reader and the tree
// alike; a shorter one, negative ones among them, is read as it is.
TEST(DocumentFileBounds, DurationIsHeldToOneDay)
{
    // The limit as the program defines it; the rows around 86400 tie it to the number of seconds
    // in a day.
    const double day = QuorlDocument::maxDuration;
    const struct {
        QByteArray stored;
        double expected;
    } cases[] = {
        {"1e300", day},
        {"86400.5", day},
        {"1.7976931348623157e308", day},
        {"86400", day},
        {"86399.75", 86399.75},
        {"10", 10},
        {"-5", -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // The text is put together by hand so that the number reaches the reader in exactly this
        // spelling.
        const QByteArray text = R"({"width":100,"height":100,"fps":30,"duration":)" + c.stored + "}";
        EXPECT_EQ(readDocument(text).duration, c.expected);
        // readDocument may take the direct way, so the tree is called by name to see that both
        // apply the limit.
        EXPECT_EQ(document_file::readThroughTree(text, {}).duration, c.expected);
    }
}

TEST(DocumentFileBounds, TextIsAtMostOneMebibytePerLayer)
{
    // A document with a single text layer at artboards[0].layers[0], the place the errors below
    // must name.
    auto withText = [](const QString &string) {
        Layer t(LayerKind::text, "Long");
        t->text = TextContent();
        t->text->string = string;
        QuorlDocument d;
        d.artboards[0].layers = {t};
        return d;
    };
    // 1,048,576 bytes. The three-byte case holds 349,525 euro signs, 1,048,575 bytes, and one
    // letter for the remainder, which fills the limit exactly. The case with é has exactly as many
    // UTF-16 units as fit but is one byte too long in UTF-8.
    const qsizetype mib = 1024 * 1024;
    // Counted in UTF-8: 1 MiB of ASCII fits, and so does 1 MiB made of three-byte characters;
    // one more byte of either does not.
    const struct {
        const char *name;
        QString string;
        bool fits;
    } cases[] = {
        {"1 MiB of ASCII", QString(mib, u'a'), true},
        {"one byte more", QString(mib + 1, u'a'), false},
        {"three-byte characters", QString(mib / 3, u'\u20ac') + QString(mib % 3, u'a'), true},
        {"a two-byte one pushing over", QString(mib - 1, u'a') + u'\u00e9', false},
        {"8 MB", QString(8'000'000, u'x'), false},
    };
    // Written once with a short text. The long ones are put into the JSON, since the writer would
    // refuse those that do not fit.
    QJsonObject stored = toJson(withText(QStringLiteral("short")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textFitsLayer(c.string), c.fits);
        const QString message = readError(bytes(changed(stored, "artboards/0/layers/0/text/string", c.string)));
        if (c.fits) {
            EXPECT_EQ(message, "(read without error)");
            continue;
        }
        // Refused with the place and the bound named; and never written, so no saved file
        // fails to open again.
        EXPECT_TRUE(message.startsWith("artboards[0].layers[0].text.string: ")) << message.toStdString();
        EXPECT_TRUE(message.contains("a text layer holds at most 1 MiB")) << message.toStdString();
        // The writer names the layer by its name, the reader by its place in the file.
        EXPECT_TRUE(writeError(withText(c.string)).contains("layer \u201cLong\u201d")) << writeError(withText(c.string)).toStdString();
    }
    // 8,000,000 / 1,048,576 is about 7.63, given to one decimal.
    EXPECT_TRUE(readError(bytes(changed(stored, "artboards/0/layers/0/text/string", QString(8'000'000, u'x'))))
                    .contains("7.6 MiB of text"));
}

TEST(DocumentFileBounds, DecodedImagesOfADocumentShareOneBudget)
{
    // Three different 64 × 64 images: 16 KiB each once decoded, whatever their PNG size.
    QuorlDocument d;
    // The images differ in the red of one pixel. Equal ones would be counted once and the budget
    // would not be reached.
    for (int i = 0; i < 3; ++i) {
        QImage pixels = image(64, 64, false).image();
        pixels.setPixel(0, 0, qRgb(i, 0, 0));
        Layer r(LayerKind::raster, "R");
        r->raster = RasterContent{PixelImage(pixels)};
        d.artboards[0].layers.append(r);
    }
    const QByteArray text = writeDocument(d);
    // Four bytes a pixel: 16,384 for one image and 49,152 for the three.
    const quint64 each = 64 * 64 * 4;

    EXPECT_NO_THROW(readDocument(text, {3 * each}));
    EXPECT_NO_THROW(readDocument(text));  // no budget given: each image is bounded on its own
    try {
        // One byte short of what three images need, so the first two fit and the third is refused.
        readDocument(text, {3 * each - 1});
        ADD_FAILURE() << "read past the budget";
    } catch (const DecodeError &e) {
        // The image that tips it over is named, and so is the bound.
        EXPECT_TRUE(e.message().startsWith("artboards[0].layers[2].raster.image: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("images need more than")) << e.message().toStdString();
    }
    // Texture assets count against the same budget.
    QuorlDocument textured = d;
    // A fourth image, held by the assets this time, under a budget that the three layers use up.
    textured.textureAssets = QList<TextureAsset>{{QUuid::createUuid(), "T", image(64, 64, false)}};
    EXPECT_THROW(readDocument(writeDocument(textured), {3 * each}), DecodeError);
    // A budget is per read, not per thread: the next read starts afresh.
    EXPECT_NO_THROW(readDocument(text, {3 * each}));
}

TEST(DocumentFileBounds, CopiesOfOneImageAreReadAsOneAndShareTheirPixels)
{
    // Ten layers duplicated from one: the program holds their pixels once, and so does a read,
    // both ways of reading, within a budget for one image.
    QuorlDocument d;
    // One PixelImage is handed to all ten layers, as duplicating a layer would do.
    const PixelImage one = image(64, 64, false);
    for (int i = 0; i < 10; ++i) {
        Layer r(LayerKind::raster, "R");
        r->raster = RasterContent{one};
        d.artboards[0].layers.append(r);
    }
    const quint64 each = 64 * 64 * 4;
    const QByteArray direct = writeDocument(d);
    // The same document as the direct writer gives it and as printed from a parsed JSON tree.
    for (const QByteArray &text : {direct, bytes(toJson(d))}) {
        const QuorlDocument read = readDocument(text, {each});
        ASSERT_EQ(read.artboards[0].layers.size(), 10);
        const QImage &first = read.artboards[0].layers[0]->raster->image.image();
        EXPECT_EQ(first, one.image());
        // Compares addresses, not pixels: equal pixels in ten buffers would look right and take
        // ten times the memory.
        for (const Layer &layer : read.artboards[0].layers)
            EXPECT_EQ(layer->raster->image.image().constBits(), first.constBits());
    }
    // A different image is counted on its own.
    QImage other = one.image();
    other.setPixel(0, 0, qRgb(1, 2, 3));
    // Nine copies and one other image make two distinct ones, which need twice the budget.
    d.artboards[0].layers[9]->raster = RasterContent{PixelImage(other)};
    EXPECT_THROW(readDocument(writeDocument(d), {each}), DecodeError);
    EXPECT_NO_THROW(readDocument(writeDocument(d), {2 * each}));
}

TEST(DocumentFileBounds, CopiesOfOneImageAreEncodedOncePerWrite)
{
    // Two hundred layers duplicated from one, and a texture of other pixels: a write encodes two
    // images, whichever way it goes, and writes the bytes of the same document whose copies share
    // nothing (each of those encoded on its own).
    const PixelImage one = image(64, 64, false);
    // QImage copies share their pixels until one is changed, so setPixel here does not touch
    // `one`.
    QImage otherPixels = one.image();
    otherPixels.setPixel(0, 0, qRgb(1, 2, 3));
    QuorlDocument shared;
    for (int i = 0; i < 200; ++i) {
        Layer r(LayerKind::raster, "R");
        r->raster = RasterContent{one};
        shared.artboards[0].layers.append(r);
    }
    shared.textureAssets = QList<TextureAsset>{{QUuid::createUuid(), "T", PixelImage(otherPixels)}};
    QuorlDocument apart = shared;
    // copy() makes a new buffer for each layer. The pixels are equal, but nothing is shared any
    // more.
    for (Layer &layer : apart.artboards[0].layers)
        layer->raster = RasterContent{PixelImage(one.image().copy())};
    // The counter keeps running over the whole process, so only the difference across one write
    // means anything.
    const auto encodings = [](const std::function<void()> &write) {
        const quint64 before = Bitmap::pngEncodings();
        write();
        return Bitmap::pngEncodings() - before;
    };

    QByteArray written;
    EXPECT_EQ(encodings([&] { written = writeDocument(shared); }), 2u);
    QByteArray separate;
    // 200 separate buffers and the texture. The file is the same; sharing saves work and does not
    // change the result.
    EXPECT_EQ(encodings([&] { separate = writeDocument(apart); }), 201u);
    EXPECT_EQ(written, separate);

    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("copies.quorl"));
    QString failure;
    // ASSERT_TRUE returns from the function it stands in, so it fits in this lambda, which returns
    // nothing.
    EXPECT_EQ(encodings([&] { ASSERT_TRUE(writeDocumentFile(shared, file, &failure)); }), 2u);
    EXPECT_EQ(test::contents(file), written);

    // A value the direct writer declines after the copies: the tree's way names it, encoding
    // nothing again, and nothing is written.
    QuorlDocument bad = shared;
    // The fault sits in the last layer, after the copies have been encoded but before the texture,
    // so one encoding is done by then. A second count would mean that the tree had encoded the
    // copies again.
    bad.artboards[0].layers.last()->opacity.base = kInf;
    const QString badFile = dir.filePath(QStringLiteral("bad.quorl"));
    EXPECT_EQ(encodings([&] { EXPECT_THROW(writeDocumentFile(bad, badFile, &failure), EncodeError); }), 1u);
    EXPECT_FALSE(QFile::exists(badFile));
}

TEST(DocumentFileBounds, ADocumentHoldsAtMostAThousandArtboards)
{
    QuorlDocument d;
    // The new artboards only have their default values; the count is what matters here.
    d.artboards.resize(QuorlDocument::maxArtboards);
    const QByteArray most = writeDocument(d);
    EXPECT_EQ(readDocument(most).artboards.size(), QuorlDocument::maxArtboards);
    // More is neither written nor read.
    d.artboards.resize(QuorlDocument::maxArtboards + 1);
    EXPECT_THROW(writeDocument(d), EncodeError);
    QJsonObject stored = toJson(QuorlDocument());
    QJsonArray many;
    // Twenty times the limit, far beyond an error of one. All are copies of one artboard, since
    // the count alone has to decide.
    for (int i = 0; i < 20000; ++i)
        many.append(stored.value(QStringLiteral("artboards")).toArray().first());
    stored.insert(QStringLiteral("artboards"), many);
    // The whole message is compared: it names the place, the limit and the number found, with
    // separators in both numbers.
    EXPECT_EQ(readError(bytes(stored)), "artboards: a document holds at most 1,000 artboards, this one 20,000");
}

TEST(DocumentFileBounds, ImagesOverTheBudgetAreRefusedByTheirHeadersBeforeAnyIsDecoded)
{
    // Sixteen images whose headers claim 512 × 512 and whose pixels are cut off, under a budget
    // for four: the claims alone refuse the document. Had any image been decoded first, its
    // missing pixels would have been the error.
    // Every chunk up to the first bytes of the pixels, of sixteen different images (copies of
    // one would count once).
    const auto cut = [](int i) {
        QImage pixels = image(512, 512, false).image();
        pixels.setPixel(0, 0, qRgb(i, 0, 0));
        const QByteArray whole = Bitmap::pngData(pixels);
        // Cuts 16 bytes after the start of the first IDAT marker: the four letters of the marker
        // itself and 12 bytes of compressed pixels.
        return QString::fromLatin1(whole.left(whole.indexOf("IDAT") + 16).toBase64());
    };
    QStringList texts;
    for (int i = 0; i < 16; ++i)
        texts.append(cut(i));
    const QJsonObject stored = rasterDocument(texts);
    // 1 MiB for each image as its header claims it. Four fill the budget, so the fifth, at index
    // 4, is the one to be named.
    const quint64 each = 512 * 512 * 4;
    try {
        readDocument(bytes(stored), {4 * each});
        ADD_FAILURE() << "read past the budget";
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.message().startsWith("artboards[0].layers[4].raster.image: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("images need more than")) << e.message().toStdString();
    }
    // Within the budget the same document is read, and then its images are found unreadable.
    EXPECT_TRUE(readError(bytes(stored)).contains("Unreadable image data")) << readError(bytes(stored)).toStdString();
}

TEST(DocumentFileBounds, ImagesAreCountedAtTheSizeTheyDecodeToNotTheSizeTheirHeadersTell)
{
    // Four GIFs whose headers tell 1 × 1 and which decode to 2048 × 2048, and two icons whose
    // directories say 16 × 16 and which hold 512 × 512 PNGs: under a budget for three of the GIFs
    // and both icons, the document is refused before any image is decoded, by the budget.
    QStringList texts;
    // The order decides which layer is refused: the icons become layers 0 and 1, the GIFs layers 2
    // to 5. All six must differ, because copies of one image count once.
    for (int i = 0; i < 2; ++i) {
        QImage pixels(512, 512, QImage::Format_ARGB32);
        pixels.fill(QColor(i, 80, 160));
        texts.append(QString::fromLatin1(test::iconHolding(Bitmap::pngData(pixels)).toBase64()));
    }
    for (int i = 2; i < 6; ++i)
        texts.append(QString::fromLatin1(test::screenGif(2048, i).toBase64()));
    const QJsonObject stored = rasterDocument(texts);
    // 2 MiB for the two icons and 16 MiB for a GIF. Going by the sizes the files tell, all six
    // together would take only a few kilobytes and pass.
    const quint64 icons = 2 * 512 * 512 * 4, gif = 2048 * 2048 * 4;
    const QByteArray text = bytes(stored);
    // Compared again after the refusal: an unchanged count shows that no image was decoded to find
    // out its size.
    const quint64 decodedBefore = Bitmap::decodings().images;
    try {
        readDocument(text, {icons + 3 * gif});
        ADD_FAILURE() << "read past the budget";
    } catch (const DecodeError &e) {
        EXPECT_TRUE(e.message().startsWith("artboards[0].layers[5].raster.image: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("images need more than")) << e.message().toStdString();
    }
    EXPECT_EQ(Bitmap::decodings().images, decodedBefore);
    // With room for them all, they are read at the sizes they decode to.
    const QuorlDocument read = readDocument(text, {icons + 4 * gif});
    EXPECT_EQ(read.artboards[0].layers[0]->raster->image.image().size(), QSize(512, 512));
    EXPECT_EQ(read.artboards[0].layers[5]->raster->image.image().size(), QSize(2048, 2048));
}

TEST(DocumentFileBounds, ImagesAreCountedAtTheMemoryTheirDecodingPassesThrough)
{
    // Qt reads 16-bit PNGs at eight bytes a pixel before they become four; grey ones at one or two
    // bytes beside the four they become. A document of one 64 × 64 image fits a budget of what its
    // decoding passes through, and not a byte less.
    struct Case {
        const char *what;
        QImage::Format written;
        // The most that is held for a pixel while decoding. For grey it is the sum of both images:
        // 1 + 4 = 5 bytes for 8-bit and 2 + 4 = 6 for 16-bit.
        quint64 bytesPerPixel;
    } cases[] = {
        {"8-bit RGBA", QImage::Format_ARGB32, 4},
        {"16-bit RGBA", QImage::Format_RGBA64, 8},
        {"16-bit RGB", QImage::Format_RGBX64, 8},
        {"8-bit grey", QImage::Format_Grayscale8, 5},
        {"16-bit grey", QImage::Format_Grayscale16, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QImage pixels(64, 64, c.written);
        pixels.fill(QColor(30, 30, 30));
        QByteArray png;
        {
            // The buffer lives in a block of its own, so it is closed and gone before its bytes
            // are used.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(QImageWriter(&buffer, "png").write(pixels));
        }
        const QByteArray text = bytes(rasterDocument({QString::fromLatin1(png.toBase64())}));
        // Between 16,384 bytes for 8-bit RGBA and 32,768 for the 16-bit forms. The exact bound
        // must pass and one byte less must fail, which pins the calculation from both sides.
        const quint64 bound = 64 * 64 * c.bytesPerPixel;
        const QuorlDocument read = readDocument(text, {bound});
        EXPECT_EQ(read.artboards[0].layers[0]->raster->image.image().format(), Bitmap::format);
        EXPECT_THROW(readDocument(text, {bound - 1}), DecodeError);
    }
}

// ---- written and read directly, without a JSON tree ------------------------------------------

namespace {

// `count` layers and more: the kinds of the full document over and over (groups with their
// children), each copy with its own ids, names, times and values.
QuorlDocument manyLayers(int count)
{
    QuorlDocument d = fullDocument();
    // A copy taken before the list is cleared. QList shares its data until it is changed, so
    // clearing `top` leaves `kinds` intact.
    const QList<Layer> kinds = d.artboards[0].layers;
    QList<Layer> &top = d.artboards[0].layers;
    top.clear();
    int made = 0;
    // Counts layers made, not rounds, and may go past `count` by up to three when a group comes
    // last. One run through the seven kinds makes ten layers, so 10,000 take 1,000 runs and 7,000
    // top-level layers.
    for (int i = 0; made < count; ++i) {
        Layer l = kinds[i % kinds.size()].withNewIDs();
        l->name = QStringLiteral("%1 \u00b7 %2").arg(l->name).arg(i);
        // Sevenths, and thirds below, have no finite binary or decimal form, so thousands of
        // numbers with all their digits go through the writer.
        l->inTime = i / 7.0;
        l->outTime = i / 7.0 + 3.25;
        l->transform.position.base = QPointF(i * 0.1, -i / 3.0);
        l->opacity.base = (i % 100) / 100.0;
        top.append(l);
        // A group brings its star, its inner group and the polygon with it, three more layers.
        made += 1 + (l->kind == LayerKind::group ? 3 : 0);
    }
    d.activeIndex = 0;
    return d;
}

// Values at the edges of what the writer formats and escapes.
QuorlDocument edgeValues()
{
    QuorlDocument d = fullDocument();
    Layer &box = d.artboards[0].layers[0];
    // Control characters, a NUL in the middle, a line separator, a character beyond 16 bits and
    // half a surrogate pair. The NUL and the lone surrogate are appended as QChar, since a literal
    // cannot be relied on to carry them.
    box->name = QStringLiteral("tab\there, nul") + QChar(0) + QStringLiteral(", bell\u0007, del\u007f, \u2028 \U0001F3A8 ") +
        QChar(0xD800) + QStringLiteral(" lone");
    // Minus zero compares equal to zero, so only a comparison of the written bytes can tell the
    // two apart.
    box->inTime = -0.0;
    box->outTime = 1e21;
    box->opacity.base = 1e-7;
    // The smallest positive double; the keyframe below holds the largest one.
    box->transform.rotation.edit().base = 5e-324;
    // 0.1 + 0.2 is 0.30000000000000004, which needs all 17 digits to come back exactly.
    box->transform.rotation.edit().keyframes = {{0.1 + 0.2, std::numeric_limits<double>::max(), Easing::linear},
                                         {123456789012345678.0, -9007199254740993.0, Easing::hold}};
    box->material->seed = std::numeric_limits<qint64>::min();
    d.grid.columns = std::numeric_limits<qint64>::max();
    (*d.soundtrack->ops)[0].params = {{"db", -0.5}, {"Q", 2}, {"\u00e9t\u00e9", 1.0 / 3}, {"", 7}};
    // An asset list that is present but empty, followed by two optionals that are absent: the
    // first must be written as an empty array, the others must leave no key.
    d.textureAssets = QList<TextureAsset>{};
    d.soundtrack->ops.reset();
    d.soundtrack->processedDuration.reset();
    return d;
}

// Where two byte strings first differ, so that a failure does not print megabytes.
std::string firstDifference(const QByteArray &a, const QByteArray &b)
{
    // Stops at the first different byte or at the end of the shorter string, so a string that is
    // merely longer is reported too. Equal strings give an empty text, which the callers compare
    // with.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return {};
    // Shows 80 bytes of either side, beginning up to 40 before the difference; the start is held
    // at 0 for differences near the beginning.
    return "at byte " + std::to_string(i) + ": \"" + a.mid(std::max<qsizetype>(0, i - 40), 80).toStdString() + "\" vs \"" +
        b.mid(std::max<qsizetype>(0, i - 40), 80).toStdString() + "\"";
}

struct NamedDocument {
    const char *what;
    QuorlDocument doc;
};

// Documents every writer must write alike; 10,000 layers are megabytes.
std::vector<NamedDocument> documentsToWrite()
{
    // Built anew with fresh ids on every call, so the outputs of two calls cannot be compared. The
    // largest document stays last, because the test on disk checks the size of the file after its
    // loop.
    return {
        {"new document", QuorlDocument()},
        {"every kind of layer", fullDocument()},
        {"edge values", edgeValues()},
        {"10,000 layers", manyLayers(10000)},
    };
}

}  // namespace

TEST(DocumentFileDirect, WritesTheBytesOfTheTree)
{
    for (const auto &c : documentsToWrite()) {
        SCOPED_TRACE(c.what);
        // An empty result would mean that the direct writer declined. That is not allowed for any
        // of these documents, or the comparison would test nothing.
        const std::optional<QByteArray> direct = document_file::writeDirect(c.doc);
        ASSERT_TRUE(direct);
        EXPECT_EQ(firstDifference(*direct, document_file::writeThroughTree(c.doc)), "");
    }
    // Makes sure that the large document is really as large as its label says, nested layers
    // included.
    EXPECT_GE(manyLayers(10000).allLayers().size(), 10000);
}

TEST(DocumentFileDirect, AValueThatCannotBeWrittenIsLeftToTheTree)
{
    // The tree's way names the value, so the direct way declines rather than guess the words.
    const std::function<void(QuorlDocument &)> spoils[] = {
        [](QuorlDocument &d) { d.artboards[0].layers[6]->children[1]->children[0]->inTime = kNaN; },
        [](QuorlDocument &d) { d.artboards[0].layers[3]->text->string = QString(TextContent::maxBytes + 1, u'x'); },
        [](QuorlDocument &d) { (*d.soundtrack->ops)[0].params.insert("db", kInf); },
        [](QuorlDocument &d) { d.height = -kInf; },
    };
    for (const auto &spoil : spoils) {
        QuorlDocument d = fullDocument();
        spoil(d);
        // Declining is an empty result and not an exception; the tree's writer then throws the
        // error with the place in it.
        EXPECT_FALSE(document_file::writeDirect(d));
        EXPECT_THROW(document_file::writeThroughTree(d), EncodeError);
    }
}

namespace {

// What a read gives: the document (artboard ids set aside: the older form makes fresh ones) or
// the message of its failure.
struct ReadOutcome {
    // Exactly one of the two is filled after a read: the document on success, otherwise the
    // message. Comparing both members therefore also catches one way failing where the other
    // succeeds.
    std::optional<QuorlDocument> doc;
    QString error;

    friend bool operator==(const ReadOutcome &, const ReadOutcome &) = default;
};

template <class Read>
ReadOutcome outcome(Read &&read)
{
    ReadOutcome o;
    try {
        QuorlDocument d = read();
        // Clears the ids of the artboards alone. Layer ids come from the text and stay part of the
        // comparison.
        for (Artboard &a : d.artboards)
            a.id = QUuid();
        o.doc = std::move(d);
    } catch (const DecodeError &e) {
        o.error = e.message();
    }
    return o;
}

std::string describe(const ReadOutcome &o)
{
    return o.doc ? "a document of " + std::to_string(o.doc->artboards.size()) + " artboards" : o.error.toStdString();
}

// readDocument (direct, or through the tree where the direct way declines) against the tree alone.
void expectReadAsTheTree(const QByteArray &text, const std::string &what)
{
    // Both reads get the same text, and the tree's outcome is the reference. A test using this
    // needs no expected message of its own.
    const ReadOutcome now = outcome([&] { return readDocument(text); });
    const ReadOutcome tree = outcome([&] { return document_file::readThroughTree(text, {}); });
    EXPECT_TRUE(now == tree) << what << ": " << describe(now) << " / through the tree: " << describe(tree);
}

}  // namespace

TEST(DocumentFileDirect, ReadsWhatTheTreeReads)
{
    const QuorlDocument full = fullDocument();
    const QJsonObject o = toJson(full);
    // Layers of every kind in the older form, with an index of the wrong type that this form must
    // not look at.
    QJsonObject older = minimal();
    older.insert("background", QJsonObject{{"r", 1}, {"g", 0}, {"b", 0}, {"a", 1}});
    older.insert("layers", layerObjects(full.artboards[0].layers));
    older.insert("activeIndex", "ignored");
    QJsonObject nulls = minimal();
    for (const char *key : {"grid", "textureAssets", "soundtrack", "artboards", "activeIndex", "background", "layers"})
        nulls.insert(key, QJsonValue::Null);
    // The unknown values are an object with a mixed array inside and a negative number with an
    // exponent, so skipping has to cope with each JSON type.
    const QJsonObject unknownKeys = changed(changed(o, "artboards/0/layers/0/futureKey", QJsonValue(QJsonObject{{"x", QJsonArray{1, "two", QJsonValue::Null, true}}})),
                                            "soundtrack/ops/0/futureKey", QJsonValue(-1.5e-8));
    const struct {
        const char *what;
        QByteArray text;
        // Pins which texts the direct reader takes itself. Falling back gives the same document,
        // so without this flag a direct reader that declined everything would go unnoticed.
        bool direct;  // taken without the tree
    } cases[] = {
        {"new document", writeDocument(QuorlDocument()), true},
        {"every kind of layer", writeDocument(full), true},
        {"10,000 layers", writeDocument(manyLayers(10000)), true},
        {"indented", QJsonDocument(o).toJson(QJsonDocument::Indented), true},
        {"older single-artboard form", bytes(older), true},
        {"nulls for optionals", bytes(nulls), true},
        {"unknown keys", bytes(unknownKeys), true},
        {"escapes and characters beyond ASCII",
         bytes(changed(o, "artboards/0/layers/0/name", QJsonValue(QStringLiteral("a\\\"/\b\f\n\r\t\u00e9\u4e2d\U0001F600") + QChar(1)))), true},
        {"escaped solidus and upper-case exponent",
         QByteArray(R"({"width":1.08E3,"height":1350,"fps":3e1,"duration":10,"artboards":null,"layers":[],"x":"\/"})"), true},
        {"whole doubles where integers go", bytes(changed(changed(o, "grid/columns", QJsonValue(1e2)), "activeIndex", QJsonValue(1.0))), true},
        {"integer beyond 64 bits", QByteArray(R"({"width":99999999999999999999,"height":1,"fps":30,"duration":1})"), false},
        {"minus zero", QByteArray(R"({"width":-0,"height":-0.0,"fps":30,"duration":0})"), true},
        {"lone surrogate escaped", writeDocument(edgeValues()), false},
        {"key given twice", QByteArray(R"({"width":1,"width":2,"height":1,"fps":30,"duration":1})"), false},
        {"escaped key", QByteArray(R"({"wid\u0074h":1,"height":1,"fps":30,"duration":1})"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declining is no failure: an integer beyond 64 bits, a lone surrogate, a repeated key and
        // an escaped key are left to the tree, and the next line checks that readDocument still
        // agrees with it.
        EXPECT_EQ(document_file::readDirect(c.text).has_value(), c.direct);
        expectReadAsTheTree(c.text, c.what);
    }
    // The equality above compares documents with their artboard ids set aside; a direct read
    // keeps them too.
    EXPECT_EQ(*document_file::readDirect(writeDocument(full)), full);
}

namespace {

// JSON text with every object's keys in descending order, which no writer here gives.
QByteArray descendingKeys(const QJsonValue &v)
{
    // Builds the text of a value from the texts of its parts, calling itself for members and
    // elements. {"a":1,"b":[2]} becomes {"b":[2],"a":1}.
    QByteArray text;
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // keys() is sorted in ascending order, so the reverse iterators give the descending one. A
        // key is passed on as a string value and so gets its quotes and escapes from the last line
        // of this function.
        const QStringList keys = o.keys();
        for (auto k = keys.crbegin(); k != keys.crend(); ++k)
            text += (text.isEmpty() ? "" : ",") + descendingKeys(*k) + ":" + descendingKeys(o.value(*k));
        return "{" + text + "}";
    }
    if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            text += (text.isEmpty() ? "" : ",") + descendingKeys(e);
        return "[" + text + "]";
    }
    // A plain value cannot be printed by itself, so it is wrapped in an array and the brackets are
    // taken off.
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace

TEST(DocumentFileDirect, TakesKeysInAnyOrderWithoutTheTree)
{
    const QuorlDocument full = fullDocument();
    const QByteArray text = descendingKeys(toJson(full));
    // If the order had not changed, the test would only repeat the reading of ordinary text.
    ASSERT_NE(text, writeDocument(full));
    const std::optional<QuorlDocument> direct = document_file::readDirect(text);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, full);
}

TEST(DocumentFileDirect, BrokenTextFailsAsTheTreeSays)
{
    const QByteArray good = writeDocument(fullDocument());
    const QByteArray small = R"({"width":1080,"height":1350,"fps":30,"duration":10,"layers":[]})";
    // Replaces the first occurrence of `from` in the full document, after making sure that there
    // is one. Changing the written document without updating these fragments therefore fails
    // visibly.
    const auto with = [&](const char *from, const char *to) {
        QByteArray t = good;
        EXPECT_TRUE(t.contains(from)) << from;
        return t.replace(t.indexOf(from), qsizetype(std::strlen(from)), to);
    };
    // Qt's parser gives up beyond 1024 levels, so 2000 must fail both ways.
    const QByteArray deep = "{\"width\":1,\"height\":1,\"fps\":30,\"duration\":1,\"x\":" + QByteArray(2000, '[') + QByteArray(2000, ']') + "}";
    // 600 levels are within Qt's limit, so the text is valid and has to be read even though it
    // nests far deeper than a usual document.
    const QByteArray deepEnough = "{\"width\":1,\"height\":1,\"fps\":30,\"duration\":1,\"x\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}";
    const struct {
        // The rows state no expected result. What counts is that both ways agree, down to the
        // wording, also where a text has two faults and only one can be named.
        const char *what;
        QByteArray text;
    } cases[] = {
        {"empty", ""},
        {"white space", " \n"},
        {"array", "[]"},
        {"empty object", "{}"},
        {"a word", "nul"},
        {"byte order mark", "\xEF\xBB\xBF" + small},
        {"garbage after", small + "x"},
        {"two documents", small + small},
        {"missing comma", with(",\"height\"", "\"height\"")},
        {"trailing comma", with("}]", ",}]")},
        {"comma before close", QByteArray(small).replace("[]", "[,]")},
        {"single quotes", QByteArray(small).replace("\"fps\"", "'fps'")},
        {"raw tab in a string", with("\"Box\"", "\"B\tx\"")},
        {"raw line feed in a key", QByteArray(small).replace("\"fps\"", "\"f\nps\"")},
        {"invalid UTF-8", with("\"Box\"", "\"B\xFFx\"")},
        {"overlong UTF-8", with("\"Box\"", "\"B\xC0\xAFx\"")},
        {"UTF-8 surrogate", with("\"Box\"", "\"B\xED\xA0\x80x\"")},
        {"cut UTF-8", with("\"Box\"", "\"B\xE4\xB8\"")},
        {"bad escape", with("\"Box\"", "\"B\\x\"")},
        {"short unicode escape", with("\"Box\"", "\"B\\u12\"")},
        {"escaped NUL", with("\"Box\"", "\"B\\u0000x\"")},
        {"escaped non-character", with("\"Box\"", "\"B\\uFFFFx\"")},
        {"number overflows", QByteArray(small).replace("1080", "1e400")},
        {"number underflows", QByteArray(small).replace("1080", "1e-400")},
        {"leading zero", QByteArray(small).replace("1080", "01080")},
        {"bare minus", QByteArray(small).replace("1080", "-")},
        {"plus sign", QByteArray(small).replace("1080", "+1080")},
        {"dot without digits", QByteArray(small).replace("1080", "1080.")},
        {"NaN", QByteArray(small).replace("1080", "NaN")},
        {"true misspelt", with("true", "ture")},
        {"wrong type", QByteArray(small).replace("1080", "\"1080\"")},
        {"missing key", QByteArray(small).replace("\"fps\":30,", "")},
        {"bad key given first", QByteArray(small).replace("{\"width\":1080", "{\"width\":\"x\",\"width\":1080")},
        {"bad key given last", QByteArray(small).replace("{\"width\":1080", "{\"width\":1080,\"width\":\"x\"")},
        {"bad layer kind", with("\"kind\":\"shape\"", "\"kind\":\"blob\"")},
        {"upper-case enum", with("\"kind\":\"shape\"", "\"kind\":\"Shape\"")},
        {"escaped enum", with("\"kind\":\"shape\"", "\"kind\":\"\\u0073hape\"")},
        {"short id", with("\"id\":\"", "\"id\":\"0")},
        {"braced id", with("\"id\":\"", "\"id\":\"{")},
        {"image not base64", with("\"image\":\"", "\"image\":\"*")},
        {"point of three", with("\"point\":[", "\"point\":[1,")},
        {"point of one", with("\"inHandle\":[-10,", "\"inHandle\":[")},
        {"fraction for an integer", with("\"points\":5", "\"points\":5.5")},
        {"errors in two places", with("\"kind\":\"shape\"", "\"kind\":7,\"name\":7")},
        {"a bad layer where artboards win", QByteArray(good).insert(1, "\"layers\":[{\"kind\":1}],")},
        {"a bad background where artboards win", QByteArray(good).insert(1, "\"background\":7,")},
        {"a bad index without artboards", QByteArray(small).insert(1, "\"activeIndex\":\"one\",")},
        {"a bad index with artboards", with("\"activeIndex\":1", "\"activeIndex\":true")},
        {"nesting beyond Qt's limit", deep},
        {"nesting the direct way leaves to Qt", deepEnough},
    };
    for (const auto &c : cases)
        expectReadAsTheTree(c.text, c.what);
}

// Every cut of a good file, and bytes spoiled all along it, read or fail as through the tree.
TEST(DocumentFileDirect, CutAndSpoiledFilesFailAsTheTreeSays)
{
    QuorlDocument d = fullDocument();
    const QByteArray good = writeDocument(d);
    // Images take long to decode thousands of times: cut through them sparsely, the rest densely.
    d.textureAssets.reset();
    d.artboards[0].layers.removeAt(4);
    d.artboards[0].layers[0]->material.reset();
    const QByteArray plain = writeDocument(d);
    // Steps of 29 bytes through the text with images and 4 through the one without; the first cut,
    // at 0, is the empty text.
    for (qsizetype cut = 0; cut < good.size(); cut += 29)
        expectReadAsTheTree(good.left(cut), "cut at " + std::to_string(cut));
    for (qsizetype cut = 0; cut < plain.size(); cut += 4)
        expectReadAsTheTree(plain.left(cut), "cut at " + std::to_string(cut));
    // Starts behind the opening brace and sets one byte in every eleven to each of six values:
    // those that end strings, objects or members, a digit, the escape sign and a byte that UTF-8
    // does not allow.
    for (qsizetype at = 1; at < plain.size(); at += 11)
        for (const char bad : {'"', '}', ',', '0', '\\', '\xFF'}) {
            QByteArray spoiled = plain;
            spoiled[at] = bad;
            expectReadAsTheTree(spoiled, "byte " + std::to_string(at) + " made " + std::to_string(int(uchar(bad))));
        }
}

// ---- straight to the file --------------------------------------------------------------------

TEST(DocumentFileOnDisk, HoldsTheBytesWrittenInMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.quorl"));
    // A file is already there, so each save has to replace it and leave nothing of the longer or
    // shorter text before it.
    test::put(path, "old");
    for (const auto &c : documentsToWrite()) {
        SCOPED_TRACE(c.what);
        QString failure;
        ASSERT_TRUE(writeDocumentFile(c.doc, path, &failure)) << failure.toStdString();
        EXPECT_EQ(firstDifference(test::contents(path), writeDocument(c.doc)), "");
    }
    // The last is written in several blocks.
    EXPECT_GT(test::contents(path).size(), 4 << 20);
    // Whatever a save uses besides the target has to be gone afterwards.
    EXPECT_EQ(test::entries(dir), QStringList{QStringLiteral("doc.quorl")});
}

TEST(DocumentFileOnDisk, FailuresKeepTheOldFileAndSayWhatTheyAlwaysSaid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.quorl"));
    // The folder does not exist, so opening the file for writing fails whatever the document is
    // like.
    const QString nowhere = dir.filePath(QStringLiteral("missing/doc.quorl"));
    QuorlDocument spoiled = manyLayers(10000);
    spoiled.artboards[0].layers.last()->outTime = kInf;  // found after megabytes went to the file
    // The words the in-memory writer uses for this fault, kept as the reference for the file
    // writer.
    const QString valueFault = writeError(spoiled);
    QString folderFault;
    // The expected message is taken from a failing plain write to the same place, so the test does
    // not depend on how the system phrases it.
    ASSERT_FALSE(writeFileAtomically(nowhere, "x", &folderFault));
    ASSERT_FALSE(folderFault.isEmpty());

    // Brings the two ways of failing into one text: file errors come back as false with a message,
    // faults of the document as an exception.
    const auto errorOf = [](const QuorlDocument &d, const QString &to) {
        try {
            QString failure;
            return writeDocumentFile(d, to, &failure) ? QStringLiteral("(written)") : failure;
        } catch (const EncodeError &e) {
            return e.message();
        }
    };
    test::put(path, "old");
    EXPECT_EQ(errorOf(spoiled, path), valueFault);
    EXPECT_EQ(errorOf(fullDocument(), nowhere), folderFault);
    // Both at once: the document's fault is told first, as before.
    EXPECT_EQ(errorOf(spoiled, nowhere), valueFault);
    {
        // Makes the commit report a full disk after all the data has been written, the latest
        // point at which a save can fail.
        AtomicFile::failNextCommitForTesting(ENOSPC);
        // Takes the prepared failure back on leaving the block, so that it cannot hit a save in
        // another test if this one stops before its commit.
        const auto clear = qScopeGuard([] { AtomicFile::failNextCommitForTesting(0); });
        EXPECT_EQ(errorOf(manyLayers(10000), path), QString::fromUtf8(std::strerror(ENOSPC)));
    }
    // Checked once after all the failures: the old contents are intact and no partial file lies
    // beside them.
    EXPECT_EQ(test::contents(path), "old");
    EXPECT_EQ(test::entries(dir), QStringList{QStringLiteral("doc.quorl")});
}

namespace {

// Every kind of layer of fullDocument at the bottom of groups within groups `levels` deep.
QuorlDocument nestedGroups(int levels)
{
    QuorlDocument d = fullDocument();
    QList<Layer> inside = d.artboards[0].layers;
    // Wraps the whole list so far into one new group, so the layers end up `levels` deep and Group
    // 0 is the innermost. With 0 levels the document is unchanged.
    for (int i = 0; i < levels; ++i) {
        Layer group(LayerKind::group, QStringLiteral("Group %1").arg(i));
        group->children = inside;
        inside = {group};
    }
    d.artboards[0].layers = inside;
    return d;
}

}  // namespace

TEST(DocumentFileOnDisk, WhatIsWrittenOpensAgainHoweverDeeplyGroupsNest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.quorl"));
    // Record that both outcomes occurred somewhere in the loop.
    bool written = false, refused = false;
    // Around the deepest nesting a file can hold: each group is two levels of the text.
    for (int levels = 480; levels <= 530; ++levels) {
        SCOPED_TRACE(levels);
        // Put back in each round, because a successful round has replaced it and a refused one
        // must find it untouched.
        test::put(path, "old");
        const QuorlDocument d = nestedGroups(levels);
        QString failure;
        try {
            ASSERT_TRUE(writeDocumentFile(d, path, &failure)) << failure.toStdString();
        } catch (const EncodeError &e) {
            refused = true;
            EXPECT_EQ(e.message(), "Groups are nested too deeply to be saved; ungroup some and save again.");
            EXPECT_EQ(test::contents(path), "old");
            // The in-memory writer has to draw the line at the same depth as the file writer.
            EXPECT_THROW(writeDocument(d), EncodeError);
            continue;
        }
        written = true;
        try {
            // The reason for the refusal above: whatever was saved must open again and equal the
            // original, right up to the last depth that was accepted.
            EXPECT_EQ(readDocument(test::contents(path)), d);
        } catch (const DecodeError &e) {
            ADD_FAILURE() << "written but does not open: " << e.message().toStdString();
        }
    }
    // If one of these fails, the range no longer contains the limit and the loop has tested only
    // one side of it.
    EXPECT_TRUE(written);
    EXPECT_TRUE(refused);
}
