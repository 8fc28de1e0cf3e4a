#pragma once

// The property the PDF import fuzzer checks, shared with the replay of kept crash inputs: any
// bytes either import or fail with MediaError, and an imported document is within bounds.

#include "model/media_error.h"
#include "pdf/pdf_importer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>

namespace quorl::fuzz {

// Empty when the bytes behave; otherwise what went wrong.
inline QString checkPdfBytes(const QByteArray &bytes)
{
    // qpdf reads files; one scratch file per process keeps parallel fuzz jobs apart.
    static const QString path =
        QDir::temp().filePath(QStringLiteral("quorl-pdf-fuzz-%1.pdf").arg(QCoreApplication::applicationPid()));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return {};  // the disk, not the importer
    }
    QuorlDocument doc;
    try {
        doc = PDFImporter::makeDocument(path);
    } catch (const MediaError &) {
        return {};
    } catch (const std::exception &e) {
        return QStringLiteral("escaped exception: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    if (doc.artboards.isEmpty() || doc.artboards.size() > PDFImporter::maxPages)
        return QStringLiteral("artboard count %1").arg(doc.artboards.size());
    if (!(doc.width >= 1 && doc.height >= 1 && std::isfinite(doc.width) && std::isfinite(doc.height)))
        return QStringLiteral("document size not usable");
    QString broken;
    std::function<void(const QList<Layer> &, int)> walk = [&](const QList<Layer> &layers, int depth) {
        if (depth > PDFInterpreter::maxContainers + 1)
            broken = QStringLiteral("layer tree deeper than the limit");
        for (const Layer &l : layers) {
            const QPointF p = l->transform.position.base;
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                broken = QStringLiteral("position not finite in %1").arg(l->name);
            if (l->shape)
                for (const Subpath &s : l->shape->subpaths)
                    for (const PathNode &n : s.nodes)
                        if (!std::isfinite(n.point.x() + n.point.y() + n.inHandle.x() + n.inHandle.y() + n.outHandle.x()
                                           + n.outHandle.y()))
                            broken = QStringLiteral("node not finite in %1").arg(l->name);
            walk(l->children, depth + 1);
        }
    };
    // Layers come from what the file holds: at most a base and one a byte of its content
    // streams, which count no more than the file's bytes, however often its forms paint one
    // another. Past its bound a page makes no more layers; the groups open then close around
    // them.
    const PDFInterpreter::LayerRule rule;
    const qint64 bound = rule.allowance(bytes.size());
    const qint64 closing = 3 * PDFInterpreter::maxContainers;
    qint64 layers = 0;
    for (const Artboard &a : doc.artboards) {
        walk(a.layers, 0);
        const qint64 page = PDFImporter::layerCount(a.layers);
        if (page > bound + closing)
            broken = QStringLiteral("%1 layers on a page").arg(page);
        layers += page;
    }
    if (layers > bound + closing * doc.artboards.size())
        broken = QStringLiteral("%1 layers in the document").arg(layers);
    return broken;
}

}  // namespace quorl::fuzz
