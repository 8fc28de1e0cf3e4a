#pragma once

#include "editor/editor_model.h"
namespace quorl {

// What typing drives: the layer's text, and its place, so that its aligned edge stays where the
// last key left it (an agent's change of the text re-centres the layer on its position; the next
// key puts the edge back). The place is keyed at the time the typing began, whatever the playhead
// does meanwhile.
class TextDrive : public GestureDrive {
public:
    TextDrive(const EditorModel &model, QUuid id, QString start)
        : t_(model.currentTime()), id_(id), start_(start), held_(start), typed_(std::move(start))
    {
    }
    void type(const QString &text) { typed_ = text; }

    bool present(const QuorlDocument &document) const override
    {
        const std::optional<Layer> layer = document.layer(id_);
        return layer && (*layer)->text;
    }

    void write(QuorlDocument &document, Values values) override;

    // What is typed is never taken back: a save writes it, and the typing goes on as the next step.
    bool endsAtSave() const override { return true; }

    void restarted() override
    {
        held_ = start_;
        placeWritten_.reset();
    }

private:
    double t_;
    QUuid id_;
    QString start_;
    QString held_;  // the text the document holds from the last key
    QString typed_;
    // The place before the keys moved it, and as the last key left it: the start puts back the
    // first while the document holds the second (a key of its own at the typing's time included).
    std::optional<AnimatablePoint> placeBefore_;
    std::optional<AnimatablePoint> placeWritten_;
};

}  // namespace quorl
