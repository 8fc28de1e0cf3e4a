// Hostile PDF pages in the window: the import runs off the main thread, and what it brings in is
// a page the window draws and edits at an ordinary page's pace.

#include "../pdf/pdf_writer.h"
#include "ui_test_support.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using namespace quorl;
using namespace quorl::test;

namespace {

// The longest the main thread went without turning its event loop while this lived: a timer
// due every 20 ms notes each gap, and the caller adds the calls it makes itself.
class Heartbeat {
public:
    Heartbeat()
    {
        clock_.start();
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
        timer_.start();
    }
    void beat()
    {
        longest_ = std::max(longest_, clock_.restart());
    }
    // Runs `work` on this thread and counts it as one gap.
    template <class Work>
    void measure(Work work)
    {
        beat();
        work();
        beat();
    }
    qint64 longestMs() const { return longest_; }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 longest_ = 0;
};

class PdfWindowTest : public WindowFixture {};

}  // namespace

// Two transparency groups that each fill four squares and paint each other twice, 1 KB, fanned
// out to 137,611 layers 17 deep: opening took seconds off the main thread and then held it for
// seconds more while the window took the document in, drew it and took an edit (3.3 s at the
// longest, 15 s in all, on a busy machine). Now the page ends at the bound on layers, says so,
// and the window answers throughout (0.5 s at the longest, 3 s in all, on two cores shared with
// four busy loops). The limits leave room for a slower machine on either side.
TEST_F(PdfWindowTest, FormsThatPaintEachOtherOpenWhileTheWindowAnswers)
{
    const QString file = path(QStringLiteral("Ring.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(formRingPdf(2, 2, true, false, 4));
    }
    Heartbeat heartbeat;
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(QCoro::waitFor(model().openPDF(file)));
    EXPECT_EQ(ui.alerts,
              QStringList{"Page 1 of Ring.pdf has more than 10,160 layers: only its first 10,160 were imported."});
    ASSERT_EQ(model().document().artboards.size(), 1);
    const QList<Layer> &layers = model().document().artboards[0].layers;
    ASSERT_FALSE(layers.isEmpty());

    // The window follows the new document, draws it whole, then takes an edit and draws again.
    QTest::qWait(100);
    heartbeat.measure([&] { (void)window->grab(); });
    heartbeat.measure([&] {
        model().updateLayer(layers[0]->id, std::nullopt, true,
                            [](Layer &l) { l->transform.position.base += QPointF(10, 0); });
    });
    QTest::qWait(100);
    heartbeat.measure([&] { (void)window->grab(); });
    EXPECT_LT(heartbeat.longestMs(), 2000);
    EXPECT_LT(elapsed.elapsed(), 8000);
}
