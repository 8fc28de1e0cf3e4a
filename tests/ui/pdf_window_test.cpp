// Hostile PDF pages in the window: the import runs off the main thread, and what it brings in is
// a page the window draws and edits at an ordinary page's pace.

#include "../pdf/pdf_writer.h"
#include "ui_test_support.h"

#include "canvas/canvas_controller.h"
#include "canvas/canvas_view.h"

#include <QCoroTask>
#include <QFile>
#include <QTimer>

using namespace quorl;
using namespace quorl::test;

namespace {

// Counts the turns of the main thread's event loop while it lives: a timer due at every turn
// ticks on each.
class Heartbeat {
public:
    Heartbeat()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start(0);
    }
    // Calls `tick` on every turn as well.
    void onTick(std::function<void()> tick) { QObject::connect(&timer_, &QTimer::timeout, std::move(tick)); }
    // Whether the main thread comes back to its event loop and turns it again. The wait is only a
    // safety net against a window that never answers again, however busy the machine is.
    bool answers()
    {
        const int from = ticks_;
        return QTest::qWaitFor([&] { return ticks_ >= from + 2; }, 120000);
    }

private:
    QTimer timer_;
    int ticks_ = 0;
};

class PdfWindowTest : public WindowFixture {
protected:
    CanvasView *canvas() const { return window->findChild<CanvasView *>(); }
};

}  // namespace

// Two transparency groups that each fill four squares and paint each other twice, 1 KB, fanned
// out to 137,611 layers 17 deep: opening took seconds off the main thread and then held it for
// seconds more while the window took the document in, drew it and took an edit (3.3 s at the
// longest, 15 s in all, on a busy machine). Now the page ends at the bound on layers, says so,
// and the window answers throughout: its event loop turns while the import runs, and turns again
// after each step. How long the steps take is a figure of window_bench (OpenFormRing), not of
// this test, which must pass however busy the machine is.
TEST_F(PdfWindowTest, FormsThatPaintEachOtherOpenWhileTheWindowAnswers)
{
    const QString file = path(QStringLiteral("Ring.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(formRingPdf(2, 2, true, false, 4));
    }
    Heartbeat heartbeat;
    int turnsWhileImporting = 0;
    heartbeat.onTick([&] { turnsWhileImporting += model().importProgress().has_value(); });
    ASSERT_TRUE(QCoro::waitFor(model().openPDF(file)));
    EXPECT_GT(turnsWhileImporting, 0) << "the import held the main thread";
    EXPECT_EQ(ui.alerts,
              QStringList{"Page 1 of Ring.pdf has more than 10,160 layers: only its first 10,160 were imported."});
    ASSERT_EQ(model().document().artboards.size(), 1);
    const QList<Layer> &layers = model().document().artboards[0].layers;
    ASSERT_FALSE(layers.isEmpty());

    // The window follows the new document, draws it whole, then takes an edit and draws again;
    // after each, the main thread is back in its event loop.
    EXPECT_TRUE(heartbeat.answers()) << "the window did not take the document in";
    (void)window->grab();
    EXPECT_TRUE(heartbeat.answers()) << "the window did not draw the document";
    const QUuid first = layers[0]->id;
    const QPointF before = layers[0]->transform.position.base;
    model().updateLayer(first, std::nullopt, true, [](Layer &l) { l->transform.position.base += QPointF(10, 0); });
    EXPECT_TRUE(heartbeat.answers()) << "the window did not take the edit";
    EXPECT_EQ(model().document().artboards[0].layers[0]->transform.position.base, before + QPointF(10, 0));
    (void)window->grab();
    EXPECT_TRUE(heartbeat.answers()) << "the window did not draw the edit";
}

// A page of 60,000 lines, each stroked on its own, opens while the window answers, and lands with
// a layer for each, which the window takes in, draws and edits; a click on a line picks that line
// alone (strokes past the page's first 10,000 layers once shared layers of hundreds).
TEST_F(PdfWindowTest, APageOfManyStrokesOpensWhileTheWindowAnswers)
{
    const QString file = path(QStringLiteral("Strokes.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(makePdf({TestPage{strokedLines(60'000)}}));
    }
    Heartbeat heartbeat;
    int turnsWhileImporting = 0;
    heartbeat.onTick([&] { turnsWhileImporting += model().importProgress().has_value(); });
    ASSERT_TRUE(QCoro::waitFor(model().openPDF(file)));
    EXPECT_GT(turnsWhileImporting, 0) << "the import held the main thread";
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
    const QList<Layer> &layers = model().document().artboards[0].layers;
    ASSERT_EQ(layers.size(), 60'000);

    EXPECT_TRUE(heartbeat.answers()) << "the window did not take the document in";
    (void)window->grab();
    EXPECT_TRUE(heartbeat.answers()) << "the window did not draw the document";
    // A click at the middle of the topmost line selects it, and nothing else.
    const Layer &top = layers.last();
    const QPointF middle = top->transform.position.base;
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, canvas()->controller()->view().toView(middle).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().selection().isEmpty(); }, 120000));
    EXPECT_EQ(model().selection(), QSet<QUuid>{top->id});
    const QUuid last = layers.last()->id;
    model().updateLayer(last, std::nullopt, true, [](Layer &l) { l->transform.position.base += QPointF(10, 0); });
    EXPECT_TRUE(heartbeat.answers()) << "the window did not take the edit";
    (void)window->grab();
    EXPECT_TRUE(heartbeat.answers()) << "the window did not draw the edit";
}
