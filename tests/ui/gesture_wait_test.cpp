// An agent's call that waits (a picture being read) while a person drags: the drag goes on through
// it, and what the call brings lands as a step of its own under the drag. The sheet that shows an
// import's progress would take the pointer from the drag: it waits until the drag is let go.

#include "ui_test_support.h"
#include "../canvas/canvas_window_fixture.h"

#include "agent/agent_tools.h"
#include "app/import_sheet.h"
#include "canvas/canvas_view.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QScopeGuard>

namespace quorl::test {
namespace {

class PictureDuringDrag : public WindowFixture {
protected:
    CanvasView *canvas() const { return window->findChild<CanvasView *>(); }
    QPoint at(QPointF artboard) const { return canvas()->mapTo(window, canvas()->controller()->view().toView(artboard).toPoint()); }
};

TEST_F(PictureDuringDrag, APictureReadDuringADragLandsUnderItAndCutsNothing)
{
    // A picture whose reading takes a while, and a sheet that would show at once.
    const QString file = path(QStringLiteral("large.png"));
    {
        QImage image(3000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), QLinearGradient(0, 0, 3000, 3000));
        for (int i = 0; i < 3000; i += 7)
            p.fillRect(i, (i * 13) % 3000, 5, 3, QColor(i % 255, 90, 200));
        p.end();
        ASSERT_TRUE(image.save(file));
    }
    const int delay = ImportSheet::delayMs;
    ImportSheet::delayMs = 0;
    const auto restore = qScopeGuard([delay] { ImportSheet::delayMs = delay; });

    EditorModel &m = model();
    QuorlDocument doc;
    doc.width = 400;
    doc.height = 300;
    doc.artboards[0].layers = {coloured(rect(QStringLiteral("R"), {100, 100}, {80, 80}), RGBA(0.85, 0.2, 0.2, 1))};
    m.setDocument(doc);
    m.resetState();
    QApplication::processEvents();
    canvas()->controller()->setView(ViewTransform{1, QPointF(30, 30)});
    m.setSnapping(false);
    const QUuid r = m.document().layers().first()->id;
    m.select(std::optional<QUuid>(r), false);
    const QPointF from(100, 100), by(60, 40);
    const QRectF box = *m.document().worldBounds(r, 0, false);

    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at(from));
    for (int k = 1; k <= 8; ++k) {
        QTest::mouseEvent(QTest::MouseMove, window->windowHandle(), Qt::NoButton, {}, at(from + by * k / 8.0));
        if (k == 4) {
            const QJsonObject reply = QCoro::waitFor(AgentTools::call(QStringLiteral("place_media"), {{"path", file}}));
            EXPECT_FALSE(reply.value(QStringLiteral("isError")).toBool()) << QJsonDocument(reply).toJson().toStdString();
            EXPECT_TRUE(m.gestureUnderWay()) << "the drag goes on through the call";
        }
    }
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at(from + by));
    QApplication::processEvents();

    EXPECT_FALSE(window->findChild<ImportSheet *>()) << "no sheet came over the drag";
    const QRectF moved = *m.document().worldBounds(r, 0, false);
    EXPECT_NEAR(moved.left(), box.left() + by.x(), 0.01) << "R ends where the pointer let go";
    EXPECT_NEAR(moved.top(), box.top() + by.y(), 0.01);
    ASSERT_EQ(m.document().layers().size(), 2) << "the picture landed";
    // Undo 1 gives the picture's state, without the drag; undo 2 the document at the press.
    m.undo();
    EXPECT_EQ(m.document().layers().size(), 2);
    EXPECT_EQ(*m.document().worldBounds(r, 0, false), box);
    m.undo();
    EXPECT_EQ(m.document().layers().size(), 1);
}

}  // namespace
}  // namespace quorl::test
