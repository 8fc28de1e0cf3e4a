#pragma once

// The layer a panel's control edits: one fixed id, or the layer its panel shows now. A panel that
// shows another layer points its controls there (`point`) instead of building them again; copies
// of one reference follow it together. Edits that began (a scrub, a value being typed) hold the id
// they began with.

#include <QUuid>

#include <memory>

namespace quorl {

class LayerRef {
public:
    // A fixed layer.
    LayerRef(const QUuid &id) : id_(std::make_shared<QUuid>(id)) {}  // NOLINT: a plain id is a fixed reference
    // A reference the panel points at the layer it shows, null until then.
    static LayerRef shown() { return LayerRef(QUuid()); }

    const QUuid &id() const { return *id_; }
    void point(const QUuid &id) const { *id_ = id; }

private:
    std::shared_ptr<QUuid> id_;
};

}  // namespace quorl
