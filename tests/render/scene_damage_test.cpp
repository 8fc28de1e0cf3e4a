// What an edit damages: two renders of the documents before and after differ only inside the
// boxes `Renderer::damage` gives, the boxes keep to the edited layers, and changes that may
// reach everywhere say so.

#include "render_fixtures.h"

#include "render/scene_damage.h"

#include <functional>

using namespace quorl;
using namespace quorl::test;

namespace {

// The tests reach these layers by index: 0 the red rectangle, 1 the blue one with the shadow, 2
// the group, 3 the mask, 4 the rectangle it clips. The boxes in both tables are worked out from
// these places and sizes, so a change here has to be followed there.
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

// Returns a reference into the document's own list, so an edit made through it lands in `d`.
Layer &top(QuorlDocument &d, int i) { return d.layers()[i]; }

// Every pixel outside the boxes the same in both renders.
::testing::AssertionResult sameOutside(const QImage &x, const QImage &y, const QList<QRectF> &boxes)
{
    // The loops run over the size of `x` and read `y` at the same places, so both images must have
    // one size. The case that changes the document's width never gets here, since it expects no
    // boxes at all.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            // A pixel belongs to a box when its centre does. A box from 5 to 45 excuses columns 5
            // (centre 5.5) to 44 (centre 44.5). With an empty list nothing is excused and the
            // renders must be equal throughout.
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
    // How the three show in the result: `nothing` is an empty list, `local` a list with at least
    // one box, `everywhere` no list at all.
    enum class Reach { nothing, local, everywhere };
    struct Case {
        const char *what;
        std::function<void(QuorlDocument &)> edit;
        Reach reach;
        QRectF within;  // local damage keeps inside this box
    };
    // Each box is the area drawn before and after, with a margin of 5 or more. The move takes the
    // 20 × 20 square from 10..30 to 20..40, its position being its centre; together that is
    // 10..40, so 5..45 is allowed. The mask cases allow the surroundings of the clipped rectangle,
    // 35..75 by 45..65, because a mask shows only through what it clips.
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
    // Drawn once and compared in every case, so the edits must leave `before` as it is; they are
    // made on a copy.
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
        // Checks both ways: a local edit that gives no box fails, as does a rename that gives one.
        EXPECT_EQ(boxes->isEmpty(), c.reach == Reach::nothing) << c.what;
        // This keeps the boxes from being too large, the render comparison below from being too
        // small. Neither is enough alone: one box over the whole picture would pass the second.
        for (const QRectF &b : *boxes)
            EXPECT_TRUE(c.within.contains(b)) << c.what << ": " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
        EXPECT_TRUE(sameOutside(drawnBefore, draw(after), *boxes)) << c.what;
    }
}

// The same when the playhead moved too, or keys, clip times and transitions changed: the renders
// at the two times differ only inside the boxes, and a change that shows nothing at the time
// damages nothing.
TEST(SceneDamage, KeysAndTimesDamageOnlyWhatDrawsOtherwiseThen)
{
    enum class Reach { nothing, local, everywhere };
    struct Case {
        const char *what;
        double from, to;  // the times drawn before and after
        std::function<void(QuorlDocument &)> edit;
        Reach reach;
        QRectF within;      // local damage keeps inside this box
        bool both = false;  // the edit is in both documents: only the time differs
    };
    // a moves from (20, 20) at 1 s to (80, 20) at 2 s; the group fades in over its first second
    // from 3 s; b shows until 5 s; everything else holds still.
    QuorlDocument before = scene();
    // Before the first key and after the last the position holds, so the layer stands at (80, 20)
    // at 2.5 s as well as at 2 s.
    top(before, 0)->transform.position.keyframes = {{1, QPointF(20, 20), Easing::linear}, {2, QPointF(80, 20), Easing::linear}};
    top(before, 1)->outTime = 5;
    top(before, 2)->inTime = 3;
    top(before, 2)->transitionIn = Transition{TransitionKind::fade, 1};
    // Gives an edit that moves the key at `from` to `to`. The times are captured by value because
    // the edit runs after this lambda has returned.
    const auto keyAt = [](double from, double to) {
        return [from, to](QuorlDocument &d) { top(d, 0)->transform.position.apply(TrackOp::move(from, to)); };
    };
    const auto same = [](QuorlDocument &) {};
    // With the last key moved from 2 s to 2.5 s, the layer is at x = 80 at 2.5 s, as it was at 2
    // s: no damage. At 2 s it is only two thirds of the way, at x = 60 instead of 80: damage. With
    // that key at 1.2 s, the layer at 1.5 s has already arrived at 80, where it was at 50.
    const QList<Case> cases{
        {"the last key moved later, the playhead with it", 2, 2.5, keyAt(2, 2.5), Reach::nothing, {}},
        {"the last key moved later, the playhead still on it", 2, 2, keyAt(2, 2.5), Reach::local, QRectF(-5, 5, 110, 30)},
        {"a key moved past the playhead's side", 0.5, 0.5, keyAt(2, 3), Reach::nothing, {}},
        {"a key moved across the playhead", 1.5, 1.5, keyAt(2, 1.2), Reach::local, QRectF(-5, 5, 110, 30)},
        {"the playhead where nothing moves", 2.5, 2.9, same, Reach::nothing, {}},
        {"the playhead across a move", 1.2, 1.4, same, Reach::local, QRectF(-5, 5, 110, 30)},
        {"the playhead across a fade", 3.2, 3.4, same, Reach::local, QRectF(5, 55, 105, 35)},
        {"the playhead past a layer's end", 4.5, 5.5, same, Reach::local, QRectF(55, -5, 65, 55)},
        {"an out point moved on a time it does not reach", 2.5, 2.5, [](QuorlDocument &d) { top(d, 1)->outTime = 6; },
         Reach::nothing, {}},
        {"a fade lengthened before its time", 2.5, 2.5,
         [](QuorlDocument &d) { top(d, 2)->transitionIn = Transition{TransitionKind::fade, 2}; }, Reach::nothing, {}},
        {"a fade lengthened in its time", 3.5, 3.5,
         [](QuorlDocument &d) { top(d, 2)->transitionIn = Transition{TransitionKind::fade, 2}; }, Reach::local,
         QRectF(5, 55, 105, 35)},
        {"a layer hidden at the playhead", 1.5, 1.5, [](QuorlDocument &d) { top(d, 0)->visible = false; }, Reach::local,
         QRectF(-5, 5, 110, 30)},
        {"design time against a time", designTime, 1.5, same, Reach::local, QRectF(-5, -5, 115, 95)},
        {"the playhead across many moves", 1.2, 1.4,
         [](QuorlDocument &d) {
             // `<=` adds one layer more than the limit. Each is 20 % along its way at 1.2 s, at
             // (10, 10), and 40 % at 1.4 s, at (20, 20), so time alone changes them all.
             for (int i = 0; i <= Renderer::maxDamagedLayers; ++i) {
                 Layer l = rectLayer(QRectF(i % 10 * 10, i / 10 * 10, 8, 8), {0, 0, 0, 1});
                 l->transform.position.keyframes = {{1, QPointF(0, 0), Easing::linear}, {2, QPointF(50, 50), Easing::linear}};
                 d.layers().append(l);
             }
         },
         Reach::everywhere, {}, true},
    };
    for (const Case &c : cases) {
        QuorlDocument first = before;
        if (c.both)
            c.edit(first);
        // Copied after the shared edit, so with `both` the two documents are equal and only the
        // times differ.
        QuorlDocument after = first;
        if (!c.both)
            c.edit(after);
        RenderOptions at, then;
        at.time = c.from;
        then.time = c.to;
        const std::optional<QList<QRectF>> boxes = Renderer::damage(first, at, after, then);
        if (c.reach == Reach::everywhere) {
            EXPECT_FALSE(boxes) << c.what;
            continue;
        }
        ASSERT_TRUE(boxes) << c.what;
        EXPECT_EQ(boxes->isEmpty(), c.reach == Reach::nothing) << c.what;
        for (const QRectF &b : *boxes)
            EXPECT_TRUE(c.within.contains(b)) << c.what << ": " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
        // Both sides are drawn anew for each case, since the time and, with `both`, the first
        // document vary too.
        EXPECT_TRUE(sameOutside(draw(first, at), draw(after, then), *boxes)) << c.what;
    }
}

TEST(SceneDamage, ManyEditedLayersAreNotFollowed)
{
    QuorlDocument before = smallDoc(200, 200);
    // One layer more than the limit, 20 to a row and 10 apart, so that the 8 × 8 squares do not
    // touch.
    for (int i = 0; i <= Renderer::maxDamagedLayers; ++i)
        before.layers().append(rectLayer(QRectF(i % 20 * 10, i / 20 * 10, 8, 8), {0, 0, 0, 1}));
    QuorlDocument after = before;
    // Every second layer is edited, about half the limit. Boxes are still given although the
    // document holds more layers than the limit: the edited ones count, not those present.
    for (int i = 0; i < Renderer::maxDamagedLayers; i += 2)
        after.layers()[i]->shape->fill = RGBA(1, 0, 0, 1);
    EXPECT_TRUE(Renderer::damage(before, after, RenderOptions()));
    // Now every layer differs from `before`, one more than the limit, and the answer is no list
    // instead of a long one.
    for (Layer &l : after.layers())
        l->shape->fill = RGBA(1, 0, 0, 1);
    EXPECT_FALSE(Renderer::damage(before, after, RenderOptions()));
}

}  // namespace
