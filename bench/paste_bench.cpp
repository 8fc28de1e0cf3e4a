// Pasting into the editor window (offscreen platform) layers copied in another Quorl: their
// images travel as the PNG bytes' base64 text inside the layers' JSON, so the paste reads that
// text and decodes the images.
//
// PasteLargeImage: the paste command (what Ctrl+V runs) of one raster layer holding an
//   8000 × 8000 image, until the layer lands in the window and half a second more for the
//   window's refreshes. Figures: the longest the window's main thread went without turning its
//   event loop (a timer due at every turn notes the gaps), the most processor time the main
//   thread spent in one gap (the same on an idle machine; on a busy one, the gap less the time
//   it waited for a core), how long the command itself held it, and the time until the layer
//   landed.
// PasteAbandoned: a paste of eight layers of 8192 × 8192 images into an editor that goes away
//   half a second in, as its window does at Ctrl+Q: how long the workers go on decoding after
//   it has gone.
//
// QuitDuringPaste: Ctrl+Q's quit given in an editor window with an unedited document one second
//   into a paste of eight layers of 8192 × 8192 images: how long until the window has gone, and
//   how long the workers go on decoding after that.
//
// The figures are meant to be read beside the same benchmark built from an earlier tree, run
// in turn with it.

#include "bench_support.h"

#include "app/editor_window.h"
#include "editor/editor_model.h"
#include "model/pixel_image.h"

#include "../tests/support/png_writer.h"

#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <thread>

#include <time.h>

using namespace quorl;
using namespace quorl::bench;

namespace {

QPointer<EditorWindow> window;  // a quit closes it

// Runs `work` on the main thread and waits for it.
template <class Work>
void onMain(Work &&work)
{
    QMetaObject::invokeMethod(qApp, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

// Smooth gradients with a grain on every third row: a PNG of about a byte for ten pixels, as a
// photograph's might be (some 9 MB of text at 8000 × 8000), decoded as slowly as any of its size.
QImage grained(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 state = 1;
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = y % 3 == 0 ? int(state >> 31) : 0;
            line[x] = qRgb(x * 255 / side, y * 255 / side, 128 + grain);
        }
    }
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

// The PNG with a text chunk of its own before its end: other bytes for each `copy`, so that a
// paste decodes every copy, from one encoding.
QByteArray pngCopy(const QByteArray &png, int copy)
{
    const qsizetype end = png.size() - 12;  // IEND: length, type, CRC
    const QByteArray text = "Copy" + QByteArray(1, '\0') + QByteArray::number(copy);
    return png.left(end) + test::pngChunk("tEXt", text) + png.mid(end);
}

// Clipboard text of raster layers, one a copy of the PNG.
QByteArray layersText(const QByteArray &png, int copies)
{
    QJsonArray array;
    for (int i = 0; i < copies; ++i) {
        Layer r(LayerKind::raster, QStringLiteral("Copied %1").arg(i));
        r->raster = RasterContent{*PixelImage::blank(1, 1)};
        r->outTime = 10;
        r->transform.position = QPointF(540, 675);
        QJsonObject layer = JsonCodec<Layer>::encode(r).toObject();
        QJsonObject raster = layer.value(QStringLiteral("raster")).toObject();
        raster.insert(QStringLiteral("image"), QString::fromLatin1(pngCopy(png, i).toBase64()));
        layer.insert(QStringLiteral("raster"), raster);
        array.append(layer);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// On the clipboard as another program's copy: no pixels shared with this process.
void putLayers(const QByteArray &text)
{
    onMain([&] {
        auto *data = new QMimeData;
        data->setData(EditorModel::pasteboardType(), text);
        QApplication::clipboard()->setMimeData(data);
    });
}

// The calling thread's processor time.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void waitUntil(const std::function<bool()> &done)
{
    for (;;) {
        bool now = false;
        onMain([&] { now = done(); });
        if (now)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void pasteLargeImage(benchmark::State &state)
{
    const int side = int(state.range(0));
    const QByteArray text = layersText(Bitmap::pngData(grained(side)), 1);
    std::fprintf(stderr, "clipboard: one layer holding a %d × %d image, %.1f MB of text\n", side, side,
                 double(text.size()) / 1e6);
    putLayers(text);
    std::vector<double> longest, busy, command, whole;
    for (auto _ : state) {
        onMain([] {
            window->model()->setDocument(QuorlDocument());
            window->model()->setShowStart(false);
            QCoreApplication::processEvents();
        });
        // A timer due at every turn of the main thread's event loop notes each gap, in wall time
        // and in the main thread's own processor time (what it did, however busy the machine
        // kept it waiting); the main thread alone touches these.
        QTimer *beat = nullptr;
        QElapsedTimer sinceBeat;
        double cpuAtBeat = 0;
        qint64 longestGap = 0;
        double longestBusy = 0;
        onMain([&] {
            beat = new QTimer;
            QObject::connect(beat, &QTimer::timeout, [&] {
                longestGap = std::max(longestGap, sinceBeat.nsecsElapsed());
                sinceBeat.restart();
                const double cpu = threadCpuSeconds();
                longestBusy = std::max(longestBusy, cpu - cpuAtBeat);
                cpuAtBeat = cpu;
            });
            sinceBeat.start();
            cpuAtBeat = threadCpuSeconds();
            beat->start(0);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double given = 0;
        const double seconds = secondsOf([&] {
            onMain([&] {
                QElapsedTimer held;
                held.start();
                window->model()->paste(false);
                given = double(held.nsecsElapsed()) / 1e9;
            });
            waitUntil([] { return !window->model()->document().layers().isEmpty(); });
        });
        // The window's own refreshes for the new layer come in the turns that follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        onMain([&] { delete beat; });
        longest.push_back(double(longestGap) / 1e9);
        busy.push_back(longestBusy);
        command.push_back(given);
        whole.push_back(seconds);
        std::fprintf(stderr,
                     "paste of a %d² image: longest gap %.1f ms, most main-thread processor time in one gap %.1f ms, "
                     "command %.1f ms, landed in %.0f ms\n",
                     side, longest.back() * 1e3, busy.back() * 1e3, given * 1e3, seconds * 1e3);
    }
    onMain([] { window->model()->setDocument(QuorlDocument()); });
    state.counters["longest_gap_ms"] = median(longest) * 1e3;
    state.counters["longest_busy_ms"] = median(busy) * 1e3;
    state.counters["command_ms"] = median(command) * 1e3;
    state.counters["whole_ms"] = median(whole) * 1e3;
}

void pasteAbandoned(benchmark::State &state)
{
    const QByteArray text = layersText(Bitmap::pngData(grained(8192)), 8);
    std::fprintf(stderr, "clipboard: eight layers of 8192 × 8192 images, %.1f MB of text\n", double(text.size()) / 1e6);
    putLayers(text);
    std::vector<double> after;
    for (auto _ : state) {
        EditorModel *editor = nullptr;
        onMain([&] {
            editor = new EditorModel;
            editor->paste(false);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        onMain([&] { delete editor; });
        after.push_back(secondsOf([] { QThreadPool::globalInstance()->waitForDone(); }));
        std::fprintf(stderr, "paste abandoned 0.5 s in: workers went on for %.0f ms\n", after.back() * 1e3);
    }
    state.counters["workers_after_ms"] = median(after) * 1e3;
}

void quitDuringPaste(benchmark::State &state)
{
    const QByteArray text = layersText(Bitmap::pngData(grained(8192)), 8);
    putLayers(text);
    std::vector<double> quit, after;
    for (auto _ : state) {
        QPointer<EditorWindow> shown;
        onMain([&] {
            shown = new EditorWindow;
            shown->show();
            shown->model()->setDocument(QuorlDocument());
            shown->model()->setShowStart(false);
            shown->model()->paste(false);
            // Nothing for the quit to ask about in the other window either.
            if (window)
                window->model()->setDirty(false);
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        quit.push_back(secondsOf([&] {
            onMain([] { EditorWindow::quitAfterAsking(); });
            waitUntil([&] { return !shown; });
        }));
        after.push_back(secondsOf([] { QThreadPool::globalInstance()->waitForDone(); }));
        std::fprintf(stderr, "quit 1 s into the paste: the window went in %.1f ms, workers went on for %.0f ms after\n",
                     quit.back() * 1e3, after.back() * 1e3);
    }
    state.counters["quit_ms"] = median(quit) * 1e3;
    state.counters["workers_after_ms"] = median(after) * 1e3;
}

}  // namespace

BENCHMARK(pasteLargeImage)->Name("PasteLargeImage")->Arg(8000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pasteAbandoned)->Name("PasteAbandoned")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(quitDuringPaste)->Name("QuitDuringPaste")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return runBenchmarksWith<QApplication>(argc, argv, [] {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());  // recent files and settings of the run's own
        // The quit's window going is measured; the run goes on after it.
        QApplication::setQuitOnLastWindowClosed(false);
        window = new EditorWindow;
        window->show();
        QCoreApplication::processEvents();

        runBesideEventLoop();
        if (window)
            window->model()->setDirty(false);  // nobody to ask about saving
        delete window.data();
        return 0;
    });
}
