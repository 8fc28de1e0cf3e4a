#include "editor/editor_model.h"
#include "editor/vector/clipboard_copy.h"

#include "model/layer_memory.h"
#include "model/pixel_image.h"
#include "render/memory_guard.h"
#include "render/renderer.h"
#include "render/video_frame_provider.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImageReader>
#include <QMimeData>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

namespace quorl {

namespace {

void movePosition(Layer &l, const std::function<QPointF(QPointF)> &map)
{
    AnimatablePoint &p = l->transform.position;
    p.base = map(p.base);
    for (auto &k : p.keyframes)
        k.value = map(k.value);
}

bool isFinite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Null without a GUI application (a headless tool run): there is no clipboard to use then.
QClipboard *clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

std::function<void()> &makingHook()
{
    static std::function<void()> hook;
    return hook;
}

// The layers as document JSON for other programs: empty when a value would not read back.
// Encoding their pictures takes seconds for a large one: done on a worker, from values.
QByteArray encodeLayers(const QList<Layer> &layers)
{
    try {
        // Copies of one image among the layers are encoded once.
        const EncodedImages encoded;
        QJsonArray array;
        for (const Layer &l : layers)
            array.append(JsonCodec<Layer>::encode(l));
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    } catch (const EncodeError &) {
        // Pasted here they still land; other programs find none.
    } catch (const std::exception &) {
        // Only exhaustion gets here; it must not end the program from a worker.
    }
    return {};
}

// The PNG of the artboard beside the layers: empty when it could not be drawn. It shows
// whatever frames the canvas has decoded.
QByteArray drawPicture(const QuorlDocument &document, double t)
{
    try {
        if (std::optional<QImage> picture = Renderer::renderFrame(document, t, &VideoFrameProvider::preview(), 1))
            return Bitmap::pngData(*picture);
    } catch (const std::exception &) {
        // As for the layers.
    }
    return {};
}

// A copy made in this program, as the clipboard holds it: the layers themselves (positions on
// the canvas), which a paste here takes at once, sharing their pixels; and their bytes for other
// programs, made on workers from the copy on, the picture apart from the layers' text so that
// it comes without waiting for their images. It lives as long as the clipboard keeps it.
class CopiedLayers : public QMimeData {
public:
    CopiedLayers(QList<Layer> copied, const QuorlDocument &document, double t) : layers(std::move(copied))
    {
        auto picture = std::make_shared<QPromise<QByteArray>>();
        auto text = std::make_shared<QPromise<QByteArray>>();
        picture_ = picture->future();
        text_ = text->future();
        picture->start();
        text->start();
        // One worker for both, the picture first: the window's own drawing waits for a free
        // worker now and then, and must find one however long the layers take.
        QThreadPool::globalInstance()->start([picture, text, copied = layers, document, t] {
            if (const std::function<void()> &hook = makingHook())
                hook();
            picture->addResult(drawPicture(document, t));
            picture->finish();
            text->addResult(encodeLayers(copied));
            text->finish();
        });
    }
    const QList<Layer> layers;

    QStringList formats() const override
    {
        QStringList types{EditorModel::pasteboardType(), QStringLiteral("image/png")};
        if (!allMade())
            types.append(ClipboardCopy::makingType());
        return types;
    }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }

    // The bytes of one type, or of all for an empty one; a finished future for a type not
    // made here.
    QFuture<void> made(const QString &type) const
    {
        if (type == EditorModel::pasteboardType())
            return QFuture<void>(text_);
        if (type == QLatin1String("image/png"))
            return QFuture<void>(picture_);
        if (!type.isEmpty())
            return QtFuture::makeReadyFuture();
        QList<QFuture<QByteArray>> both{text_, picture_};
        return QtFuture::whenAll(both.begin(), both.end()).then([](const QList<QFuture<QByteArray>> &) {});
    }

protected:
    // Asked on the window's thread, by this program or for another: never waits for the bytes.
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        if (type == ClipboardCopy::makingType())
            return allMade() ? QVariant() : QVariant(QByteArray("1"));
        const QFuture<QByteArray> *bytes = type == EditorModel::pasteboardType() ? &text_
                                           : type == QLatin1String("image/png")   ? &picture_
                                                                                    : nullptr;
        // A copy whose worker never ran (the program ending first) has none.
        if (!bytes || !bytes->isFinished() || bytes->resultCount() == 0 || bytes->result().isEmpty())
            return {};
        return bytes->result();
    }

private:
    bool allMade() const { return text_.isFinished() && picture_.isFinished(); }

    QFuture<QByteArray> picture_;
    QFuture<QByteArray> text_;
};

// The raster images of these layers, at any depth.
void visitImages(const QList<Layer> &layers, const std::function<void(const PixelImage &)> &visit)
{
    for (const Layer &l : layers) {
        if (l->raster)
            visit(l->raster->image);
        visitImages(l->children, visit);
    }
}

// What the clipboard's layers come to.
struct LayerRead {
    std::optional<QList<Layer>> layers;  // nothing: not our layers, or refused
    QString refusal;                     // why they are refused, to be said
    QString undecoded;                   // why an image of theirs does not decode: said only when
                                         // nothing else on the clipboard lands either
    int images = 0;                      // images among the layers
    bool decodes = false;                // whether some of them still need decoding (measuring)
};

// Whether text that is not JSON was cut off: our copies are one array, and the parser ran out
// of text inside it (a value cut within its first few bytes is noticed at its start).
bool cutShort(const QByteArray &bytes, const QJsonParseError &error)
{
    constexpr qsizetype unfinishedToken = 4;
    return bytes.trimmed().startsWith('[') && error.error != QJsonParseError::GarbageAtEnd
        && error.offset >= bytes.size() - unfinishedToken;
}

const QString outOfMemory = QStringLiteral("there is not enough memory to decode the pasted images");

// Clipboard text as the one array our copies are: parsed once, then measured and decoded from
// the same tree.
struct LayerText {
    std::optional<QJsonArray> array;  // nothing: not an array
    QString refusal;                  // why it is refused (cut short), to be said
};

LayerText parseLayers(const QByteArray &bytes)
{
    LayerText text;
    try {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError && cutShort(bytes, error))
            text.refusal = QStringLiteral("the clipboard gave only part of them");
        if (error.error == QJsonParseError::NoError && json.isArray())
            text.array = json.array();
    } catch (const std::exception &) {
        // Only exhaustion gets here; it must not end the program from a worker.
        text.refusal = outOfMemory;
    }
    return text;
}

// Layers from clipboard JSON, read with the file's own strict rules; nothing for anything that
// is not an array of valid layers, so a foreign or damaged paste never reaches the document.
// Their images are held to `budget` beside the `held` bytes, as a document read holds them:
// measuring takes the sizes their headers tell and decodes nothing.
LayerRead readLayers(const QJsonArray &array, quint64 budget, quint64 held, PixelBudget::Pass pass,
                     const Bitmap::Abandoned &abandoned)
{
    LayerRead read;
    try {
        PixelBudget images(budget, pass);
        images.abandonWhen(abandoned);
        images.hold(held);
        QList<Layer> layers;
        layers.reserve(array.size());
        const JsonPath root;
        try {
            for (qsizetype i = 0; i < array.size(); ++i)
                layers.append(JsonCodec<Layer>::decode(array.at(i), root.at(i)));
        } catch (const DecodeError &e) {
            if (images.refused())
                read.refusal = images.exceededMessage();
            // Layers whose every value read but an image that does not decode are ours: the
            // files or the picture beside them are pasted instead, and why they are not is said
            // when nothing lands. Anything else that does not read falls through silently.
            else if (pass == PixelBudget::Pass::decode && !(abandoned && abandoned()))
                read.undecoded = e.message();
            return read;
        }
        read.images = images.images();
        // What is held may pass the budget by itself: images then fit nowhere.
        if (read.images > 0 && images.used() > images.limit()) {
            read.refusal = images.exceededMessage();
            return read;
        }
        // Measuring leaves an empty image where one is still to be decoded.
        visitImages(layers, [&](const PixelImage &image) { read.decodes = read.decodes || image.isNull(); });
        read.layers = std::move(layers);
    } catch (const std::exception &) {
        // Only exhaustion gets here; it must not end the program from a worker.
        read.refusal = outOfMemory;
    }
    return read;
}

// The whole read on a worker: every image's size from its header first, so that images that
// would not fit are refused without costing the time and memory of decoding them.
LayerRead readPastedLayers(const QByteArray &bytes, quint64 budget, quint64 held,
                           const Bitmap::Abandoned &abandoned)
{
    const LayerText text = parseLayers(bytes);
    if (!text.array) {
        LayerRead refused;
        refused.refusal = text.refusal;
        return refused;
    }
    LayerRead read = readLayers(*text.array, budget, held, PixelBudget::Pass::measure, abandoned);
    if (!read.layers || !read.decodes)
        return read;
    return readLayers(*text.array, budget, held, PixelBudget::Pass::decode, abandoned);
}

}  // namespace

QString EditorModel::pasteboardType()
{
    // Linux clipboards trade MIME types, so the reverse-DNS name wears a MIME shape.
    static const QString type = QStringLiteral("application/x-quorl.layers");
    return type;
}

QString ClipboardCopy::makingType()
{
    static const QString type = QStringLiteral("application/x-quorl.copy-being-made");
    return type;
}

void ClipboardCopy::setMakingHook(std::function<void()> hook) { makingHook() = std::move(hook); }

QFuture<void> ClipboardCopy::made(const QMimeData *data, const QString &type)
{
    if (const auto *copied = dynamic_cast<const CopiedLayers *>(data))
        return copied->made(type);
    return QtFuture::makeReadyFuture();
}

void EditorModel::copySelection()
{
    const QList<Layer> layers = topLevelSelection();
    if (layers.isEmpty())
        return;
    QClipboard *board = clipboard();
    if (!board)
        return;
    const double t = currentTime();
    QList<Layer> copied;
    for (Layer l : layers) {
        const QTransform parent = document_.parentTransform(l->id, t);
        if (!parent.isIdentity())
            movePosition(l, [&](QPointF p) { return parent.map(p); });
        copied.append(l);
    }
    board->setMimeData(new CopiedLayers(std::move(copied), document_, t));
    pasteCount_ = 0;
}

namespace {

QString pasteRefusal(const QString &what, const QString &why)
{
    QString text = QStringLiteral("Couldn\u2019t paste %1: %2").arg(what, why);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// The program that copied did not hand its data over: it has gone, or did not answer in time.
const QString unreadClipboard = QStringLiteral("the clipboard could not be read");
// How long an empty clipboard takes at most to say so: a platform asking an owner that does not
// answer gives up only later.
constexpr qint64 unansweredMs = 2000;

// Clipboard text of layers up to this size is read as the paste is given, so that layers
// without images land at once; longer text (that of images) is read on a worker, with the
// images, while the window goes on.
constexpr qsizetype readAtOnceBytes = 256 * 1024;

// Set as the program quits: no window will take a paste's result any more.
std::atomic<bool> quitting{false};

void watchQuitting()
{
    static const bool watching = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { quitting = true; });
        return true;
    }();
    Q_UNUSED(watching);
}

// A picture from another program: its file bytes, or (put there in this process) the image.
struct PastedPicture {
    QByteArray bytes;
    QImage image;
};

// The clipboard's picture; nothing when it holds none, and then `unread` tells whether it
// named one that could not be read.
std::optional<PastedPicture> pastedPicture(const QMimeData &data, bool &unread)
{
    unread = false;
    // PNG first, as the platform's own conversion prefers it; then any image type Qt reads.
    QStringList formats{QStringLiteral("image/png")};
    formats += data.formats();
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString &format : formats) {
        if (!format.startsWith(QLatin1String("image/")) || !readable.contains(format.toLatin1()) || !data.hasFormat(format))
            continue;
        QByteArray bytes = data.data(format);
        if (!bytes.isEmpty())
            return PastedPicture{std::move(bytes), QImage()};
        unread = true;
    }
    if (data.hasImage()) {
        QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            return PastedPicture{QByteArray(), std::move(image)};
        unread = true;
    }
    return std::nullopt;
}

// Until the copy another program of ours is making on the clipboard says it is made, the
// clipboard changes hands, or nobody will take the paste. Each question costs the window a
// round trip to that program: they are spaced out.
QCoro::Task<> copyMadeElsewhere(QClipboard *board, QPointer<EditorModel> editor, Bitmap::Abandoned abandoned)
{
    constexpr std::chrono::milliseconds asked(300);
    for (;;) {
        const QMimeData *data = board->mimeData();
        if (!data || !data->hasFormat(ClipboardCopy::makingType()) || data->data(ClipboardCopy::makingType()).isEmpty())
            co_return;
        QCoro::Task<> pause = QCoro::sleepFor(asked);
        co_await pause;
        if (!editor || abandoned())
            co_return;
    }
}

// The picture at its natural size, capped and normalised; nothing when it cannot be read or
// the read is abandoned.
std::optional<QImage> decodePicture(const PastedPicture &picture, const Bitmap::Abandoned &abandoned)
{
    try {
        if (!picture.bytes.isEmpty())
            return Bitmap::loadImageData(picture.bytes, abandoned);
        QImage image = picture.image;
        if (std::max(image.width(), image.height()) > Bitmap::maxSide)
            image = image.scaled(Bitmap::maxSide, Bitmap::maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return Bitmap::normalized(image);
    } catch (const std::exception &) {
        return std::nullopt;  // exhaustion on the worker: as an unreadable picture
    }
}

// The size a picture will have once read, capped, and the form it is read in: what its header
// tells; an invalid size when it says none.
Bitmap::Claim pictureClaim(const PastedPicture &picture)
{
    Bitmap::Claim claim = picture.bytes.isEmpty() ? Bitmap::Claim{picture.image.size(), Bitmap::format}
                                                  : Bitmap::claim(picture.bytes);
    claim.size = claim.size.isValid() && !claim.size.isEmpty() ? Bitmap::cappedSize(claim.size) : QSize();
    return claim;
}

}  // namespace

QCoro::Task<> EditorModel::paste(bool inPlace)
{
    QClipboard *board = clipboard();
    if (!board)
        co_return;
    const QMimeData *data = board->mimeData();
    if (!data)
        co_return;
    const QPointer<EditorModel> self(this);
    // Pastes land in the order they were given: each waits for the one before to end.
    QPromise<void> ended;
    ended.start();
    QFuture<void> before = std::exchange(lastPaste_, ended.future());
    const auto end = qScopeGuard([&ended] { ended.finish(); });
    watchQuitting();
    const std::shared_ptr<std::atomic<bool>> gone = pastesAbandoned_;
    const Bitmap::Abandoned abandoned = [gone] {
        return gone->load(std::memory_order_relaxed) || quitting.load(std::memory_order_relaxed);
    };

    // A clipboard whose owner never answers reads as one holding nothing, once the platform has
    // waited for it (X11 waits five seconds, and would wait again at every question).
    QElapsedTimer asking;
    asking.start();
    QStringList formats = data->formats();
    if (formats.isEmpty()) {
        if (asking.elapsed() >= unansweredMs)
            ui().alert(QStringLiteral("Couldn\u2019t paste: %1.").arg(unreadClipboard));
        co_return;
    }
    // A copy another program of ours is still making is pasted once it is made: asked for
    // sooner, its bytes would not be there.
    if (formats.contains(ClipboardCopy::makingType()) && !dynamic_cast<const CopiedLayers *>(data)) {
        QCoro::Task<> waiting = copyMadeElsewhere(board, self, abandoned);
        co_await waiting;
        if (!self || abandoned())
            co_return;
        data = board->mimeData();
        if (!data)
            co_return;
        formats = data->formats();
    }

    // The layers on the clipboard as the paste is given are what it pastes, when its turn comes.
    // Layers copied in this program are taken as they are, sharing their pixels, however soon
    // after the copy: their bytes for other programs may still be on their way.
    std::optional<QList<Layer>> copiedHere;
    std::optional<QByteArray> layerText;
    if (const auto *copied = dynamic_cast<const CopiedLayers *>(data)) {
        copiedHere = copied->layers;
    } else if (formats.contains(pasteboardType())) {
        QByteArray bytes = data->data(pasteboardType());
        if (bytes.isEmpty()) {
            ui().alert(pasteRefusal(QStringLiteral("the layers"), unreadClipboard));
            co_return;
        }
        layerText = std::move(bytes);
    }
    if (!before.isFinished()) {
        co_await before;
        if (!self)
            co_return;
    }
    const quint64 held = documentHolds();
    const quint64 budget = budgetBeside(held);

    // Why the clipboard's layers did not paste, to be said when nothing else lands instead.
    QString layersUnpasted;
    if (copiedHere || layerText) {
        // As a document is opened: every image's size is taken from its header before any is
        // decoded, so that images that would not fit are refused without costing the time and
        // memory of decoding them.
        LayerRead read;
        const bool atOnce = copiedHere || layerText->size() <= readAtOnceBytes;
        LayerText text;
        if (copiedHere) {
            // Their pixels count with the document's own unless it holds them already; the layers
            // themselves are new.
            if (!imagesFit([&](ImageTally &now) { visitImages(*copiedHere, [&](const PixelImage &image) { now.add(image); }); },
                           LayerMemory::of(*copiedHere)))
                read.refusal = PixelBudget::exceededMessage(budget);
            else
                read.layers = copiedHere;
        } else if (atOnce) {
            text = parseLayers(*layerText);
            read.refusal = text.refusal;
            if (text.array)
                read = readLayers(*text.array, budget, held, PixelBudget::Pass::measure, {});
        }
        if (!atOnce || (read.layers && read.decodes)) {
            // Reading the text and decoding the images is the costly part: the window goes on
            // meanwhile. Text measured here already is only decoded there.
            QFuture<LayerRead> job = atOnce
                ? QtConcurrent::run(readLayers, *text.array, budget, held, PixelBudget::Pass::decode, abandoned)
                : QtConcurrent::run(readPastedLayers, *layerText, budget, held, abandoned);
            read = co_await job;
            if (!self || abandoned())
                co_return;
            // The document may have taken images of its own meanwhile.
            if (read.layers && read.refusal.isEmpty()
                && !imagesFit([&](ImageTally &now) { visitImages(*read.layers, [&](const PixelImage &image) { now.add(image); }); },
                              LayerMemory::of(*read.layers)))
                read.refusal = PixelBudget::exceededMessage(imageBudget());
        }
        if (!read.refusal.isEmpty()) {
            ui().alert(pasteRefusal(QStringLiteral("the layers"), read.refusal));
            co_return;
        }
        if (read.layers) {
            pasteCount_ += 1;
            checkpoint();
            const double d = inPlace ? 0.0 : 10.0 * pasteCount_;
            QList<QUuid> ids;
            mutateDocument([&](QuorlDocument &doc) {
                for (const Layer &layer : *read.layers) {
                    Layer copy = layer.withNewIDs();
                    movePosition(copy, [d](QPointF p) { return QPointF(p.x() + d, p.y() + d); });
                    doc.layers().append(copy);
                    ids.append(copy->id);
                }
            });
            select(ids, false);
            co_return;
        }
        if (!read.undecoded.isEmpty())
            layersUnpasted = pasteRefusal(QStringLiteral("the layers"), read.undecoded);
    }
    // Not our layers, or layers that do not paste: files or a picture, as the clipboard holds
    // them now. When nothing lands, what failed first is said: the layers, when they were there.
    const auto nothingLands = [&](const QString &why) {
        const QString said = layersUnpasted.isEmpty() ? why : layersUnpasted;
        if (!said.isEmpty())
            ui().alert(said);
    };
    data = board->mimeData();
    if (!data) {
        nothingLands({});
        co_return;
    }

    if (data->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        if (!paths.isEmpty()) {
            // Awaited, as the paste's turn: layers pasted after the files land after them.
            QCoro::Task<> importing = importFiles(paths);
            co_await importing;
            co_return;
        }
    }

    bool unread = false;
    const std::optional<PastedPicture> picture = pastedPicture(*data, unread);
    if (!picture) {
        nothingLands(unread ? pasteRefusal(QStringLiteral("the image"), unreadClipboard) : QString());
        co_return;
    }
    // Held to the budget beside what the document holds, from the size and form its header tells.
    const Bitmap::Claim claimed = pictureClaim(*picture);
    if (claimed.size.isValid()) {
        PixelBudget room(budget);
        room.hold(held);
        if (!room.take(claimed.size, claimed.format)) {
            nothingLands(pasteRefusal(QStringLiteral("the image"), room.exceededMessage()));
            co_return;
        }
    }
    QFuture<std::optional<QImage>> job = QtConcurrent::run(decodePicture, *picture, abandoned);
    const std::optional<QImage> normalized = co_await job;
    if (!self || abandoned())
        co_return;
    if (!normalized) {
        nothingLands(pasteRefusal(QStringLiteral("the image"), QStringLiteral("its data is unreadable")));
        co_return;
    }
    const PixelImage pixels(*normalized);
    if (!imagesFit([&](ImageTally &now) { now.add(pixels); })) {
        nothingLands(pasteRefusal(QStringLiteral("the image"), PixelBudget::exceededMessage(imageBudget())));
        co_return;
    }
    Layer layer = newLayer(QStringLiteral("Pasted Image"), LayerKind::raster);
    layer->raster = RasterContent{pixels};
    const QPointF center = document_.center();
    if (!isFinite(center))
        co_return;
    layer->transform.position.base = center;
    addLayer(layer);
}

}  // namespace quorl
