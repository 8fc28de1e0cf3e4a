#pragma once

// Paints the canvas: the ground, the caption above the artboard, the card and its shadow, the
// artboard as the scene renderer draws it, its frame, the layout grid and the overlays.
//
// The artboard picture is kept between paints, at the device's pixel size, together with the
// part of it that is still true. A paint renders only what it exposes of the rest, in one
// renderer pass clipped to it; while only overlays change (hover, selection, marquee, guides)
// nothing is rendered again. An edit of the document, or a move of the playhead, makes stale
// only where layers draw otherwise than before (where a change may reach everywhere, the whole
// picture); a change of zoom, position or size makes the whole picture stale; the brush preview
// makes stale only the pixels its dabs touched.
//
// While a gesture edits layers as it goes (a drag on the canvas, or a panel control's scrub or
// slider on the layers it changed), what lies under and over the top-level layers it edits is kept as two pictures of the artboard in view: a paint copies the one
// under, draws the edited layers and lays the one over on top, so a drag costs what the edited
// layers cost, whatever lies around them. Only where the one over composites plainly onto what
// is under (no mask reaching across, plain blending above): else the edit renders as any other.
// The pictures are made on worker threads from the press on, in bands side by side, what lies
// near the edited layers first: the press waits for none of it, and the first movement only for
// what of that part has not come in yet (this thread then takes bands of its own). Where neither
// the edited layers nor those over them draw, the picture under them is the one already shown.
// Many edited layers that the gesture only moves are drawn once as well, and then moved as a
// picture by whole pixels; what that shows is owed a true render, which a worker brings once
// they no longer move as that one picture (at the latest, when the gesture ends).
// Until the pictures have come in, a movement renders what it changed as any edit would, unless
// the gesture moves many layers as one picture (drawn afresh they cost more than waiting for
// what lies near them). The pictures outlive their gesture as long as they show the document
// around the same layers: the next drag of those starts with them. A selection that stays a
// moment with no gesture has them made ahead, so that a drag of it starts with them too; so has
// a layer not selected that a press would pick, while the pointer rests on it (one set at a time:
// those replace the selection's).
//
// A render that would hold the main thread long (a large document shown anew, zoomed or
// scrolled, or a group of many layers or a path of many nodes, such as a placed page, wherever
// it shows) runs on a worker thread instead, and the picture shows as soon as it comes in;
// edits made meanwhile keep their pixels stale. The main thread stays free for the person and
// for agents. Meanwhile the view keeps what it showed there: the picture before the edit, or
// that of the view before a zoom, scroll or resize, moved and scaled to this one; the paper
// only where it showed nothing of this artboard yet. Once the program's end has begun, a render
// stops at its next layer.
//
// What a change makes stale on the screen is owed until a paint draws it: the picture's stale
// pixels, the overlays' old and new places, or everything when the caption, the card or the
// grid changed. A paint clears only what it exposes, whether it or `changedArea` came upon the
// change first; `changedArea` tells the widget all that is owed, and `owesUnasked` whether a
// paint came upon changes that it did not draw and that no `changedArea` has told yet.

#include "canvas/canvas_controller.h"
#include "canvas/canvas_overlays.h"
#include "render/render_options.h"

#include <QFutureWatcher>
#include <QImage>
#include <QRegion>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace quorl {

class CanvasPainter {
public:
    explicit CanvasPainter(const CanvasController &canvas);

    // Renders of more than this many layers (times the share of the artboard they cover) run
    // in the background; each node of a path counts as a layer.
    static constexpr qint64 backgroundLayers = 3000;
    // Edited layers of at least this many (what they hold counted) are moved as a picture.
    static constexpr qint64 movingLayers = 16;
    // A top-level layer of at least this many (what it holds counted, and its nodes) counts
    // whole in a render that it reaches, however little of the artboard the render covers.
    static constexpr qint64 crowdedGroup = 256;
    // After a change of view, renders of more than this many (counted as above, and a text's
    // letters each as a layer) run in the background where the picture of the view before can
    // stand in meanwhile: the change shows at once, moved and scaled, and sharp when the picture
    // comes in.
    static constexpr qint64 viewChangeLayers = 1000;
    // Called on the main thread when a picture rendered in the background came in.
    void setPictureReady(std::function<void()> ready) { pictureReady_ = std::move(ready); }
    // Whether a render runs in the background.
    bool rendering() const { return job_.has_value(); }

    // Draws everything within `exposed` (view points) for a device of that pixel ratio.
    void paint(QPainter &painter, const QRegion &exposed, double devicePixelRatio = 1);
    // What the view shows that the state has made stale since it was painted, in view points;
    // the whole view before the first paint.
    QRegion changedArea(double devicePixelRatio = 1);
    // Whether some of what is owed was found by a paint and not told by `changedArea` since.
    bool owesUnasked() const { return !unasked_.isEmpty(); }
    // The whole picture is stale (a video frame came in), and so are the pictures kept around a
    // gesture's layers when they show a video.
    void invalidate();
    // This part of the artboard (artboard coordinates) is stale.
    void invalidate(const QRectF &artboardArea);
    // The document was replaced: nothing drawn of the one that went, nor anything kept to draw
    // it, is kept, so that it goes from memory now rather than at the next paint (which a
    // window not shown may never make); the whole picture is stale.
    void forgetDocument();

    // What the last paint rendered, in device pixels: tests and the benchmark read it.
    qint64 lastRenderedPixels() const { return lastRendered_; }
    // What the last paint laid from the pictures kept around a gesture's layers (the edited
    // layers drawn between them, or moved as their picture), in device pixels.
    qint64 lastPicturedPixels() const { return lastPictured_; }
    int renderPasses() const { return renderPasses_; }
    // Whether the last paint drew from the pictures kept around a gesture's layers, and from the
    // one of its layers moved as a picture.
    bool drewFromGesturePictures() const { return drewFromPictures_; }
    bool drewMovedPicture() const { return drewMoved_; }

    // The transparency checkerboard's squares: 12 view points, from the artboard's corner.
    static constexpr double checkerCell = 12;

private:
    struct Key {
        ViewTransform view;
        QSize size;
        double dpr = 1;
        double time = 0;
        std::optional<QUuid> hidden;
        friend bool operator==(const Key &, const Key &) = default;
    };

    // What the view shows besides the artboard picture.
    struct Surround {
        QString caption;
        QRectF card;
        std::optional<LayoutGrid> grid;
        QList<OverlayItem> overlays;
        QRegion overlayArea;  // view points
    };

    // The pictures around the layers a gesture edits.
    struct GesturePictures {
        Key key;
        QuorlDocument shell;               // the document without its active artboard's layers
        qsizetype first = 0, count = 0;    // the edited top-level layers
        QList<Layer> below, edited, above; // the layers pictured under, as moved and over
        QImage under, over;                // over: null when nothing lies over them
        // The edited layers alone on transparent pixels over `movingRect` (device pixels of the
        // view, unclipped by the artboard), as `edited` holds them; null when they are drawn
        // afresh at each paint.
        QImage moving;
        QRect movingRect;
        bool video = false;                // they show video frames, as the provider had them
        // The edited layers hold effects or a material, which are worked out on a bitmap of the
        // artboard: the moving picture shows them true only while all they reach lies on it.
        bool boardBound = false;
        std::optional<QRectF> editedBox;  // what `edited` draws (drawnBox)
        // Where under and over are drawn yet (device pixels): all of them when `whole`.
        QRegion made;
        bool whole = true;
    };
    // Pictures on their way from worker threads, which draw into them until their parts finish:
    // first what lies near the edited layers (and the moving picture), then the rest.
    struct Making {
        std::shared_ptr<GesturePictures> pictures;
        QList<QFuture<void>> near, far;
        QRegion nearArea;
    };
    // How a rendering starts: on the paper (white, the checkerboard, the background), on
    // transparent pixels, or over what is there.
    enum class Ground { paper, clear, keep };

    Key keyNow(double dpr) const;
    void renderArea(QImage &target, const QRegion &area, const QuorlDocument &doc, Ground ground, double dpr);
    // Counts a render of `area` (device pixels) in what the last paint rendered.
    void countRendered(const QRegion &area);
    // Renders `area` (device pixels of the view) into `target`, whose top-left pixel is `corner`
    // of the view; touches nothing of the painter, so a worker thread may run it.
    static void renderInto(QImage &target, QPoint corner, const QRegion &area, const QuorlDocument &doc, Ground ground,
                           const ViewTransform &view, double dpr, const RenderOptions &options, bool clipToArtboard = true);
    // Whether rendering `area` of the artboard in view would keep the main thread long: costs
    // more than `limit` layers, letters counted when `letters`.
    bool heavy(const QRegion &area, const QRect &board, const QuorlDocument &doc, qint64 limit = backgroundLayers,
               bool letters = false);
    // The device pixels a top-level layer may draw on in the view; nothing when unknown. Kept
    // while the layer and the view stay as they are.
    std::optional<QRect> groupReach(const Layer &layer);
    // Whether the kept picture can stand for most of `bare` (device pixels no picture of this
    // view showed yet) and rendering `need` would keep the main thread past a frame.
    bool slowAfterViewChange(const QRegion &need, const QRegion &bare, const QRect &board, const QuorlDocument &doc);
    // The device pixels of this view that the kept picture covers whole, and how it maps there.
    std::optional<std::pair<QRegion, QTransform>> keptReach() const;
    void startJob(const QRegion &area, const QuorlDocument &doc, double dpr);
    void finishJob();
    // Pixels a render in the background will bring are stale after all.
    void jobMissed(const QRegion &pixels);
    // Whether the pictures show the document but for its edited layers.
    bool picturesFit(const GesturePictures &g, const QuorlDocument &doc) const;
    // Pictures that came in whole, drawn again where an edit from outside the gesture (an agent's
    // call) made the layers under or over the edited ones, or the document around them, draw
    // otherwise, as the view itself is: then they fit again. False, changing nothing, where they
    // cannot be kept so (a layer came or went, or a change may reach everywhere).
    bool followAround(GesturePictures &g, const QuorlDocument &doc);
    // Notes a panel control's gesture under way and the layers it changed since the last follow.
    void followPanel(const QuorlDocument &doc);
    // The top-level layers a panel's gesture changed, or the selection before it changed any.
    std::pair<qsizetype, qsizetype> panelRange(const QuorlDocument &doc) const;
    // Whether what layers draw within `box` (artboard coordinates; nothing: not known) lies on
    // the artboard.
    static bool onBoard(const QuorlDocument &doc, const std::optional<QRectF> &box);
    // What the top-level layers draw together, as far as the renderer bounds it; nothing when it
    // cannot tell.
    static std::optional<QRectF> drawnBox(const QuorlDocument &doc, const QList<Layer> &layers, const RenderOptions &options);
    // Sets the pictures going when a gesture's edits allow them, takes them once they came in,
    // and drops them after it.
    void followGesture(const QuorlDocument &doc);
    // With `around`, pictures that fit (whole, or on their way as `inFlight`), only the edited
    // layers are drawn again.
    void startMaking(const QuorlDocument &doc, qsizetype first, qsizetype last, const GesturePictures *around = nullptr,
                     const Making *inFlight = nullptr);
    // The top-level layers holding those layers, or the selection, first and last (last < 0:
    // none), and whether pictures around them can be made.
    std::pair<qsizetype, qsizetype> rangeOf(const QuorlDocument &doc, const QSet<QUuid> &ids) const;
    std::pair<qsizetype, qsizetype> selectedRange(const QuorlDocument &doc) const;
    // The layer under the pointer that a press of the select tool would pick, when not selected.
    std::optional<QUuid> pressPick() const;
    // The range a press would drag: that layer's when the pointer rests and its pictures can be
    // made, else the selection's.
    std::pair<qsizetype, qsizetype> dragRange(const QuorlDocument &doc, bool rested) const;
    bool picturable(const QuorlDocument &doc, qsizetype first, qsizetype last) const;
    // Whether pictures around that range fit, or are on their way.
    bool picturesAround(const QuorlDocument &doc, qsizetype first, qsizetype last) const;
    // Makes the pictures around what a press would drag when the picture shown is up to date
    // and no gesture is under way.
    void prepare();
    // Takes what has come in of the pictures on their way, after waiting for the parts near the
    // edited layers, or for all of them, with `wait`.
    enum class Wait { none, near, all };
    void takeMade(Wait wait);
    // How far (device pixels) the moving picture lies from where it was drawn, when the edited
    // layers are those it shows moved alike; nothing when they must be drawn afresh. In place only
    // when they lie exactly where it was drawn, not moved by less than a pixel.
    struct Moved {
        QPoint by;
        bool inPlace = false;
    };
    std::optional<Moved> movedBy(const QuorlDocument &doc) const { return movedBy(*pictures_, doc); }
    std::optional<Moved> movedBy(const GesturePictures &g, const QuorlDocument &doc) const;
    // How far (artboard units) the edited layers lie from where the pictures were drawn, when
    // they are those layers moved alike.
    std::optional<QPointF> shiftOf(const GesturePictures &g, const QuorlDocument &doc) const;
    // Where the document changed since the picture was drawn, when only the edited layers of the
    // pictures changed and they moved alike; nothing otherwise.
    std::optional<QList<QRectF>> movedDamage(const QuorlDocument &doc) const;
    // The pixels the moving picture showed are owed a true render: from a worker, while the
    // screen keeps showing them, unless one is under way.
    void retireMoved();
    RenderOptions renderOptions() const;
    // Brings the picture's true part up to the state; the view points made stale, or nothing
    // when the whole picture is.
    std::optional<QRegion> followState(double dpr);
    Surround surroundNow(QList<OverlayItem> overlays) const;
    // Brings the picture and the surround up to the state; what they show stale is owed.
    void follow(QList<OverlayItem> overlays, double dpr);
    // `area` (view points) shows something stale.
    void owe(const QRegion &area);
    // Draws the artboard's picture where exposed; false when there is none to draw.
    bool paintArtboard(QPainter &painter, const QRegion &exposed, double dpr);
    // The view is about to change: what the screen shows is kept to show in the new view until
    // its render comes in.
    void keepShown();
    // Draws onto the screen's copy, within `area`, what the view showed before it changed; the
    // pixels drawn. The picture there is not true: it stays out of `valid_`, and `cache_` does not
    // hold it.
    QRegion showKept(const QRegion &area);
    void drawGrid(QPainter &painter) const;

    const CanvasController &canvas_;
    // Copies pixels of the picture to its copy in the screen's pixel order.
    void showPixels(const QRegion &pixels);

    QImage cache_;          // the artboard picture, device pixels, the view's size
    // What the view shows of the artboard, in the screen's pixel order: the true pixels of cache_,
    // and the kept picture where none came in yet.
    QImage screen_;
    QRegion valid_;         // device pixels of cache_ that are true
    // Device pixels of screen_ that show a picture of the artboard (`heldBoard_`) in this view,
    // true or stale.
    QRegion held_;
    QUuid heldBoard_;
    // What the screen showed before the last change of view, and where it showed the artboard;
    // it and screen_ trade places at each change, so neither is allocated anew.
    QImage kept_;
    struct Kept {
        ViewTransform view;
        double dpr = 1;
        QRegion held;
    } keptView_;
    std::optional<Key> key_;
    QuorlDocument drawn_;   // the document the valid pixels show (shares its data)
    std::optional<Surround> shown_;
    QRegion owed_;     // view points showing something stale, not painted since
    QRegion unasked_;  // of them, those a paint came upon that changedArea has not told
    std::optional<GesturePictures> pictures_;
    std::optional<Making> making_;
    QList<QFuture<void>> lastParts_;  // of the pictures made last, taken or not
    QRegion moved_;  // device pixels of cache_ that show the moving picture, not a render
    const void *picturedGesture_ = nullptr;  // the canvas's gesture, or a panel's drive
    // A panel control's gesture under way: the top-level layers it changed, and whether the
    // playhead moved meanwhile (a key dragged on the timeline), when pictures of one time are no use.
    const GestureDrive *panelGesture_ = nullptr;
    const GestureDrive *seenGesture_ = nullptr;  // the one open at the last follow, followed or not
    QSet<QUuid> panelEdited_;
    bool panelTimeMoved_ = false;
    // The render running in the background: what it was made for and will bring.
    struct Job {
        Key key;
        QRegion area;   // device pixels
        QRegion stale;  // of them, made stale since it started
        // Set once all it brings is stale: it stops at its next layer, and another may start.
        std::shared_ptr<std::atomic<bool>> dropped;
        // Whether it runs, ran to its end, or runs on a document that was replaced meanwhile.
        enum State { running, finished, replaced };
        std::shared_ptr<std::atomic<int>> state;
    };
    std::optional<Job> job_;
    struct Reach {
        Layer layer;  // as it was measured
        Key key;
        std::optional<QRect> pixels;
    };
    QHash<QUuid, Reach> reaches_;
    QFutureWatcher<QImage> watcher_;
    QTimer prepareTimer_;  // a selection staying this long has its pictures made
    std::optional<QPointF> restPoint_;  // where the pointer was when that timer started
    std::function<void()> pictureReady_;
    bool drewFromPictures_ = false;
    bool drewMoved_ = false;
    int picturesMade_ = 0;  // for that gesture: edits that keep reaching beyond them stop it
    int picturesStarted_ = 0;  // ever
    qint64 lastRendered_ = 0;
    qint64 lastPictured_ = 0;
    int renderPasses_ = 0;
    bool painted_ = false;  // a frame was painted

    friend struct CanvasPainterTesting;
};

// Reaches into the gesture pictures, for tests only.
struct CanvasPainterTesting {
    // While held, the workers drawing them wait (five seconds at most).
    static void holdPictures(bool held);
    // How many times they were set going.
    static int picturesStarted(const CanvasPainter &painter) { return painter.picturesStarted_; }
    // Whether some of them are still being drawn.
    static bool picturesComing(const CanvasPainter &painter);
};

}  // namespace quorl
