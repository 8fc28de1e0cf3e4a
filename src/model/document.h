#pragma once

// The whole document as one value: canvas, motion settings, artboards with their layer trees,
// texture assets and soundtrack. Copies share their arrays until one of them is edited, so the
// undo stack and background jobs keep whole documents for the price of a reference count.
//
// Every layer query and edit addresses the active artboard's tree only.

#include "artboard.h"
#include "soundtrack.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <limits>
#include <span>

namespace quorl {

// Frame rates a document can hold: every frame computation divides by it, so a rate that is
// zero, negative or not finite (from a file or an agent) falls back to the default, and the
// rest is kept within a range playback can honour.
inline constexpr double defaultFps = 30;
inline constexpr double minFps = 1;
inline constexpr double maxFps = 1000;
double clampFps(double fps);

// A layer's place: first an index into the active artboard's top level, then into children.
using IndexPath = QList<int>;

struct LayoutGrid {
    bool visible = false;
    qint64 columns = 6;
    double gutter = 20;
    double margin = 60;
    double baseline = 0;

    QList<QRectF> columnRects(QSizeF size) const;
    friend bool operator==(const LayoutGrid &, const LayoutGrid &) = default;
};

struct DisplayRow {
    Layer layer;
    int depth = 0;
};

// A video layer whose sound plays, and the document seconds in which it may.
struct AudibleVideoLayer {
    Layer layer;
    double start = 0;
    double end = 0;
};

class QuorlDocument {
public:
    static constexpr qint64 currentVersion = 3;
    // Artboards a document holds at the most: far more than anyone lays out, few enough that the
    // window's list of them stays quick. A file with more is not opened.
    static constexpr qsizetype maxArtboards = 1000;
    // "a document holds at most 1,000 artboards": why no more can be added or opened.
    static QString tooManyArtboards();
    // The longest a document is made: one day, so that duration × fps stays far inside 32-bit
    // frame counts even at the highest frame rate, and the timeline's ruler can still be read.
    // Every edit holds the duration to it, whatever set it (a sound fitted, a span, a tool), and
    // so does the file reader.
    static constexpr double maxDuration = 86400;
    static double heldDuration(double seconds) { return std::min(seconds, maxDuration); }

    qint64 version = currentVersion;
    double width = 1080;
    double height = 1350;
    double fps = 30;
    double duration = 10;
    LayoutGrid grid;
    QList<Artboard> artboards;  // never empty
    qint64 activeIndex = 0;     // always a valid index of artboards
    std::optional<QList<TextureAsset>> textureAssets;
    std::optional<Soundtrack> soundtrack;

    // A new document: one white "Artboard 1" without layers.
    QuorlDocument();

    double frameDuration() const { return 1.0 / fps; }
    QPointF center() const { return {width * 0.5, height * 0.5}; }

    // The active artboard's top level; the mutable form edits it in place.
    const QList<Layer> &layers() const { return artboards[activeIndex].layers; }
    QList<Layer> &layers() { return artboards[activeIndex].layers; }
    RGBA background() const { return artboards[activeIndex].background; }
    void setBackground(const RGBA &c) { artboards[activeIndex].background = c; }

    // ---- tree queries -------------------------------------------------------------------
    // Depth-first pre-order; a layer before its children; the first match wins.
    static std::optional<IndexPath> find(const QUuid &id, const QList<Layer> &layers, const IndexPath &prefix = {});
    std::optional<IndexPath> find(const QUuid &id) const { return find(id, layers()); }
    std::optional<Layer> layer(const std::optional<QUuid> &id) const;
    // The path must name a layer (as find or parentPath returned it for this value).
    Layer layerAt(const IndexPath &path) const;
    std::optional<IndexPath> parentPath(const QUuid &id) const;
    std::optional<QUuid> parentID(const QUuid &id) const;
    // The layer itself or its nearest ancestor that is a container group.
    std::optional<QUuid> containerLayer(const QUuid &id) const;
    // The layer and every ancestor visible, and (outside design time) inside their time ranges.
    bool isEffectivelyVisible(const QUuid &id, double t) const;
    QList<Layer> allLayers() const;
    // The layers whose id is in the set and that have no such ancestor, in pre-order: a
    // descendant named with its ancestor travels inside it.
    QList<Layer> topmost(const QSet<QUuid> &ids) const;
    // What the canvas offers for picking: container groups open (when visible and unlocked).
    QList<Layer> pickableLayers() const;
    // Layers-panel rows, topmost first; expanded groups followed by their children.
    QList<DisplayRow> displayRows(const QSet<QUuid> &expanded) const;
    QTransform worldTransform(const QUuid &id, double t) const;
    QTransform parentTransform(const QUuid &id, double t) const;
    // The same for the layer at a path of the active artboard.
    QTransform parentTransform(const IndexPath &path, double t) const;
    // Artboard-space box; nothing for an id that is not found.
    std::optional<QRectF> worldBounds(const QUuid &id, double t, bool visual) const;

    // ---- tree edits (no undo, no notification: the editor does both) --------------------
    // Runs the change on the layer with that id, in place; false when there is none.
    bool update(const QUuid &id, const std::function<void(Layer &)> &change);
    // Removes every layer with an id in the set, at any depth, with its subtree.
    QList<Layer> remove(const QSet<QUuid> &ids);
    // Runs the change on the top level (empty path) or on the children of the layer named.
    void modifySiblings(const IndexPath &parentPath, const std::function<void(QList<Layer> &)> &change);
    static void modify(QList<Layer> &layers, std::span<const int> path, const std::function<void(Layer &)> &change);
    // The same on the active artboard's layer at `path`, which must be a valid path.
    void modifyAt(const IndexPath &path, const std::function<void(Layer &)> &change);

    // Counts the images of every artboard's layers, at any depth, and of the texture assets.
    void tallyImages(ImageTally &tally) const;
    static void tallyImages(const QList<Layer> &layers, ImageTally &tally);

    // ---- textures -----------------------------------------------------------------------
    QList<TextureAsset> textures() const { return textureAssets.value_or(QList<TextureAsset>()); }
    std::optional<TextureAsset> texture(const QUuid &id) const;
    // "Grain" for a built-in texture, the asset's name, or "Missing texture".
    QString textureName(const QString &textureRef) const;

    // ---- artboards and the sequence -----------------------------------------------------
    std::optional<qsizetype> artboardIndex(const QUuid &id) const;
    const Artboard &activeArtboard() const { return artboards[activeIndex]; }
    Artboard &activeArtboard() { return artboards[activeIndex]; }
    bool isSequenced() const;
    // The placed artboard shown at t, later artboards winning where spans overlap.
    std::optional<qsizetype> sequencedIndex(double t) const;
    // The document as shown at t: the sequenced artboard made active, or a black blank one.
    QuorlDocument frame(double t) const;
    QList<AudibleVideoLayer> audibleVideoLayers() const;

    friend bool operator==(const QuorlDocument &, const QuorlDocument &) = default;
};

// Their fields are described in document_file.cpp.
extern template struct JsonCodec<LayoutGrid>;
extern template struct JsonCodec<QuorlDocument>;

// What one read may make the program hold, beyond the bounds each value has on its own.
struct DocumentReadLimits {
    // Decoded pixels of all the document's images together, in bytes (the memory guard's share
    // for documents, where the caller has one).
    quint64 pixelBytes = std::numeric_limits<quint64>::max();
};

// The ".quorl" file: one compact JSON object. Reading is strict and all-or-nothing (DecodeError
// naming the bad field or the bound passed); writing fails whole (EncodeError) on a value that
// could not be read back.
QuorlDocument readDocument(const QByteArray &bytes, const DocumentReadLimits &limits = {});
QByteArray writeDocument(const QuorlDocument &doc);
// The same bytes into the file at `path`, written as they are made and put in place whole or
// not at all. Throws EncodeError as writeDocument does; false with the system's reason in
// `failure` (the old file as it was) when the file cannot be written.
bool writeDocumentFile(const QuorlDocument &doc, const QString &path, QString *failure);
inline constexpr const char *documentExtension = "quorl";

}  // namespace quorl
