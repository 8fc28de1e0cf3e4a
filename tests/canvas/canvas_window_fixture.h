#pragma once

// The canvas widget shown in a window over an editor model, as agents edit the document: what
// the window shows compared with a full render of the same state, the pointer over the canvas in
// artboard coordinates, and an agent's tool call heard as it starts and ends.

#include "canvas_test_support.h"

#include "canvas/canvas_painter.h"
#include "canvas/canvas_view.h"
#include "editor/agent_activity.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <functional>

namespace quorl::test {

// The largest difference of one channel between two pictures of one size, and where.
struct Difference {
    int most = 0;
    QPoint at;
};

// Within `area` when one is given.
inline Difference compare(const QImage &a, const QImage &b, std::optional<QRegion> area = std::nullopt)
{
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Difference d;
    for (const QRect &r : area.value_or(QRegion(x.rect())).intersected(x.rect()).intersected(y.rect())) {
        for (int row = r.top(); row <= r.bottom(); ++row) {
            const uchar *p = x.constScanLine(row);
            const uchar *q = y.constScanLine(row);
            for (int i = r.left() * 4; i < (r.right() + 1) * 4; ++i)
                if (const int delta = std::abs(int(p[i]) - int(q[i])); delta > d.most)
                    d = {delta, QPoint(i / 4, row)};
        }
    }
    return d;
}

inline Layer withEffect(Layer l, EffectKind kind, double amount)
{
    Effect e(kind);
    e.amount = amount;
    l->effects = {e};
    return l;
}

inline Layer coloured(Layer l, RGBA fill)
{
    l->shape->fill = fill;
    return l;
}

// What a canvas widget over a model shows, drawn anew: a painter that has kept nothing, over the
// same view and canvas state. A gesture in progress is left out, so that nothing is drawn from the
// pictures kept around its layers; the brush stroke's preview, which only a stroke in progress
// holds, is drawn by a painter over the widget's own canvas instead (a stroke keeps no pictures).
// Drawn where the widget lies in its window when that is given (`inWindow`): an anti-aliased
// dashed line falls on the pixels a level or two otherwise at another offset.
inline QImage wholeRender(const CanvasView &view, EditorModel &model, QPoint inWindow = {})
{
    const CanvasController &live = *view.controller();
    CanvasController fresh(&model);
    fresh.setViewSize(QSizeF(view.size()));
    fresh.setView(live.view());
    fresh.state().editingTextID = live.state().editingTextID;
    fresh.state().hoverID = live.state().hoverID;
    fresh.state().hoverPoint = live.state().hoverPoint;
    fresh.state().dragPoint = live.state().dragPoint;
    fresh.state().guideX = live.state().guideX;
    fresh.state().guideY = live.state().guideY;
    fresh.state().measure = live.state().measure;
    model.setCanvasView(view.controller());
    CanvasPainter whole(live.state().brush ? live : fresh);
    QImage out(view.size() + QSize(inWindow.x(), inWindow.y()), QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.translate(inWindow);
    whole.paint(p, QRect(QPoint(0, 0), view.size()));
    p.end();
    EXPECT_FALSE(whole.drewFromGesturePictures());
    return inWindow.isNull() ? out : out.copy(QRect(inWindow, view.size()));
}

// The canvas widget as an agent edits the document: every change of a tool call makes a refresh
// wait for the agent to be quiet (on a clock the test moves), while the in-place text editor
// restyles itself at every change, other paints come between, and changes come just before the
// paint that a refresh asked for. Then the window shows what a full render shows.
class CanvasWindowFixture : public EditorFixture {
protected:
    CanvasWindowFixture()
    {
        AgentActivity::setClock([this] { return now; });
        model.setShowStart(false);
        QuorlDocument doc;
        doc.width = 400;
        doc.height = 300;
        model.setDocument(doc);
        view.resize(460, 360);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.controller()->setView(ViewTransform{1, QPointF(30, 30)});
        view.installEventFilter(&beforePaint);
    }
    ~CanvasWindowFixture() override { AgentActivity::setClock({}); }

    // Runs a change once, just before the next paint of the widget.
    struct BeforePaint : QObject {
        std::function<void()> change;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && change)
                std::exchange(change, nullptr)();
            return false;
        }
    };

    qint64 now = 1000;  // the agents' clock, in milliseconds
    CanvasView view{&model};
    BeforePaint beforePaint;

    // Stripes; a white ellipse under a blue and a magenta rectangle; a red rectangle and a blue
    // dot grouped at 0.6 with a shadow; a square with a shadow; a line of type.
    void lay()
    {
        Layer ellipse = coloured(rect("Ellipse", {90, 200}, {120, 120}), RGBA(1, 1, 1, 1));
        ellipse->shape->type = ShapeType::ellipse;
        Layer dot = coloured(rect("Dot", {300, 120}, {60, 60}), RGBA(0, 0, 1, 1));
        dot->shape->type = ShapeType::ellipse;
        Layer pair = withEffect(group("Pair", {coloured(rect("Red", {270, 90}, {60, 60}), RGBA(1, 0, 0, 1)), dot}),
                                EffectKind::dropShadow, 20);
        pair->opacity = 0.6;
        Layer words = textLayer("Words", {130, 60}, QStringLiteral("Caret here"));
        setLayers({coloured(rect("Top", {200, 75}, {400, 150}), RGBA(0.95, 0.75, 0.3, 1)),
                   coloured(rect("Bottom", {200, 225}, {400, 150}), RGBA(0.3, 0.55, 0.45, 1)),
                   withEffect(coloured(rect("Square", {240, 240}, {40, 40}), RGBA(0.8, 0.1, 0.1, 1)), EffectKind::dropShadow, 12),
                   pair, words, ellipse, coloured(rect("Blue", {90, 200}, {160, 140}), RGBA(0, 0.67, 1, 1)),
                   coloured(rect("Magenta", {110, 220}, {60, 60}), RGBA(1, 0, 1, 1))});
    }
    // A tool call: the agent is heard as it starts and ends.
    void agent(const std::function<void()> &change)
    {
        AgentActivity::note();
        change();
        AgentActivity::note();
    }
    void edit(const QString &name, const std::function<void(Layer &)> &change)
    {
        model.updateLayer(idOf(name), std::nullopt, false, change);
    }
    void moveBy(const QString &name, QPointF delta)
    {
        edit(name, [delta](Layer &l) { l->transform.position.base = l->transform.position.base + delta; });
    }
    // Turns of the event loop while the agent has not been quiet: refreshes wait, other paints
    // (the text editor's) come.
    static void turns() { QTest::qWait(20); }
    // The agent falls quiet: the refreshes that waited come and what they ask for is painted,
    // and so are those of any change made meanwhile. The agents' clock moves on twice, and then
    // on until the window shows what a full render shows, however late a busy machine brings the
    // paints; a window that never does fails the check that follows.
    void quiet()
    {
        const QDeadlineTimer deadline(patience);
        for (int round = 0; round < 2 || (difference().most > 1 && !deadline.hasExpired()); ++round) {
            now += 1000;
            QTest::qWait(100);
        }
    }
    void openTextEditor()
    {
        QTest::mouseDClick(&view, Qt::LeftButton, {}, view.controller()->view().toView(QPointF(130, 60)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.textEditor() != nullptr; }, patience));
    }

    // What the window shows of the canvas: its backing store, as the paints left it.
    QImage shown() const { return view.screen()->grabWindow(view.winId()).toImage(); }
    QImage fullRender() { return wholeRender(view, model); }
    // How far what the window shows is from a full render.
    Difference difference()
    {
        // The text editor draws its own letters and caret over the canvas.
        QRegion area(view.rect());
        if (view.textEditor())
            area -= view.textEditor()->geometry().adjusted(-2, -2, 2, 2);
        const QImage window = shown();
        EXPECT_EQ(window.size(), view.size());
        if (window.size() != view.size())
            return {256, {}};
        return compare(window, fullRender(), area);
    }
    void expectShowsFullRender(const std::string &what)
    {
        const Difference d = difference();
        EXPECT_LE(d.most, 1) << what << ": " << d.most << " levels apart at (" << d.at.x() << ", " << d.at.y() << ")";
    }

    // The pointer as a person moves it over the canvas, in artboard coordinates.
    QPoint at(QPointF artboard) const { return view.controller()->view().toView(artboard).toPoint(); }
    void pressAt(QPointF p) { QTest::mousePress(&view, Qt::LeftButton, {}, at(p)); }
    void dragTo(QPointF p)
    {
        QMouseEvent move(QEvent::MouseMove, at(p), view.mapToGlobal(at(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &move);
    }
    void releaseAt(QPointF p) { QTest::mouseRelease(&view, Qt::LeftButton, {}, at(p)); }
    // A brush stroke from one point to another in eight steps, the window held to a full render
    // at each and after the release.
    void holdStroke(QPointF from, QPointF to, const std::string &what)
    {
        pressAt(from);
        for (int step = 1; step <= 8; ++step) {
            dragTo(from + (to - from) * step / 8.0);
            quiet();
            ASSERT_TRUE(view.controller()->state().brush) << what;
            expectShowsFullRender(what + ", held, step " + std::to_string(step));
        }
        releaseAt(to);
        quiet();
        expectShowsFullRender(what + ", let go");
    }
};

}  // namespace quorl::test
