// What an edit damages: two renders of the documents before and after differ only inside the
// boxes `Renderer::damage` gives, the boxes keep to the edited layers, and changes that may
// reach everywhere say so.

#include "render_fixtures.h"

#include "render/scene_damage.h"

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

QuorlDocument scene()
{
    QuorlDocument d = smallDoc(120, 100);
    Layer a = rectLayer(QRectF(10, 10, 20, 20), {0.9, 0.1, 0.1, 1});
    Layer b = rectLayer(QRectF(70, 10, 30, 20), {0.1, 0.1, 0.9, 1});
    Effect shadow(EffectKind::dropShadow);
    shadow.amount = 4;
    b->effects = {shadow};
    Layer inner = rectLayer(QRectF(10, 60, 15, 15), {0.1, 0.7, 0.1, 1});
    Layer far = rectLayer(QRectF(90, 70, 15, 15), {0.7, 0.7, 0.1, 1});
    Layer mask = maskLayer(QRectF(40, 40, 30, 30), MaskMode::alpha);
    mask->shape->type = ShapeType::ellipse;
    Layer clipped = rectLayer(QRectF(35, 45, 40, 20), {0.3, 0.3, 0.3, 1});
    d.layers() = {a, b, group({inner, far}), mask, clipped};
    return d;
}

Layer &top(QuorlDocument &d, int i) { return d.layers()[i]; }

// Every pixel outside the boxes the same in both renders.
::testing::AssertionResult sameOutside(const QImage &x, const QImage &y, const QList<QRectF> &boxes)
{
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QPointF centre(col + 0.5, row + 0.5);
            if (std::any_of(boxes.begin(), boxes.end(), [&](const QRectF &b) { return b.contains(centre); }))
                continue;
            if (x.pixel(col, row) != y.pixel(col, row))
                return ::testing::AssertionFailure() << "differs at (" << col << ", " << row << ")";
        }
    return ::testing::AssertionSuccess();
}

TEST(SceneDamage, RendersDifferOnlyWhereTheEditedLayersDraw)
{
    enum class Reach { nothing, local, everywhere };
    struct Case {
        const char *what;
        std::function<void(QuorlDocument &)> edit;
        Reach reach;
        QRectF within;  // local damage keeps inside this box
    };
    const QList<Case> cases{
        {"nothing", [](QuorlDocument &) {}, Reach::nothing, {}},
        {"a rename and a lock", [](QuorlDocument &d) { top(d, 0)->name = QStringLiteral("Other"); top(d, 0)->locked = true; },
         Reach::nothing, {}},
        {"a move", [](QuorlDocument &d) { top(d, 0)->transform.position = QPointF(30, 30); }, Reach::local, QRectF(5, 5, 40, 40)},
        {"a shadow's colour", [](QuorlDocument &d) { top(d, 1)->shape->fill = RGBA(1, 1, 0, 1); }, Reach::local,
         QRectF(55, -5, 65, 55)},
        {"a layer added", [](QuorlDocument &d) { d.layers().insert(1, rectLayer(QRectF(50, 80, 10, 10), {0, 0, 0, 1})); },
         Reach::local, QRectF(45, 75, 20, 20)},
        {"a layer removed", [](QuorlDocument &d) { d.layers().removeAt(0); }, Reach::local, QRectF(5, 5, 30, 30)},
        {"a child of a group", [](QuorlDocument &d) { top(d, 2)->children[0]->transform.position = QPointF(25, 70); },
         Reach::local, QRectF(5, 55, 35, 25)},
        {"a mask moved", [](QuorlDocument &d) { top(d, 3)->transform.position = QPointF(50, 50); }, Reach::local,
         QRectF(30, 40, 50, 30)},
        {"a mask hidden", [](QuorlDocument &d) { top(d, 3)->visible = false; }, Reach::local, QRectF(30, 40, 50, 30)},
        {"two layers swapped", [](QuorlDocument &d) { d.layers().swapItemsAt(0, 1); }, Reach::everywhere, {}},
        {"the background", [](QuorlDocument &d) { d.setBackground(RGBA(0, 0, 0, 1)); }, Reach::everywhere, {}},
        {"the size", [](QuorlDocument &d) { d.width = 121; }, Reach::everywhere, {}},
    };
    const QuorlDocument before = scene();
    const QImage drawnBefore = draw(before);
    for (const Case &c : cases) {
        QuorlDocument after = before;
        c.edit(after);
        const std::optional<QList<QRectF>> boxes = Renderer::damage(before, after, RenderOptions());
        if (c.reach == Reach::everywhere) {
            EXPECT_FALSE(boxes) << c.what;
            continue;
        }
        ASSERT_TRUE(boxes) << c.what;
        EXPECT_EQ(boxes->isEmpty(), c.reach == Reach::nothing) << c.what;
        for (const QRectF &b : *boxes)
            EXPECT_TRUE(c.within.contains(b)) << c.what << ": " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
        EXPECT_TRUE(sameOutside(drawnBefore, draw(after), *boxes)) << c.what;
    }
}

TEST(SceneDamage, ManyEditedLayersAreNotFollowed)
{
    QuorlDocument before = smallDoc(200, 200);
    for (int i = 0; i <= Renderer::maxDamagedLayers; ++i)
        before.layers().append(rectLayer(QRectF(i % 20 * 10, i / 20 * 10, 8, 8), {0, 0, 0, 1}));
    QuorlDocument after = before;
    for (int i = 0; i < Renderer::maxDamagedLayers; i += 2)
        after.layers()[i]->shape->fill = RGBA(1, 0, 0, 1);
    EXPECT_TRUE(Renderer::damage(before, after, RenderOptions()));
    for (Layer &l : after.layers())
        l->shape->fill = RGBA(1, 0, 0, 1);
    EXPECT_FALSE(Renderer::damage(before, after, RenderOptions()));
}

}  // namespace
