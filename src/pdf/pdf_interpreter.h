#pragma once

// The interpreter of one page's content stream: graphics state and its save stack, the current
// path in document coordinates, and the stack of open groups that finished layers go into.

#include "pdf_color_space.h"
#include "pdf_content.h"
#include "pdf_font.h"
#include "pdf_image_budget.h"
#include "pdf_objects.h"
#include "pdf_progress.h"

#include "model/layer.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QHash>
#include <QPainterPath>
#include <QSet>
#include <QTransform>

#include <deque>
#include <memory>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <variant>
#include <vector>

class QPDF;

namespace quorl {

class PDFScanner;
struct PDFObject;

class PDFInterpreter {
public:
    // The initial states of the file's optional-content groups, by object identity.
    struct LayerStates {
        QSet<qint64> hidden;
        QSet<qint64> locked;
    };

    // A fill or stroke paint.
    struct Paint {
        enum class Kind { color, gradient, unknown };
        Kind kind = Kind::color;
        RGBA color{0, 0, 0, 1};
        bool radial = false;
        RGBA from, to;
        QPointF start, end;

        static Paint solid(const RGBA &c)
        {
            Paint p;
            p.color = c;
            return p;
        }
        static Paint unknownPaint()
        {
            Paint p;
            p.kind = Kind::unknown;
            return p;
        }
        // The one colour a stroke, text or image mask can take.
        RGBA solidColor() const;
        // Fill kind, colours and angle of a shape.
        void applyFill(ShapeContent &content) const;
    };

    struct State {
        QTransform ctm;
        PDFColorSpace fillSpace;
        PDFColorSpace strokeSpace;
        Paint fill;
        Paint stroke;
        double lineWidth = 1;
        LineCap cap = LineCap::butt;
        LineJoin join = LineJoin::miter;
        QList<double> dash;
        double fillAlpha = 1;
        double strokeAlpha = 1;
        double groupAlpha = 1;
        BlendMode blend = BlendMode::normal;
        BlendMode groupBlend = BlendMode::normal;
        std::optional<QPainterPath> clip;
        double fontSize = 1;
        double charSpacing = 0;
        double wordSpacing = 0;
        double hScale = 1;
        double leading = 0;
        double rise = 0;
        qint64 renderMode = 0;
        std::shared_ptr<PDFFont> font;
    };

    // One text-showing operation, waiting to be joined with its neighbours into layers.
    struct TextRun {
        struct Glyph {
            quint32 code = 0;
            QPointF origin;  // in document coordinates
        };
        std::shared_ptr<PDFFont> font;
        QString text;  // with spaces for wide gaps
        QList<Glyph> glyphs;
        // Glyph space (one unit per em) to the document, less the translation: one showing
        // operation moves its glyphs only along the baseline.
        QTransform glyphMatrix;
        QPointF start;
        QPointF end;
        double em = 0;
        QPointF direction;
        bool skewed = false;
        RGBA fill;
        RGBA stroke;
        double strokeWidth = 0;
        qint64 mode = 0;
        double opacity = 1;
        BlendMode blend = BlendMode::normal;

        QTransform matrix(const Glyph &g) const
        {
            return glyphMatrix * QTransform::fromTranslate(g.origin.x(), g.origin.y());
        }
        bool sameStyle(const TextRun &o) const;
    };

    struct Container {
        struct Transparency {
            double opacity = 1;
            BlendMode blend = BlendMode::normal;
        };
        struct Clip {
            QPainterPath path;
            Qt::FillRule rule = Qt::WindingFill;
        };
        struct SoftMask {
            Layer mask;
        };
        struct Root {};
        struct OptionalLayer {};
        using Kind = std::variant<Transparency, Clip, SoftMask, Root, OptionalLayer>;

        Kind kind = Root{};
        std::optional<QString> name;
        bool hidden = false;
        bool locked = false;
        std::optional<qsizetype> depth;
        QList<Layer> layers;
    };

    // Work limits of one page: a hostile file ends with what was built so far. The budget is
    // counted in work units: one per token of content (operands, the elements inside them and
    // operators alike), and for the costly steps what they cost (path elements through clip
    // operations and layer conversions, image pixels). An operator with its operands takes some
    // four tokens: room for about six million operators, while a page whose work is all in
    // operands (a long run of them, one vast array) ends within a second or two.
    static constexpr qint64 pageBudget = 24'000'000;
    // Work between two looks at whether the import was cancelled (and at its progress).
    static constexpr qint64 unitsPerCheck = 16384;
    // What the costly steps are charged, per path element taking part and per image pixel.
    static constexpr qint64 booleanCostPerElement = 3;
    // Outlines with more elements take part in no path boolean: a clip keeps its own outline
    // instead of the exact intersection, and a clip group is kept rather than tested. Either
    // way the picture is the same; only a redundant group may stay.
    static constexpr int maxExactElements = 4000;
    static constexpr qint64 pixelsPerUnit = 16;
    // Stream bytes an operator decodes besides forms and images (colour profiles, lookup
    // tables, function samples, font programs and maps), charged per so many bytes.
    static constexpr qint64 decodedBytesPerUnit = 64;
    static constexpr qint64 maxSavedStates = 4096;
    static constexpr qsizetype maxContainers = 128;
    static constexpr int maxFormDepth = 16;
    static constexpr qsizetype maxContentBytes = 128 * 1024 * 1024;
    // Layers an import may make, groups and masks among them: `base`, and `perContentByte`
    // more for every byte of content stream it has read (as the file stores it), each stream
    // counted once however often it is painted. Every object of an honest page is written in
    // some content, several bytes each, so such a page imports whole whatever its size; forms
    // that paint one another fan a few hundred bytes out to tens of thousands of layers, more
    // than a window can draw and edit at a usable speed, and stop near `base`. A page that
    // would make more ends, as a spent budget ends it, with the layers it made first, and the
    // import says so; a document applies the same rule to all its pages' layers and content.
    struct LayerRule {
        qint64 base = 10'000;
        qint64 perContentByte = 1;
        // The layers allowed once `contentBytes` of content were read.
        qint64 allowance(qint64 contentBytes) const;
    };
    // The content streams read, each once: identity to the bytes it takes in the file.
    using ContentRead = QHash<qint64, qint64>;
    // Shown glyphs and text kept for layers; text past these still moves the text position.
    static constexpr qint64 maxGlyphs = 100'000;
    static constexpr qint64 maxTextCharacters = 2'000'000;
    static constexpr qsizetype maxFonts = 512;

    // Decoded images of the page, by image stream and, for stencil masks, the fill colour.
    struct ImageKey {
        qint64 stream = 0;
        std::optional<RGBA> fill;
        friend bool operator<(const ImageKey &a, const ImageKey &b)
        {
            auto tuple = [](const ImageKey &k) {
                const RGBA c = k.fill.value_or(RGBA());
                // −0 and 0 are one colour.
                return std::make_tuple(k.stream, k.fill.has_value(), c.r + 0.0, c.g + 0.0, c.b + 0.0, c.a + 0.0);
            };
            return tuple(a) < tuple(b);
        }
    };

    // `page` is a page object of `pdf`, which outlives the interpreter.
    PDFInterpreter(QPDF &pdf, QPDFObjectHandle page, LayerStates layerStates, double duration);

    // Scans the page's content streams with the operator table.
    void run();

    // ---- groups ----------------------------------------------------------------------------
    static Layer group(const QString &name, const QList<Layer> &children, bool hidden, double duration);
    void endGroup();
    // Adds a finished layer to the innermost container, within the page's bounds; one of joined
    // strokes may pass its bound on layers.
    void emit(const Layer &layer, bool joinedStrokes = false);
    QString nextName(const QString &base);
    void save();
    void restore();

    // ---- paths -----------------------------------------------------------------------------
    // A path layer named from `base` and its content (not yet attached).
    // `subpaths` and `drawn` are the same outline; the drawn form gives the centre.
    std::optional<std::pair<Layer, ShapeContent>> shapeLayer(const QString &base, const QList<Subpath> &subpaths,
                                                             const QPainterPath &drawn);
    // The same from the outline alone and its bounds (those of the drawn form).
    std::optional<std::pair<Layer, ShapeContent>> shapeLayer(const QString &base, QList<Subpath> subpaths,
                                                             const QRectF &bounds);
    void paintPath(bool fill, bool stroke, bool evenOdd, bool close);
    // A page makes one layer per painted path up to its bound on layers. Past it, strokes of one
    // opaque look (no dashes, normal blending: one outline stroked once covers what each stroked
    // alone did) painted one after another share a layer, until it holds `maxJoinedNodes` nodes,
    // rather than the page ending there: content a form repeats over and over past what the
    // page wrote out comes in drawn as it was. An outline the layer already holds adds nothing, so
    // that it costs what it costs once. Anything else past the bound ends the page, as does a
    // stroke of another look once strokes were joined.
    static constexpr qsizetype maxJoinedNodes = 8192;
    // Within the bound, once the layers held take this share of the memory a document may take
    // (`imageBudget`), strokes of one look painted one after another are joined as well, so that a
    // page of very many lines comes in whole rather than ending at that memory; any other path
    // still has a layer of its own, up to the memory itself.
    static constexpr quint64 joinPastShareOfMemory = 2;  // a half
    // Gives every layer that strokes were joined into the position at the centre of what it
    // holds, as a path layer of its own has, keeping where it draws; `layers` are the page's.
    void centreJoinedStrokes(QList<Layer> &layers) const;
    // Maps a user-space point to the document; nothing when the result is not usable.
    std::optional<QPointF> toDocument(double x, double y) const;
    bool pathIsEmpty() const { return path.isEmpty(); }

    // ---- paint -------------------------------------------------------------------------------
    void setDevice(PDFScanner &scanner, PDFColorSpace space, bool stroke);
    void setSpace(PDFScanner &scanner, bool stroke);
    void setColor(PDFScanner &scanner, bool stroke);

    // ---- text ---------------------------------------------------------------------------------
    void setFont(PDFScanner &scanner);
    void show(const QList<PDFObject> &items);
    // Pending text runs become layers of the innermost container.
    void flushText();
    std::optional<Layer> typeLayer(const QList<QList<TextRun>> &lines, std::optional<double> leading);
    std::optional<Layer> outlineLayer(const QList<TextRun> &runs);

    // ---- graphics state, soft masks, forms, images, marked content, shadings ----------------
    void graphicsState(PDFScanner &scanner, const QString &name);
    void setSoftMask(const PDFDict &mask, PDFScanner &scanner);
    void drawXObject(PDFScanner &scanner, const QString &name);
    void runForm(const PDFStream &form, const PDFDict &dict, PDFScanner &scanner,
                 const std::function<void(State &)> &setup);
    void drawImage(const PDFStream &stream, const PDFDict &dict, const PDFColorSpace::Lookup &lookup);
    void beginMarked(PDFScanner &scanner, bool properties);
    void endMarked();
    Paint pattern(PDFScanner &scanner, const QString &name);
    Paint gradient(const PDFDict &shading, const QTransform &toDocument);
    void shade(PDFScanner &scanner, const QString &name);
    // Looks colour-space names up in the resources of the content being scanned.
    PDFColorSpace::Lookup colorSpaceLookup() const;

    // A named resource of the content being scanned ("ColorSpace", "XObject", …).
    std::optional<QPDFObjectHandle> resource(const char *category, const QString &name) const;

    // ---- geometry shared with the driver and the groups ------------------------------------
    // A single axis-aligned rectangle on a 0.1-unit grid (three corners pass too).
    static bool isRectangle(const QPainterPath &path);
    // A rectangle that fills its bounding box: isRectangle, and every edge runs along an axis, so
    // three corners (a right triangle as a fill or a clip) do not pass.
    static bool fillsItsBox(const QPainterPath &path);
    // Whether clipping the layer by the clip would change nothing.
    static bool isInside(const Layer &layer, const QPainterPath &clip, Qt::FillRule rule);
    // The candidate's colour when it is a page-filling paper rectangle.
    static std::optional<RGBA> paper(const std::optional<Layer> &candidate, QPointF offset, QSizeF size);
    // Removes the paper layer from the bottom and returns its colour; white when none.
    static RGBA paperColor(QList<Layer> &layers, QSizeF size);
    // A PDF blend-mode name (without the slash); unknown names give normal.
    static BlendMode blendMode(const QString &name);
    static std::optional<QList<double>> numbers(PDFScanner &scanner, int n);

    // Counts work against the page's budget; false once it is spent, the page has made all
    // the layers it may, its images would pass their memory, or the import was cancelled, after
    // which every scan of the page stops.
    bool spend(qint64 units);
    // Charges what the operator that just ran decoded from streams.
    bool spendDecoded();
    // Whether a content stream of the page may go on being decoded: not once the page has ended
    // (the import cancelled among the reasons), however large the stream.
    bool goOnDecoding();
    bool budgetSpent() const
    {
        return spent_ > budget || cancelled_ || tooManyLayers_ || imagesExceeded_ || gaveWay_ || outOfMemory_;
    }
    qint64 spent() const { return spent_; }
    bool wasCancelled() const { return cancelled_; }
    // Whether the page spent its work budget, and so ended with what it had built by then.
    bool ranOutOfWork() const { return spent_ > budget; }
    // Whether the page reached its bound on layers and ended with those it had made.
    bool madeTooManyLayers() const { return tooManyLayers_; }
    qint64 layersMade() const { return layersMade_; }
    // Whether the page's layers would have passed the memory `imageBudget` leaves them, and the
    // page ended with those it had made.
    bool ranOutOfMemory() const { return outOfMemory_; }
    // Whether the page showed visible glyphs past `maxGlyphs`, whose text made no layer.
    bool leftOutGlyphs() const { return glyphsLeftOut_; }
    // The strokes past the bound on layers that were joined, and the layers they went into.
    qint64 strokesJoined() const { return strokesJoined_; }
    qint64 layersJoinedInto() const { return layersJoinedInto_; }
    // The layers made before the first that strokes were joined into for the memory they took,
    // when strokes were joined for that.
    std::optional<qint64> joinedForMemoryPast() const { return joinedForMemoryPast_; }
    // Takes the memory a layer the page is about to keep takes (LayerMemory: its value and the
    // views of it) from `imageBudget`; false, and the page ends with what it made, once it would
    // pass it (a picture's layer as its image, below), or when the page must give way to one
    // before it.
    bool takeLayerBytes(quint64 bytes, bool picture = false);
    // Takes memory the page is about to hold for its images (four bytes a pixel, or the bytes
    // a decoder works from) from `imageBudget`; false, and the page ends with nothing more, once
    // it would pass it, or when the page must give way to one before it. A picture that would
    // fit but for the layers the page made before it ends the page with them, as a path would;
    // one that would not fit even without them refuses the import.
    bool takeImageBytes(quint64 bytes);
    // Gives back what the page held for a while (a decoder's data, once its pixels are made).
    void giveBackImageBytes(quint64 bytes);
    // Whether the page's images would have taken more than `imageBudget` leaves them.
    bool imagesExceeded() const { return imagesExceeded_; }
    // Whether the page stopped to give its memory to a page before it, to be read again later.
    bool gaveWay() const { return gaveWay_; }
    // Credits the bytes a content stream takes in the file to the page, once per stream.
    void readContent(const QPDFObjectHandle &stream);
    const ContentRead &contentRead() const { return contentRead_; }
    // Image streams the page painted that could not be decoded, each counted once.
    qsizetype imagesUnread() const { return imagesUnread_.size(); }
    // The layers the page may make with the content it has read so far.
    qint64 layerBound() const { return layerRule.allowance(std::min(contentBytes_, fileBytes)); }

    QPDF &pdf;
    QPDFObjectHandle page;
    LayerStates layerStates;
    double duration = 10;
    QTransform pageToDoc;
    QSizeF size;
    State state;
    std::vector<State> saved;
    Bezier::PathBuilder path;  // keeps which subpaths "h" closed: an open one stays open
    std::optional<Qt::FillRule> pendingClip;
    QTransform textMatrix;
    QTransform lineMatrix;
    // Shared with the pages interpreted before and after this one on the same thread.
    std::shared_ptr<PDFFontContext> fontContext = std::make_shared<PDFFontContext>();
    QHash<qint64, std::shared_ptr<PDFFont>> fonts;
    QList<TextRun> runs;
    std::vector<Container> containers;
    QList<bool> marks;
    QTransform patternBase;
    QHash<QString, int> counts;
    int depth = 0;
    // The resource dictionaries of the streams being scanned, innermost last; a name missing
    // from a form's resources is looked up in its painter's.
    std::vector<QPDFObjectHandle> resources;
    std::map<ImageKey, QImage> images;
    // Reports progress and is asked whether to stop; may be null.
    PDFImportProgress *progress = nullptr;
    // This page's budget and rule on layers (tests lower them).
    qint64 budget = pageBudget;
    LayerRule layerRule;
    // The memory the page's layers and images may take: every image decoded, at the size its decoder
    // makes, the data it is decoded from while it is, the pixels of every image layer made, and
    // every layer made (LayerMemory);
    // shared with the pages read beside this one (page `pageNumber`). The program's budget for
    // the images of a document; a page that would pass it is refused rather than cut. None:
    // nothing holds them.
    PDFImageBudget *imageBudget = nullptr;
    int pageNumber = 1;
    // The file's size: streams a crafted file lays over one another count no more than it.
    qint64 fileBytes = std::numeric_limits<qint64>::max();
    // The page's content is read this many bytes at a time (tests lower it).
    qsizetype contentStretch = 4 << 20;
    // Bytes of content the page run has read so far, for the progress within the page.
    qsizetype contentBytes = 0;

private:
    void applyClip(const QPainterPath &clip, Qt::FillRule rule);
    // Takes bytes from `imageBudget` for the page; a refusal sets `refused`.
    bool takeMemory(quint64 bytes, bool &refused);
    // Takes bytes for a picture: a refusal ends the page or refuses the import (takeImageBytes).
    bool takePictureBytes(quint64 bytes);
    // What the layers the page made hold of `imageBudget`: themselves, and the pixels of their
    // pictures, each once.
    quint64 madeBytes_ = 0;
    QSet<qint64> picturesKept_;
    // What a painted path's layer looks like: its content without an outline, its opacity and
    // its blend mode.
    struct PathLook {
        ShapeContent content;
        double opacity = 1;
        BlendMode blend = BlendMode::normal;
        friend bool operator==(const PathLook &, const PathLook &) = default;
    };
    PathLook pathLook(bool fill, bool stroke, bool evenOdd) const;
    // Joins the current path to the layer strokes of its look go into; otherwise the path makes
    // a layer of its own, because that layer is full or there is none to join.
    enum class Joined { yes, full, no, outOfMemory };
    Joined joinStrokes(const PathLook &look);
    // The layer strokes of one look are being joined into: the last of its container's layers.
    struct StrokeRun {
        PathLook look;
        size_t container = 0;
        qsizetype index = 0;
        QUuid id;
        qsizetype nodes = 0;
        // The outlines joined in this look so far, by a hash of their coordinates.
        QSet<size_t> held;
        // Whether its layer counts among those strokes were joined into: at once past the bound;
        // for the memory, once a second stroke joins it, as a stroke alone is a layer of its own.
        bool counted = true;
        // The layers made before it.
        qint64 madeBefore = 0;
    };
    // Whether the layers held take the share of the memory past which strokes are joined.
    bool joinsForMemory() const;
    std::optional<StrokeRun> strokeRun_;
    QSet<QUuid> joined_;
    qint64 strokesJoined_ = 0;
    qint64 layersJoinedInto_ = 0;
    std::optional<qint64> joinedForMemoryPast_;
    // Saves beyond the limit are counted, not kept, so that their restores still pair up.
    qint64 droppedSaves_ = 0;
    // The saved states a form found when it began: its restores never reach below them, so that
    // a form with more Q than q cannot end the clips and masks of the content that painted it.
    size_t saveFloor_ = 0;
    // Likewise the marked-content sequences open when a form began: its EMC never ends one of
    // them, and those it leaves open end with it.
    qsizetype marksFloor_ = 0;
    // Font dictionaries written in place have no object number to key them by.
    std::vector<std::pair<QPDFObjectHandle, std::shared_ptr<PDFFont>>> directFonts_;
    qint64 glyphsKept_ = 0;
    bool glyphsLeftOut_ = false;
    qint64 charactersKept_ = 0;
    // Counts layers the page made that take no part in the bound themselves: the groups that
    // close around layers already made, which must not be lost, and the `bytes` they take.
    void countMade(qint64 n, quint64 bytes);
    qint64 spent_ = 0;
    qint64 nextCheck_ = 0;
    bool cancelled_ = false;
    qint64 layersMade_ = 0;
    bool tooManyLayers_ = false;
    bool imagesExceeded_ = false;
    bool gaveWay_ = false;
    bool outOfMemory_ = false;
    ContentRead contentRead_;
    // The bytes of content the page will read, when its streams tell.
    qint64 contentExpected_ = 0;
    QSet<qint64> imagesUnread_;
    qint64 contentBytes_ = 0;
};

// The operator table: one entry per registered operator; unknown operators are skipped.
class PDFScanner {
public:
    explicit PDFScanner(PDFInterpreter &interpreter) : interpreter_(interpreter) {}

    // Interprets decoded content-stream bytes; stops at the end, at a parse failure, or when the
    // page's budget is spent.
    void scan(const QByteArray &content);
    // The same over content read `stretch` bytes at a time.
    void scan(PDFContentSource &content, qsizetype stretch);

    std::optional<PDFOperand> popObject();
    std::optional<double> popNumber();
    std::optional<QString> popName();
    std::optional<QByteArray> popString();
    std::optional<PDFOperand> popArray();
    // n numbers in stream order; nothing when any pop fails (those popped stay consumed).
    std::optional<QList<double>> numbers(int n);
    // A dictionary operand as the document's object (a null when its text holds none).
    QPDFObjectHandle dictionary(const PDFOperand &operand);

    void push(PDFOperand &&operand);
    void runOperator(const std::string &op);
    void clear() { operands_.clear(); }

    PDFInterpreter &interpreter() { return interpreter_; }

private:
    // Reads what `reader` reads, and with `more` refills it when a token goes on past its content.
    template <class More>
    void run(PDFContentReader &reader, More more);

    PDFInterpreter &interpreter_;
    std::deque<PDFOperand> operands_;
};

}  // namespace quorl
