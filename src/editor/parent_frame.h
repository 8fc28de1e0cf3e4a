#pragma once

// Where a gesture expresses its own change to a layer: in the frame of the layer's parent as it
// was when the gesture began, so a group an agent moves, scales or turns meanwhile carries the
// change with it, as it carries whatever else lies in it. When the layer changes parent (an agent
// groups, ungroups or moves it into another group), the frame follows it there as that edit moved
// the layer itself, keeping its place on the artboard.

#include "model/document.h"

#include <QTransform>

namespace quorl {

class ParentFrame {
public:
    ParentFrame() = default;
    // The layer's parent as `parent` gives it (parent space to the artboard), the layer found in
    // `document`.
    ParentFrame(const QuorlDocument &document, const QUuid &id, const QTransform &parent);

    struct Look {
        QTransform parent;       // the parent's transform now
        bool reparented = false; // it lies under other groups than at the last look
        QTransform left;         // then: the transform of the parent it left, as last seen
    };
    // Looks at the layer at `path` again, following it into a new parent.
    Look follow(const QuorlDocument &document, const IndexPath &path, double t);
    // Takes the layer's parent as it is now for the gesture's own frame (the document came back
    // from the history under the gesture).
    void retake(const QuorlDocument &document, const IndexPath &path, double t);

    // Parent space to the gesture's space (the artboard as it was at the start).
    const QTransform &toGesture() const { return frame_; }

private:
    QList<QUuid> chain_;  // the ancestors' ids, outermost first
    QTransform seen_;     // the parent's transform at the last look
    QTransform frame_;
};

}  // namespace quorl
