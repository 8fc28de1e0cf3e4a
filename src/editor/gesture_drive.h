#pragma once

// What a person's gesture drives, for gestures that change the document as they go: a move,
// resize or turn on the canvas, a node pulled, text typed in place, a keyframe, clip or span
// dragged on the timeline. Agents edit the same document between the gesture's steps, so a
// gesture never writes back what it took when it began: each step writes only what it drives,
// into the document as it is then, re-expressed wherever its layers lie by then, and everything
// else stays as whoever changed it last left it.
//
// The editor model carries the gesture across the other edits (EditorModel::beginGesture): the
// steps that others take meanwhile hold the document with the gesture's values put back as they
// were at its start, and the gesture's own step is taken when it ends, so the history never holds
// a document from the middle of a gesture and the gesture's step comes after those taken during
// it.

#include "editor/drive_kind.h"

namespace quorl {

class QuorlDocument;

class GestureDrive {
public:
    virtual ~GestureDrive() = default;

    enum class Values {
        latest,  // where the gesture is now: written into the window's document at each step
        start,   // as they were when the gesture began: written into copies for the history, and by Escape
    };
    // Writes what the gesture drives. Writing the latest values is a step the document keeps,
    // and the drive may note what the document now holds; writing the start values leaves the
    // drive as it was.
    virtual void write(QuorlDocument &document, Values values) = 0;
    // Whether the document still holds something for the gesture to drive; a gesture whose
    // layers (or keys) are gone ends.
    virtual bool present(const QuorlDocument &document) const = 0;
    // What kind of gesture it drives (drive_kind.h).
    virtual DriveKind kind() const = 0;
    // The document now holds what it drives without the gesture, as another left it: an edit
    // made while the gesture was lifted for it (EditorModel::liftGesture), an undo or a redo alike,
    // whatever the value, even one equal to what the gesture wrote last. The next write of the
    // latest values lays the gesture's own change over it as if the person had pressed there.
    virtual void lifted() {}
    // Whether it goes on when another artboard is shown: it writes on the one it began on (a
    // value being typed in a panel, meant for its layer wherever that lies).
    virtual bool outlivesArtboard() const { return false; }
    // Whether what it wrote stands as it goes (typing in place, which Escape ends rather than
    // takes back): a save ends it there as its own step, so that the file holds what it wrote;
    // an undo ends it so too, and takes that step back.
    virtual bool endsAtSave() const { return false; }
};

}  // namespace quorl
