// Materials on a square of the editor's document, counted in dark pixels before and after;
// then masks on a small document of the checks' own, never shown in the editor.

#include "check_run.h"

#include "model/pixel_image.h"

#include <QSaveFile>

#include <cmath>
#include <exception>

namespace quorl {

namespace {

QString beforeAfter(const char *text, int before, int after)
{
    return QString::fromUtf8(text) + QString::number(before) + QStringLiteral(" \u2192 ") + QString::number(after) + u')';
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

Layer maskShape(const QuorlDocument &doc, ShapeType type, const QString &name, QSizeF size, QPointF position)
{
    Layer layer(LayerKind::shape, name);
    layer->transform.position.base = position;
    layer->inTime = 0;
    layer->outTime = doc.duration;
    ShapeContent shape;
    shape.type = type;
    shape.edit().size.base = size;
    shape.fill.base = RGBA(0, 0, 0, 1);
    layer->shape = shape;
    return layer;
}

// 400 × 400 on white: a group holding a black 200-pt circle at the top left (the future mask),
// then a black square over everything.
QuorlDocument maskDocument()
{
    QuorlDocument doc;
    doc.width = 400;
    doc.height = 400;
    Layer group(LayerKind::group, QStringLiteral("Masked"));
    group->inTime = 0;
    group->outTime = doc.duration;
    group->children = {maskShape(doc, ShapeType::ellipse, QStringLiteral("Circle"), QSizeF(200, 200), QPointF(100, 100)),
                       maskShape(doc, ShapeType::rectangle, QStringLiteral("Square"), QSizeF(400, 400), QPointF(200, 200))};
    doc.layers() = {group};
    return doc;
}

// The first child of the mask document's group; nothing happens without one.
void editMask(QuorlDocument &doc, const std::function<void(Layer &)> &edit)
{
    if (doc.layers().isEmpty() || doc.layers()[0]->children.isEmpty())
        return;
    edit(doc.layers()[0]->children[0]);
}

}  // namespace

void materialAndMaskChecks(CheckRun &run)
{
    EditorModel &m = run.model;

    m.addShape(ShapeType::rectangle, QRectF(0, 0, 400, 400));
    const QUuid square = m.primaryID().value_or(QUuid());
    const int before = run.inkIn();
    m.applyTexture(QStringLiteral("grunge"));
    const int after = run.inkIn();
    run.check(beforeAfter("distress wears ink (", before, after), after < before * 85 / 100 && before * 30 / 100 < after);

    // A texture read back from a PNG file: the frame as it is now, at a quarter of its size.
    const QString texturePath = run.filePath(QStringLiteral("selftest-texture.png"));
    if (const std::optional<QImage> frame = run.services.renderFrame(run.doc(), 0, 0.25)) {
        const QByteArray png = Bitmap::pngData(*frame);
        if (!png.isEmpty())
            writeFile(texturePath, png);
    }
    std::optional<TextureAsset> asset;
    try {
        asset = m.loadTexture(texturePath);
    } catch (const std::exception &) {
    }
    m.applyTexture(asset ? uuidText(asset->id) : QString());
    const std::optional<Layer> textured = run.doc().layer(square);
    run.check(QStringLiteral("loaded texture applies"),
              asset && textured && (*textured)->material && QUuid::fromString((*textured)->material->texture) == asset->id);
    m.deleteSelection();

    QuorlDocument masks = maskDocument();
    const int unmasked = run.ink(masks);
    editMask(masks, [](Layer &circle) { circle->mask = MaskMode::alpha; });
    const int alphaMasked = run.ink(masks);
    run.check(beforeAfter("alpha mask shows only its shape (", unmasked, alphaMasked),
              unmasked > 150000 && std::abs(alphaMasked - 31415) < 628);

    const std::optional<QRectF> bounds = masks.layers().isEmpty() ? std::nullopt : masks.layers()[0].localBounds(0);
    run.check(QStringLiteral("masked group bounds"), bounds && *bounds == QRectF(0, 0, 200, 200));

    editMask(masks, [](Layer &circle) { circle->mask = MaskMode::luminance; });
    run.check(QStringLiteral("black luminance mask hides all"), run.ink(masks) == 0);

    editMask(masks, [](Layer &circle) {
        if (circle->shape)
            circle->shape->fill.base = RGBA(1, 1, 1, 1);
    });
    const int whiteMasked = run.ink(masks);
    run.check(QStringLiteral("white luminance mask shows its shape (") + QString::number(whiteMasked) + u')',
              std::abs(whiteMasked - 31415) < 628);

    editMask(masks, [](Layer &circle) { circle->visible = false; });
    run.check(QStringLiteral("hidden mask masks nothing"), run.ink(masks) == unmasked);
}

}  // namespace quorl
