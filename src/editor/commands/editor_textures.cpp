#include "editor/editor_model.h"
#include "editor/files/place_refusals.h"
#include "model/media_error.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace quorl {

namespace {

// The longer side brought down to the cap, in integer arithmetic; a side that would truncate
// to nothing keeps one pixel. The original when the smaller bitmap cannot be made.
QImage capTextureSide(const QImage &image, int cap)
{
    const qint64 side = std::max(image.width(), image.height());
    if (side <= cap)
        return image;
    const int width = int(std::max<qint64>(1, qint64(image.width()) * cap / side));
    const int height = int(std::max<qint64>(1, qint64(image.height()) * cap / side));
    QImage scaled(width, height, Bitmap::format);
    if (scaled.isNull())
        return image;
    scaled.setColorSpace(QColorSpace::SRgb);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    if (!painter.isActive())
        return image;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(0, 0, width, height), image);
    return scaled;
}

// Every image format this build can read, as file extensions without dots.
QStringList imageExtensions()
{
    QStringList out;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        out << QString::fromLatin1(format).toLower();
    out.removeDuplicates();
    return out;
}

// Removes the material of every layer in the tree whose texture names the asset (either case
// of its id text: that is what the texture lookup accepts).
bool dropMaterials(QList<Layer> &layers, const QUuid &id)
{
    bool changed = false;
    for (Layer &l : layers) {
        const Layer &read = l;  // reads do not copy the record
        if (read->material && parseUuid(read->material->texture) == id) {
            l->material.reset();
            changed = true;
        }
        bool childChanged = false;
        if (!read->children.isEmpty()) {
            QList<Layer> children = read->children;
            childChanged = dropMaterials(children, id);
            if (childChanged)
                l->children = std::move(children);
        }
        changed = changed || childChanged;
    }
    return changed;
}

}  // namespace

TextureAsset EditorModel::loadTexture(const QString &path, const std::optional<QString> &name)
{
    const QFileInfo file(path);
    // loadImage caps the decoded size before allocating; the texture cap comes after.
    std::optional<QImage> loaded;
    try {
        loaded = Bitmap::loadImage(path);
    } catch (const MediaError &e) {
        throw unreadableImage(path, e.message());
    }
    if (!loaded)
        throw unreadableImage(path);

    TextureAsset asset;
    asset.name = name ? *name : file.completeBaseName();
    asset.image = PixelImage(capTextureSide(*loaded, maxTextureSide));
    // Held to the budget a document is opened within, so that the document opens again.
    if (!imagesFit([&](ImageTally &tally) { tally.add(asset.image); }))
        throw unreadableImage(path, PixelBudget::exceededMessage(imageBudget()));

    checkpoint();
    mutateDocument([&](QuorlDocument &d) {
        if (!d.textureAssets)
            d.textureAssets = QList<TextureAsset>();
        d.textureAssets->append(asset);
    });
    return asset;
}

void EditorModel::loadTextureWithPanel()
{
    const std::optional<QStringList> chosen = ui().chooseOpenFiles(
        imageExtensions(), false, QStringLiteral("Choose a texture image \u2014 paper, grunge, halftone, a scan of a worn print\u2026"));
    if (!chosen || chosen->isEmpty())
        return;
    TextureAsset asset;
    try {
        asset = loadTexture(chosen->constFirst());
    } catch (const MediaError &e) {
        ui().alert(e.message());
        return;
    }
    if (!topLevelSelection().isEmpty())
        applyTexture(uuidText(asset.id));
}

void EditorModel::applyTexture(const QString &texture)
{
    editTopLevelSelection([&](Layer &l) {
        if (l->material)
            l->material->texture = texture;
        else
            l->material = Material(texture, MaterialMode::distress);
    });
}

void EditorModel::removeMaterial()
{
    editTopLevelSelection([](Layer &l) { l->material.reset(); });
}

void EditorModel::deleteTexture(const QUuid &id)
{
    checkpoint();
    mutateDocument([&](QuorlDocument &d) {
        if (d.textureAssets) {
            d.textureAssets->removeIf([&](const TextureAsset &t) { return t.id == id; });
            // An empty list is left out of the saved file.
            if (d.textureAssets->isEmpty())
                d.textureAssets.reset();
        }
        // Every artboard: a material on another artboard would otherwise name a texture that no
        // longer exists and come back as "Missing texture".
        for (Artboard &board : d.artboards) {
            if (!board.layers.isEmpty()) {
                QList<Layer> layers = board.layers;
                if (dropMaterials(layers, id))
                    board.layers = std::move(layers);
            }
        }
    });
}

}  // namespace quorl
