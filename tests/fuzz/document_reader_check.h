#pragma once

// What must hold for any bytes handed to the document reader. The fuzzer aborts on a broken
// property and the ordinary test run replays kept inputs through the same check.

#include "model/document.h"
#include "model/document_stream.h"
#include "model/shape_path.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace quorl::fuzz {

// A write/read cycle may change partly transparent pixels (PNG keeps straight alpha), so
// image strings are left out when two written documents are compared.
inline QJsonValue withoutImages(const QJsonValue &v)
{
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            a[i] = withoutImages(a.at(i));
        return a;
    }
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = it.key() == QLatin1String("image") ? QJsonValue() : withoutImages(it.value());
        return o;
    }
    return v;
}

// The rows a fully expanded layers panel shows: only groups open, whatever else has children.
inline qsizetype expandedRowCount(const QList<Layer> &layers)
{
    qsizetype n = layers.size();
    for (const Layer &l : layers)
        if (l->kind == LayerKind::group)
            n += expandedRowCount(l->children);
    return n;
}

// Empty when every property holds, else what broke.
inline QString checkDocumentBytes(const QByteArray &bytes)
{
    // Within a budget for images, as the program reads: a few bytes can claim many pixels.
    const DocumentReadLimits limits{quint64(256) << 20};
    // The direct reader gives what Qt's JSON tree gives: the same document or the same message.
    std::optional<QuorlDocument> tree;
    QString treeError;
    try {
        tree = document_file::readThroughTree(bytes, limits);
    } catch (const DecodeError &e) {
        treeError = e.message();
    }
    QuorlDocument doc;
    try {
        doc = readDocument(bytes, limits);
    } catch (const DecodeError &e) {
        // Refusing is always allowed, in the tree's words.
        return e.message() == treeError ? QString() : QStringLiteral("refused as \"%1\", through the tree: \"%2\"").arg(e.message(), treeError);
    }
    if (!tree)
        return QStringLiteral("read, but through the tree: ") + treeError;
    // The older single-artboard form makes a fresh artboard id on each read.
    for (qsizetype i = 0; i < tree->artboards.size() && i < doc.artboards.size(); ++i)
        tree->artboards[i].id = doc.artboards[i].id;
    if (!(*tree == doc))
        return QStringLiteral("read differently through the tree");
    if (doc.version != QuorlDocument::currentVersion)
        return QStringLiteral("version %1").arg(doc.version);
    if (doc.artboards.isEmpty() || doc.activeIndex < 0 || doc.activeIndex >= doc.artboards.size())
        return QStringLiteral("active index %1 of %2 artboards").arg(doc.activeIndex).arg(doc.artboards.size());

    // The tree queries and edits take any tree the reader accepts.
    const QList<Layer> all = doc.allLayers();
    QSet<QUuid> groups;
    for (const Layer &l : all)
        if (l->kind == LayerKind::group)
            groups.insert(l->id);
    if (doc.displayRows(groups).size() != expandedRowCount(doc.layers()))
        return QStringLiteral("display rows lost layers");
    (void)doc.pickableLayers();
    (void)doc.audibleVideoLayers();
    for (double t : {0.0, 1.0, designTime})
        (void)doc.frame(t).activeArtboard();
    // Whatever a file says, what is read stays within what the program can draw and hold.
    for (const Layer &l : all) {
        if (l->shape) {
            if (l->shape->points() < ShapeContent::minPoints || l->shape->points() > ShapeContent::maxPoints)
                return QStringLiteral("%1 points read").arg(l->shape->points());
            if (l->shape->type != ShapeType::path && shapePath(*l->shape, 0).elementCount() > 2 * 1000 + 1)
                return QStringLiteral("an outline of %1 elements").arg(shapePath(*l->shape, 0).elementCount());
        }
        if (l->text && !textFitsLayer(l->text->string))
            return QStringLiteral("a text over the bound read");
    }
    // Lookups are linear, so only a bounded number of layers is looked up.
    for (qsizetype i = 0; i < std::min<qsizetype>(all.size(), 64); ++i) {
        const auto path = doc.find(all[i]->id);
        if (!path || doc.layerAt(*path)->id != all[i]->id)
            return QStringLiteral("a layer that was read is not found");
        (void)doc.isEffectivelyVisible(all[i]->id, 0.5);
        (void)doc.containerLayer(all[i]->id);
        (void)doc.parentTransform(all[i]->id, 0.5);
    }
    if (!all.isEmpty()) {
        QuorlDocument edited = doc;
        edited.update(all.last()->id, [](Layer &l) { l->name += QLatin1Char('*'); });
        edited.remove({all.first()->id});
    }

    // Whatever was read writes, and reads back as the same document.
    QByteArray written;
    try {
        written = writeDocument(doc);
    } catch (const EncodeError &e) {
        return QStringLiteral("a document that was read does not write: ") + e.message();
    }
    QuorlDocument again;
    try {
        again = readDocument(written, limits);
    } catch (const DecodeError &e) {
        return QStringLiteral("a written document does not read back: ") + e.message();
    }
    const QJsonValue first = withoutImages(QJsonDocument::fromJson(written).object());
    const QJsonValue second = withoutImages(QJsonDocument::fromJson(writeDocument(again)).object());
    if (first != second)
        return QStringLiteral("a written document reads back differently");
    return {};
}

}  // namespace quorl::fuzz
