// Repaints follow what changed. After an edit, a drag or a change of selection the canvas
// repaints only where the picture differs, from the pictures it keeps, and what the screen then
// shows is what a full render of the same state shows, within one level per channel: blend
// modes, masks, effects reaching outside their layer, materials and the selection overlays.
// So does the window's canvas whatever order an agent's changes, the refreshes that wait for it
// and the paints of other causes come in.

#include "canvas_window_fixture.h"

#include "../pdf/pdf_writer.h"
#include "agent/agent_tools.h"
#include "canvas/canvas_painter.h"
#include "canvas/canvas_view.h"
#include "editor/agent_activity.h"
#include "editor/paint/brush_stroke.h"
#include "model/pixel_image.h"
#include "render/video_frame_provider.h"

#include <QApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace quorl::test {
namespace {

qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

Layer blended(Layer l, BlendMode mode)
{
    l->blendMode = mode;
    return l;
}

Layer masking(Layer l, MaskMode mode)
{
    l->mask = mode;
    return l;
}

const QSize viewSize(380, 320);

class CanvasRepaintTest : public CanvasFixture {
protected:
    CanvasRepaintTest()
    {
        QuorlDocument doc;
        doc.width = 240;
        doc.height = 180;
        model.setDocument(doc);
        canvas.setViewSize(QSizeF(viewSize));
        canvas.setView(ViewTransform{1.25, QPointF(30, 40)});
        Layer ground = coloured(rect("Ground", {120, 90}, {200, 140}), RGBA(0.55, 0.75, 0.95, 1));
        Layer multiply = coloured(blended(rect("Multiply", {70, 60}, {70, 50}), BlendMode::multiply), RGBA(0.9, 0.3, 0.2, 1));
        multiply->shape->type = ShapeType::ellipse;
        Layer hue = coloured(blended(rect("Hue", {150, 60}, {60, 60}), BlendMode::hue), RGBA(0.2, 0.8, 0.3, 0.8));
        Layer shadow = withEffect(coloured(rect("Shadow", {60, 120}, {40, 30}, 3), RGBA(0.95, 0.85, 0.1, 1)),
                                  EffectKind::dropShadow, 12);
        Layer blur = withEffect(coloured(rect("Blur", {185, 130}, {30, 30}), RGBA(0.1, 0.2, 0.7, 1)), EffectKind::gaussianBlur, 6);
        Layer grain = coloured(rect("Grain", {120, 140}, {50, 30}), RGBA(0.4, 0.1, 0.5, 1));
        grain->material = Material(QStringLiteral("grain"), MaterialMode::distress);
        Layer inner = masking(coloured(rect("Inner mask", {0, 0}, {50, 40}), RGBA(0.7, 0.7, 0.7, 1)), MaskMode::luminance);
        Layer masked = coloured(rect("Masked child", {10, 5}, {60, 40}), RGBA(0.1, 0.6, 0.6, 1));
        Layer half = group("Half", {coloured(rect("Child", {-20, -10}, {40, 30}), RGBA(0.8, 0.2, 0.6, 1)), inner, masked},
                           QPointF(110, 95));
        half->opacity = 0.6;
        Layer star = masking(rect("Star mask", {190, 45}, {70, 70}), MaskMode::alpha);
        star->shape->type = ShapeType::star;
        Layer clipped = coloured(rect("Clipped", {200, 55}, {60, 50}), RGBA(0.2, 0.2, 0.2, 1));
        Layer words = textLayer("Words", {90, 30}, QStringLiteral("Ag"));
        setLayers({ground, multiply, hue, shadow, blur, grain, half, star, clipped, words});
        model.setShowStart(false);
    }

    QImage screen{viewSize, QImage::Format_RGBA8888_Premultiplied};
    CanvasPainter painter{canvas};

    // The whole view, as the widget's first paint.
    void showAll()
    {
        QPainter p(&screen);
        painter.paint(p, QRect(QPoint(0, 0), viewSize));
    }
    // What the widget repaints over what the screen showed.
    QRegion repaint()
    {
        const QRegion changed = painter.changedArea();
        QPainter p(&screen);
        painter.paint(p, changed);
        return changed;
    }
    // A canvas that has kept nothing, over the same view and with the same overlays, drawing
    // everything afresh.
    QImage fullRender()
    {
        CanvasController fresh(&model);
        fresh.setViewSize(QSizeF(viewSize));
        fresh.setView(canvas.view());
        fresh.state().dragPoint = canvas.state().dragPoint;
        fresh.state().guideX = canvas.state().guideX;
        fresh.state().guideY = canvas.state().guideY;
        fresh.state().measure = canvas.state().measure;
        model.setCanvasView(&canvas);
        CanvasPainter whole(fresh);
        QImage out(viewSize, QImage::Format_RGBA8888_Premultiplied);
        out.fill(Qt::black);
        {
            QPainter p(&out);
            whole.paint(p, QRect(QPoint(0, 0), viewSize));
        }
        // A large document comes from the worker.
        if (whole.rendering()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !whole.rendering(); }, 60000));
            QPainter p(&out);
            whole.paint(p, QRect(QPoint(0, 0), viewSize));
        }
        return out;
    }
    void expectShowsFullRender(const std::string &what)
    {
        const Difference d = compare(screen, fullRender());
        EXPECT_LE(d.most, 1) << what << ": " << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
    }
    void edit(const QString &name, const std::function<void(Layer &)> &change)
    {
        model.updateLayer(idOf(name), std::nullopt, false, change);
    }
};

TEST_F(CanvasRepaintTest, EditsRepaintWhereTheyChangeAndShowWhatAFullRenderShows)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    struct Case {
        const char *what;
        std::function<void()> change;
        bool local;  // repaints a small part of the view
    };
    const QList<Case> cases{
        {"move a plain layer", [this] { edit("Clipped", [](Layer &l) { l->transform.position = QPointF(170, 70); }); }, true},
        {"move a layer with a drop shadow", [this] { edit("Shadow", [](Layer &l) { l->transform.position = QPointF(90, 110); }); }, true},
        {"grow a blur", [this] { edit("Blur", [](Layer &l) { l->effects[0].amount = 14.0; }); }, true},
        {"recolour the hue layer", [this] { edit("Hue", [](Layer &l) { l->shape->fill = RGBA(0.9, 0.1, 0.9, 0.8); }); }, true},
        {"blend a layer differently", [this] { edit("Grain", [](Layer &l) { l->blendMode = BlendMode::screen; }); }, true},
        {"change the material", [this] { edit("Grain", [](Layer &l) { l->material->mode = MaterialMode::multiply; }); }, true},
        {"move a child under the group's mask", [this] { edit("Masked child", [](Layer &l) { l->transform.position = QPointF(0, 12); }); }, true},
        {"move the group's own mask", [this] { edit("Inner mask", [](Layer &l) { l->transform.position = QPointF(8, 0); }); }, true},
        {"hide the group's own mask", [this] { edit("Inner mask", [](Layer &l) { l->visible = false; }); }, true},
        {"hide a layer", [this] { edit("Multiply", [](Layer &l) { l->visible = false; }); }, true},
        {"rename a layer", [this] { edit("Words", [](Layer &l) { l->name = QStringLiteral("Letters"); }); }, true},
        {"add a layer", [this] {
             model.mutateDocument([](QuorlDocument &d) { d.layers().insert(3, rect("New", {40, 40}, {20, 20})); });
         }, true},
        {"delete a layer", [this] {
             model.mutateDocument([&](QuorlDocument &d) { d.remove({idOf("Multiply")}); });
         }, true},
        {"move the top-level mask", [this] { edit("Star mask", [](Layer &l) { l->transform.position = QPointF(180, 50); }); }, true},
        {"bring a layer to the front", [this] {
             model.mutateDocument([](QuorlDocument &d) { d.layers().move(1, d.layers().size() - 1); });
         }, false},
        {"select a layer", [this] { select({"Blur"}); }, true},
        {"select another", [this] { select({"Letters"}); }, true},
    };
    showAll();
    expectShowsFullRender("the first paint");
    for (const Case &c : cases) {
        c.change();
        const QRegion changed = repaint();
        expectShowsFullRender(c.what);
        if (c.local) {
            EXPECT_LT(areaOf(changed), view / 4) << c.what;
        }
    }
}

TEST_F(CanvasRepaintTest, DragsShowWhatAFullRenderShowsFromThePicturesKept)
{
    struct Case {
        const char *what;
        const char *layer;
        QPointF from;   // where only that layer lies
        bool pictured;  // the layers around it are kept as pictures
    };
    // Over the shadow lie plain layers (a material, a group with its own mask, a mask and what
    // it clips); over the ground lie blend modes, which must blend with what is dragged.
    const QList<Case> cases{{"a layer with masks and a material over it", "Shadow", {60, 120}, true},
                            {"a layer under blend modes", "Ground", {25, 155}, false},
                            {"a layer over a hue blend", "Blur", {185, 130}, true}};
    for (const Case &c : cases) {
        showAll();
        const QPointF from = c.from;
        press(from);
        ASSERT_EQ(model.selection(), QSet<QUuid>{idOf(c.layer)}) << c.what;
        repaint();
        // Until they have come in, a movement renders as any edit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(painter); }, 60000)) << c.what;
        const int passes = painter.renderPasses();
        for (int i = 1; i <= 4; ++i) {
            moveTo(from + QPointF(6 * i, 3 * i));
            const QRegion changed = repaint();
            expectShowsFullRender(std::string(c.what) + ", step " + std::to_string(i));
            EXPECT_EQ(painter.drewFromGesturePictures(), c.pictured) << c.what << ", step " << i;
            // Past the first step (which makes the pictures) only the small dragged layer's old
            // and new places are rendered again.
            if (i > 1 && c.pictured) {
                EXPECT_LT(painter.lastRenderedPixels(), qint64(viewSize.width()) * viewSize.height() / 4) << c.what;
            }
            EXPECT_FALSE(changed.isEmpty());
        }
        EXPECT_GT(painter.renderPasses(), passes);
        release(from + QPointF(24, 12));
        repaint();
        expectShowsFullRender(std::string(c.what) + ", let go");
        model.undo();
        repaint();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// The pictures of what lies around the layers a drag edits are made from the press on, away
// from the paint: neither the press nor the first movement waits for them (held here, as a busy
// machine holds them), that movement renders only what it changed, and the screen shows what a
// full render shows; once they have come in, the movements draw from them.
TEST_F(CanvasRepaintTest, TheFirstMovementOfADragWaitsForNothingAndRendersOnlyWhatItChanged)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    enum class Grip { middle, corner, turn };
    struct Case {
        const char *what;
        Grip grip;
    };
    struct Hold {
        Hold() { CanvasPainterTesting::holdPictures(true); }
        ~Hold() { CanvasPainterTesting::holdPictures(false); }
    };
    model.setSnapping(false);
    double scroll = 0;
    for (const Case &c : {Case{"a move", Grip::middle}, Case{"a resize", Grip::corner}, Case{"a turn", Grip::turn}}) {
        // A view of its own: the pictures of the case before are not kept for it.
        scroll += 2;
        canvas.setView(ViewTransform{1.25, QPointF(30 + scroll, 40)});
        select({"Shadow"});
        showAll();
        const EditorModel::SelectionFrame frame = model.selectionFrame().value();
        const QPointF corner = canvas.view().toView(frame.transform.map(frame.rect.bottomRight()));
        const QPointF from = c.grip == Grip::middle ? canvas.view().toView(QPointF(60, 120))
                           : c.grip == Grip::corner ? corner
                                                    : corner + QPointF(10, 10);
        {
            const Hold hold;
            canvas.press(canvas.pointer(from));
            repaint();
            EXPECT_EQ(painter.lastRenderedPixels(), 0) << c.what << ": the press";
            canvas.move(canvas.pointer(from + QPointF(9, 7)));
            repaint();
            EXPECT_FALSE(painter.drewFromGesturePictures()) << c.what << ": the first movement";
            EXPECT_GT(painter.lastRenderedPixels(), 0) << c.what << ": the first movement";
            EXPECT_LT(painter.lastRenderedPixels(), view / 4) << c.what << ": the first movement";
            expectShowsFullRender(std::string(c.what) + ", the first movement");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(painter); }, 60000)) << c.what;
        canvas.move(canvas.pointer(from + QPointF(13, 9)));
        repaint();
        EXPECT_TRUE(painter.drewFromGesturePictures()) << c.what << ": the pictures in";
        expectShowsFullRender(std::string(c.what) + ", the pictures in");
        canvas.release(canvas.pointer(from + QPointF(13, 9)));
        repaint();
        expectShowsFullRender(std::string(c.what) + ", let go");
        model.undo();
        repaint();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// The pictures outlive their drag while they show what lies around the same layers: the next
// drag of those draws its first movement from them, made no more; an edit of a layer around
// them, or a new view, has them made again, and every movement shows what a full render shows.
TEST_F(CanvasRepaintTest, TheNextDragOfTheSameLayersStartsWithThePicturesKept)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    struct Case {
        const char *what;
        bool undone;                    // the first drag undone before the second
        std::function<void()> between;  // after the first drag, before the second
        bool kept;
    };
    const QList<Case> cases{
        {"dragged again", true, [] {}, true},
        {"dragged again from where it was let go", false, [] {}, true},
        {"after a layer under it was recoloured", true,
         [this] { edit("Ground", [](Layer &l) { l->shape->fill = RGBA(0.9, 0.6, 0.2, 1); }); }, false},
        {"after a layer over it was moved", true,
         [this] { edit("Clipped", [](Layer &l) { l->transform.position = QPointF(170, 70); }); }, false},
        {"after a scroll", true, [this] { canvas.setView(ViewTransform{1.25, QPointF(20, 35)}); }, false},
    };
    model.setSnapping(false);
    const auto drag = [&](const std::string &what, int steps) {
        const QPointF from = canvas.view().toView(model.document().layer(idOf("Shadow"))->data().transform.position.base);
        canvas.press(canvas.pointer(from));
        repaint();
        for (int i = 1; i <= steps; ++i) {
            canvas.move(canvas.pointer(from + QPointF(6 * i, 4 * i)));
            repaint();
            expectShowsFullRender(what + ", step " + std::to_string(i));
        }
        canvas.release(canvas.pointer(from + QPointF(6 * steps, 4 * steps)));
        repaint();
        expectShowsFullRender(what + ", let go");
    };
    for (const Case &c : cases) {
        select({"Shadow"});
        showAll();
        drag(std::string(c.what) + ", the first drag", 2);
        if (c.undone)
            model.undo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(painter); }, 60000)) << c.what;
        c.between();
        repaint();
        expectShowsFullRender(std::string(c.what) + ", before the second drag");
        const int started = CanvasPainterTesting::picturesStarted(painter);
        const QPointF from = canvas.view().toView(model.document().layer(idOf("Shadow"))->data().transform.position.base);
        canvas.press(canvas.pointer(from));
        repaint();
        EXPECT_EQ(CanvasPainterTesting::picturesStarted(painter), started + (c.kept ? 0 : 1)) << c.what;
        canvas.move(canvas.pointer(from + QPointF(9, 7)));
        repaint();
        if (c.kept) {
            EXPECT_TRUE(painter.drewFromGesturePictures()) << c.what;
            EXPECT_LT(painter.lastRenderedPixels(), view / 4) << c.what;
        }
        expectShowsFullRender(std::string(c.what) + ", the second drag's first movement");
        canvas.release(canvas.pointer(from + QPointF(9, 7)));
        repaint();
        expectShowsFullRender(std::string(c.what) + ", the second drag let go");
        model.undo();
        if (!c.undone)
            model.undo();
        repaint();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// Another's edit during a drag (an agent's call) of a layer under or over the dragged one, or of
// the document around it, keeps the pictures around the drag: they are drawn again where the edit
// changed them, made no more, and the movements after it draw from them and show what a full
// render shows.
TEST_F(CanvasRepaintTest, AnEditAroundADragKeepsItsPicturesDrawnAgainWhereItChangedThem)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    struct Case {
        const char *what;
        std::function<void()> change;
    };
    // As an agent's call edits: its step first, which lifts the drag for the edit.
    const auto stepped = [this](const QString &name, const std::function<void(Layer &)> &change) {
        return [this, name, change] { model.updateLayer(idOf(name), std::nullopt, true, change); };
    };
    const QList<Case> cases{
        {"a layer under it recoloured", stepped("Ground", [](Layer &l) { l->shape->fill = RGBA(0.9, 0.6, 0.2, 1); })},
        {"a layer over it moved", stepped("Clipped", [](Layer &l) { l->transform.position = QPointF(170, 70); })},
        {"a layer over it renamed", stepped("Words", [](Layer &l) { l->name = QStringLiteral("Letters"); })},
        {"the document's length", [this] {
             model.checkpoint();
             model.mutateDocument([](QuorlDocument &d) { d.duration = 12; });
         }},
    };
    model.setSnapping(false);
    for (const Case &c : cases) {
        select({"Shadow"});
        showAll();
        const QPointF from = canvas.view().toView(model.document().layer(idOf("Shadow"))->data().transform.position.base);
        canvas.press(canvas.pointer(from));
        repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(painter); }, 60000)) << c.what;
        canvas.move(canvas.pointer(from + QPointF(6, 4)));
        repaint();
        ASSERT_TRUE(painter.drewFromGesturePictures()) << c.what << ": before the edit";
        const int started = CanvasPainterTesting::picturesStarted(painter);
        c.change();
        QCoreApplication::processEvents();  // the drag held again over the edit
        repaint();
        expectShowsFullRender(std::string(c.what) + ", the edit");
        for (int i = 2; i <= 3; ++i) {
            canvas.move(canvas.pointer(from + QPointF(6 * i, 4 * i)));
            repaint();
            EXPECT_TRUE(painter.drewFromGesturePictures()) << c.what << ", step " << i;
            EXPECT_LT(painter.lastRenderedPixels(), view / 4) << c.what << ", step " << i;
            expectShowsFullRender(std::string(c.what) + ", step " + std::to_string(i));
        }
        EXPECT_EQ(CanvasPainterTesting::picturesStarted(painter), started) << c.what << ": the pictures made no more";
        canvas.release(canvas.pointer(from + QPointF(18, 12)));
        repaint();
        expectShowsFullRender(std::string(c.what) + ", let go");
        model.undo();
        model.undo();
        repaint();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// A selection that stays a moment with no gesture has the pictures around it made ahead, away
// from the paint: its drag's press sets none going and the first movement draws from them. An
// edit of a layer around it has them made again.
TEST_F(CanvasRepaintTest, ASelectionThatStaysHasThePicturesOfItsDragMadeAhead)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    model.setSnapping(false);
    const auto madeAhead = [&](int before) {
        return QTest::qWaitFor(
            [&] { return CanvasPainterTesting::picturesStarted(painter) > before && !CanvasPainterTesting::picturesComing(painter); },
            20000);
    };
    const auto drag = [&](const std::string &what) {
        const int started = CanvasPainterTesting::picturesStarted(painter);
        const QPointF from = canvas.view().toView(QPointF(185, 130));
        canvas.press(canvas.pointer(from));
        repaint();
        ASSERT_EQ(model.selection(), QSet<QUuid>{idOf("Blur")}) << what;
        EXPECT_EQ(CanvasPainterTesting::picturesStarted(painter), started) << what << ": the press";
        canvas.move(canvas.pointer(from + QPointF(9, 7)));
        repaint();
        EXPECT_TRUE(painter.drewFromGesturePictures()) << what;
        EXPECT_LT(painter.lastRenderedPixels(), view / 4) << what;
        expectShowsFullRender(what + ", the first movement");
        canvas.release(canvas.pointer(from + QPointF(9, 7)));
        repaint();
        model.undo();
        repaint();
        expectShowsFullRender(what + ", undone");
    };
    showAll();
    select({"Blur"});
    repaint();
    ASSERT_TRUE(madeAhead(0)) << "selected";
    drag("selected");
    const int started = CanvasPainterTesting::picturesStarted(painter);
    edit("Ground", [](Layer &l) { l->shape->fill = RGBA(0.9, 0.6, 0.2, 1); });
    repaint();
    ASSERT_TRUE(madeAhead(started)) << "a layer under it recoloured";
    drag("a layer under it recoloured");
}

// A layer not selected that the pointer rests on has the pictures of the drag a press there
// would start made ahead, as a selection that stays has (replacing those): the press, which
// picks it, makes none, and its first movement draws from them. In a group the press picks the
// group, and so are they made around it.
TEST_F(CanvasRepaintTest, ALayerThePointerRestsOnHasThePicturesOfItsDragMadeAhead)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    model.setSnapping(false);
    const auto madeAhead = [&](int before) {
        return QTest::qWaitFor(
            [&] { return CanvasPainterTesting::picturesStarted(painter) > before && !CanvasPainterTesting::picturesComing(painter); },
            20000);
    };
    struct Case {
        const char *what;
        QStringList selected;  // before the pointer comes
        QPointF at;            // where it rests and presses, artboard coordinates
        QString picked;
    };
    const QList<Case> cases{{"a layer, another selected", {"Shadow"}, {185, 130}, "Blur"},
                            {"a layer in a group, nothing selected", {}, {80, 80}, "Half"}};
    showAll();
    for (const Case &c : cases) {
        const std::string what = c.what;
        select(c.selected);
        repaint();
        if (!c.selected.isEmpty()) {
            ASSERT_TRUE(madeAhead(0)) << what << ": the selection's";
        }
        const int before = CanvasPainterTesting::picturesStarted(painter);
        const QPointF from = canvas.view().toView(c.at);
        canvas.hover(from, {});
        repaint();
        ASSERT_EQ(canvas.state().hoverID, idOf(c.picked)) << what;
        ASSERT_TRUE(madeAhead(before)) << what << ": resting over it";
        const int started = CanvasPainterTesting::picturesStarted(painter);
        canvas.press(canvas.pointer(from));
        repaint();
        ASSERT_EQ(model.selection(), QSet<QUuid>{idOf(c.picked)}) << what;
        EXPECT_EQ(CanvasPainterTesting::picturesStarted(painter), started) << what << ": the press";
        canvas.move(canvas.pointer(from + QPointF(9, 7)));
        repaint();
        EXPECT_TRUE(painter.drewFromGesturePictures()) << what;
        EXPECT_LT(painter.lastRenderedPixels(), view / 4) << what;
        expectShowsFullRender(what + ", the first movement");
        canvas.release(canvas.pointer(from + QPointF(9, 7)));
        repaint();
        model.undo();
        repaint();
        expectShowsFullRender(what + ", undone");
        canvas.leave();
        repaint();
    }
}

// Many layers that a drag only moves are drawn once and then moved as one picture: its steps
// render nothing. Whatever breaks that (an edit of one of them) draws them afresh, and once they
// stop moving as one (let go) the pixels the picture showed are rendered truly.
TEST_F(CanvasRepaintTest, ManyLayersMovedTogetherAreDrawnOnceAndEndTrue)
{
    // Twenty small squares at the ground's lower left, over the blend modes and under the rest:
    // grouped, or each on its own and all selected.
    QList<Layer> squares;
    for (int i = 0; i < 20; ++i)
        squares << coloured(rect(QStringLiteral("Square %1").arg(i), {14.0 + i % 10 * 5, 152.0 + i / 10 * 9}, {4, 6}),
                            RGBA(i % 3 / 2.0, 0.2, i % 5 / 4.0, 1));
    const QList<Layer> before = model.document().layers();
    model.setSnapping(false);
    struct Case {
        const char *what;
        bool grouped;
        int editAt;  // the step after which an agent recolours a square, or none
    };
    const QList<Case> cases{{"a group moved and let go", true, 0},
                            {"a group, a square recoloured in the middle", true, 2},
                            {"twenty layers selected, moved and let go", false, 0}};
    for (const Case &c : cases) {
        model.mutateDocument([&](QuorlDocument &d) {
            d.layers() = before;
            if (c.grouped)
                d.layers().insert(3, group("Crowd", squares));
            else
                for (qsizetype i = 0; i < squares.size(); ++i)
                    d.layers().insert(3 + i, squares[i]);
        });
        QStringList names;
        for (const Layer &l : squares)
            names << l->name;
        select(c.grouped ? QStringList() : names);
        showAll();
        // On a square amid the others, clear of the selection frame's handles.
        const QPointF from = canvas.view().toView(QPointF(24, 161));
        canvas.press(canvas.pointer(from));
        repaint();
        const QList<QUuid> ids = c.grouped ? QList<QUuid>{idOf("Crowd")} : idsOf(names);
        ASSERT_EQ(model.selection(), QSet<QUuid>(ids.begin(), ids.end())) << c.what;
        for (int i = 1; i <= 4; ++i) {
            canvas.move(canvas.pointer(from + QPointF(6 * i, -3 * i)));
            repaint();
            if (i <= c.editAt || c.editAt == 0) {
                EXPECT_TRUE(painter.drewMovedPicture()) << c.what << ", step " << i;
                EXPECT_EQ(painter.lastRenderedPixels(), 0) << c.what << ", step " << i;
                // Yet the step drew all it changed, from the pictures: no less than where they are now.
                const QRect now = canvas.view().toView(*model.selectionBounds()).toAlignedRect();
                EXPECT_GE(painter.lastPicturedPixels(), qint64(now.width()) * now.height()) << c.what << ", step " << i;
            } else {
                EXPECT_FALSE(painter.drewMovedPicture()) << c.what << ", step " << i;
                expectShowsFullRender(std::string(c.what) + ", step " + std::to_string(i));
            }
            if (i == c.editAt) {
                edit("Square 3", [](Layer &l) { l->shape->fill = RGBA(1, 1, 0, 1); });
                repaint();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !painter.rendering(); }, 60000)) << c.what;
                showAll();
                expectShowsFullRender(std::string(c.what) + ", recoloured");
            }
        }
        canvas.release(canvas.pointer(from + QPointF(24, -12)));
        repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painter.rendering(); }, 60000)) << c.what;
        showAll();
        expectShowsFullRender(std::string(c.what) + ", let go");
        model.undo();
        if (c.editAt)
            model.undo();
        repaint();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// The pictures kept after many layers were moved as one outlive their layers when those are
// deleted; a drag that starts before the canvas has painted again (the delete and the press in one
// go) finds them stale and draws afresh, whatever now lies where their layers lay.
TEST_F(CanvasRepaintTest, PicturesKeptOfLayersSinceDeletedServeNoNewDrag)
{
    QList<Layer> squares;
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        squares << coloured(rect(QStringLiteral("Square %1").arg(i), {14.0 + i % 10 * 5, 152.0 + i / 10 * 9}, {4, 6}),
                            RGBA(i % 3 / 2.0, 0.2, i % 5 / 4.0, 1));
        names << squares.last()->name;
    }
    const QList<Layer> before = model.document().layers();
    model.setSnapping(false);
    struct Case {
        const char *what;
        QStringList kept;  // of the layers there before the squares came
    };
    const QList<Case> cases{{"the squares deleted", {}},
                            {"all but two layers deleted", {"Ground", "Shadow"}}};
    for (const Case &c : cases) {
        model.mutateDocument([&](QuorlDocument &d) {
            d.layers() = before;
            for (qsizetype i = 0; i < squares.size(); ++i)
                d.layers().insert(3 + i, squares[i]);
        });
        select(names);
        showAll();
        const QPointF from = canvas.view().toView(QPointF(24, 161));
        canvas.press(canvas.pointer(from));
        repaint();
        for (int i = 1; i <= 3; ++i) {
            canvas.move(canvas.pointer(from + QPointF(6 * i, -3 * i)));
            repaint();
        }
        canvas.release(canvas.pointer(from + QPointF(18, -9)));
        repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(painter) && !painter.rendering(); }, 60000))
            << c.what;
        model.mutateDocument([&](QuorlDocument &d) {
            QList<Layer> left;
            for (const Layer &l : before)
                if (c.kept.isEmpty() || c.kept.contains(l->name))
                    left << l;
            d.layers() = left;
        });
        const QPointF at = canvas.view().toView(model.document().layer(idOf("Shadow"))->data().transform.position.base);
        canvas.press(canvas.pointer(at));
        canvas.move(canvas.pointer(at + QPointF(7, 5)));
        repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painter.rendering(); }, 60000)) << c.what;
        showAll();
        expectShowsFullRender(std::string(c.what) + ", the next drag");
        canvas.release(canvas.pointer(at + QPointF(7, 5)));
        repaint();
        model.undo();
        repaint();
    }
}

// In the motion workspace a key dragged on the timeline moves the playhead with it: what the
// canvas shows changes only where a layer draws otherwise at the new time, and a layer that moves
// its keys without drawing otherwise there renders nothing.
TEST_F(CanvasRepaintTest, KeysMovedWithThePlayheadRenderOnlyWhatDrawsOtherwiseThen)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    // Clipped moves from (200, 55) at 1 s to (170, 70) at 2 s; everything else holds still.
    edit("Clipped", [](Layer &l) {
        l->transform.position.keyframes = {{1, QPointF(200, 55), Easing::linear}, {2, QPointF(170, 70), Easing::linear}};
    });
    model.setMode(WorkspaceMode::motion);
    model.seek(2);
    showAll();
    expectShowsFullRender("at 2 s");
    double held = 2;
    // As a drag of the key does at each step.
    const auto keyTo = [&](double to, bool seek) {
        edit("Clipped", [&](Layer &l) { l->transform.position.apply(TrackOp::move(held, to)); });
        held = to;
        if (seek)
            model.seek(to);
    };
    struct Case {
        const char *what;
        std::function<void()> change;
        bool renders;
    };
    const QList<Case> cases{
        {"the last key and the playhead to 2.5 s", [&] { keyTo(2.5, true); }, false},
        {"on to 3 s", [&] { keyTo(3, true); }, false},
        {"the playhead alone to 4 s", [&] { model.seek(4); }, false},
        {"the key back to 1.5 s, the playhead staying", [&] { keyTo(1.5, false); }, false},
        {"the playhead to 1.2 s, where the layer moves", [&] { model.seek(1.2); }, true},
        {"the key to 1.4 s, the playhead staying", [&] { keyTo(1.4, false); }, true},
    };
    for (const Case &c : cases) {
        c.change();
        repaint();
        expectShowsFullRender(c.what);
        if (c.renders) {
            EXPECT_GT(painter.lastRenderedPixels(), 0) << c.what;
            EXPECT_LT(painter.lastRenderedPixels(), view / 4) << c.what;
        } else {
            EXPECT_EQ(painter.lastRenderedPixels(), 0) << c.what;
        }
    }
}

TEST_F(CanvasRepaintTest, SnappedDragsRepaintAlongTheirGuidesNotTheWholeView)
{
    const qint64 view = qint64(viewSize.width()) * viewSize.height();
    ASSERT_TRUE(model.snapping());
    showAll();
    // The blur's centre onto the artboard's: a guide across the view each way.
    press({185, 130});
    moveTo({180, 127});
    repaint();
    moveTo({120.5, 90.5});
    QRegion changed = repaint();
    ASSERT_TRUE(canvas.state().guideX && canvas.state().guideY);
    expectShowsFullRender("snapped onto the centre");
    EXPECT_LT(areaOf(changed), view / 4);
    // Off again, past the artboard's corner where nothing snaps: the guides' old lines are
    // repainted away.
    moveTo({290, 225});
    changed = repaint();
    ASSERT_FALSE(canvas.state().guideX || canvas.state().guideY);
    expectShowsFullRender("moved off the guides");
    EXPECT_LT(areaOf(changed), view / 4);
    release({290, 225});
    repaint();
    expectShowsFullRender("let go");
}

TEST_F(CanvasRepaintTest, EveryPixelAskedForIsPaintedAtAnyZoomAndPixelRatio)
{
    // Painted over two different grounds, the pictures agree only where every pixel was painted
    // opaquely: one left alone, or only shaded, shows its ground through.
    struct Case {
        double zoom;
        QPointF origin;
        double dpr;
    };
    const QList<Case> cases{{1.25, {30, 40}, 1},     {0.7313, {17.37, 21.61}, 1}, {1.5, {-20.25, 12.75}, 2},
                            {0.9, {40.33, 30.66}, 1.5}, {3.1, {-200.4, -150.7}, 1}, {0.05, {100.5, 90.5}, 2}};
    // Then a repaint of a few thin pieces, as guide lines across the view.
    const QRegion strips = QRegion(QRect(0, 101, viewSize.width(), 3)) + QRect(77, 0, 2, viewSize.height());
    for (const Case &c : cases) {
        canvas.setView(ViewTransform{c.zoom, c.origin});
        CanvasPainter fresh(canvas);
        QList<QImage> pictures;
        for (const QColor ground : {QColor(0, 255, 0), QColor(255, 0, 255, 128)}) {
            QImage out(QSize(int(std::ceil(viewSize.width() * c.dpr)), int(std::ceil(viewSize.height() * c.dpr))),
                       QImage::Format_RGBA8888_Premultiplied);
            out.setDevicePixelRatio(c.dpr);
            out.fill(ground);
            QPainter p(&out);
            fresh.paint(p, QRect(QPoint(0, 0), viewSize), c.dpr);
            p.save();
            p.setClipRegion(strips);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(QRect(QPoint(0, 0), viewSize), ground);
            p.restore();
            fresh.paint(p, strips, c.dpr);
            pictures.append(out);
        }
        const Difference d = compare(pictures[0], pictures[1]);
        EXPECT_EQ(d.most, 0) << "zoom " << c.zoom << ", ratio " << c.dpr << ": at (" << d.at.x() << ", " << d.at.y() << ")";
    }
}

TEST_F(CanvasRepaintTest, TheFirstPaintDrawnOnAPoolThreadShowsWhatALaterPaintShows)
{
    // A canvas's first paint draws its picture on a pool thread, every later one here: a canvas
    // that painted a single pixel first then draws the whole view as a later paint does.
    for (const double dpr : {1.0, 1.5, 2.0}) {
        const QSize pixels(int(std::ceil(viewSize.width() * dpr)), int(std::ceil(viewSize.height() * dpr)));
        QList<QImage> pictures;
        for (const bool first : {true, false}) {
            CanvasPainter fresh(canvas);
            QImage out(pixels, QImage::Format_RGBA8888_Premultiplied);
            out.setDevicePixelRatio(dpr);
            out.fill(Qt::black);
            QPainter p(&out);
            if (!first)
                fresh.paint(p, QRect(0, 0, 1, 1), dpr);
            fresh.paint(p, QRect(QPoint(0, 0), viewSize), dpr);
            pictures.append(out);
        }
        const Difference d = compare(pictures[0], pictures[1]);
        EXPECT_EQ(d.most, 0) << "ratio " << dpr << ": at (" << d.at.x() << ", " << d.at.y() << ")";
    }
}

TEST_F(CanvasRepaintTest, LargeDocumentsRenderInTheBackgroundAndCameInTrue)
{
    // More small squares than one paint on the main thread renders.
    QList<Layer> many;
    for (int i = 0; i < 3200; ++i)
        many << coloured(rect(QStringLiteral("S%1").arg(i), {2.0 + i % 60 * 4, 2.0 + i / 60 * 3.3}, {3, 3}),
                         RGBA((i % 7) / 7.0, (i % 5) / 5.0, 0.5, 1));
    setLayers(many);
    bool cameIn = false;
    painter.setPictureReady([&] { cameIn = true; });
    showAll();
    ASSERT_TRUE(painter.rendering());
    // Meanwhile the artboard shows its paper, and the rest of the view is there.
    EXPECT_EQ(screen.pixelColor(canvas.view().toView(QPointF(120, 90)).toPoint()), QColor(Qt::white));
    // An edit while the worker renders: its pixels are not taken from the older picture.
    edit("S0", [](Layer &l) { l->shape->fill = RGBA(1, 0, 0, 1); });
    select({"S61"});
    repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameIn; }, 60000));
    EXPECT_FALSE(painter.rendering());
    showAll();
    expectShowsFullRender("the picture that came in");
}

class CanvasWindowRepaintTest : public CanvasWindowFixture {
protected:
    // A manual of two pages written from content strings: rows of words too far apart to join
    // into paragraphs, a text layer each once placed.
    QString writeManual()
    {
        EXPECT_TRUE(dir.isValid());
        const auto page = [](int first) {
            QByteArray content = "0 g ";
            for (int row = 0; row < 26; ++row)
                for (int column = 0; column < 11; ++column)
                    content += "BT /F1 8 Tf " + QByteArray::number(40 + column * 50 + row % 3) + " "
                             + QByteArray::number(690 - row * 26) + " Td (Word" + QByteArray::number(first + row * 11 + column)
                             + ") Tj ET ";
            return TestPage(content, "<< /Font << /F1 7 0 R >> >>");
        };
        const QString pdf = dir.filePath(QStringLiteral("manual.pdf"));
        QFile file(pdf);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(makePdf({page(0), page(1000)}, {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
        return pdf;
    }
    QTemporaryDir dir;
    // The agent places a page of it; the page it placed, a group of many text layers.
    Layer placePage(const QString &pdf, int page, double x, double y, double width)
    {
        AgentTools::setModel(&model);
        AgentActivity::note();
        const QJsonObject placed = QCoro::waitFor(AgentTools::call(
            QStringLiteral("place_media"), {{"path", pdf}, {"page", page}, {"x", x}, {"y", y}, {"width", width}}));
        AgentActivity::note();
        AgentTools::setModel(nullptr);
        EXPECT_FALSE(placed.value(QStringLiteral("isError")).toBool());
        const Layer placedPage = model.document().layers().last();
        EXPECT_GT(placedPage->children.size(), 256) << "a page of many text layers";
        return placedPage;
    }
    // Six stripes on 1080 × 1350, shown at half size.
    void stripes()
    {
        QuorlDocument doc;
        for (int i = 0; i < 6; ++i)
            doc.layers().append(coloured(rect(QStringLiteral("Stripe %1").arg(i), {540, 112.5 + 225 * i}, {1080, 225}),
                                         RGBA(0.15 * i, 0.9 - 0.12 * i, 0.5 + 0.08 * i, 1)));
        model.setDocument(doc);
        view.resize(600, 720);
        view.controller()->setView(ViewTransform{0.5, QPointF(20, 20)});
        model.setSnapping(false);
    }
    // Where a layer lies in the artboard.
    QPointF centreOf(const QUuid &id) const { return model.document().worldBounds(id, model.currentTime(), false)->center(); }
};

TEST_F(CanvasWindowRepaintTest, AgentEditsShowWhateverOrderChangesRefreshesAndPaintsComeIn)
{
    struct Case {
        const char *what;
        bool textEditor;  // a text layer is edited in place meanwhile
        std::function<void()> run;
    };
    const QRect corner(0, 0, 24, 24);  // far from every layer
    const QList<Case> cases{
        {"a move while type is edited in place", true, [&] {
             agent([&] { moveBy("Square", {120, -90}); });
             turns();
         }},
        {"three hundred moves of a shadowed square while type is edited", true, [&] {
             for (int i = 0; i < 300; ++i) {
                 agent([&] { moveBy("Square", {0.4, -0.3}); });
                 QCoreApplication::processEvents();
             }
         }},
        {"changes before the delayed refresh, with paints of a corner between", false, [&] {
             agent([&] { moveBy("Square", {100, -60}); });
             view.repaint(corner);
             agent([&] { edit("Red", [](Layer &l) { l->shape->fill = RGBA(0, 1, 0, 1); }); });
             view.repaint(corner);
             agent([&] { moveBy("Dot", {-40, 60}); });
         }},
        {"a mask set just before the paint its blend mode asked for", false, [&] {
             agent([&] { edit("Magenta", [](Layer &l) { l->blendMode = BlendMode::hue; }); });
             beforePaint.change = [&] { agent([&] { edit("Ellipse", [](Layer &l) { l->mask = MaskMode::alpha; }); }); };
         }},
        {"a grouped move just before the paint a fill in the group asked for", false, [&] {
             agent([&] { edit("Red", [](Layer &l) { l->shape->fill = RGBA(0, 1, 0, 1); }); });
             beforePaint.change = [&] { agent([&] { moveBy("Dot", {50, 60}); }); };
         }},
        {"a selection moved on while a corner is painted", false, [&] {
             agent([&] { select({"Square"}); });
             quiet();
             agent([&] { select({"Red"}); });
             view.repaint(corner);
         }},
        // A change that asks for no refresh of its own is drawn all the same once a paint came
        // upon it.
        {"a hover outline that asked for nothing, then a corner painted", false, [&] {
             view.controller()->state().hoverID = idOf("Square");
             view.repaint(corner);
         }},
    };
    for (const Case &c : cases) {
        lay();
        view.controller()->state().hoverID.reset();
        select({});
        quiet();
        if (c.textEditor)
            openTextEditor();
        expectShowsFullRender(std::string(c.what) + ", before");
        c.run();
        quiet();
        expectShowsFullRender(c.what);
        if (view.textEditor())
            view.controller()->endTextEditing();
        beforePaint.change = nullptr;
    }
}

// A layer that lies between the layers a gesture edits is drawn afresh at every step, those under
// and over them from pictures. When it becomes a mask mid-gesture (or stops being one) it clips
// (or no longer clips) the layers over it: the picture of them is no longer what they show.
TEST_F(CanvasWindowRepaintTest, ALayerAmongTheEditedOnesThatBecomesAMaskMidGestureClipsTheLayersOverIt)
{
    struct Case {
        const char *what;
        QPointF press;                    // artboard point; the drag goes on from here
        std::optional<MaskMode> atPress;  // the ellipse's mask when the gesture starts
        QList<std::optional<MaskMode>> changes;  // set one after another, every other step
    };
    const QList<Case> cases{
        {"a move: becomes an alpha mask, then no mask", {80, 100}, std::nullopt, {MaskMode::alpha, std::nullopt}},
        {"a resize by the frame's corner: becomes a luminance mask", {265, 205}, std::nullopt, {MaskMode::luminance}},
        {"a move: a mask at the press, then none", {80, 100}, MaskMode::alpha, {std::nullopt}},
    };
    model.setSnapping(false);  // no guides to follow
    for (const Case &c : cases) {
        // Stripes; a red square, a white ellipse and a blue square (the ellipse between the two
        // in the stack), and a yellow bar over them all.
        Layer ellipse = coloured(rect("Ellipse", {170, 150}, {160, 160}), RGBA(1, 1, 1, 1));
        ellipse->shape->type = ShapeType::ellipse;
        ellipse->mask = c.atPress;
        setLayers({coloured(rect("Top", {200, 75}, {400, 150}), RGBA(0.95, 0.75, 0.3, 1)),
                   coloured(rect("Bottom", {200, 225}, {400, 150}), RGBA(0.3, 0.55, 0.45, 1)),
                   coloured(rect("Red", {80, 100}, {70, 70}), RGBA(1, 0, 0, 1)), ellipse,
                   coloured(rect("Blue", {230, 170}, {70, 70}), RGBA(0, 0, 1, 1)),
                   coloured(rect("Yellow", {190, 230}, {320, 90}), RGBA(1, 0.8, 0, 1))});
        view.controller()->state().hoverID.reset();
        select({"Red", "Blue"});
        quiet();
        expectShowsFullRender(std::string(c.what) + ", before");
        pressAt(c.press);
        qsizetype next = 0;
        for (int step = 1; step <= 2 + 2 * int(c.changes.size()); ++step) {
            dragTo(c.press + QPointF(8 * step, 6 * step));
            quiet();
            if (step == 2 && !c.atPress) {
                EXPECT_TRUE(view.painter().drewFromGesturePictures()) << c.what;  // what this is about
            }
            expectShowsFullRender(std::string(c.what) + ", step " + std::to_string(step));
            if (step % 2 == 0 && next < c.changes.size()) {
                const std::optional<MaskMode> mask = c.changes[next++];
                agent([&] { edit("Ellipse", [&](Layer &l) { l->mask = mask; }); });
                quiet();
                expectShowsFullRender(std::string(c.what) + ", the mask changed at step " + std::to_string(step));
            }
        }
        releaseAt(c.press + QPointF(8, 6) * (2 + 2 * double(c.changes.size())));
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));  // the empty ground
        quiet();
        EXPECT_TRUE(model.selection().isEmpty()) << c.what;
        expectShowsFullRender(std::string(c.what) + ", deselected");
    }
}

// A group of many layers dragged in the window moves as one picture by whole pixels, which at a
// zoom of one shows what a full render shows; after an agent's edit of one of them they are drawn
// afresh at every step, and after the release the window shows a full render.
TEST_F(CanvasWindowRepaintTest, AGroupOfManyLayersDraggedShowsWhatAFullRenderShows)
{
    lay();
    QList<Layer> shapes;
    for (int i = 0; i < 24; ++i) {
        Layer l = coloured(rect(QStringLiteral("Bit %1").arg(i), {312.0 + i % 6 * 10, 232.0 + i / 6 * 11}, {8, 9}),
                           RGBA(i % 4 / 3.0, 0.3, i % 3 / 2.0, 1));
        if (i % 5 == 0)
            l->shape->type = ShapeType::ellipse;
        shapes << l;
    }
    // Over the stripes and the shadowed square, under the rest.
    model.mutateDocument([&](QuorlDocument &d) { d.layers().insert(3, group("Crowd", shapes)); });
    model.setSnapping(false);
    view.controller()->state().hoverID.reset();
    select({});
    quiet();
    expectShowsFullRender("before");
    const QPointF from(312, 232);
    pressAt(from);
    for (int step = 1; step <= 6; ++step) {
        dragTo(from + QPointF(7 * step, -5 * step));
        quiet();
        ASSERT_EQ(model.selection(), QSet<QUuid>{idOf("Crowd")});
        EXPECT_EQ(view.painter().drewMovedPicture(), step <= 3) << "step " << step;
        expectShowsFullRender("step " + std::to_string(step));
        if (step == 3) {
            agent([&] { edit("Bit 7", [](Layer &l) { l->shape->fill = RGBA(1, 1, 0, 1); }); });
            quiet();
            expectShowsFullRender("a bit recoloured");
        }
    }
    releaseAt(from + QPointF(42, -30));
    quiet();
    expectShowsFullRender("let go");
    model.undo();
    quiet();
    expectShowsFullRender("undone");
}

// A panel control's scrub or slider edits its layer as it goes, as a drag on the canvas does:
// once the pictures of what lies under and over that layer have come in, each step draws from
// them, whether the layer is selected or not, and the window shows what a full render shows at
// every step, through an agent's edit of a layer around it, after the release and after undo.
TEST_F(CanvasWindowRepaintTest, APanelsScrubDrawsFromThePicturesKeptAroundItsLayer)
{
    lay();
    QList<Layer> bits;
    for (int i = 0; i < 20; ++i)
        bits << coloured(rect(QStringLiteral("Bit %1").arg(i), {312.0 + i % 5 * 10, 232.0 + i / 5 * 11}, {8, 9}),
                         RGBA(i % 4 / 3.0, 0.3, i % 3 / 2.0, 1));
    model.mutateDocument([&](QuorlDocument &d) { d.layers().insert(3, group("Crowd", bits)); });
    view.controller()->state().hoverID.reset();
    const auto position = [this](const QString &name) {
        return model.binding(idOf(name), [](auto &d) { return &d.transform.position; }, QStringLiteral("position"));
    };
    struct Case {
        const char *what;
        const char *layer;
        bool selected;  // as the inspector's are; the layers panel's row edits any
        std::function<void(int)> step;
        std::function<void()> begin, end;
    };
    Binding<double> opacity = model.binding(idOf("Square"), &LayerData::opacity, QStringLiteral("opacity"));
    Binding<QPointF> blue = position("Blue");
    Binding<QPointF> crowd = position("Crowd");
    const QPointF blueAt = blue.get(), crowdAt = crowd.get();
    const QList<Case> cases{
        {"the opacity slider of a shadowed square", "Square", true, [&](int i) { opacity.set(1 - 0.1 * i); },
         opacity.beginGesture, opacity.endGesture},
        {"a scrub of the place of a layer not selected", "Blue", false,
         [&](int i) { blue.set(blueAt + QPointF(7 * i, -3 * i)); }, blue.beginGesture, blue.endGesture},
        {"a scrub of the place of a group of many layers", "Crowd", true,
         [&](int i) { crowd.set(crowdAt + QPointF(-9 * i, -4 * i)); }, crowd.beginGesture, crowd.endGesture}};
    for (const Case &c : cases) {
        select(c.selected ? QStringList{c.layer} : QStringList());
        quiet();
        expectShowsFullRender(std::string(c.what) + ", before");
        c.begin();
        int pictured = 0;
        for (int i = 1; i <= 6; ++i) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(view.painter()); }, patience))
                << c.what;
            c.step(i);
            quiet();
            pictured += view.painter().drewFromGesturePictures() || view.painter().drewMovedPicture();
            expectShowsFullRender(std::string(c.what) + ", step " + std::to_string(i));
            if (i == 4) {
                agent([&] { edit("Bottom", [](Layer &l) { l->shape->fill = RGBA(0.2, 0.3, 0.7, 1); }); });
                quiet();
                expectShowsFullRender(std::string(c.what) + ", a layer under it recoloured");
            }
        }
        // The first steps and those after the edit may render as any edit, until the pictures
        // are in again; the others draw from them.
        EXPECT_GE(pictured, 3) << c.what;
        c.end();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        model.undo();
        model.undo();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// A group with a shadow or a blur dragged in from beyond the artboard's edge, or out over it,
// shows all of itself that lies on the artboard, with its shadow, at every step while the button
// is held, as a full render does. Twenty squares in a grid of five by four, grouped.
TEST_F(CanvasWindowRepaintTest, AShadowedGroupDraggedOverTheEdgeShowsAsAFullRender)
{
    lay();
    model.setSnapping(false);
    struct Case {
        const char *what;
        EffectKind effect;
        double amount;
        QPointF corner;  // the first square's centre
        QPointF press;   // on a square inside the artboard
        QPointF by;      // the whole drag
    };
    const QList<Case> cases{
        {"a shadow, in from the left edge", EffectKind::dropShadow, 40, {-60, 120}, {60, 150}, {150, 40}},
        {"a shadow, in from the top edge", EffectKind::dropShadow, 40, {150, -45}, {210, 45}, {40, 120}},
        {"a blur, in from the left edge", EffectKind::gaussianBlur, 6, {-60, 120}, {60, 150}, {150, 40}},
        {"a shadow, out over the right edge", EffectKind::dropShadow, 40, {220, 100}, {250, 130}, {130, 30}}};
    const QList<Layer> before = model.document().layers();
    for (const Case &c : cases) {
        QList<Layer> squares;
        for (int i = 0; i < 20; ++i)
            squares << coloured(rect(QStringLiteral("Square %1").arg(i), c.corner + QPointF(i % 5 * 30, i / 5 * 30), {20, 20}),
                                RGBA(i % 3 / 2.0, 0.4, i % 4 / 3.0, 1));
        model.mutateDocument([&](QuorlDocument &d) {
            d.layers() = before;
            d.layers().append(withEffect(group("Grid", squares), c.effect, c.amount));
        });
        select({});
        view.controller()->state().hoverID.reset();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", before");
        pressAt(c.press);
        for (int step = 1; step <= 6; ++step) {
            dragTo(c.press + c.by * step / 6.0);
            quiet();
            ASSERT_EQ(model.selection(), QSet<QUuid>{idOf("Grid")}) << c.what;
            expectShowsFullRender(std::string(c.what) + ", held, step " + std::to_string(step));
        }
        releaseAt(c.press + c.by);
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
    }
}

// A stripe dragged under type: the type's glyphs lie over the stripe's old and new places, and
// the window shows what a full render shows at every step and after the release, whether the type
// is a page placed from a PDF (picked through the page's bare margin) or a line clipped by a mask
// that lies between it and the stripe.
TEST_F(CanvasWindowRepaintTest, AStripeDraggedUnderTypeShowsTheTypeAsAFullRender)
{
    const QString pdf = writeManual();
    struct Case {
        const char *what;
        std::function<void()> lay;  // over the stripes
    };
    const QList<Case> cases{
        {"a page placed from a PDF", [&] {
             const Layer page = placePage(pdf, 1, 40, 200, 1000);
             ASSERT_EQ(model.document().layers().size(), 7);
             ASSERT_EQ(model.selection(), QSet<QUuid>{page->id});
         }},
        {"a line clipped by a mask", [&] {
             Layer mask = masking(rect("Mask", {700, 330}, {500, 120}), MaskMode::alpha);
             mask->shape->type = ShapeType::ellipse;
             Layer line = textLayer("Line", {700, 330}, QStringLiteral("Clipped type, clipped"));
             line->text->fontSize = 90.0;
             model.mutateDocument([&](QuorlDocument &d) { d.layers() << mask << line; });
         }},
    };
    for (const Case &c : cases) {
        stripes();
        c.lay();
        view.controller()->state().hoverID.reset();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", laid");

        // Above the page's first row of type: the stripe under it is picked.
        const QPointF press(300, 240);
        pressAt(press);
        for (int step = 1; step <= 10; ++step) {
            dragTo(press + QPointF(10, 6) * step);
            quiet();
            ASSERT_EQ(model.selection(), QSet<QUuid>{idOf("Stripe 1")}) << c.what;
            expectShowsFullRender(std::string(c.what) + ", held, step " + std::to_string(step));
        }
        releaseAt(press + QPointF(100, 60));
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
    }
}

// Type over a card that changes or goes: when an agent recolours the card under it with nothing
// dragged, and while it leaves the card and comes back held, the window shows what a full render
// shows, held and after the release: the card dragged out from under the type (kept in the
// picture over the card), the type dragged off the card (drawn afresh over the picture under it),
// and sixteen words grouped on the card (moved as one picture) dragged off it and back to the
// press.
TEST_F(CanvasWindowRepaintTest, TypeShowsAsAFullRenderWhenTheCardUnderItChangesOrGoes)
{
    const auto line = [] {
        Layer words = textLayer("Words", {200, 150}, QStringLiteral("Type on a card"));
        words->text->fontSize = 22.0;
        words->text->color = RGBA(0.1, 0.2, 0.9, 1);
        return words;
    };
    const auto sixteen = [] {
        QList<Layer> words;
        for (int i = 0; i < 16; ++i) {
            const QPointF at(102.0 + i % 4 * 65, 114.0 + i / 4 * 24);
            Layer l = textLayer(QStringLiteral("Word %1").arg(i), at, QStringLiteral("word"));
            l->text->fontSize = 12.0;
            l->text->color = RGBA(0.9, 0.1, 0.1, 1);
            words << l;
        }
        return group("Words", words);
    };
    struct Case {
        const char *what;
        std::function<Layer()> words;
        QString dragged;
        QPointF press, step;  // six steps away, six back
        bool moving = false;  // drawn from the picture of them moved
        int recolouredAt = 0;  // the step at which an agent recolours the card, if any
        bool cornerUnderType = false;  // the corner between the card and the type
    };
    const QList<Case> cases{
        {"the card dragged out from under the type", line, "Card", {200, 200}, {0, 30}},
        {"the type dragged off the card", line, "Words", {200, 150}, {0, -20}},
        {"sixteen words grouped on the card, dragged off it", sixteen, "Words", {102, 114}, {0, -15}, true},
        {"the corner under the type dragged as an agent recolours the card", line, "Corner", {370, 30}, {0, 20}, false, 3, true},
    };
    for (const Case &c : cases) {
        const Layer card = coloured(rect("Card", {200, 150}, {300, 120}), RGBA(1, 1, 1, 1));
        const Layer corner = coloured(rect("Corner", {370, 30}, {30, 30}), RGBA(0.2, 0.7, 0.3, 1));
        setLayers(c.cornerUnderType ? QList<Layer>{card, corner, c.words()} : QList<Layer>{card, c.words(), corner});
        model.mutateDocument([](QuorlDocument &d) { d.activeArtboard().background = RGBA(0, 0, 0, 1); });
        model.setSnapping(false);
        view.controller()->state().hoverID.reset();
        select({});
        quiet();
        expectShowsFullRender(std::string(c.what) + ", laid");

        agent([&] { edit("Card", [](Layer &l) { l->shape->fill = RGBA(0.95, 0.9, 0.6, 1); }); });
        quiet();
        expectShowsFullRender(std::string(c.what) + ", the card recoloured by an agent");

        pressAt(c.press);
        int pictured = 0, moved = 0;
        for (int step = 1; step <= 12; ++step) {
            dragTo(c.press + c.step * (step <= 6 ? step : 12 - step));
            quiet();
            if (step == c.recolouredAt) {
                agent([&] { edit("Card", [](Layer &l) { l->shape->fill = RGBA(0.6, 0.8, 1, 1); }); });
                quiet();
            }
            ASSERT_EQ(model.selection(), QSet<QUuid>{idOf(c.dragged)}) << c.what;
            pictured += view.painter().drewFromGesturePictures();
            moved += view.painter().drewMovedPicture();
            expectShowsFullRender(std::string(c.what) + ", held, step " + std::to_string(step));
        }
        EXPECT_GE(pictured, 1) << c.what << ": drawn from the pictures kept around what is dragged";
        EXPECT_EQ(moved >= 1, c.moving) << c.what;
        dragTo(c.press + c.step * 5);
        quiet();
        releaseAt(c.press + c.step * 5);
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go away");
        model.undo();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", undone");
    }
}

// Type moved and brought back shows as a full render shows, held and after: a placed page
// dragged away and back to the press, or dragged and cancelled with Escape; its place scrubbed
// in a panel and back; twenty lines of type grouped, dragged away and back; and the page
// scrubbed by one unit at a zoom where that is less than a pixel.
TEST_F(CanvasWindowRepaintTest, TypeMovedAwayAndBackOrCancelledShowsAsAFullRender)
{
    const QString pdf = writeManual();
    // What is moved: the page, or twenty lines of type in a group.
    const auto page = [&] {
        const Layer placed = placePage(pdf, 1, 40, 200, 1000);
        return std::pair{placed->id, placed->children.first()->id};
    };
    const auto lines = [&] {
        QList<Layer> words;
        for (int i = 0; i < 20; ++i) {
            Layer l = textLayer(QStringLiteral("Line %1").arg(i), {300.0 + i % 2 * 330, 450.0 + i / 2 * 30},
                                QStringLiteral("Grouped type, line %1").arg(i));
            l->text->fontSize = 22.0;
            words << l;
        }
        model.addLayer(group("Lines", words));
        return std::pair{idOf("Lines"), idOf("Line 0")};
    };
    // Pressed on a line of its type, dragged (+114, +68) in six steps and back to the press, or
    // cancelled with Escape after them; then let go.
    const auto drag = [&](const QUuid &on, bool escape, const std::string &what) {
        const QPointF press = centreOf(on);
        pressAt(press);
        for (int step = 1; step <= 6; ++step) {
            dragTo(press + QPointF(114, 68) * step / 6.0);
            quiet();
            expectShowsFullRender(what + ", held, step " + std::to_string(step));
        }
        if (escape)
            QTest::keyClick(&view, Qt::Key_Escape);
        else
            dragTo(press);
        quiet();
        expectShowsFullRender(what + (escape ? ", Escape, held" : ", back at the press, held"));
        releaseAt(press);
    };
    // The place of the layer scrubbed as a panel's field scrubs it, by these steps; held where
    // they move it by whole pixels, it shows as a full render shows.
    const auto scrub = [&](const QUuid &id, const QList<double> &xs, const std::string &what) {
        Binding<QPointF> place = model.binding(id, [](auto &d) { return &d.transform.position; }, QStringLiteral("position"));
        const QPointF from = place.get();
        place.beginGesture();
        for (double x : xs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !CanvasPainterTesting::picturesComing(view.painter()); }, patience));
            place.set(from + QPointF(x, 0));
            const double pixels = x * view.controller()->view().zoom;
            if (pixels == std::round(pixels)) {
                quiet();
                expectShowsFullRender(what + ", held at " + std::to_string(int(x)));
            } else {
                // Less than a pixel away: drawn from the picture where it was, only nearly.
                const auto drawnFromThePicture = [&] {
                    now += 1000;
                    return view.painter().drewMovedPicture();
                };
                ASSERT_TRUE(QTest::qWaitFor(drawnFromThePicture, patience)) << what;
            }
        }
        place.endGesture();
    };
    struct Case {
        const char *what;
        std::function<std::pair<QUuid, QUuid>()> lay;  // what moves, and a line of type in it
        std::function<void(const QUuid &, const QUuid &, const std::string &)> move;
        double zoom = 0.5;
    };
    const QList<Case> cases{
        {"the page dragged away and back", page, [&](const QUuid &, const QUuid &on, const std::string &w) { drag(on, false, w); }},
        {"the page dragged, Escape", page, [&](const QUuid &, const QUuid &on, const std::string &w) { drag(on, true, w); }},
        {"the page's X scrubbed +40 and back", page,
         [&](const QUuid &id, const QUuid &, const std::string &w) { scrub(id, {10, 20, 30, 40, 30, 20, 10, 0}, w); }},
        {"twenty lines grouped, dragged away and back", lines,
         [&](const QUuid &, const QUuid &on, const std::string &w) { drag(on, false, w); }},
        {"the page's X scrubbed one unit at 28 %", page,
         [&](const QUuid &id, const QUuid &, const std::string &w) { scrub(id, {1}, w); }, 0.28},
    };
    for (const Case &c : cases) {
        stripes();
        view.controller()->setView(ViewTransform{c.zoom, QPointF(20, 20)});
        const auto [moved, on] = c.lay();
        view.controller()->state().hoverID.reset();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", laid");
        c.move(moved, on, c.what);
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
    }
}

// An agent places a page of type while a person drags a square under where it lands: the window
// shows what a full render shows at every step after, once Escape has put the square back with
// the button still held, and after the release. The place selects the page, as every added layer
// is selected, and the drag goes on moving the square it pressed.
TEST_F(CanvasWindowRepaintTest, APagePlacedByAnAgentDuringADragShowsAsAFullRender)
{
    const QString pdf = writeManual();
    for (const bool escape : {false, true}) {
        const std::string what = escape ? "Escape after the place" : "let go after the place";
        stripes();
        model.addLayer(coloured(rect("Square", {560, 820}, {120, 120}), RGBA(0.9, 0.2, 0.3, 1)));
        view.controller()->state().hoverID.reset();
        quiet();
        const QPointF press = centreOf(idOf("Square"));
        const QPointF delta(171, 216);
        pressAt(press);
        for (int step = 1; step <= 10; ++step) {
            dragTo(press + delta * step / 10.0);
            quiet();
            expectShowsFullRender(what + ", step " + std::to_string(step));
            EXPECT_LT(QLineF(centreOf(idOf("Square")), press + delta * step / 10.0).length(), 2.5) << what << ", step " << step;
            if (step == 5) {
                const Layer page = placePage(pdf, 2, 600, 1000, 400);
                quiet();
                expectShowsFullRender(what + ", placed");
                EXPECT_EQ(model.selection(), QSet<QUuid>{page->id}) << what;
                if (escape)
                    break;
            }
        }
        if (escape) {
            QTest::keyClick(&view, Qt::Key_Escape);
            quiet();
            expectShowsFullRender(what + ", held");
            EXPECT_LT(QLineF(centreOf(idOf("Square")), press).length(), 1e-6) << what;
        }
        releaseAt(press + delta);
        quiet();
        expectShowsFullRender(what + ", let go");
    }
}

// While a brush stroke is held its layer shows the stroke so far, shadow and all: the dabs
// change the layer's picture beyond their own boxes, as far as its effects reach.
TEST_F(CanvasWindowRepaintTest, AHeldBrushStrokeShowsWhatTheLayersEffectsMakeOfIt)
{
    struct Case {
        const char *what;
        bool grouped;  // the effect is the pixel layer's group's
    };
    for (const Case &c : {Case{"a shadow on the pixel layer", false}, Case{"a shadow on its group", true}}) {
        setLayers({coloured(rect("Top", {200, 75}, {400, 150}), RGBA(0.95, 0.75, 0.3, 1)),
                   coloured(rect("Bottom", {200, 225}, {400, 150}), RGBA(0.3, 0.55, 0.45, 1))});
        const std::optional<QUuid> pixels = model.addPixelLayer();
        ASSERT_TRUE(pixels) << c.what;
        if (c.grouped) {
            model.mutateDocument([&](QuorlDocument &d) {
                const Layer layer = *d.layer(*pixels);
                d.remove({*pixels});
                d.layers().append(withEffect(group("Group", {layer}), EffectKind::dropShadow, 30));
            });
        } else {
            model.updateLayer(*pixels, std::nullopt, false, [](Layer &l) {
                Effect e(EffectKind::dropShadow);
                e.amount = 30.0;
                l->effects = {e};
            });
        }
        model.select(*pixels, false);
        model.setTool(Tool::brush);
        model.setBrushSize(24);
        quiet();
        expectShowsFullRender(std::string(c.what) + ", before");
        const QPointF from(60, 120), to(300, 240);
        holdStroke(from, to, c.what);
        model.setTool(Tool::select);
    }
}

// What an agent's paint and fill_pixels calls do to a pixel layer: a stroke laid over, or a
// flood fill of, the layer's image as it is, stored with an undo step of its own. Points in the
// image's pixels.
void agentPaint(EditorModel &model, const QUuid &id, const QList<QPointF> &points, RGBA colour)
{
    const Layer layer = *model.document().layer(id);
    std::unique_ptr<BrushStroke> stroke = BrushStroke::create(id, layer->raster->image.image(), colour, 20, 1, 1, false);
    ASSERT_TRUE(stroke);
    for (QPointF p : points)
        stroke->add(p);
    model.commitRaster(id, *stroke->composite());
}

void agentFill(EditorModel &model, const QUuid &id, QPoint pixel, RGBA colour)
{
    const Layer layer = *model.document().layer(id);
    const std::optional<QImage> filled = PixelOps::floodFill(layer->raster->image.image(), pixel.x(), pixel.y(), colour, 25);
    ASSERT_TRUE(filled);
    model.commitRaster(id, *filled);
}

QColor pixelOf(const Layer &layer, QPoint p) { return layer->raster->image.image().pixelColor(p); }

// A brush or eraser stroke held on a pixel layer while an agent paints or fills that layer lands
// over the layer as the agent left it: after the release both are in the layer, the window shows
// them, and one undo takes back the stroke alone.
TEST_F(CanvasWindowRepaintTest, AStrokeHeldWhileAnAgentPaintsItsLayerLandsOverWhatTheAgentPainted)
{
    struct Case {
        const char *what;
        Tool tool;
        bool fill;  // the agent fills the layer instead of painting a line across it
    };
    const QColor grey(128, 128, 128), red(255, 0, 0), blue(0, 0, 255), clear(0, 0, 0, 0);
    const QPoint stroked(100, 60), agents(150, 200), elsewhere(380, 280);
    for (const Case &c : {Case{"a brush, the agent paints", Tool::brush, false}, Case{"a brush, the agent fills", Tool::brush, true},
                          Case{"an eraser, the agent paints", Tool::eraser, false},
                          Case{"an eraser, the agent fills", Tool::eraser, true}}) {
        setLayers({coloured(rect("Top", {200, 75}, {400, 150}), RGBA(0.95, 0.75, 0.3, 1)),
                   coloured(rect("Bottom", {200, 225}, {400, 150}), RGBA(0.3, 0.55, 0.45, 1))});
        // The document's size, centred: its pixels are the artboard's.
        const std::optional<QUuid> pixels = model.addPixelLayer();
        ASSERT_TRUE(pixels) << c.what;
        model.updateLayer(*pixels, std::nullopt, false, [&](Layer &l) {
            QImage image = l->raster->image.image();
            image.fill(grey);
            l->raster->image = PixelImage(image);
        });
        model.select(*pixels, false);
        model.setTool(c.tool);
        model.setBrushColor(RGBA(0, 0, 1, 1));
        model.setBrushSize(20);
        model.setBrushHardness(1);
        quiet();
        pressAt({40, 60});
        for (int step = 1; step <= 6; ++step) {
            dragTo({40.0 + 40 * step, 60});
            quiet();
            if (step == 3) {
                agent([&] {
                    if (c.fill)
                        agentFill(model, *pixels, elsewhere, RGBA(1, 0, 0, 1));
                    else
                        agentPaint(model, *pixels, {QPointF(40, 200), QPointF(360, 200)}, RGBA(1, 0, 0, 1));
                });
                quiet();
                expectShowsFullRender(std::string(c.what) + ", held as the agent painted");
            }
        }
        releaseAt({280, 60});
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        const Layer after = *model.document().layer(*pixels);
        EXPECT_EQ(pixelOf(after, agents), red) << c.what;
        EXPECT_EQ(pixelOf(after, stroked), c.tool == Tool::brush ? blue : clear) << c.what;
        EXPECT_EQ(pixelOf(after, elsewhere), c.fill ? red : grey) << c.what;
        model.undo();
        quiet();
        expectShowsFullRender(std::string(c.what) + ", undone");
        const Layer undone = *model.document().layer(*pixels);
        EXPECT_EQ(pixelOf(undone, agents), red) << c.what;
        EXPECT_EQ(pixelOf(undone, stroked), c.fill ? red : grey) << c.what;
        model.setTool(Tool::select);
    }
}

// An agent's edit of a layer that a person moves or resizes meanwhile stays: the gesture drives
// the layer's place and size, not what it shows.
TEST_F(CanvasWindowRepaintTest, AnAgentsEditOfALayerThatIsMovedOrResizedStays)
{
    struct Case {
        const char *what;
        bool pixels;  // a pixel layer the agent paints, else a rectangle the agent recolours
        QPointF press;  // the layer's middle, or its frame's lower right corner
    };
    const QList<Case> cases{{"a pixel layer moved", true, {150, 120}},
                            {"a pixel layer resized", true, {210, 165}},
                            {"a rectangle moved", false, {150, 120}},
                            {"a rectangle resized", false, {210, 165}}};
    const QPointF by(48, 32);
    model.setSnapping(false);
    for (const Case &c : cases) {
        Layer layer = coloured(rect("Patch", {150, 120}, {120, 90}), RGBA(0.5, 0.5, 0.5, 1));
        if (c.pixels) {
            layer = Layer(LayerKind::raster, QStringLiteral("Patch"));
            std::optional<PixelImage> image = PixelImage::blank(120, 90);
            ASSERT_TRUE(image);
            QImage grey = image->image();
            grey.fill(QColor(128, 128, 128));
            layer->raster = RasterContent{PixelImage(grey)};
            layer->transform.position.base = QPointF(150, 120);
            layer->outTime = 10;
        }
        setLayers({coloured(rect("Top", {200, 75}, {400, 150}), RGBA(0.95, 0.75, 0.3, 1)),
                   coloured(rect("Bottom", {200, 225}, {400, 150}), RGBA(0.3, 0.55, 0.45, 1)), layer});
        select({"Patch"});
        view.controller()->state().hoverID.reset();
        quiet();
        pressAt(c.press);
        for (int step = 1; step <= 4; ++step) {
            dragTo(c.press + by * step / 4.0);
            quiet();
            if (step == 2) {
                agent([&] {
                    if (c.pixels)
                        agentPaint(model, idOf("Patch"), {QPointF(60, 45)}, RGBA(1, 0, 0, 1));
                    else
                        model.updateLayer(idOf("Patch"), std::nullopt, true, [](Layer &l) { l->shape->fill = RGBA(1, 0, 0, 1); });
                });
                quiet();
            }
            expectShowsFullRender(std::string(c.what) + ", step " + std::to_string(step));
        }
        releaseAt(c.press + by);
        quiet();
        expectShowsFullRender(std::string(c.what) + ", let go");
        const Layer after = named("Patch");
        if (c.pixels) {
            EXPECT_EQ(pixelOf(after, QPoint(60, 45)), QColor(255, 0, 0)) << c.what;
        } else {
            EXPECT_EQ(after->shape->fill.base, RGBA(1, 0, 0, 1)) << c.what;
        }
        // And the gesture did its own part.
        const QRectF bounds = model.document().worldBounds(idOf("Patch"), model.currentTime(), false).value_or(QRectF());
        if (c.press == QPointF(150, 120)) {
            EXPECT_NEAR(bounds.center().x(), 150 + by.x(), 0.5) << c.what;
            EXPECT_NEAR(bounds.width(), 120, 0.5) << c.what;
        } else {
            EXPECT_NEAR(bounds.right(), 210 + by.x(), 0.5) << c.what;
            EXPECT_NEAR(bounds.left(), 90, 0.5) << c.what;
        }
    }
}

// The frames of a movie: a 20 s test pattern that changes every frame.
QString movieFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString out = dir.filePath(QStringLiteral("pattern.mp4"));
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || !dir.isValid())
            return QString();
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=20",
                                           "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", out});
        const bool made = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return made ? out : QString();
    }();
    return path;
}

// A move of the playhead while a layer is dragged brings a video to another frame, which comes in
// from the decoder later: the video shows it, under the dragged layer or over it, and still
// after the release.
TEST_F(CanvasWindowRepaintTest, AVideoShowsTheFrameThatCameInDuringADrag)
{
    const QString movie = movieFile();
    if (movie.isEmpty())
        GTEST_SKIP() << "no ffmpeg to make a movie with";
    model.setSnapping(false);
    model.mutateDocument([](QuorlDocument &d) { d.duration = 20; });
    model.setMode(WorkspaceMode::motion);
    VideoFrameProvider &frames = VideoFrameProvider::preview();
    for (const bool videoOver : {false, true}) {
        const std::string what = videoOver ? "the video over the dragged layer" : "the video under the dragged layer";
        Layer video = videoLayer(QStringLiteral("Movie"), movie);
        video->video->naturalSize = QSizeF(160, 120);
        video->video->sourceDuration = 20;
        video->outTime = 20;
        video->transform.position.base = QPointF(250, 150);
        video->transform.scale.edit().base = QSizeF(1.5, 1.5);
        Layer card = withEffect(coloured(rect("Card", {120, 150}, {80, 80}), RGBA(0.8, 0.1, 0.1, 1)), EffectKind::dropShadow, 12);
        card->outTime = 20;
        Layer ground = coloured(rect("Ground", {200, 150}, {400, 300}), RGBA(0.3, 0.55, 0.45, 1));
        ground->outTime = 20;
        setLayers(videoOver ? QList<Layer>{ground, card, video} : QList<Layer>{ground, video, card});
        model.seek(videoOver ? 1 : 2);
        select({});
        view.controller()->state().hoverID.reset();
        quiet();
        VideoFrameProviderTesting::waitForQueue(frames);
        quiet();
        expectShowsFullRender(what + ", before");
        // The card's left part, clear of the video.
        const QPointF from(90, 150);
        pressAt(from);
        for (int step = 1; step <= 14; ++step) {
            dragTo(from + QPointF(8 * step, 2 * step));
            quiet();
            if (step == 5) {
                // The new frame is decoded only once the pictures kept around the card have
                // been made again at the new time.
                VideoFrameProviderTesting::holdQueue(frames, true);
                agent([&] { model.seek(videoOver ? 14 : 15); });
                quiet();
                VideoFrameProviderTesting::holdQueue(frames, false);
                VideoFrameProviderTesting::waitForQueue(frames);
                quiet();
                expectShowsFullRender(what + ", the frame came in");
            }
        }
        releaseAt(from + QPointF(8 * 14, 2 * 14));
        quiet();
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));  // the empty ground
        quiet();
        expectShowsFullRender(what + ", let go");
    }
}

// A stroke held on a pixel layer in mid-transition lands where the layer's transform puts it, and
// the window shows the layer, stroke and all, as the renderer draws it, transition and all.
TEST_F(CanvasWindowRepaintTest, AStrokeHeldOnALayerInMidTransitionShowsAsAFullRender)
{
    struct Case {
        const char *what;
        bool grouped;  // the transition is the pixel layer's group's
        TransitionKind kind;
    };
    model.mutateDocument([](QuorlDocument &d) { d.duration = 10; });
    model.setMode(WorkspaceMode::motion);
    for (const Case &c : {Case{"the layer slides in", false, TransitionKind::left},
                          Case{"its group spins in", true, TransitionKind::spin}}) {
        setLayers({coloured(rect("Top", {200, 75}, {400, 150}), RGBA(0.95, 0.75, 0.3, 1)),
                   coloured(rect("Bottom", {200, 225}, {400, 150}), RGBA(0.3, 0.55, 0.45, 1))});
        const std::optional<QUuid> pixels = model.addPixelLayer();
        ASSERT_TRUE(pixels) << c.what;
        const Transition in{c.kind, 2};
        if (c.grouped) {
            model.mutateDocument([&](QuorlDocument &d) {
                const Layer layer = *d.layer(*pixels);
                d.remove({*pixels});
                Layer holder = group("Group", {layer});
                holder->transitionIn = in;
                d.layers().append(holder);
            });
        } else {
            model.updateLayer(*pixels, std::nullopt, false, [&](Layer &l) { l->transitionIn = in; });
        }
        model.select(*pixels, false);
        model.seek(0.6);
        model.setTool(Tool::brush);
        model.setBrushSize(24);
        model.setBrushColor(RGBA(0, 0, 1, 1));
        quiet();
        expectShowsFullRender(std::string(c.what) + ", before");
        const QPointF from(40, 40), to(360, 260);
        holdStroke(from, to, c.what);
        // Where the dabs landed: through the layer's transform, its transition left out.
        EXPECT_EQ(pixelOf(*model.document().layer(*pixels), QPoint(200, 150)), QColor(0, 0, 255)) << c.what;
        model.setTool(Tool::select);
    }
}

// The shadow around the artboard is filled in bands of rows, and only inside the area painted:
// beside an artboard far taller or wider than the view, at the smallest zoom, the strips reach
// so far past the view that banding all of them never ended (a band is too small to move the
// top of one that far down), and the window hung. The view paints, shadow and all, and a view
// painted in pieces of odd sizes shows what it shows painted at once.
class CanvasShadowTest : public CanvasFixture {
protected:
    static constexpr QSize size{380, 320};

    CanvasShadowTest()
    {
        canvas.setViewSize(QSizeF(size));
        canvas.setView(ViewTransform{ViewTransform::minZoom, QPointF(30, 40)});
    }
    QImage paint(const QList<QRect> &pieces)
    {
        CanvasPainter painter(canvas);
        QImage out(size, QImage::Format_RGBA8888_Premultiplied);
        out.fill(Qt::black);
        for (const QRect &piece : pieces) {
            QPainter p(&out);
            painter.paint(p, piece);
        }
        return out;
    }
    QImage paintAtOnce() { return paint({QRect(QPoint(0, 0), size)}); }
};

TEST_F(CanvasShadowTest, AnArtboardFarPastTheViewPaintsWithItsShadow)
{
    const struct {
        double width, height;
    } cases[] = {{200, 1e12}, {200, 1e300}, {1e300, 200}, {1e300, 1e300}};
    for (const auto [width, height] : cases) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        QuorlDocument doc;
        doc.width = width;
        doc.height = height;
        model.setDocument(doc);
        const QImage shown = paintAtOnce();
        // The shadow darkens the ground beside the card's left edge, not the ground farther out.
        const QRectF card = canvas.view().toView(QRectF(0, 0, width, height));
        const int left = int(std::floor(card.left()));
        const int y = int((card.top() + std::min(card.bottom(), double(size.height()))) / 2);
        EXPECT_LT(qGray(shown.pixel(left - 1, y)), qGray(shown.pixel(left - 10, y)));
    }
}

TEST_F(CanvasShadowTest, AViewPaintedInPiecesShowsWhatItShowsPaintedAtOnce)
{
    QuorlDocument doc;
    doc.width = 9000;
    doc.height = 7000;
    model.setDocument(doc);
    const QImage whole = paintAtOnce();
    QList<QRect> rows, columns;
    for (int y = 0; y < size.height(); y += 37)
        rows.append(QRect(0, y, size.width(), 37));
    for (int x = 0; x < size.width(); x += 29)
        columns.append(QRect(x, 0, 29, size.height()));
    EXPECT_EQ(paint(rows), whole);
    EXPECT_EQ(paint(columns), whole);
}

}  // namespace
}  // namespace quorl::test
