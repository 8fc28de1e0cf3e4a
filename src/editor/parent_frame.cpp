#include "editor/parent_frame.h"

namespace quorl {

namespace {

QList<QUuid> ancestors(const QuorlDocument &document, const IndexPath &path)
{
    QList<QUuid> out;
    IndexPath prefix;
    for (qsizetype k = 0; k + 1 < path.size(); ++k) {
        prefix.append(path[k]);
        out.append(document.layerAt(prefix)->id);
    }
    return out;
}

}  // namespace

ParentFrame::ParentFrame(const QuorlDocument &document, const QUuid &id, const QTransform &parent)
    : seen_(parent), frame_(parent)
{
    if (const std::optional<IndexPath> path = document.find(id))
        chain_ = ancestors(document, *path);
}

ParentFrame::Look ParentFrame::follow(const QuorlDocument &document, const IndexPath &path, double t)
{
    Look look{document.parentTransform(path, t), false, seen_};
    QList<QUuid> chain = ancestors(document, path);
    if (chain != chain_) {
        look.reparented = true;
        chain_ = std::move(chain);
        // A point of the new parent's space goes to the old one's as the move kept the layer's
        // place, and on from there as before.
        bool invertible = false;
        const QTransform back = seen_.inverted(&invertible);
        frame_ = invertible ? look.parent * back * frame_ : look.parent;
    }
    seen_ = look.parent;
    return look;
}

void ParentFrame::retake(const QuorlDocument &document, const IndexPath &path, double t)
{
    chain_ = ancestors(document, path);
    seen_ = frame_ = document.parentTransform(path, t);
}

}  // namespace quorl
