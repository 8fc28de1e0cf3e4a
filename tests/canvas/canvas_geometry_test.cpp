// The view transform, the caption and the geometry the overlays and gestures share.

#include "canvas_test_support.h"

#include "canvas/canvas_gestures.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace quorl::test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ViewTransformTest, FitsTheDocumentWithAMarginAndCentresIt)
{
    struct Case {
        QSizeF view;
        double w, h;
        double zoom;
        QPointF origin;
    };
    const Case cases[] = {
        {{2000, 1500}, 100, 100, 13.72, {(2000 - 1372) / 2.0, 64}},
        // No upper bound on a fit: past what setZoom allows.
        {{2000, 1500}, 10, 10, 137.2, {(2000 - 1372) / 2.0, 64}},
        // A view under 128 points fits at the floor and still centres (origin negative).
        {{100, 900}, 1080, 1350, 0.02, {(100 - 21.6) / 2, (900 - 27) / 2.0}},
        // A side that is zero, negative or not a number leaves the decision to the other side.
        {{1128, 1128}, 0, 500, 2, {564, 64}},
        {{1128, 1128}, -40, 500, 2, {564, 64}},
        {{1128, 1128}, nan, 500, 2, {564, 64}},
        {{1128, 1128}, 500, inf, 2, {64, 564}},
        // Nothing usable: zoom 1 and the corner in the middle, never a number that is not finite.
        {{1128, 1128}, 0, nan, 1, {564, 564}},
    };
    for (const Case &c : cases) {
        const ViewTransform v = ViewTransform::fitted(c.view, c.w, c.h);
        EXPECT_NEAR(v.zoom, c.zoom, 1e-9) << c.w << " x " << c.h;
        EXPECT_NEAR(v.origin.x(), c.origin.x(), 1e-9) << c.w << " x " << c.h;
        EXPECT_NEAR(v.origin.y(), c.origin.y(), 1e-9) << c.w << " x " << c.h;
    }
}

TEST(ViewTransformTest, ZoomIsClampedAndKeepsTheAnchoredPoint)
{
    const ViewTransform start{0.7, QPointF(33, -12)};
    for (const auto &[asked, got] : {std::pair{100.0, 64.0}, {0.001, 0.02}, {3.0, 3.0}}) {
        const QPointF anchor(200, 100);
        const ViewTransform v = start.zoomedAbout(asked, anchor);
        EXPECT_DOUBLE_EQ(v.zoom, got);
        const QPointF before = start.toArtboard(anchor), after = v.toArtboard(anchor);
        EXPECT_NEAR(after.x(), before.x(), 1e-9);
        EXPECT_NEAR(after.y(), before.y(), 1e-9);
    }
    EXPECT_EQ(start.zoomedAbout(nan, QPointF(1, 1)), start);
}

TEST(ViewTransformTest, CaptionNamesTheDocumentArtboardAndSize)
{
    QuorlDocument doc;
    EXPECT_EQ(canvasCaption(doc, "Untitled"), QStringLiteral("Untitled    1080 \u00d7 1350"));
    doc.width = 1080.7;
    doc.height = -2.9;
    EXPECT_EQ(canvasCaption(doc, "Poster"), QStringLiteral("Poster    1080 \u00d7 -2"));
    doc.width = nan;
    doc.height = inf;
    EXPECT_EQ(canvasCaption(doc, "Poster"), QStringLiteral("Poster    \u2013 \u00d7 \u2013"));
    doc.width = 1080;
    doc.height = 1350;
    doc.artboards.append(Artboard());
    doc.artboards[1].name = QStringLiteral("Back");
    doc.activeIndex = 1;
    EXPECT_EQ(canvasCaption(doc, "Poster"), QStringLiteral("Poster / Back    1080 \u00d7 1350"));
}

TEST(CanvasGeometryTest, CreationRectangles)
{
    struct Case {
        QPointF to;
        bool square, centred;
        QRectF rect;
    };
    const QPointF from(10, 10);
    const Case cases[] = {
        {{40, 20}, false, false, {10, 10, 30, 10}},
        {{40, 20}, true, false, {10, 10, 30, 30}},
        {{40, 20}, true, true, {-20, -20, 60, 60}},
        {{40, 20}, false, true, {-20, 0, 60, 20}},
        {{0, 30}, false, false, {0, 10, 10, 20}},
        // A square keeps each side's direction.
        {{0, 30}, true, false, {-10, 10, 20, 20}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(creationRect(from, c.to, c.square, c.centred), c.rect) << c.to.x() << "," << c.to.y();
}

TEST(CanvasGeometryTest, LineEndsKeepTheirLengthAndTurnToFortyFiveDegrees)
{
    const QPointF start(5, 5);
    struct Case {
        double degrees;
        double snapped;
    };
    for (const Case &c : {Case{22.4, 0}, {22.6, 45}, {-100, -90}, {170, 180}, {-67.6, -90}}) {
        const double a = qDegreesToRadians(c.degrees);
        const QPointF current = start + 50 * QPointF(std::cos(a), std::sin(a));
        const QPointF end = lineEnd(start, current, true);
        const QPointF d = end - start;
        EXPECT_NEAR(std::hypot(d.x(), d.y()), 50, 1e-9) << c.degrees;
        EXPECT_NEAR(std::remainder(qRadiansToDegrees(std::atan2(d.y(), d.x())) - c.snapped, 360), 0, 1e-9) << c.degrees;
        EXPECT_EQ(lineEnd(start, current, false), current);
    }
}

TEST(CanvasGeometryTest, AxisLockRotationStepsAndGuidePlaces)
{
    EXPECT_EQ(constrainedToAxis(QPointF(10, 10)), QPointF(0, 10));
    EXPECT_EQ(constrainedToAxis(QPointF(11, 10)), QPointF(11, 0));
    EXPECT_EQ(constrainedToAxis(QPointF(-3, 12)), QPointF(0, 12));
    EXPECT_EQ(snappedAngle(22, 15), 15);
    EXPECT_EQ(snappedAngle(23, 15), 30);
    EXPECT_EQ(snappedAngle(-7.5, 15), -15);  // a half step goes away from zero
    EXPECT_EQ(angleMeasure(15), QStringLiteral("15.0\u00b0"));
    // Guides sit on pixel centres.
    EXPECT_DOUBLE_EQ(guideViewPosition(100, 1, 10.3), 110.5);
    EXPECT_DOUBLE_EQ(guideViewPosition(0, 1, -0.5), -0.5);
    EXPECT_EQ(moveMeasure(QPointF(-2.5, 10.49)), QStringLiteral("X -3  Y 10"));
    EXPECT_EQ(lengthMeasure(100.12), QStringLiteral("100 pt"));
}

TEST(CanvasGeometryTest, HandlesFollowTheFrameAndShowEdgesOnlyWhenRoomy)
{
    const SelectionFrame frame{QTransform::fromTranslate(100, 50), QRectF(-50, -10, 100, 20)};
    const ViewTransform view{1, QPointF(0, 0)};
    const std::array<QPointF, 8> p = handlePoints(frame, view);
    EXPECT_EQ(p[0], QPointF(50, 40));
    EXPECT_EQ(p[3], QPointF(150, 50));
    EXPECT_EQ(p[5], QPointF(100, 60));
    int shown = 0;
    for (int i = 0; i < 8; ++i)
        shown += handleShown(frame, 1, i);
    EXPECT_EQ(shown, 4);  // 100 × 20: corners only
    shown = 0;
    for (int i = 0; i < 8; ++i)
        shown += handleShown(frame, 1.5, i);
    EXPECT_EQ(shown, 8);  // 150 × 30
}

TEST(CanvasGeometryTest, ScaleFactorsByHandle)
{
    const QRectF r(0, 0, 100, 50);
    struct Case {
        int handle;
        QPointF pointer;
        bool keepAspect;
        QPointF factors;
    };
    const Case cases[] = {
        // Bottom-right corner to twice the width and three times the height.
        {4, {200, 150}, false, {2, 3}},
        {4, {200, 150}, true, {3, 3}},
        // Right edge: only x, the other follows with the aspect kept.
        {3, {200, 999}, false, {2, 1}},
        {3, {200, 999}, true, {2, 2}},
        // Dragged past the anchor: mirrored on x, y kept positive.
        {3, {-100, 25}, true, {-1, 1}},
        // Top edge, anchored at the bottom.
        {1, {50, -50}, false, {1, 2}},
    };
    for (const Case &c : cases) {
        const QPointF anchor = frameHandle(r, (c.handle + 4) % 8);
        EXPECT_EQ(ScaleGesture::factors(r, c.handle, c.pointer, anchor, c.keepAspect), c.factors) << c.handle;
    }
    // A handle on its anchor (a frame of no height) leaves that axis alone.
    EXPECT_EQ(ScaleGesture::factors(QRectF(0, 0, 100, 0), 5, QPointF(50, 30), QPointF(50, 0), false), QPointF(1, 1));
}

TEST(CanvasGeometryTest, MotionPathRefusesBadFrameRatesAndCapsItsSamples)
{
    AnimatablePoint position(QPointF(0, 0));
    position.keyframes = {{0, QPointF(0, 0), Easing::linear}, {1, QPointF(100, 0), Easing::linear}};
    EXPECT_EQ(motionPathSamples(position, 30).size(), 61);  // every half frame, both ends
    for (double fps : {0.0, -5.0, nan, inf})
        EXPECT_TRUE(motionPathSamples(position, fps).isEmpty()) << fps;
    position.keyframes[1].time = 1e9;  // thirty billion frames
    const QList<QPointF> capped = motionPathSamples(position, 30);
    EXPECT_LE(capped.size(), maxMotionSamples + 1);
    EXPECT_EQ(capped.last(), QPointF(100, 0));
    position.keyframes.removeLast();
    EXPECT_TRUE(motionPathSamples(position, 30).isEmpty());
}

class CanvasViewFitTest : public EditorFixture {};

TEST_F(CanvasViewFitTest, FirstRoomyLayoutFitsOnceAndFitNotifiesOnlyOnChange)
{
    CanvasController canvas(&model);
    EXPECT_EQ(model.canvasView(), &canvas);
    canvas.setViewSize(QSizeF(10, 500));
    EXPECT_EQ(canvas.view(), ViewTransform());
    canvas.setViewSize(QSizeF(11, 500));
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 0.02);
    // Later sizes, larger, smaller or too small to fit, leave zoom and origin as they were,
    // whether the view is as the fit left it or zoomed since.
    for (const double zoom : {0.0, 0.5}) {
        if (zoom > 0)
            canvas.setZoom(zoom);
        const ViewTransform before = canvas.view();
        for (const QSizeF size : {QSizeF(1208, 1478), QSizeF(300, 200), QSizeF(5, 5), QSizeF(11, 500)}) {
            canvas.setViewSize(size);
            EXPECT_EQ(canvas.view(), before) << zoom << " " << size.width() << "×" << size.height();
        }
    }

    canvas.setViewSize(QSizeF(1208, 1478));
    QSignalSpy zoomed(&model, &EditorModel::zoomChanged);
    ASSERT_TRUE(QMetaObject::invokeMethod(&canvas, "fit"));  // as the agent tools call it
    ASSERT_TRUE(QMetaObject::invokeMethod(&canvas, "fit"));
    EXPECT_DOUBLE_EQ(canvas.view().zoom, 1);
    EXPECT_DOUBLE_EQ(model.zoom(), 1);
    EXPECT_EQ(zoomed.count(), 1);

    ASSERT_TRUE(QMetaObject::invokeMethod(&canvas, "setZoom", Q_ARG(double, 100.0)));
    EXPECT_DOUBLE_EQ(model.zoom(), 64);
}

}  // namespace
}  // namespace quorl::test
