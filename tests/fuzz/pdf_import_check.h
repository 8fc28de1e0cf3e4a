#pragma once

// The property the PDF import fuzzer checks, shared with the replay of kept crash inputs: any
// bytes either import or fail with MediaError, and an imported document is within bounds.

#include "model/media_error.h"
#include "pdf/pdf_importer.h"
#include "scratch_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>

namespace quorl::fuzz {

// Empty when the bytes behave; otherwise what went wrong.
inline QString checkPdfBytes(const QByteArray &bytes)
{
    // qpdf reads files.
    const ScratchFile file(QStringLiteral("quorl-pdf-fuzz-%1.pdf"), bytes);
    if (!file.written())
        return {};  // the disk, not the importer
    // The program always holds a document's images to a budget, a quarter of its memory limit:
    // here what a machine of 4 GiB would give, well within the fuzzer's own limit on memory.
    constexpr quint64 imageBytes = quint64(512) << 20;
    QuorlDocument doc;
    try {
        doc = PDFImporter::makeDocument(file.path(), nullptr, nullptr, imageBytes);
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
    // Layers come from what the file holds. A page makes at most a base and one a byte of the
    // content it read, which counts no more than the file's bytes however often its forms paint
    // one another; what pages make beyond their content comes to one allowance in the whole
    // document; and the document makes at most a base of its own and one a byte. Past its bound a
    // page makes no more layers; the groups open then close around them.
    const PDFImporter::DocumentRule rule;
    const qint64 closing = 3 * PDFInterpreter::maxContainers;
    const qint64 written = PDFInterpreter::LayerRule{0, rule.page.perContentByte}.allowance(bytes.size());
    const qint64 pages = doc.artboards.size();
    qint64 layers = 0, beyond = 0;
    for (const Artboard &a : doc.artboards) {
        walk(a.layers, 0);
        const qint64 page = PDFImporter::layerCount(a.layers);
        if (page > rule.page.allowance(bytes.size()) + closing)
            broken = QStringLiteral("%1 layers on a page").arg(page);
        layers += page;
        beyond += std::max<qint64>(0, page - written);
    }
    if (beyond > rule.amplification + closing * pages)
        broken = QStringLiteral("%1 layers beyond the content of the pages").arg(beyond);
    if (layers > rule.document.allowance(bytes.size()) + closing * pages)
        broken = QStringLiteral("%1 layers in the document").arg(layers);
    return broken;
}

}  // namespace quorl::fuzz
