#include "editor/vector/svg_path_parser.h"
#include "render/renderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace quorl;

namespace {

using Build = std::function<void(QPainterPath &)>;

struct Case {
    QString d;
    QString error = {};                           // the message when the parse must fail
    Build expected = {};                          // the same path drawn by hand, compared element by element
    std::optional<QPointF> through = std::nullopt;  // arcs: the point half way along the drawing
    std::optional<QPointF> end = std::nullopt;      // arcs: where the drawing ends
};

std::optional<QString> parseError(const QString &d)
{
    try {
        SVGPath::parse(d);
    } catch (const SVGPath::ParseError &e) {
        return e.message;
    }
    return std::nullopt;
}

void expectSamePath(const QPainterPath &got, const QPainterPath &want)
{
    ASSERT_EQ(got.elementCount(), want.elementCount());
    for (int i = 0; i < got.elementCount(); ++i) {
        EXPECT_EQ(got.elementAt(i).type, want.elementAt(i).type) << "element " << i;
        EXPECT_NEAR(got.elementAt(i).x, want.elementAt(i).x, 1e-9) << "element " << i;
        EXPECT_NEAR(got.elementAt(i).y, want.elementAt(i).y, 1e-9) << "element " << i;
    }
}

Build line(QPointF from, QList<QPointF> to)
{
    return [=](QPainterPath &p) {
        p.moveTo(from);
        for (QPointF q : to)
            p.lineTo(q);
    };
}

QString number(qsizetype offset) { return QStringLiteral("expected a number at offset ") + QString::number(offset); }

const QString noCommand = QStringLiteral("path must start with a command");
const QString noFlag = QStringLiteral("expected arc flag");

}  // namespace

TEST(SVGPathParser, Cases)
{
    const QList<Case> cases{
        // Empty text and separators alone.
        {QString(), {}, [](QPainterPath &) {}},
        {QStringLiteral(" ,\t\r\n, "), {}, [](QPainterPath &) {}},
        // Repetition: after M the pairs are lines, relative after m.
        {QStringLiteral("M10 10 20 20"), {}, line({10, 10}, {{20, 20}})},
        {QStringLiteral("m10 10 20 20"), {}, line({10, 10}, {{30, 30}})},
        {QStringLiteral("M0 0L10,10,20,0"), {}, line({0, 0}, {{10, 10}, {20, 0}})},
        {QStringLiteral("M0 0 H10 V5 h-5 v-5"), {}, line({0, 0}, {{10, 0}, {10, 5}, {5, 5}, {5, 0}})},
        {QStringLiteral("M0 0 Z L5 5"), {}, [](QPainterPath &p) { p.moveTo(0, 0); p.closeSubpath(); p.lineTo(5, 5); }},
        {QStringLiteral("M1 1 L2 2 Z m1 1 l1 0"), {},
         [](QPainterPath &p) { p.moveTo(1, 1); p.lineTo(2, 2); p.closeSubpath(); p.moveTo(2, 2); p.lineTo(3, 2); }},
        // Numbers.
        {QStringLiteral("M1.5.5"), {}, line({1.5, 0.5}, {})},
        {QStringLiteral("M1e2-3"), {}, line({100, -3}, {})},
        {QStringLiteral("M1e2.5"), {}, line({100, 0.5}, {})},
        {QStringLiteral("M-.5+.5 1. 2"), {}, line({-0.5, 0.5}, {{1, 2}})},
        {QStringLiteral("M1e-400 0"), {}, line({0, 0}, {})},  // underflow is a number: 0
        // Reflected control points.
        {QStringLiteral("M0 0 Q10 10 20 0 T40 0"), {},
         [](QPainterPath &p) { p.moveTo(0, 0); p.quadTo(10, 10, 20, 0); p.quadTo(30, -10, 40, 0); }},
        {QStringLiteral("M0 0 L10 10 T20 0"), {},
         [](QPainterPath &p) { p.moveTo(0, 0); p.lineTo(10, 10); p.quadTo(10, 10, 20, 0); }},
        {QStringLiteral("M0 0 C0 10 10 10 10 0 S20 -10 20 0"), {},
         [](QPainterPath &p) { p.moveTo(0, 0); p.cubicTo(0, 10, 10, 10, 10, 0); p.cubicTo(10, -10, 20, -10, 20, 0); }},
        {QStringLiteral("M0 0 c0 10 10 10 10 0 s10 -10 10 0"), {},
         [](QPainterPath &p) { p.moveTo(0, 0); p.cubicTo(0, 10, 10, 10, 10, 0); p.cubicTo(10, -10, 20, -10, 20, 0); }},
        // Arcs: degenerate ones, radii too small, flags without separators.
        {QStringLiteral("M0 0 A5 5 0 0 1 0 0"), {}, line({0, 0}, {})},
        {QStringLiteral("M0 0 A0 5 0 0 1 10 0"), {}, line({0, 0}, {{10, 0}})},
        {QStringLiteral("M0 0 A1 1 0 0 1 10 0"), {}, {}, QPointF(5, -5), QPointF(10, 0)},
        {QStringLiteral("M0 0 A1 1 0 0 0 10 0"), {}, {}, QPointF(5, 5), QPointF(10, 0)},
        {QStringLiteral("M0 0 a10 10 0 1150 50"), {}, {}, std::nullopt, QPointF(50, 50)},
        {QStringLiteral("M0 0 A50 50 90 0 1 100 0"), {}, {}, QPointF(50, -50), QPointF(100, 0)},
        // Errors.
        {QStringLiteral("M0 0 Z 5 5"), noCommand},
        {QStringLiteral("10 10"), noCommand},
        {QStringLiteral("e5"), noCommand},
        {QStringLiteral("M0 0 X 5"), QStringLiteral("unknown command 'X'")},
        {QStringLiteral("M0 0 x 5"), QStringLiteral("unknown command 'x'")},
        {QStringLiteral("M0 0 \u00e9 5"), QStringLiteral("unknown command '\u00e9'")},
        {QStringLiteral("M 10 x"), number(5)},
        {QStringLiteral("M10 L5 5"), number(4)},
        {QStringLiteral("M\r\n1 2 L x"), number(8)},  // CR LF is one character
        {QStringLiteral("M1e 0"), number(1)},
        {QStringLiteral("M1e+ 0"), number(1)},
        {QStringLiteral("M. 0"), number(1)},
        {QStringLiteral("M- 0"), number(1)},
        {QStringLiteral("M1 \u0663"), number(3)},  // numeric, but not a decimal number
        {QStringLiteral("M1e400 0"), number(1)},    // not finite
        {QStringLiteral("M1e308 0 l1e308 0"), number(10)},
        {QStringLiteral("M0 0 A10 10 0 2 1 5 5"), noFlag},
        {QStringLiteral("M0 0 A10 10 0 1"), noFlag},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.d.toStdString());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(parseError(c.d), c.error);
            continue;
        }
        QPainterPath got;
        ASSERT_NO_THROW(got = SVGPath::parse(c.d));
        if (c.expected) {
            QPainterPath want;
            c.expected(want);
            expectSamePath(got, want);
        }
        if (c.end) {
            EXPECT_NEAR(got.currentPosition().x(), c.end->x(), 1e-9);
            EXPECT_NEAR(got.currentPosition().y(), c.end->y(), 1e-9);
        }
        if (c.through) {
            const QPointF mid = got.pointAtPercent(0.5);
            EXPECT_NEAR(mid.x(), c.through->x(), 0.01);
            EXPECT_NEAR(mid.y(), c.through->y(), 0.01);
        }
    }
}

TEST(SVGPathParser, ErrorDescribesItselfForTheUser)
{
    const SVGPath::ParseError e(QStringLiteral("expected arc flag"));
    EXPECT_EQ(e.description(), QStringLiteral("SVG path: expected arc flag"));
    EXPECT_STREQ(e.what(), "SVG path: expected arc flag");
}

// After Z the current point is the closed subpath's start, and whatever follows, line or curve,
// starts a new open subpath there: SVG's rule, which PDF content and QPainterPath draw alike.
TEST(SVGPathParser, ASegmentAfterCloseStartsAtTheClosedStart)
{
    const struct {
        const char *d;
        QPointF end;
    } cases[] = {
        {"M20 20 L60 20 L60 60 Z L180 20", {180, 20}},
        {"M20 20 L60 20 L60 60 Z C100 20 140 20 180 20", {180, 20}},
        {"M20 20 L60 20 L60 60 Z Q100 0 180 20", {180, 20}},
        {"M20 20 L60 20 L60 60 Z c80 0 120 0 160 0", {180, 20}},  // relative to the start
        {"M20 20 L60 20 L60 60 Z A80 80 0 0 1 180 20", {180, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        const Bezier::PathBuilder built = SVGPath::parseOutline(QString::fromLatin1(c.d));
        const QList<Subpath> subs = built.subpaths();
        ASSERT_EQ(subs.size(), 2);
        EXPECT_TRUE(subs[0].closed);
        EXPECT_FALSE(subs[1].closed);
        EXPECT_EQ(subs[1].nodes.first().point, QPointF(20, 20));
        EXPECT_EQ(subs[1].nodes.last().point, c.end);
        // The drawn form has the same segment, from the same start.
        const QPainterPath drawn = built.painterPath();
        EXPECT_EQ(drawn.currentPosition(), c.end);
        EXPECT_NEAR(drawn.length(), Bezier::toPainterPath(subs).length(), 1e-6);
    }
}

// A repeated node is kept, and a trimmed stroke splits there: the two strokes end in butt caps
// instead of meeting in a mitred corner. Untrimmed, the outline draws as Qt draws it, joined.
TEST(SVGPathParser, ARepeatedNodeSplitsATrimmedStroke)
{
    const struct {
        const char *d;
        double trimEnd;
        bool cornerInked;
    } cases[] = {
        {"M10 50 L50 50 L50 10", 0.999, true},
        {"M10 50 L50 50 L50 50 L50 10", 1, true},
        {"M10 50 L50 50 L50 50 L50 10", 0.999, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.d) + " to " + std::to_string(c.trimEnd));
        ShapeContent shape;
        shape.type = ShapeType::path;
        shape.subpaths = SVGPath::parseOutline(QString::fromLatin1(c.d)).subpaths();
        shape.fillType = PaintType::none;
        shape.strokeEnabled = true;
        shape.stroke = RGBA(0, 0, 0, 1);
        shape.strokeWidth = 12.0;
        shape.join = LineJoin::miter;
        shape.cap = LineCap::butt;
        shape.setTrimEnd(c.trimEnd);
        QImage image(60, 60, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        Renderer::drawShape(shape, p, designTime, 1);
        p.end();
        // The stroke itself, and the outer corner that only a join fills.
        EXPECT_LT(qRed(image.pixel(30, 50)), 20);
        const int corner = qRed(image.pixel(53, 53));
        if (c.cornerInked)
            EXPECT_LT(corner, 20);
        else
            EXPECT_GT(corner, 235);
    }
}
