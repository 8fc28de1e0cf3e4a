#include "editor/editor_model.h"

#include "model/pixel_image.h"
#include "render/renderer.h"
#include "render/video_frame_provider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QUrl>

#include <cmath>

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

// Layers from clipboard JSON, read with the file's own strict rules; nothing for anything that
// is not an array of valid layers, so a foreign or damaged paste never reaches the document.
std::optional<QList<Layer>> decodeLayers(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isArray())
        return std::nullopt;
    const QJsonArray array = json.array();
    QList<Layer> layers;
    layers.reserve(array.size());
    const JsonPath root;
    try {
        for (qsizetype i = 0; i < array.size(); ++i)
            layers.append(JsonCodec<Layer>::decode(array.at(i), root.at(i)));
    } catch (const DecodeError &) {
        return std::nullopt;
    }
    return layers;
}

}  // namespace

QString EditorModel::pasteboardType()
{
    // Linux clipboards trade MIME types, so the reverse-DNS name wears a MIME shape.
    static const QString type = QStringLiteral("application/x-quorl.layers");
    return type;
}

void EditorModel::copySelection()
{
    const QList<Layer> layers = topLevelSelection();
    if (layers.isEmpty())
        return;
    const double t = currentTime();
    QJsonArray array;
    try {
        // Copies of one image among the layers are encoded once.
        const EncodedImages encoded;
        for (Layer l : layers) {
            const QTransform parent = document_.parentTransform(l->id, t);
            if (!parent.isIdentity())
                movePosition(l, [&](QPointF p) { return parent.map(p); });
            array.append(JsonCodec<Layer>::encode(l));
        }
    } catch (const EncodeError &) {
        return;  // a value that would not read back: the clipboard keeps what it had
    }
    QClipboard *board = clipboard();
    if (!board)
        return;
    auto *data = new QMimeData;
    data->setData(pasteboardType(), QJsonDocument(array).toJson(QJsonDocument::Compact));
    // The picture beside the layers shows whatever frames the canvas has decoded.
    if (std::optional<QImage> picture = Renderer::renderFrame(document_, t, &VideoFrameProvider::preview(), 1)) {
        const QByteArray png = Bitmap::pngData(*picture);
        if (!png.isEmpty())
            data->setData(QStringLiteral("image/png"), png);
    }
    board->setMimeData(data);
    pasteCount_ = 0;
}

void EditorModel::paste(bool inPlace)
{
    QClipboard *board = clipboard();
    if (!board)
        return;
    const QMimeData *data = board->mimeData();
    if (!data)
        return;

    if (data->hasFormat(pasteboardType())) {
        if (std::optional<QList<Layer>> decoded = decodeLayers(data->data(pasteboardType()))) {
            pasteCount_ += 1;
            checkpoint();
            const double d = inPlace ? 0.0 : 10.0 * pasteCount_;
            QList<QUuid> ids;
            mutateDocument([&](QuorlDocument &doc) {
                for (const Layer &layer : *decoded) {
                    Layer copy = layer.withNewIDs();
                    movePosition(copy, [d](QPointF p) { return QPointF(p.x() + d, p.y() + d); });
                    doc.layers().append(copy);
                    ids.append(copy->id);
                }
            });
            select(ids, false);
            return;
        }
    }

    if (data->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        if (!paths.isEmpty()) {
            importFiles(paths);  // runs on by itself, like a drop
            return;
        }
    }

    QImage image;
    if (data->hasImage())
        image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() && data->hasFormat(QStringLiteral("image/png")))
        image.loadFromData(data->data(QStringLiteral("image/png")), "PNG");
    if (image.isNull())
        return;
    if (std::max(image.width(), image.height()) > Bitmap::maxSide)
        image = image.scaled(Bitmap::maxSide, Bitmap::maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const std::optional<QImage> normalized = Bitmap::normalized(image);
    if (!normalized)
        return;
    Layer layer = newLayer(QStringLiteral("Pasted Image"), LayerKind::raster);
    layer->raster = RasterContent{PixelImage(*normalized)};
    const QPointF center = document_.center();
    if (!isFinite(center))
        return;
    layer->transform.position.base = center;
    addLayer(layer);
}

}  // namespace quorl
