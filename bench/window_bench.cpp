// The editor window shown (offscreen platform, 1520 × 960) on large documents: what a person
// and an agent feel, each beside a peer in the same run with the ratio printed.
//
// WindowDragEvent: one mouse event dragging a shape of the generated 1,000-layer document at fit
//   zoom, with the repaint it causes; the peer is a full frame of the same canvas (the whole
//   artboard rendered again and shown). The press, the first movement (first_event_ms: at once
//   after the press; first_after_50ms_ms: 50 ms after it, as a hand makes it) and the release,
//   with the repaints they cause, are timed on their own (each a median of the rounds);
//   first_fresh_ms: the first movement of the first press, at once after the layer was selected.
//   first_after_edit_ms: the first movement of a drag pressed half a second after a layer under
//   the dragged one was recoloured, the selection staying (a median of three).
//   first_pick_at_once_ms, first_pick_rested_ms: the first movement of a drag whose press picks
//   the layer, nothing being selected, pressed at once after the pointer came over it or after it
//   rested there 200 ms (each a median of three).
// WindowResizeDragEvent: the same as WindowDragEvent for that shape's resize by its lower right
//   handle.
// WindowKeyDragEvent: one mouse event dragging the 2 s position key of a 400 × 400 shape on top
//   of the generated 1,000-layer document along its row of the timeline (the Motion workspace;
//   the playhead follows the key, and past 1.5 s nothing else moves), with the repaints it
//   causes; the peer is a full frame of the canvas. canvas_px: pixels the canvas rendered per
//   event.
// WindowGroupDragEvent: the same as WindowDragEvent for a group of 200 shapes on top of an
//   800-layer document, its press picking the group too.
// WindowInspectorScrubEvent, WindowOpacitySliderEvent: the same as WindowDragEvent for a scrub
//   of the inspector's X (its caption dragged sideways) and a drag of the Opacity slider of the
//   Layer section, of that shape selected.
// AddShapeOverHTTP: `add_shape` calls back to back over HTTP on a 1,000-layer document shown in
//   the window; the peer makes the same calls on an editor with no window.
// AddShapeBurst/<gap>: 200 `add_shape` calls over HTTP on the window's 1,000-layer document, the
//   next sent <gap> ms after the last reply (0: back to back), each new shape selected as it comes
//   and shown by the inspector: each call's time (median_ms, p90_ms, max_ms), and how many times
//   the inspector built its properties during the burst (builds). No peer: run it beside the same
//   benchmark of another build, interleaved.
// ScriptAddShapes: one `run_script` adding 1,000 shapes (over HTTP) to the window's 1,000-layer
//   document; the peer runs it on an editor with no window.
// AnswerAfterOpen: `open_document` of a 10,000-layer file, then cheap tool calls
//   (`list_artboards`) one after another for three seconds: the longest any of them waits for
//   the main thread. The peer is the same with no window.
// OpenFormRing: the 1 KB PDF whose two forms paint each other (137,611 layers without the bound
//   on layers) opened in the window, drawn, edited and drawn again: the longest the main thread
//   went without turning its event loop, and the whole time. No peer: the figures themselves are
//   what the window test once bounded (2 s and 8 s).
//
// The server hands every message to the main thread, so the main thread runs the event loop and
// the benchmarks run as the client on a thread of their own.

#include "bench_support.h"

#include "agent/agent_tools.h"
#include "agent/mcp_server.h"
#include "agent/script_runner.h"
#include "app/editor_window.h"
#include "canvas/canvas_view.h"
#include "editor/editor_model.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/timeline/timeline_view.h"
#include "panels/timeline/track_lane.h"
#include "widgets/caption.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_slider.h"

#include "serving_bench.h"
#include "../tests/pdf/pdf_writer.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace quorl;
using namespace quorl::bench;

namespace {

quint16 serverPort = 0;
EditorWindow *window = nullptr;
EditorModel *bare = nullptr;  // the peer: an editor with no window

// Runs `work` on the main thread and waits for it.
template <class Work>
void onMain(Work &&work)
{
    QMetaObject::invokeMethod(qApp, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

CanvasView *canvasView() { return window->findChild<CanvasView *>(); }

// The agent tools act on the window's editor, or on the one without a window.
void target(bool windowed)
{
    onMain([windowed] { AgentTools::setModel(windowed ? window->model() : bare); });
}

void setDocuments(const QuorlDocument &doc)
{
    onMain([&doc] {
        window->model()->setDocument(doc);
        window->model()->setShowStart(false);
        bare->setDocument(doc);
        bare->setShowStart(false);
        QCoreApplication::processEvents();
    });
}

QByteArray toolCall(const QString &name, const QJsonObject &arguments)
{
    const QJsonObject message{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "tools/call"},
                              {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// One request on a fresh connection; false (and the state skipped) on anything but a success.
bool call(benchmark::State &state, const QByteArray &body, int timeoutMs = 5000)
{
    test::RawClient client(serverPort);
    client.setReadTimeout(std::chrono::milliseconds(timeoutMs));
    QByteArray response;
    if (client.connected() && client.send(test::post(body)))
        client.readToEnd(response);
    if (!response.startsWith("HTTP/1.1 200") || response.contains("\"isError\":true")) {
        state.SkipWithError(("unexpected response: " + response.left(300)).constData());
        return false;
    }
    return true;
}

// What an event set going ends here: the refresh it scheduled, then the repaint that one asked
// for (posted while the first ran, so left for the next turn of the loop; that turn would be the
// next timed call's, or the peer's).
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

void sendMouse(QWidget *to, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, to->mapToGlobal(at), button, held, {});
    QCoreApplication::sendEvent(to, &event);
    settle();
}

// A drag of `start` (on `widget`) by a new offset every event, beside full frames of the canvas.
// Untimed: the drag is pressed and takes its first step before our rounds, and is let go before
// the full frames; the press, that first step and the release are timed on their own.
void dragBesideFullFrames(benchmark::State &state, const std::function<QWidget *()> &widget, QPointF start,
                          const std::function<QPointF(int)> &offset)
{
    CanvasView *canvas = canvasView();
    int i = 0;
    qint64 canvasPixels = 0;
    int events = 0;
    const auto dragEvent = [&] {
        onMain([&] {
            sendMouse(widget(), QEvent::MouseMove, start + offset(i), Qt::NoButton, Qt::LeftButton);
            canvasPixels += canvas->painter().lastRenderedPixels();
            ++events;
            ++i;
        });
    };
    const auto fullFrame = [&] {
        onMain([&] {
            canvas->painter().invalidate();
            canvas->repaint();
        });
    };
    std::vector<double> presses, firstSteps, releases;
    bool pressed = false;
    const auto prepare = [&](bool drag) {
        if (drag == pressed)
            return;
        pressed = drag;
        if (drag) {
            presses.push_back(secondsOf([&] {
                onMain([&] { sendMouse(widget(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton); });
            }));
            firstSteps.push_back(secondsOf(dragEvent));
            return;
        }
        releases.push_back(secondsOf([&] {
            onMain([&] { sendMouse(widget(), QEvent::MouseButtonRelease, start + offset(i), Qt::LeftButton, Qt::NoButton); });
        }));
        onMain([&] {
            window->model()->undo();  // back where the next press finds it
            settle();
        });
    };
    compareWithPeer(state, "drag event vs full frame", 7, 10, dragEvent, fullFrame, prepare);
    const double perEvent = events ? double(canvasPixels) / events : 0;
    prepare(false);
    // The first movement as a person makes it: some time after the press, the pointer having
    // travelled the drag distance meanwhile.
    std::vector<double> afterPause;
    for (int round = 0; round < 5; ++round) {
        onMain([&] { sendMouse(widget(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        afterPause.push_back(secondsOf(dragEvent));
        onMain([&] {
            sendMouse(widget(), QEvent::MouseButtonRelease, start + offset(i), Qt::LeftButton, Qt::NoButton);
            window->model()->undo();
            settle();
        });
    }
    // The first movement of a drag pressed half a second after a layer under the dragged one was
    // recoloured, the selection staying.
    std::vector<double> afterEdit;
    for (int round = 0; round < 3; ++round) {
        onMain([&] {
            EditorModel &model = *window->model();
            const Layer &bottom = model.document().layers().first();
            if (bottom->shape)
                model.updateLayer(bottom->id, std::nullopt, false,
                                  [round](Layer &l) { l->shape->fill = RGBA(0.2 * round, 0.5, 0.3, 1); });
            settle();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        onMain([&] { sendMouse(widget(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton); });
        afterEdit.push_back(secondsOf(dragEvent));
        onMain([&] {
            sendMouse(widget(), QEvent::MouseButtonRelease, start + offset(i), Qt::LeftButton, Qt::NoButton);
            window->model()->undo();
            window->model()->undo();
            settle();
        });
    }
    state.counters["first_after_edit_ms"] = median(afterEdit) * 1e3;
    state.counters["press_ms"] = median(presses) * 1e3;
    state.counters["first_event_ms"] = median(firstSteps) * 1e3;
    state.counters["first_fresh_ms"] = firstSteps.empty() ? 0 : firstSteps.front() * 1e3;
    state.counters["first_after_50ms_ms"] = median(afterPause) * 1e3;
    state.counters["release_ms"] = median(releases) * 1e3;
    state.counters["canvas_px"] = perEvent;
    std::fprintf(stderr,
                 "press %.3f ms, first event %.3f ms (%.3f ms 50 ms after the press, %.3f ms for the first press of all, %.3f ms "
                 "pressed 500 ms after an edit under it), release %.3f ms, canvas %.0f px an event\n",
                 median(presses) * 1e3, median(firstSteps) * 1e3, median(afterPause) * 1e3,
                 firstSteps.empty() ? 0.0 : firstSteps.front() * 1e3, median(afterEdit) * 1e3, median(releases) * 1e3, perEvent);
}

// A new place every event, far enough to be a drag.
QPointF wander(int i) { return QPointF(10 + (i % 20), 5 + (i % 7)); }

// The first movement of a drag whose press picks a layer not selected (nothing is): pressed at
// once after the pointer came over it, and after it rested there 200 ms as a hand's does. The
// pointer leaves the canvas and a layer under it is recoloured between rounds, so that no
// pictures are left from the last one.
void pressUnselected(benchmark::State &state, QPointF start)
{
    CanvasView *canvas = canvasView();
    std::vector<double> atOnce, rested;
    for (int round = 0; round < 6; ++round) {
        const bool rest = round % 2;
        onMain([&] {
            EditorModel &model = *window->model();
            model.select(std::nullopt, false);
            const Layer &bottom = model.document().layers().first();
            if (bottom->shape)
                model.updateLayer(bottom->id, std::nullopt, false,
                                  [round](Layer &l) { l->shape->fill = RGBA(0.1 * round, 0.4, 0.3, 1); });
            settle();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        onMain([&] { sendMouse(canvas, QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton); });
        if (rest)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        onMain([&] { sendMouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton); });
        (rest ? rested : atOnce).push_back(secondsOf([&] {
            onMain([&] { sendMouse(canvas, QEvent::MouseMove, start + wander(round), Qt::NoButton, Qt::LeftButton); });
        }));
        onMain([&] {
            sendMouse(canvas, QEvent::MouseButtonRelease, start + wander(round), Qt::LeftButton, Qt::NoButton);
            window->model()->undo();
            window->model()->undo();
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(canvas, &leave);
            settle();
        });
    }
    state.counters["first_pick_at_once_ms"] = median(atOnce) * 1e3;
    state.counters["first_pick_rested_ms"] = median(rested) * 1e3;
    std::fprintf(stderr, "a press picking a layer: first event %.3f ms at once, %.3f ms after resting 200 ms over it\n",
                 median(atOnce) * 1e3, median(rested) * 1e3);
}

// The document shown at fit zoom with one layer selected; where that layer's place lies in view.
QPointF showSelected(const QuorlDocument &doc, const QUuid &id, WorkspaceMode mode)
{
    setDocuments(doc);
    QPointF at;
    onMain([&] {
        EditorModel &model = *window->model();
        model.setMode(mode);
        model.setTool(Tool::select);
        model.select(id, false);
        CanvasView *canvas = canvasView();
        canvas->controller()->fit();
        at = canvas->controller()->view().toView(model.document().layer(id)->data().transform.position.value(model.currentTime()));
        canvas->repaint();
        settle();
    });
    return at;
}

void windowDragEvent(benchmark::State &state)
{
    const QuorlDocument doc = generated(1000);
    const QPointF start = showSelected(doc, middleShape(doc), WorkspaceMode::design);
    dragBesideFullFrames(state, [] { return canvasView(); }, start, wander);
    pressUnselected(state, start);
}

void windowResizeDragEvent(benchmark::State &state)
{
    const QuorlDocument doc = generated(1000);
    showSelected(doc, middleShape(doc), WorkspaceMode::design);
    // The selection frame's lower right handle.
    QPointF corner;
    onMain([&] {
        const EditorModel::SelectionFrame frame = window->model()->selectionFrame().value();
        corner = canvasView()->controller()->view().toView(frame.transform.map(frame.rect.bottomRight()));
    });
    dragBesideFullFrames(state, [] { return canvasView(); }, corner, wander);
}

void windowGroupDragEvent(benchmark::State &state)
{
    const QuorlDocument doc = crowded();
    const QUuid crowd = doc.layers().constLast()->id;
    // Its place lies on one of its shapes.
    const QPointF start = showSelected(doc, crowd, WorkspaceMode::design);
    dragBesideFullFrames(state, [] { return canvasView(); }, start, wander);
    pressUnselected(state, start);
}

// The window's visible widget of a kind whose caption reads `label`.
template <class Control>
Control *shownControl(const QString &label)
{
    for (Control *c : window->findChildren<Control *>()) {
        if (!c->isVisible())
            continue;
        for (const Caption *caption : c->template findChildren<Caption *>())
            if (caption->text() == label)
                return c;
    }
    return nullptr;
}

void windowInspectorScrubEvent(benchmark::State &state)
{
    const QuorlDocument doc = generated(1000);
    showSelected(doc, middleShape(doc), WorkspaceMode::design);
    SwissField *x = nullptr;
    onMain([&] { x = shownControl<SwissField>(QStringLiteral("X")); });
    if (!x) {
        state.SkipWithError("no X field in the inspector");
        return;
    }
    const QPointF start(x->caption()->width() / 2.0, x->caption()->height() / 2.0);
    dragBesideFullFrames(state, [x] { return x->caption(); }, start, [](int i) { return QPointF(10 + (i % 20), 0); });
}

void windowOpacitySliderEvent(benchmark::State &state)
{
    const QuorlDocument doc = generated(1000);
    showSelected(doc, middleShape(doc), WorkspaceMode::design);
    SwissSlider *slider = nullptr;
    onMain([&] {
        if (SliderRow *row = shownControl<SliderRow>(QStringLiteral("Opacity")))
            slider = row->slider();
    });
    if (!slider) {
        state.SkipWithError("no Opacity slider in the inspector");
        return;
    }
    const QPointF start(slider->width() - 6.0, slider->height() / 2.0);
    dragBesideFullFrames(state, [slider] { return slider; }, start, [](int i) { return QPointF(-4.0 - 2 * (i % 20), 0); });
}

void windowKeyDragEvent(benchmark::State &state)
{
    const QuorlDocument doc = keyedTop();
    const Layer &top = doc.layers().constLast();
    showSelected(doc, top->id, WorkspaceMode::motion);
    TimelineView *timeline = nullptr;
    double x = 0;
    const QString row = top->id.toString(QUuid::WithoutBraces);
    onMain([&] {
        window->model()->seek(2);
        settle();
        timeline = window->findChild<TimelineView *>();
        if (timeline) {
            timeline->flush();
            if (TrackLane *lane = timeline->lane(row))
                x = lane->xOf(2);
        }
    });
    if (!timeline || !timeline->lane(row)) {
        state.SkipWithError("no timeline row for the shape");
        return;
    }
    // Frames after the key's time: 3 points a frame at the timeline's scale or more.
    const auto lane = [timeline, row]() -> QWidget * { return timeline->lane(row); };
    dragBesideFullFrames(state, lane, QPointF(x, TrackLane::height / 2), [](int i) { return QPointF(8 + 3 * (i % 30), 0); });
    onMain([] { window->model()->setMode(WorkspaceMode::design); });
}

QJsonObject shapeArguments(int i)
{
    return QJsonObject{{"type", i % 2 ? "ellipse" : "rectangle"},
                       {"x", double((i * 37) % 1000)},
                       {"y", double((i * 53) % 1300)},
                       {"width", 60},
                       {"height", 40}};
}

void addShapeOverHTTP(benchmark::State &state)
{
    setDocuments(generated(1000));
    int i = 0;
    bool failed = false;
    const auto side = [&](bool windowed) {
        return [&, windowed] {
            if (failed)
                return;
            target(windowed);
            failed = !call(state, toolCall(QStringLiteral("add_shape"), shapeArguments(i++)));
        };
    };
    int paintsBefore = 0;
    onMain([&] { paintsBefore = canvasView()->painter().renderPasses(); });
    compareWithPeer(state, "add_shape, window vs no window", 7, 20, side(true), side(false));
    int paints = 0;
    onMain([&] { paints = canvasView()->painter().renderPasses() - paintsBefore; });
    state.counters["canvas_renders"] = paints;
    target(true);
}

void addShapeBurst(benchmark::State &state)
{
    const int gap = int(state.range(0));
    setDocuments(generated(1000));
    target(true);
    InspectorPanel *inspector = nullptr;
    int buildsBefore = 0;
    onMain([&] {
        // The inspector shows a layer as the burst begins, as it does once an agent adds one.
        window->model()->select(window->model()->document().layers().constLast()->id, false);
        inspector = window->findChild<InspectorPanel *>();
        settle();
        buildsBefore = inspector ? inspector->buildCount() : 0;
    });
    std::vector<double> times;
    bool failed = false;
    for (auto _ : state) {
        for (int i = 0; i < 200 && !failed; ++i) {
            times.push_back(secondsOf([&] { failed = !call(state, toolCall(QStringLiteral("add_shape"), shapeArguments(i))); }));
            if (gap > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        }
    }
    int builds = 0;
    onMain([&] {
        settle();
        builds = inspector ? inspector->buildCount() - buildsBefore : 0;
    });
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times.empty() ? 0 : times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
    state.counters["median_ms"] = at(0.5) * 1e3;
    state.counters["p90_ms"] = at(0.9) * 1e3;
    state.counters["max_ms"] = times.empty() ? 0 : times.back() * 1e3;
    state.counters["builds"] = builds;
    std::fprintf(stderr, "add_shape burst, %d ms apart: median %.3f ms, p90 %.3f ms, max %.3f ms, %d builds\n", gap, at(0.5) * 1e3,
                 at(0.9) * 1e3, times.empty() ? 0 : times.back() * 1e3, builds);
}

void scriptAddShapes(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString code = QStringLiteral("for (var i = 0; i < %1; i++) quorl.add_shape({type: i % 2 ? 'ellipse' : "
                                        "'rectangle', x: (i * 37) % 1000, y: (i * 53) % 1300, width: 60, height: 40}); i")
                             .arg(count);
    const QByteArray body = toolCall(QStringLiteral("run_script"), QJsonObject{{"code", code}, {"timeout", 600}});
    const QuorlDocument start = generated(1000);
    bool failed = false;
    const auto side = [&] {
        if (!failed)
            failed = !call(state, body, 600'000);
    };
    // Each run starts from the same 1,000 layers.
    const auto prepare = [&](bool windowed) {
        setDocuments(start);
        target(windowed);
    };
    compareWithPeer(state, "script adding shapes, window vs no window", 3, 1, side, side, prepare);
    target(true);
}

void answerAfterOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.quorl"));
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(writeDocument(generated(int(state.range(0))))) < 0
            || !file.commit()) {
            state.SkipWithError("could not write the document");
            return;
        }
    }
    const QByteArray open = toolCall(QStringLiteral("open_document"), QJsonObject{{"path", path}});
    const QByteArray cheap = toolCall(QStringLiteral("list_artboards"), QJsonObject());
    bool failed = false;
    std::vector<double> opening;
    // Untimed: a small document, then the large one opened.
    const auto prepare = [&](bool windowed) {
        setDocuments(QuorlDocument());
        target(windowed);
        if (!failed) {
            const double s = secondsOf([&] { failed = !call(state, open, 60'000); });
            if (windowed)
                opening.push_back(s);
        }
    };
    // Timed: cheap calls one after another for the next three seconds, each as soon as the last
    // is answered; what counts is the longest wait, the time the main thread kept a call waiting.
    double longest = 0;
    const auto side = [&] {
        longest = 0;
        const auto start = std::chrono::steady_clock::now();
        while (!failed && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
            longest = std::max(longest, secondsOf([&] { failed = !call(state, cheap, 60'000); }));
    };
    std::vector<double> ours, peer;
    for (int round = 0; round < 5 && !failed; ++round)
        for (const bool windowed : {round % 2 == 0, round % 2 != 0}) {
            prepare(windowed);
            side();
            (windowed ? ours : peer).push_back(longest);
            std::fprintf(stderr, "longest wait after open_document round %d, %s: %.3f ms\n", round + 1,
                         windowed ? "window" : "no window", longest * 1e3);
        }
    for (auto _ : state) {
    }
    state.counters["open_ms"] = median(opening) * 1e3;
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["peer_ms"] = median(peer) * 1e3;
    state.counters["ratio"] = median(peer) > 0 ? median(ours) / median(peer) : 0;
    std::fprintf(stderr, "longest wait after open_document: window %.3f ms, no window %.3f ms\n", median(ours) * 1e3,
                 median(peer) * 1e3);
    target(true);
}

QCoro::Task<> openPdfInto(EditorModel *model, QString path, std::atomic<bool> *done)
{
    QString notice;  // the bound's notice: an alert would wait for a person
    try {
        QCoro::Task<> opening = model->openPDFDocument(path, &notice);
        co_await opening;
    } catch (...) {
    }
    *done = true;
}

void openFormRing(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ring.pdf"));
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(test::formRingPdf(2, 2, true, false, 4)) < 0 || !file.commit()) {
            state.SkipWithError("could not write the PDF");
            return;
        }
    }
    std::vector<double> longest, whole;
    for (auto _ : state) {
        setDocuments(QuorlDocument());
        // A timer due at every turn of the main thread's event loop notes each gap; the main
        // thread alone touches these.
        QTimer *beat = nullptr;
        QElapsedTimer sinceBeat;
        qint64 longestGap = 0;
        onMain([&] {
            beat = new QTimer;
            QObject::connect(beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
            sinceBeat.start();
            beat->start(0);
        });
        std::atomic<bool> opened{false};
        const double seconds = secondsOf([&] {
            onMain([&] { openPdfInto(window->model(), path, &opened); });
            while (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            onMain([] { (void)window->grab(); });
            onMain([] {
                EditorModel &model = *window->model();
                const QList<Layer> &layers = model.document().layers();
                if (!layers.isEmpty())
                    model.updateLayer(layers.first()->id, std::nullopt, true,
                                      [](Layer &l) { l->transform.position.base += QPointF(10, 0); });
            });
            onMain([] { (void)window->grab(); });
            onMain([] { QCoreApplication::processEvents(); });
        });
        onMain([&] { delete beat; });
        whole.push_back(seconds);
        longest.push_back(double(longestGap) / 1e3);
        std::fprintf(stderr, "form ring opened in the window: longest gap %.3f ms, whole %.3f ms\n", longest.back() * 1e3,
                     seconds * 1e3);
    }
    state.counters["longest_gap_ms"] = median(longest) * 1e3;
    state.counters["whole_ms"] = median(whole) * 1e3;
}

}  // namespace

BENCHMARK(windowDragEvent)->Name("WindowDragEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(windowResizeDragEvent)->Name("WindowResizeDragEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(windowGroupDragEvent)->Name("WindowGroupDragEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(windowInspectorScrubEvent)->Name("WindowInspectorScrubEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(windowOpacitySliderEvent)->Name("WindowOpacitySliderEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(windowKeyDragEvent)->Name("WindowKeyDragEvent")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(addShapeOverHTTP)->Name("AddShapeOverHTTP")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(addShapeBurst)->Name("AddShapeBurst")->Arg(0)->Arg(2)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(scriptAddShapes)->Name("ScriptAddShapes")->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(answerAfterOpen)->Name("AnswerAfterOpen")->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(openFormRing)->Name("OpenFormRing")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    MemoryReuse::keepFreedMemory();  // as the program itself runs
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    ScriptRunner::setHostProgram(QStringLiteral(QUORL_SCRIPT_HOST));
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());  // recent files and settings of the run's own
    window = new EditorWindow;
    window->show();
    bare = new EditorModel;
    QCoreApplication::processEvents();

    const int status = bench::serveWhileBenchmarking(serverPort);
    AgentTools::setModel(nullptr);
    delete bare;
    window->model()->setDirty(false);  // nobody to ask about saving
    delete window;
    return status;
}
