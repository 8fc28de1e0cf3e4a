#pragma once

// What a panel control drives when it writes one value as it goes (a scrub, a slider's drag, a
// value typed and committed): one part of the document, such as a property of a layer, a
// parameter track or a setting of the soundtrack, carried across the others' edits like the
// canvas's gestures (gesture_drive.h). Each step writes the latest value into the part as it
// stood before the gesture, in the document as it is then, so whatever else changed meanwhile
// stays. When the part no longer holds what the last step wrote, another changed it (an undo
// under the gesture, an agent's edit of the same part): the gesture goes on from what it holds
// now.

#include "editor/gesture_drive.h"
#include "model/document.h"

#include <functional>
#include <optional>
#include <utility>

namespace quorl {

template <class Part, class Value>
class PartDrive : public GestureDrive {
public:
    // The part as the document holds it, none once it is gone; and writing it back.
    using Take = std::function<std::optional<Part>(const QuorlDocument &)>;
    using Put = std::function<void(QuorlDocument &, const Part &)>;
    // Writes the value into a document holding the part as it was before the gesture.
    using Edit = std::function<void(QuorlDocument &, const Value &)>;
    // Whether a value is one to write at all (a number that is not finite, a size of 0…).
    using Accept = std::function<bool(const Value &)>;

    PartDrive(Take take, Put put, Edit edit, Accept accept = {})
        : take_(std::move(take)), put_(std::move(put)), edit_(std::move(edit)), accept_(std::move(accept))
    {
    }

    // The value the next step writes; false, keeping the one before, for a value refused.
    bool aim(const Value &value)
    {
        if (accept_ && !accept_(value))
            return false;
        value_ = value;
        return true;
    }

    void write(QuorlDocument &document, Values values) override
    {
        const std::optional<Part> now = take_(document);
        if (!now)
            return;
        if (values == Values::start) {
            // Only over what the last step wrote: a part another changed since stays theirs.
            if (before_ && written_ && *now == *written_ && !(*now == *before_))
                put_(document, *before_);
            return;
        }
        if (!value_)
            return;
        if (!written_ || !(*now == *written_))
            before_ = now;
        QuorlDocument edited = document;
        put_(edited, *before_);
        edit_(edited, *value_);
        written_ = take_(edited);
        if (written_ && !(*written_ == *now))
            put_(document, *written_);
    }
    bool present(const QuorlDocument &document) const override { return take_(document).has_value(); }
    void restarted() override { written_.reset(); }

private:
    Take take_;
    Put put_;
    Edit edit_;
    Accept accept_;
    std::optional<Value> value_;
    std::optional<Part> before_;   // the part before the gesture's steps
    std::optional<Part> written_;  // what the last step left in the document
};

}  // namespace quorl
