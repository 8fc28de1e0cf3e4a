/*
 * Checks the document value, its queries and its edits against small layer trees written as text.
 * parseTree builds the layers, docWith puts them in the one artboard of a new document, idOf turns
 * a layer's name into the id a call needs, and describe or names turns the result back into text
 * to compare. The later tests build several artboards with board and boards, because time spans
 * decide which artboard plays. The sharing tests compare storage as well as values, so they read
 * through const access; a mutable access could detach shared data and spoil the result.
 */
#include "model/document.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>

using namespace quorl;

namespace {

// Ordered comparisons with NaN are false, so a range check written only as "reject if t < start or
// t >= end" would let it through. The time cases below pin that it counts as outside.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Trees are written as "A(A1 A2(X)) B": a name, then its children in parentheses. Layers with
// children are groups; the others are shapes. Every layer shows from 0 to 10 s.
QList<Layer> parseTree(QStringView &text)
{
    // The view is taken by reference so that a nested call uses up its children and their closing
    // parenthesis, and the caller goes on right after them. For "A(A1 A2) B" the inner call
    // returns A1 and A2 and leaves " B" for the outer loop.
    QList<Layer> out;
    while (!text.isEmpty()) {
        if (text.front() == u' ') {
            text = text.mid(1);
            continue;
        }
        // Ends the current level. At the top level a stray ")" ends the parse as well, and the
        // text after it is dropped.
        if (text.front() == u')') {
            text = text.mid(1);
            break;
        }
        // A name runs to the next space or parenthesis, so names in test trees can contain
        // neither.
        qsizetype n = 0;
        while (n < text.size() && text[n] != u' ' && text[n] != u'(' && text[n] != u')')
            ++n;
        Layer l(LayerKind::shape, text.left(n).toString());
        l->outTime = 10;
        text = text.mid(n);
        // The parenthesis must touch the name: "A (X)" would give a shape A and then a group with
        // an empty name. "A()" gives a group without children.
        if (!text.isEmpty() && text.front() == u'(') {
            text = text.mid(1);
            l->kind = LayerKind::group;
            l->children = parseTree(text);
        }
        out.append(l);
    }
    return out;
}

QList<Layer> tree(const char *text)
{
    // parseTree works on a view into this string, so the string has to live until the parse is
    // done. The names are copied out with toString, so the layers don't depend on it afterwards.
    const QString s = QString::fromUtf8(text);
    QStringView v(s);
    return parseTree(v);
}

// Writes layers in the notation parseTree reads, so that a whole tree can be compared as one
// string. Only names and nesting show: a group without children looks like a shape, and ids, flags
// and times are left out.
QString describe(const QList<Layer> &layers)
{
    QStringList parts;
    for (const Layer &l : layers)
        parts << (l->children.isEmpty() ? l->name : l->name + u'(' + describe(l->children) + u')');
    return parts.join(u' ');
}

// Relies on a new document having one artboard at index 0 that is also the active one, which
// NewDocumentDefaults checks.
QuorlDocument docWith(const QList<Layer> &top)
{
    QuorlDocument d;
    d.artboards[0].layers = top;
    return d;
}

// The id of the first layer of the active artboard with that name.
QUuid idOf(const QuorlDocument &d, const QString &name)
{
    // Goes through allLayers, so with a repeated name the first in pre-order is meant. An unknown
    // name records a failure but doesn't stop the test, which carries on with a null id.
    for (const Layer &l : d.allLayers())
        if (l->name == name)
            return l->id;
    ADD_FAILURE() << "no layer " << name.toStdString();
    return {};
}

QStringList names(const QList<Layer> &layers)
{
    QStringList out;
    for (const Layer &l : layers)
        out << l->name;
    return out;
}

// The position is the rectangle's centre: a 100 by 50 rectangle at (200, 100) covers x 150 to 250
// and y 75 to 125. The stroke width is stored even when the stroke is off, so a test can show that
// the width alone has no effect.
Layer rectangle(const char *name, QPointF position, QSizeF size, double strokeWidth, bool stroke)
{
    Layer l(LayerKind::shape, QString::fromUtf8(name));
    ShapeContent s;
    s.setSize(size);
    s.strokeWidth = strokeWidth;
    s.strokeEnabled = stroke;
    l->shape = s;
    l->transform.position = position;
    l->outTime = 10;
    return l;
}

void expectSamePoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

void expectSameRect(const std::optional<QRectF> &actual, QRectF expected)
{
    // The fatal assertion leaves only this helper, which keeps the lines below from reading an
    // empty optional. The calling test goes on to its next case.
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual->y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual->width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual->height(), expected.height(), 1e-9);
}

}  // namespace

// ---- the value ------------------------------------------------------------------------------

TEST(DocumentValue, NewDocumentDefaults)
{
    const QuorlDocument d;
    EXPECT_EQ(d.version, 3);
    EXPECT_EQ(d.width, 1080);
    EXPECT_EQ(d.height, 1350);
    EXPECT_EQ(d.fps, 30);
    EXPECT_EQ(d.duration, 10);
    EXPECT_EQ(d.grid, (LayoutGrid{false, 6, 20, 60, 0}));
    ASSERT_EQ(d.artboards.size(), 1);
    EXPECT_EQ(d.artboards[0].name, "Artboard 1");
    EXPECT_EQ(d.artboards[0].background, RGBA(1, 1, 1, 1));
    EXPECT_TRUE(d.artboards[0].layers.isEmpty());
    EXPECT_FALSE(d.artboards[0].span.has_value());
    EXPECT_FALSE(d.artboards[0].id.isNull());
    EXPECT_EQ(d.activeIndex, 0);
    EXPECT_FALSE(d.textureAssets.has_value());
    EXPECT_FALSE(d.soundtrack.has_value());
    EXPECT_DOUBLE_EQ(d.frameDuration(), 1.0 / 30);
    EXPECT_EQ(d.center(), QPointF(540, 675));

    // Two new documents differ only in their artboard's id.
    QuorlDocument other;
    EXPECT_NE(other.artboards[0].id, d.artboards[0].id);
    other.artboards[0].id = d.artboards[0].id;
    // Equality covers the artboard ids, so the documents compare equal only after the id has been
    // copied over.
    EXPECT_EQ(other, d);
}

TEST(DocumentValue, LayersAndBackgroundAreTheActiveArtboards)
{
    QuorlDocument d;
    d.artboards.append(Artboard{QUuid::createUuid(), "Second", RGBA(0, 0, 1, 1), tree("X Y"), std::nullopt});
    d.activeIndex = 1;
    // as_const picks the read-only layers(); the mutable one, used below to remove X, gives direct
    // access to the active artboard's list.
    EXPECT_EQ(names(std::as_const(d).layers()), (QStringList{"X", "Y"}));
    EXPECT_EQ(d.background(), RGBA(0, 0, 1, 1));
    d.setBackground(RGBA(1, 0, 0, 1));
    d.layers().removeFirst();
    EXPECT_EQ(d.artboards[1].background, RGBA(1, 0, 0, 1));
    EXPECT_EQ(describe(d.artboards[1].layers), "Y");
    EXPECT_EQ(d.artboards[0].background, RGBA(1, 1, 1, 1));
    // Comparing addresses shows that activeArtboard() hands out the stored artboard and not a
    // copy.
    EXPECT_EQ(&d.activeArtboard(), &d.artboards[1]);
}

// ---- lookups --------------------------------------------------------------------------------

TEST(DocumentQueries, FindParentPathAndParentID)
{
    const QuorlDocument d = docWith(tree("A(A1(A11)) B"));
    const QUuid a = idOf(d, "A"), a1 = idOf(d, "A1"), a11 = idOf(d, "A11"), b = idOf(d, "B");
    // An empty parent path and no parent path mean different things: a top-level layer has the
    // empty path, an unknown id has none. parentID can't tell the two apart, as it is nullopt for
    // both.
    struct Case {
        QUuid id;
        std::optional<IndexPath> path;
        std::optional<IndexPath> parent;
        std::optional<QUuid> parentID;
    };
    const Case cases[] = {
        {a, IndexPath{0}, IndexPath{}, std::nullopt},
        {a1, IndexPath{0, 0}, IndexPath{0}, a},
        {a11, IndexPath{0, 0, 0}, IndexPath{0, 0}, a1},
        {b, IndexPath{1}, IndexPath{}, std::nullopt},
        {QUuid::createUuid(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toString().toStdString());
        EXPECT_EQ(d.find(c.id), c.path);
        // The static find takes a list and the path at which that list sits, and puts this prefix
        // before its result. With the prefix {7}, A1 at {0, 0} is reported as {7, 0, 0}; an
        // unknown id still gives nullopt and not the bare prefix.
        EXPECT_EQ(QuorlDocument::find(c.id, d.layers(), {7}), c.path ? std::optional(IndexPath{7} + *c.path) : std::nullopt);
        EXPECT_EQ(d.parentPath(c.id), c.parent);
        EXPECT_EQ(d.parentID(c.id), c.parentID);
        const auto l = d.layer(c.id);
        EXPECT_EQ(l.has_value(), c.path.has_value());
        if (l) {
            EXPECT_EQ(*l, d.layerAt(*c.path));
        }
    }
    EXPECT_EQ(d.layerAt({0, 0, 0})->name, "A11");
    EXPECT_FALSE(d.layer(std::nullopt).has_value());
}

TEST(DocumentQueries, SharedIdFindsTheFirstInPreOrder)
{
    // The same id inside the layer at index 0 and at top-level index 1: the nested one wins.
    QList<Layer> top = tree("P(inner) outer");
    top[1]->id = top[0]->children[0]->id;
    QuorlDocument d = docWith(top);
    const QUuid dup = top[1]->id;
    EXPECT_EQ(d.find(dup), (IndexPath{0, 0}));
    EXPECT_EQ(d.layer(dup).value()->name, "inner");
    EXPECT_EQ(d.parentID(dup), top[0]->id);

    // update has to settle on the same layer as find when an id is shared, and change that one
    // alone.
    EXPECT_TRUE(d.update(dup, [](Layer &l) { l->name = "changed"; }));
    EXPECT_EQ(describe(d.layers()), "P(changed) outer");
}

TEST(DocumentQueries, OnlyTheActiveArtboardIsSearched)
{
    QuorlDocument d = docWith(tree("A"));
    const Layer elsewhere = rectangle("X", {0, 0}, {10, 10}, 1, false);
    d.artboards.append(Artboard{QUuid::createUuid(), "Other", RGBA(1, 1, 1, 1), {elsewhere}, std::nullopt});
    const QUuid x = elsewhere->id;

    EXPECT_FALSE(d.find(x));
    EXPECT_FALSE(d.layer(x));
    EXPECT_FALSE(d.parentPath(x));
    EXPECT_FALSE(d.isEffectivelyVisible(x, 1));
    EXPECT_FALSE(d.worldBounds(x, 1, false));
    // An id that isn't found yields the identity here and not an empty result, so a caller can't
    // tell a missing layer from an untransformed one by this value.
    EXPECT_TRUE(d.worldTransform(x, 1).isIdentity());
    EXPECT_EQ(names(d.allLayers()), QStringList{"A"});

    // Edits must respect the same limit as lookups: an id from another artboard runs no callback,
    // removes nothing and leaves the document equal to this copy.
    const QuorlDocument before = d;
    bool ran = false;
    EXPECT_FALSE(d.update(x, [&](Layer &) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(d.remove({x}).isEmpty());
    EXPECT_EQ(d, before);

    // Changing the index is all it takes for X to be found and A to drop out of the list.
    d.activeIndex = 1;
    EXPECT_EQ(d.find(x), IndexPath{0});
    EXPECT_EQ(names(d.allLayers()), QStringList{"X"});
}

TEST(DocumentQueries, ContainerLayerIsTheNearestContainerGroupIncludingItself)
{
    // C is the container around G and S, so S finds it two levels up, past the plain group G. N
    // has the flag set to false and F is left as it was made; neither counts. K has no children in
    // the text, so the parser makes it a shape.
    QuorlDocument d = docWith(tree("C(G(S)) N(T) F(U) K"));
    d.update(idOf(d, "C"), [](Layer &l) { l->container = true; });
    d.update(idOf(d, "N"), [](Layer &l) { l->container = false; });
    // The flag counts only on a group.
    d.update(idOf(d, "K"), [](Layer &l) { l->container = true; });
    const QUuid c = idOf(d, "C");
    const struct {
        const char *name;
        std::optional<QUuid> container;
    } cases[] = {
        {"S", c}, {"G", c}, {"C", c}, {"T", std::nullopt}, {"U", std::nullopt}, {"K", std::nullopt},
    };
    for (const auto &k : cases)
        EXPECT_EQ(d.containerLayer(idOf(d, k.name)), k.container) << k.name;
    EXPECT_FALSE(d.containerLayer(QUuid::createUuid()));
}

TEST(DocumentQueries, EffectiveVisibilityFollowsFlagsAndTimeRangesOfAncestors)
{
    QuorlDocument d = docWith(tree("L HiddenGroup(H) ShortGroup(S) LockedGroup(K)"));
    // These four show from 2 to 5 s, while their groups keep the parser's 0 to 10 s. Each group is
    // then changed in one respect, so a different answer for its child comes from that change.
    for (const char *name : {"L", "H", "S", "K"})
        d.update(idOf(d, name), [](Layer &l) {
            l->inTime = 2;
            l->outTime = 5;
        });
    d.update(idOf(d, "HiddenGroup"), [](Layer &l) { l->visible = false; });
    d.update(idOf(d, "ShortGroup"), [](Layer &l) { l->outTime = 3; });
    d.update(idOf(d, "LockedGroup"), [](Layer &l) { l->locked = true; });

    // The range is shifted by 1e-6 at both ends: 2 to 5 s acts as 1.999999 up to but not including
    // 4.999999. So 1.9999995 shows and 1.999998 doesn't, while 4.999998 shows and 4.9999995
    // doesn't. designTime skips the time ranges but not the visible flags.
    const struct {
        const char *name;
        double t;
        bool visible;
    } cases[] = {
        {"L", 1.9999995, true},  // shows from 1e-6 before its in point
        {"L", 1.999998, false},
        {"L", 4.999998, true},
        {"L", 4.9999995, false},  // and stops 1e-6 before its out point
        {"L", 5, false},
        {"L", designTime, true},
        {"L", kNotANumber, false},
        {"L", kInfinity, false},
        {"H", 3, false},
        {"H", designTime, false},  // a hidden ancestor hides at design time too
        {"S", 2.5, true},
        {"S", 4, false},  // outside the group's range though inside its own
        {"S", designTime, true},
        {"K", 3, true},  // locking has nothing to do with visibility
    };
    for (const auto &c : cases)
        EXPECT_EQ(d.isEffectivelyVisible(idOf(d, c.name), c.t), c.visible) << c.name << " at " << c.t;
    EXPECT_FALSE(d.isEffectivelyVisible(QUuid::createUuid(), designTime));
}

// ---- list queries ---------------------------------------------------------------------------

TEST(DocumentQueries, AllLayersIsPreOrder)
{
    const QuorlDocument d = docWith(tree("A(A1(A11) A2) B C(C1)"));
    EXPECT_EQ(names(d.allLayers()), (QStringList{"A", "A1", "A11", "A2", "B", "C", "C1"}));
    EXPECT_TRUE(QuorlDocument().allLayers().isEmpty());
}

TEST(DocumentQueries, PickableLayersOpenVisibleUnlockedContainersOnly)
{
    // An open container is replaced by its children, to any depth: C gives X and Y, and C2 inside
    // it gives V. The locked container D and the hidden container E give neither themselves nor
    // their children. G is a plain group, so it is listed as a whole and W is not.
    QuorlDocument d = docWith(tree("S C(X Y C2(V)) D(Z) E(Q) G(W) H"));
    for (const char *name : {"C", "C2", "D", "E"})
        d.update(idOf(d, name), [](Layer &l) { l->container = true; });
    d.update(idOf(d, "D"), [](Layer &l) { l->locked = true; });
    d.update(idOf(d, "E"), [](Layer &l) { l->visible = false; });
    // The layer's own flags are the caller's business.
    d.update(idOf(d, "H"), [](Layer &l) {
        l->visible = false;
        l->locked = true;
    });
    EXPECT_EQ(names(d.pickableLayers()), (QStringList{"S", "X", "Y", "V", "G", "H"}));
}

TEST(DocumentQueries, DisplayRowsAreTopmostFirstWithExpandedGroups)
{
    QuorlDocument d = docWith(tree("A G(G1 G2(G21)) K(K1) B"));
    d.update(idOf(d, "K"), [](Layer &l) { l->container = true; });
    // Captures the document by reference, so the last check below sees the children that A is
    // given after this point.
    auto rows = [&](std::initializer_list<const char *> expanded) {
        QSet<QUuid> set;
        for (const char *n : expanded)
            set.insert(idOf(d, n));
        QStringList out;
        for (const DisplayRow &r : d.displayRows(set))
            out << r.layer->name + u':' + QString::number(r.depth);
        return out.join(u' ');
    };
    EXPECT_EQ(rows({}), "B:0 K:0 G:0 A:0");
    EXPECT_EQ(rows({"G"}), "B:0 K:0 G:0 G2:1 G1:1 A:0");
    // Each list is walked from its end, because the last layer is drawn on top, and an expanded
    // group's rows follow directly below its own, one deeper. That puts G2 before G1, with G21 at
    // depth 2 between them.
    EXPECT_EQ(rows({"G", "G2"}), "B:0 K:0 G:0 G2:1 G21:2 G1:1 A:0");
    // A collapsed parent hides an expanded child; a container opens like any group.
    EXPECT_EQ(rows({"G2", "K"}), "B:0 K:0 K1:1 G:0 A:0");
    // Only groups expand, whatever the set holds.
    d.update(idOf(d, "A"), [](Layer &l) { l->children = tree("hidden"); });
    EXPECT_EQ(rows({"A"}), "B:0 K:0 G:0 A:0");
}

// ---- geometry -------------------------------------------------------------------------------

TEST(DocumentQueries, TransformsApplyTheNearestAncestorFirst)
{
    // group at (100, 100) rotated 90° holding a child at (10, 0)
    QList<Layer> top = tree("P(C)");
    top[0]->transform.position = QPointF(100, 100);
    top[0]->transform.rotation = 90.0;
    top[0]->children[0]->transform.position = QPointF(10, 0);
    QuorlDocument d = docWith(top);
    const QUuid child = idOf(d, "C");
    // The child's offset (10, 0) turns to (0, 10) under the group's 90° and then moves by (100,
    // 100). In the wrong order the child would not land at (100, 110).
    expectSamePoint(d.worldTransform(child, 0).map(QPointF(0, 0)), {100, 110});
    // The parent transform leaves out the layer's own, so the child's offset of 10 doesn't show
    // here.
    expectSamePoint(d.parentTransform(child, 0).map(QPointF(0, 0)), {100, 100});
    EXPECT_TRUE(d.parentTransform(idOf(d, "P"), 0).isIdentity());

    // Three levels tell the order apart: top scaled 2 at (100, 0), middle rotated 90° at
    // (10, 0), leaf at (5, 0) whose position is keyframed.
    QList<Layer> deep = tree("T(M(L))");
    deep[0]->transform.position = QPointF(100, 0);
    deep[0]->transform.scale = QSizeF(2, 2);
    // m and leaf refer to layers inside deep, so all changes through them are made before docWith
    // takes its copy.
    Layer &m = deep[0]->children[0];
    m->transform.position = QPointF(10, 0);
    m->transform.rotation = 90.0;
    Layer &leaf = m->children[0];
    leaf->transform.position = QPointF(5, 0);
    // The fixed position stays (5, 0) beside the keyframes. At designTime the fixed value is used,
    // so the result there differs from time 0, where the first keyframe gives (0, 0).
    leaf->transform.position.keyframes = {{0, QPointF(0, 0), Easing::linear}, {1, QPointF(10, 0), Easing::linear}};
    d = docWith(deep);
    const QUuid l = idOf(d, "L");
    // The middle layer's offset of 10 is doubled by the top's scale and added to 100, which gives
    // 120.
    expectSamePoint(d.parentTransform(l, 0).map(QPointF(0, 0)), {120, 0});
    expectSamePoint(d.worldTransform(l, designTime).map(QPointF(0, 0)), {120, 10});
    expectSamePoint(d.worldTransform(l, 0.5).map(QPointF(0, 0)), {120, 10});
    // At 1 s the leaf is at (10, 0), so the point (1, 0) lies at (11, 0) in the middle layer.
    // Rotating gives (0, 11), the offset (10, 11), the scale (20, 22) and the top's position (120,
    // 22).
    expectSamePoint(d.worldTransform(l, 1).map(QPointF(1, 0)), {120, 22});
    EXPECT_TRUE(d.worldTransform(QUuid::createUuid(), 0).isIdentity());
    EXPECT_TRUE(d.parentTransform(QUuid::createUuid(), 0).isIdentity());
}

TEST(DocumentQueries, WorldBoundsWidenOnlyByTheLayersOwnStroke)
{
    QuorlDocument d = docWith({rectangle("R", {200, 100}, {100, 50}, 10, true),
                               rectangle("Plain", {200, 100}, {100, 50}, 10, false),
                               rectangle("Turned", {200, 100}, {100, 50}, 10, true)});
    // Turned by 90° around its centre (200, 100), the 100 by 50 rectangle covers 50 by 100, so its
    // bounds start at (175, 50).
    d.update(idOf(d, "Turned"), [](Layer &l) { l->transform.rotation = 90.0; });
    // A group: its child's stroke is not counted, but a stroke of its own is, whatever its kind.
    Layer group(LayerKind::group, "G");
    group->children = {rectangle("inner", {0, 0}, {40, 20}, 8, true)};
    group->transform.position = QPointF(10, 10);
    group->shape = ShapeContent();
    group->shape->strokeEnabled = true;
    group->shape->strokeWidth = 4.0;
    d.layers().append(group);

    // A visual box grows by half the stroke width on each side: R's 10 moves its left edge from
    // 150 to 145 and adds 10 to its width. For G the group's own 4 adds 2 on each side, and the
    // inner rectangle's 8 adds nothing.
    const struct {
        const char *name;
        bool visual;
        QRectF bounds;
    } cases[] = {
        {"R", false, {150, 75, 100, 50}},
        {"R", true, {145, 70, 110, 60}},
        {"Plain", false, {150, 75, 100, 50}},
        {"Plain", true, {150, 75, 100, 50}},
        {"Turned", false, {175, 50, 50, 100}},
        {"Turned", true, {170, 45, 60, 110}},
        {"G", false, {-10, 0, 40, 20}},
        {"G", true, {-12, -2, 44, 24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.visual ? " visual" : ""));
        expectSameRect(d.worldBounds(idOf(d, c.name), 0, c.visual), c.bounds);
    }
    EXPECT_FALSE(d.worldBounds(QUuid::createUuid(), 0, true).has_value());
}

TEST(DocumentQueries, ColumnRects)
{
    // The default grid is not visible and still yields its columns, so the flag plays no part in
    // this calculation.
    const LayoutGrid grid;
    const QList<QRectF> rects = grid.columnRects(QSizeF(1080, 1350));
    ASSERT_EQ(rects.size(), 6);
    // Of 1080, two margins of 60 and five gutters of 20 leave 860 for six columns, about 143.33
    // each. The second column therefore starts at 60 + 143.33 + 20 = 223.33. The height is 1350
    // less two margins.
    const double w = 860.0 / 6;
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(rects[i].x(), 60 + i * (20 + w), 1e-9) << i;
        EXPECT_EQ(rects[i].y(), 60);
        EXPECT_NEAR(rects[i].width(), w, 1e-9);
        EXPECT_EQ(rects[i].height(), 1230);
    }

    // No columns are given when nothing is left to share out: two margins of 540 use up all of
    // 1080, and two gutters of 600 exceed it. One column needs no gutter. The last width is NaN,
    // which must count as no width too.
    const struct {
        const char *what;
        LayoutGrid grid;
        QSizeF size;
        qsizetype count;
    } cases[] = {
        {"no columns", {true, 0, 20, 60, 0}, {1080, 1350}, 0},
        {"negative columns", {true, -3, 20, 60, 0}, {1080, 1350}, 0},
        {"margins fill the width", {true, 6, 20, 540, 0}, {1080, 1350}, 0},
        {"gutters fill the width", {true, 3, 600, 0, 0}, {1080, 1350}, 0},
        {"one column", {true, 1, 20, 0, 0}, {1080, 1350}, 1},
        {"no width at all", {true, 6, 20, 60, 0}, {qQNaN(), 1350}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.grid.columnRects(c.size).size(), c.count) << c.what;

    // A margin of more than half the height still gives columns, of negative height.
    const QList<QRectF> flat = LayoutGrid{true, 2, 0, 700, 0}.columnRects(QSizeF(3000, 1350));
    ASSERT_EQ(flat.size(), 2);
    EXPECT_EQ(flat[0].height(), -50);
}

// ---- textures -------------------------------------------------------------------------------

TEST(DocumentQueries, TextureLookupAndNames)
{
    QuorlDocument d;
    // A document without any texture list reads as an empty one, so callers needn't look at the
    // optional themselves.
    EXPECT_TRUE(d.textures().isEmpty());
    const QUuid some = QUuid::createUuid();
    EXPECT_FALSE(d.texture(some));
    EXPECT_EQ(d.textureName(uuidText(some)), "Missing texture");

    TextureAsset wood{QUuid::createUuid(), "Wood", PixelImage()};
    // Shares Wood's id. Both stay in the list, but lookups by id return the first.
    TextureAsset twin{wood.id, "Twin", PixelImage()};
    d.textureAssets = QList<TextureAsset>{wood, twin};
    EXPECT_EQ(d.textures().size(), 2);
    EXPECT_EQ(d.texture(wood.id)->name, "Wood");

    // A reference is either the raw value of a built-in texture or an asset's id as uuidText
    // writes it. The id matches in either letter case, the raw value doesn't, and whatever fits
    // neither gets the placeholder name.
    const struct {
        QString ref;
        const char *name;
    } cases[] = {
        {"paper", "Paper"},
        {"scratches", "Scratches"},
        {"Paper", "Missing texture"},  // raw values are case-sensitive
        {uuidText(wood.id), "Wood"},
        {uuidText(wood.id).toLower(), "Wood"},
        {wood.id.toString(), "Missing texture"},  // braces are not the reference form
        {uuidText(some), "Missing texture"},
        {"", "Missing texture"},
        {"nonsense", "Missing texture"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d.textureName(c.ref), c.name) << c.ref.toStdString();
}

// ---- edits ----------------------------------------------------------------------------------

TEST(DocumentEdits, UpdateChangesOnlyTheLayerFound)
{
    QuorlDocument d = docWith(tree("A(A1(A11)) B"));
    const QuorlDocument before = d;
    const QUuid a11 = idOf(d, "A11");

    int runs = 0;
    EXPECT_TRUE(d.update(a11, [&](Layer &l) {
        ++runs;
        l->name = "renamed";
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(describe(d.layers()), "A(A1(renamed)) B");
    // Changing just the name on a copy of the old layer and comparing whole layers shows that
    // update altered no other field of it.
    Layer expected = before.layerAt({0, 0, 0});
    expected->name = "renamed";
    EXPECT_EQ(d.layerAt({0, 0, 0}), expected);
    EXPECT_EQ(d.layerAt({1}), before.layerAt({1}));

    const QuorlDocument edited = d;
    EXPECT_FALSE(d.update(QUuid::createUuid(), [&](Layer &) { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(d, edited);

    // The change may replace the id; the layer keeps it.
    const QUuid fresh = QUuid::createUuid();
    EXPECT_TRUE(d.update(a11, [&](Layer &l) { l->id = fresh; }));
    EXPECT_EQ(d.find(fresh), (IndexPath{0, 0, 0}));
    EXPECT_FALSE(d.find(a11));
}

TEST(DocumentEdits, RemoveStripsEveryDepthAndListsMatchesLevelByLevel)
{
    // The top list is searched first, then the subtrees of the layers that stay. In the first case
    // C is taken, then A2 from inside A; C1 has left with C, so it isn't listed on its own. Each
    // kept layer's subtree is finished before the next sibling's, which is why the deeper A21
    // comes before B1 in the last case.
    const struct {
        const char *tree;
        QStringList ids;
        const char *left;
        QStringList removed;
    } cases[] = {
        {"A(A1 A2) B C(C1)", {"A2", "C", "C1"}, "A(A1) B", {"C", "A2"}},
        {"G(G1) H", {"G", "G1"}, "H", {"G"}},
        {"X Y Z", {"Y"}, "X Z", {"Y"}},
        {"X Y Z", {}, "X Y Z", {}},
        {"X Y(Y1) Z", {"nobody"}, "X Y(Y1) Z", {}},
        // Matches of one array before those in the children of what stayed, earlier siblings first.
        {"A(A1 A2(A21)) B(B1) C", {"A21", "B1", "C", "A1"}, "A(A2) B", {"C", "A1", "A21", "B1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tree);
        QuorlDocument d = docWith(tree(c.tree));
        QSet<QUuid> ids;
        for (const QString &n : c.ids)
            ids.insert(n == "nobody" ? QUuid::createUuid() : idOf(d, n));
        const QuorlDocument before = d;
        const QList<Layer> removed = d.remove(ids);
        EXPECT_EQ(describe(d.layers()), c.left);
        EXPECT_EQ(names(removed), c.removed);
        if (c.removed.isEmpty()) {
            EXPECT_EQ(d, before);
        }
    }
    // A removed group leaves with its subtree intact.
    QuorlDocument d = docWith(tree("G(G1(G11)) H"));
    // G11 is asked for as well, but it goes with G and must neither be listed separately nor be
    // cut out of the removed group.
    const QList<Layer> removed = d.remove({idOf(d, "G"), idOf(d, "G11")});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(describe(removed), "G(G1(G11))");
}

TEST(DocumentEdits, ModifySiblingsEditsTheArrayThePathNames)
{
    // The path names the parent whose children are edited: the empty path means the top-level
    // list, {0} A's children and {0, 1} A2's. Reversing a list moves whole layers, so the subtrees
    // below them keep their order.
    const struct {
        IndexPath parent;
        const char *result;
    } cases[] = {
        {{}, "C B A(A1 A2(X Y Z))"},
        {{0}, "A(A2(X Y Z) A1) B C"},
        {{0, 1}, "A(A1 A2(Z Y X)) B C"},
    };
    for (const auto &c : cases) {
        QuorlDocument d = docWith(tree("A(A1 A2(X Y Z)) B C"));
        int runs = 0;
        d.modifySiblings(c.parent, [&](QList<Layer> &siblings) {
            ++runs;
            std::reverse(siblings.begin(), siblings.end());
        });
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(describe(d.layers()), c.result);
    }

    // Inserting into a group through its parent path, as duplicating does.
    QuorlDocument d = docWith(tree("A(A1) B"));
    d.modifySiblings(*d.parentPath(idOf(d, "A1")), [](QList<Layer> &s) { s.insert(0, Layer(LayerKind::shape, "new")); });
    EXPECT_EQ(describe(d.layers()), "A(new A1) B");
}

TEST(DocumentEdits, OtherArtboardsAreNeverTouched)
{
    QuorlDocument d = docWith(tree("A B"));
    // The second artboard holds a layer with the same id as A.
    QList<Layer> other = tree("A B");
    other[0]->id = idOf(d, "A");
    d.artboards.append(Artboard{QUuid::createUuid(), "Other", RGBA(1, 1, 1, 1), other, std::nullopt});

    d.update(idOf(d, "A"), [](Layer &l) { l->name = "changed"; });
    d.modifySiblings({}, [](QList<Layer> &s) { s.append(Layer(LayerKind::text, "T")); });
    // The second id exists only in the other artboard, so it matches nothing here and must not be
    // removed there.
    d.remove({idOf(d, "B"), other[1]->id});
    EXPECT_EQ(describe(d.layers()), "changed T");
    EXPECT_EQ(d.artboards[1].layers, other);
}

// ---- copies share until edited --------------------------------------------------------------

TEST(DocumentSharing, AnEditCopiesOnlyThePathToTheLayer)
{
    QuorlDocument doc = docWith(tree("A(A1(A11 A12) A2) B C(C1)"));
    doc.artboards.append(Artboard{QUuid::createUuid(), "Second", RGBA(1, 1, 1, 1), tree("X Y(Y1)"), std::nullopt});
    // The written form is taken before the edit, so comparing it afterwards covers all that
    // writeDocument puts out and not only the fields checked below.
    const QByteArray original = writeDocument(doc);

    const QuorlDocument snapshot = doc;
    ASSERT_TRUE(doc.update(idOf(doc, "A11"), [](Layer &l) {
        l->name = "edited";
        l->opacity = 0.5;
    }));

    // The snapshot still holds every old value.
    EXPECT_EQ(writeDocument(snapshot), original);
    EXPECT_EQ(snapshot.layerAt({0, 0, 0})->name, "A11");
    EXPECT_EQ(doc.layerAt({0, 0, 0})->name, "edited");

    // Reading the edited document through a const reference keeps the check itself from detaching
    // lists or layers, which would make shared storage look copied.
    const QuorlDocument &now = doc;
    auto shares = [&](const IndexPath &p) { return now.layerAt(p).sharesDataWith(snapshot.layerAt(p)); };
    // The layers on the path were copied ...
    EXPECT_FALSE(shares({0}));
    EXPECT_FALSE(shares({0, 0}));
    EXPECT_FALSE(shares({0, 0, 0}));
    // ... and nothing else: siblings at every level keep the snapshot's records.
    EXPECT_TRUE(shares({0, 0, 1}));
    // A's child list had to be copied because A1 in it changed, but the copy still refers to the
    // same record for A2.
    EXPECT_TRUE(shares({0, 1}));
    EXPECT_TRUE(shares({1}));
    EXPECT_TRUE(shares({2}));
    EXPECT_TRUE(shares({2, 0}));
    // The other artboard's array was not copied at all.
    EXPECT_EQ(now.artboards[1].layers.constData(), snapshot.artboards[1].layers.constData());
    EXPECT_EQ(now.artboards[1].layers[1]->children.constData(), snapshot.artboards[1].layers[1]->children.constData());
}

TEST(DocumentSharing, EditsThatFindNothingCopyNoLayerArray)
{
    QuorlDocument doc = docWith(tree("A(A1) B"));
    const QuorlDocument snapshot = doc;
    const QuorlDocument &now = doc;
    // Marks the storage both documents share. An edit that detached the list before knowing
    // whether it had a match would leave doc with another address, although its contents were
    // equal.
    const auto *top = snapshot.layers().constData();

    EXPECT_FALSE(doc.update(QUuid::createUuid(), [](Layer &l) { l->name = "x"; }));
    EXPECT_TRUE(doc.remove({QUuid::createUuid()}).isEmpty());
    EXPECT_EQ(now.layers().constData(), top);
    EXPECT_TRUE(now.layerAt({0}).sharesDataWith(snapshot.layerAt({0})));

    // Removing inside one subtree leaves the untouched subtree shared.
    QuorlDocument wide = docWith(tree("A(A1 A2) B(B1)"));
    const QuorlDocument before = wide;
    // A has to be copied, as its child list changes. A1 within it and the whole of B must remain
    // shared.
    wide.remove({idOf(wide, "A2")});
    EXPECT_EQ(describe(wide.layers()), "A(A1) B(B1)");
    EXPECT_EQ(describe(before.layers()), "A(A1 A2) B(B1)");
    EXPECT_TRUE(std::as_const(wide).layerAt({1}).sharesDataWith(before.layerAt({1})));
    EXPECT_TRUE(std::as_const(wide).layerAt({0, 0}).sharesDataWith(before.layerAt({0, 0})));
}

TEST(DocumentSharing, SiblingEditsLeaveTheSnapshotAlone)
{
    QuorlDocument doc = docWith(tree("A(A1 A2) B"));
    const QuorlDocument snapshot = doc;
    // Removing A1 makes A2 the first sibling, and the rename writes to a layer the snapshot still
    // shares. That write must detach the layer, or the snapshot would show "moved" too.
    doc.modifySiblings({0}, [](QList<Layer> &s) {
        s.removeFirst();
        s[0]->name = "moved";
    });
    EXPECT_EQ(describe(doc.layers()), "A(moved) B");
    EXPECT_EQ(describe(snapshot.layers()), "A(A1 A2) B");
    EXPECT_TRUE(std::as_const(doc).layerAt({1}).sharesDataWith(snapshot.layerAt({1})));
}

// ---- artboards and the sequence --------------------------------------------------------------

namespace {

// A span places the artboard in the sequence; tests pass {} for one that is not placed. Each call
// makes a new id, so artboards with the same name still differ.
Artboard board(const char *name, std::optional<TimeSpan> span, QList<Layer> layers = {})
{
    return Artboard{QUuid::createUuid(), QString::fromUtf8(name), RGBA(1, 1, 1, 1), std::move(layers), span};
}

// Replaces the artboard a new document comes with, so indexes in the tests count only the boards
// passed in.
QuorlDocument boards(QList<Artboard> list, qint64 active = 0)
{
    QuorlDocument d;
    d.artboards = std::move(list);
    d.activeIndex = active;
    return d;
}

Layer video(const char *name, bool hasAudio, bool visible = true)
{
    Layer l(LayerKind::video, QString::fromUtf8(name));
    VideoContent v;
    v.path = "/movies/clip.mp4";
    v.hasAudio = hasAudio;
    l->video = v;
    l->visible = visible;
    return l;
}

// Writes each audible layer as "name start-end", such as "a 8-10", so one list comparison checks
// the order, the choice of layers and their time ranges.
QStringList audible(const QuorlDocument &d)
{
    QStringList out;
    for (const AudibleVideoLayer &a : d.audibleVideoLayers())
        out << QStringLiteral("%1 %2-%3").arg(a.layer->name).arg(a.start).arg(a.end);
    return out;
}

}  // namespace

TEST(DocumentSequence, ArtboardIndexAndActiveArtboard)
{
    QuorlDocument d = boards({board("one", {}), board("two", {}), board("three", {})}, 2);
    d.artboards[2].id = d.artboards[1].id;
    EXPECT_EQ(d.artboardIndex(d.artboards[0].id), 0);
    EXPECT_EQ(d.artboardIndex(d.artboards[1].id), 1);  // the first of two with the same id
    EXPECT_FALSE(d.artboardIndex(QUuid::createUuid()));
    // The active artboard goes by index and not by id: the third shares its id with the second and
    // is still the one returned.
    EXPECT_EQ(d.activeArtboard().name, "three");
}

TEST(DocumentSequence, SequencedIndexLaterArtboardsWin)
{
    const QuorlDocument unplaced = boards({board("a", {}), board("b", {})}, 1);
    // As long as no artboard has a span there is no sequence, and frame returns the document
    // unchanged at any of these times, with its active index still 1.
    for (double t : {0.0, 5.0, designTime, kNotANumber}) {
        EXPECT_FALSE(unplaced.sequencedIndex(t)) << t;
        EXPECT_EQ(unplaced.frame(t), unplaced) << t;
    }

    // The two spans overlap from 1 to 2 s, where the higher index wins. As c has no span, it is
    // never chosen, even after 3 s when nothing else plays.
    const QuorlDocument d = boards({board("a", TimeSpan{0, 2}), board("b", TimeSpan{1, 3}), board("c", {})});
    const struct {
        double t;
        std::optional<qsizetype> index;
    } cases[] = {
        {0, 0},  // a start is inside
        {0.5, 0},
        {1, 1},
        {1.5, 1},
        {2, 1},  // an end is outside
        {2.999, 1},
        {3, std::nullopt},
        {-0.001, std::nullopt},
        {designTime, std::nullopt},
        {kInfinity, std::nullopt},
        {kNotANumber, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d.sequencedIndex(c.t), c.index) << c.t;

    // A span that does not end after it starts covers nothing.
    EXPECT_FALSE(boards({board("empty", TimeSpan{2, 2}), board("inverted", TimeSpan{4, 1})}).sequencedIndex(2));
}

TEST(DocumentSequence, FrameActivatesThePlacedArtboardOrShowsBlack)
{
    // The active index is 2 and only the artboard at index 1 is placed, from 2 to 4 s, so the
    // frame has to switch away from the active one. The other fields are set so that losing them
    // would show in the comparisons.
    QuorlDocument d = boards({board("a", {}, tree("X")), board("placed", TimeSpan{2, 4}, tree("Y")), board("c", {})}, 2);
    d.grid.visible = true;
    d.textureAssets = QList<TextureAsset>{};
    Soundtrack s;
    s.name = "song";
    d.soundtrack = s;

    const QuorlDocument shown = d.frame(2.5);
    EXPECT_EQ(shown.activeIndex, 1);
    EXPECT_EQ(shown.artboards, d.artboards);
    QuorlDocument expected = d;
    expected.activeIndex = 1;
    EXPECT_EQ(shown, expected);

    // One placed artboard is enough to make the document a sequence, so a time outside its span
    // gives black and not the active artboard.
    const QuorlDocument black = d.frame(1);
    ASSERT_EQ(black.artboards.size(), 1);
    const Artboard &blank = black.artboards[0];
    EXPECT_EQ(blank.name, "");
    EXPECT_EQ(blank.background, RGBA(0, 0, 0, 1));
    EXPECT_TRUE(blank.layers.isEmpty());
    EXPECT_FALSE(blank.span);
    EXPECT_EQ(black.activeIndex, 0);
    // Everything but the artboards is the document's.
    QuorlDocument rest = black;
    rest.artboards = d.artboards;
    rest.activeIndex = d.activeIndex;
    EXPECT_EQ(rest, d);
    // Each blank artboard is a new one.
    EXPECT_NE(d.frame(1).artboards[0].id, blank.id);
    EXPECT_NE(blank.id, d.artboards[0].id);
    // No span contains designTime, so it yields the single blank artboard as well and not the
    // three of the document.
    EXPECT_EQ(d.frame(designTime).artboards.size(), 1);
}

TEST(DocumentSequence, AudibleVideoLayersOfTheActiveArtboard)
{
    Layer grouped(LayerKind::group, "group");
    grouped->children = {video("inside", true)};
    Layer textWithVideo(LayerKind::text, "text");
    textWithVideo->video = video("", true)->video;
    // Only top-level layers that are visible, of the video kind and have content with audio are
    // expected. Each of the others misses one of these: "inside" sits in a group, "hidden" isn't
    // visible, "silent" has no audio, the text layer has the wrong kind and "no content" has no
    // video.
    QuorlDocument d = boards({board("other", {}, {video("elsewhere", true)}),
                              board("active", {}, {video("one", true), grouped, video("hidden", true, false),
                                                   video("silent", false), textWithVideo,
                                                   Layer(LayerKind::video, "no content"), video("two", true)})},
                             1);
    // No artboard has a span here, so the active one plays throughout and its layers get the range
    // from 0 to the document's duration.
    d.duration = 7;
    EXPECT_EQ(audible(d), (QStringList{"one 0-7", "two 0-7"}));
    d.activeIndex = 0;
    EXPECT_EQ(audible(d), QStringList{"elsewhere 0-7"});
}

TEST(DocumentSequence, AudibleVideoLayersInSequenceFollowTheSpans)
{
    // With spans present, each placed artboard gives its layers its own range. The first is cut
    // from 8-12 to 8-10, "zero" has no length, and "beyond" starts at 11, after the end at 10. The
    // active artboard is the unplaced one, so its layer c is left out.
    QuorlDocument d = boards({board("late", TimeSpan{8, 12}, {video("a", true)}),
                              board("zero", TimeSpan{5, 5}, {video("b", true)}),
                              board("unplaced", {}, {video("c", true)}),
                              board("first", TimeSpan{0, 2}, {video("d", true), video("e", true)}),
                              board("beyond", TimeSpan{11, 12}, {video("f", true)})},
                             2);
    d.duration = 10;
    // Artboard order, each range cut at the document's end; the active index plays no part.
    EXPECT_EQ(audible(d), (QStringList{"a 8-10", "d 0-2", "e 0-2"}));
}
