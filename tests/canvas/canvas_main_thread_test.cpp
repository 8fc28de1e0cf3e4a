// What the canvas's paints leave the main thread: a group of many layers is rendered in the
// background wherever it shows, and a render stops once the program's end has begun.

#include "canvas_window_fixture.h"

#include "canvas/canvas_painter.h"
#include "model/program_end.h"
#include "../support/child_process.h"

#include <QPainter>
#include <QTest>

namespace quorl::test {
namespace {

const QSize viewSize(400, 360);

class CanvasMainThreadTest : public CanvasFixture {
protected:
    CanvasMainThreadTest()
    {
        QuorlDocument doc;
        doc.width = 300;
        doc.height = 240;
        model.setDocument(doc);
        canvas.setViewSize(QSizeF(viewSize));
        canvas.setView(ViewTransform{1, QPointF(50, 60)});
        screen.fill(Qt::black);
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
