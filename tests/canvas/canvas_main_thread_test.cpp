// What the canvas's paints leave the main thread: a group of many layers is rendered in the
// background wherever it shows, and a render stops once the program's end has begun.

#include "canvas_window_fixture.h"

#include "canvas/canvas_painter.h"
#include "model/program_end.h"
#include "render/renderer.h"
#include "../support/child_process.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

namespace quorl::test {
namespace {

const QSize viewSize(400, 360);

class CanvasMainThreadTest : public CanvasFixture {
protected:
    CanvasMainThreadTest()
    {
        newDocument();
        screen.fill(Qt::black);
    }

    // An empty 300 × 240 artboard shown whole at zoom 1.
    void newDocument()
    {
        QuorlDocument doc;
        doc.width = 300;
        doc.height = 240;
        model.setDocument(doc);
        canvas.setViewSize(QSizeF(viewSize));
        canvas.setView(ViewTransform{1, QPointF(50, 60)});
    }

    QImage screen{viewSize, QImage::Format_RGBA8888_Premultiplied};
    CanvasPainter painter{canvas};

    void paint(const QRegion &area)
    {
        QPainter p(&screen);
        painter.paint(p, area);
    }
    void showAll() { paint(QRect(QPoint(0, 0), viewSize)); }
    // The screen at an artboard point.
    QColor at(QPointF p) const { return screen.pixelColor(canvas.view().toView(p).toPoint()); }
};

// `count` red squares of 2 × 2, packed into a square of `side` artboard units around (0, 0).
Layer crowd(int count, int side)
{
    QList<Layer> squares;
    const int across = side / 2;
    for (int i = 0; i < count; ++i) {
        const QPointF at(-side / 2.0 + 1 + 2 * (i % across), -side / 2.0 + 1 + 2 * ((i / across) % across));
        squares.append(coloured(rect(QStringLiteral("Square %1").arg(i), at, {2, 2}), RGBA(1, 0, 0, 1)));
    }
    return group(QStringLiteral("Page"), squares, QPointF(150, 120));
}

// A closed path of `nodes` corners criss-crossing a square of `side` around `at`, filled red: a
// few such paths cost the rasterizer what thousands of layers do.
Layer tangle(const QString &name, int nodes, double side, QPointF at)
{
    QList<QPointF> points;
    for (int i = 0; i < nodes; ++i)
        points << QPointF((i * 37) % 61 * side / 60 - side / 2, (i * 53) % 59 * side / 58 - side / 2);
    return coloured(pathLayer(name, points, true, at), RGBA(1, 0, 0, 1));
}

// A page's type set as outlines: one red path of 2 × 2 squares side by side, `nodes` nodes in
// all, a solid block around `at` that costs the rasterizer what thousands of layers do.
Layer outlines(int nodes, QPointF at)
{
    Layer l = pathLayer(QStringLiteral("Outlines"), {}, true, at);
    const int across = int(std::ceil(std::sqrt(nodes / 4.0)));
    QList<Subpath> squares;
    for (int i = 0; i < nodes / 4; ++i) {
        const double x = 2 * (i % across) - across, y = 2 * (i / across) - across;
        Subpath s;
        s.nodes = {PathNode::corner({x, y}), PathNode::corner({x + 2, y}), PathNode::corner({x + 2, y + 2}),
                   PathNode::corner({x, y + 2})};
        s.closed = true;
        squares << s;
    }
    l->shape->subpaths = squares;
    return coloured(l, RGBA(1, 0, 0, 1));
}

// The artboard alone as the scene renderer draws it on white paper, where the view shows it.
QImage rendered(const QuorlDocument &doc, const ViewTransform &view, QSize size)
{
    QImage out(size, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setTransform(QTransform(view.zoom, 0, 0, view.zoom, view.origin.x(), view.origin.y()));
    p.setClipRect(QRectF(0, 0, doc.width, doc.height));
    RenderOptions options;
    options.smoothImages = view.zoom < 3;
    Renderer::render(doc, p, options);
    return out;
}

}  // namespace

// A page of 4,000 small squares placed in the middle of a shown artboard: the paint that shows it
// covers a tenth of the artboard, but draws every one of them, so it is rendered off the main
// thread, the paper showing there meanwhile, and the picture comes in.
TEST_F(CanvasMainThreadTest, AGroupOfManyLayersIsRenderedInTheBackgroundWhereverItShows)
{
    showAll();
    ASSERT_FALSE(painter.rendering());
    setLayers({crowd(4000, 80)});
    paint(painter.changedArea());
    EXPECT_TRUE(painter.rendering()) << "the page was rendered on the main thread";
    EXPECT_EQ(at({150, 120}), QColor(Qt::white));

    bool ready = false;
    painter.setPictureReady([&] { ready = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, patience));
    showAll();
    EXPECT_EQ(at({150, 120}), QColor(Qt::red));
    EXPECT_EQ(at({150, 20}), QColor(Qt::white));
}

// Few layers can cost as much as thousands: a page's text set as outlines is a handful of paths of
// many thousand nodes. Placed in the middle of the artboard, alone or as a page of a few paths,
// they are rendered off the main thread like a group of many layers, and what comes in is what
// the scene renderer draws.
TEST_F(CanvasMainThreadTest, PathsOfManyNodesAreRenderedInTheBackground)
{
    const struct {
        const char *what;
        QList<Layer> layers;
    } cases[] = {
        {"one path of 6,000 nodes", {tangle(QStringLiteral("Outlines"), 6000, 60, {150, 120})}},
        {"a page of three paths of 2,000 nodes",
         {group(QStringLiteral("Page"),
                {tangle(QStringLiteral("Line 1"), 2000, 60, {-40, 0}), tangle(QStringLiteral("Line 2"), 2000, 60, {0, 0}),
                 tangle(QStringLiteral("Line 3"), 2000, 60, {40, 0})},
                QPointF(150, 120))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setLayers({});
        showAll();
        ASSERT_FALSE(painter.rendering());
        setLayers(c.layers);
        paint(painter.changedArea());
        EXPECT_TRUE(painter.rendering()) << "the paths were rendered on the main thread";

        bool ready = false;
        painter.setPictureReady([&] { ready = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painter.rendering() && ready; }, patience));
        showAll();
        const QRect board = QRectF(canvas.view().toView(QPointF(0, 0)), canvas.view().toView(QPointF(300, 240))).toRect();
        const Difference d = compare(screen, rendered(model.document(), canvas.view(), viewSize), QRegion(board));
        EXPECT_LE(d.most, 1) << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
        EXPECT_EQ(at({150, 20}), QColor(Qt::white));
    }
}

// While the picture of what a path of many nodes shows is rendered in the background, the view
// keeps what it showed there: after an edit of a see-through rectangle over it, the picture
// before the edit; after a zoom, a scroll or a resize, the picture of the view before, moved and
// scaled to the new one. Never the bare paper where the artwork was; that only on another
// artboard, whose picture it never showed. What comes in is what the scene renderer draws.
TEST_F(CanvasMainThreadTest, TheViewKeepsWhatItShowedUntilTheBackgroundPictureComesIn)
{
    const QPointF middle(150, 120);  // of the artboard, the block and the rectangle
    const struct {
        const char *what;
        std::function<void()> change;
        bool paper;  // what shows meanwhile at the block's middle
    } cases[] = {
        {"the rectangle over it recoloured",
         [&] { model.mutateDocument([](QuorlDocument &d) { d.layers()[1]->shape->fill = RGBA(0, 0.8, 0, 1); }); }, false},
        {"zoomed in about it", [&] { canvas.setView(ViewTransform{2, QPointF(50, 60) - middle}); }, false},
        {"scrolled", [&] { canvas.setView(ViewTransform{1, QPointF(-37, 23)}); }, false},
        {"the view resized", [&] { canvas.setViewSize(QSizeF(380, 350)); }, false},
        {"another artboard shown", [&] { model.duplicateArtboard(0); }, true},
    };
    bool ready = false;
    painter.setPictureReady([&] { ready = true; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        newDocument();
        Layer over = coloured(rect(QStringLiteral("Over"), middle, {120, 100}), RGBA(0, 0, 1, 1));
        over->opacity = 0.3;
        setLayers({outlines(6000, middle), over});
        ready = false;
        showAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painter.rendering() && ready; }, patience));
        showAll();
        const QColor before = at(middle);
        ASSERT_NE(before, QColor(Qt::white));

        c.change();
        ready = false;
        // Checked before the worker's picture can be taken: it comes in only through the event loop.
        paint(painter.changedArea());
        ASSERT_TRUE(painter.rendering()) << "the path was rendered on the main thread";
        EXPECT_EQ(at(middle), c.paper ? QColor(Qt::white) : before);

        ASSERT_TRUE(QTest::qWaitFor([&] { return !painter.rendering() && ready; }, patience));
        showAll();
        const QRect board =
            QRectF(canvas.view().toView(QPointF(0, 0)), canvas.view().toView(QPointF(300, 240))).toRect() & QRect(QPoint(), viewSize);
        const Difference d = compare(screen, rendered(model.document(), canvas.view(), viewSize), QRegion(board));
        EXPECT_LE(d.most, 1) << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
    }
}

// A page of type as a PDF page places it: `lines` text layers of 40 letters in rows from `at`.
Layer typePage(int lines, QPointF at)
{
    QList<Layer> rows;
    for (int i = 0; i < lines; ++i) {
        Layer l = textLayer(QStringLiteral("Line %1").arg(i + 1), {0, 6.0 * i},
                            QStringLiteral("Every line of the page holds forty letter"));
        l->text->fontSize = 5.0;
        l->text->color = RGBA(0, 0, 0.6, 1);
        rows << l;
    }
    return group(QStringLiteral("Page"), rows, at);
}

// Where the view changes over a page of type (no more layers than a render on the main thread
// takes, but thousands of letters), the change shows at once as the picture of the view before,
// moved and scaled to the new one, while the sharp picture renders in the background; the next
// frame, once it came in, is what the scene renderer draws. A view of a few layers renders at once.
TEST_F(CanvasMainThreadTest, AChangeOfViewOverManyLettersShowsTheViewBeforeUntilTheSharpPictureComes)
{
    const QPointF middle(150, 120);
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"zoomed in about the square", [&] { canvas.setView(canvas.view().zoomedAbout(1.5, canvas.view().toView(middle))); }},
        {"zoomed out", [&] { canvas.setView(canvas.view().zoomedAbout(0.8, canvas.view().toView({60, 40}))); }},
        {"scrolled", [&] { canvas.setView(ViewTransform{1, QPointF(31, 47)}); }},
    };
    for (const bool letters : {true, false}) {
        for (const auto &c : changes) {
            SCOPED_TRACE(testing::Message() << c.what << (letters ? ", over a page of type" : ", a square alone"));
            newDocument();
            QList<Layer> layers{coloured(rect(QStringLiteral("Square"), middle, {90, 70}), RGBA(1, 0, 0, 1))};
            if (letters)
                layers << typePage(40, {20, 10});
            setLayers(layers);
            showAll();
            ASSERT_FALSE(painter.rendering()) << "an edit of so few layers renders at once";
            const QImage before = screen.copy();
            const ViewTransform was = canvas.view();

            c.change();
            bool ready = false;
            painter.setPictureReady([&] { ready = true; });
            // Checked before the worker's picture can be taken: it comes in only through the event loop.
            paint(painter.changedArea());
            const QRect board =
                QRectF(canvas.view().toView(QPointF(0, 0)), canvas.view().toView(QPointF(300, 240))).toRect() & QRect(QPoint(), viewSize);
            if (!letters) {
                EXPECT_FALSE(painter.rendering());
                const Difference d = compare(screen, rendered(model.document(), canvas.view(), viewSize), QRegion(board));
                EXPECT_LE(d.most, 1) << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
                continue;
            }
            ASSERT_TRUE(painter.rendering()) << "the view was rendered on the main thread";
            // Wherever the picture before was of one colour around a point, the point shows that
            // colour where the new view puts it.
            int checked = 0;
            for (double x = 2; x < 300; x += 7) {
                for (double y = 2; y < 240; y += 7) {
                    const QPoint from = was.toView(QPointF(x, y)).toPoint(), to = canvas.view().toView(QPointF(x, y)).toPoint();
                    if (!QRect(QPoint(3, 3), viewSize - QSize(6, 6)).contains(from) || !board.adjusted(2, 2, -2, -2).contains(to))
                        continue;
                    const QColor colour = before.pixelColor(from);
                    bool even = true;
                    for (int dx = -3; dx <= 3 && even; ++dx)
                        for (int dy = -3; dy <= 3 && even; ++dy)
                            even = before.pixelColor(from + QPoint(dx, dy)) == colour;
                    if (!even)
                        continue;
                    ++checked;
                    EXPECT_EQ(screen.pixelColor(to), colour) << "artboard point (" << x << ", " << y << ")";
                }
            }
            EXPECT_GT(checked, 100);

            // The widget repaints all of itself when a picture comes in.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, patience));
            EXPECT_FALSE(painter.rendering());
            showAll();
            const Difference d = compare(screen, rendered(model.document(), canvas.view(), viewSize), QRegion(board));
            EXPECT_LE(d.most, 1) << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
        }
    }
}

// Views that change again before the picture of the last one came in: what that render would
// bring is of no use, and it gives way to the render of the view shown, whose picture is the next
// to come in.
TEST_F(CanvasMainThreadTest, APictureOfAViewNoLongerShownGivesWayToTheViewShown)
{
    const QPointF middle(150, 120);
    setLayers({outlines(6000, middle)});
    showAll();
    bool ready = false;
    painter.setPictureReady([&] { ready = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready && !painter.rendering(); }, patience));
    showAll();

    // Steps of a wheel in a row, each painted, none waiting for a picture.
    for (const double zoom : {1.1, 1.2, 1.35}) {
        canvas.setView(canvas.view().zoomedAbout(zoom, canvas.view().toView(middle)));
        paint(painter.changedArea());
        ASSERT_TRUE(painter.rendering()) << zoom;
    }
    ready = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, patience));
    showAll();
    EXPECT_FALSE(painter.rendering());
    const QRect board =
        QRectF(canvas.view().toView(QPointF(0, 0)), canvas.view().toView(QPointF(300, 240))).toRect() & QRect(QPoint(), viewSize);
    const Difference d = compare(screen, rendered(model.document(), canvas.view(), viewSize), QRegion(board));
    EXPECT_LE(d.most, 1) << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
}

// Once the program's end has begun (for good: in a process of its own), a paint draws no layer:
// nobody will see the picture, and the end does not wait for it.
TEST_F(CanvasMainThreadTest, APaintDrawsNoLayerOnceTheProgramsEndHasBegun)
{
    if (!inFreshProcess())
        return;
    setLayers({coloured(rect(QStringLiteral("Red"), {150, 120}, {100, 100}), RGBA(1, 0, 0, 1))});
    ProgramEnd::begin();
    showAll();
    EXPECT_EQ(at({150, 120}), QColor(Qt::white));
}

}  // namespace quorl::test
