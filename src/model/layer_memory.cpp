#include "model/layer_memory.h"

namespace quorl::LayerMemory {

namespace {

// A content held out of line: its own block, with the count that shares it and the allocator's
// header.
template <class T>
quint64 held(const SharedOptional<T> &content)
{
    return content ? sizeof(T) + 32 : 0;
}

}  // namespace

quint64 own(const Layer &layer)
{
    const LayerData &l = layer.data();
    quint64 bytes = layerBytes + quint64(l.name.size()) * characterBytes + held(l.text) + held(l.raster)
                  + held(l.video) + held(l.transitionIn) + held(l.transitionOut) + held(l.material);
    if (l.shape) {
        qsizetype nodes = 0;
        for (const Subpath &s : l.shape->subpaths)
            nodes += s.nodes.size();
        bytes += outline(l.shape->subpaths.size(), nodes);
    }
    if (l.text)
        bytes += quint64(l.text->string.size()) * characterBytes;
    return bytes;
}

quint64 of(const QList<Layer> &layers)
{
    quint64 bytes = 0;
    for (const Layer &l : layers)
        bytes += own(l) + of(l->children);
    return bytes;
}

}  // namespace quorl::LayerMemory
