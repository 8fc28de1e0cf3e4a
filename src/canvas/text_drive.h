#pragma once

#include "editor/editor_model.h"
#include "editor/parent_frame.h"

namespace quorl {

// What typing drives: the layer's text, and its place, so that its aligned edge stays where it
// was when the typing began (an agent's change of the text re-centres the layer on its position;
// the next key puts the edge back). The place is keyed at the time the typing began, whatever
// the playhead does meanwhile, into the place as it stands: keys at other times stay, and a group
// moved meanwhile carries the text. The start values take back the text and that key alone.
class TextDrive : public GestureDrive {
public:
    TextDrive(const EditorModel &model, QUuid id, QString start)
        : t_(model.currentTime()), id_(id), start_(start), typed_(std::move(start)),
          frame_(model.document(), id, model.document().parentTransform(id, t_))
    {
        if (const std::optional<Layer> layer = model.document().layer(id))
            grabbed_ = (*layer)->transform.position.value(t_);
    }
    void type(const QString &text) { typed_ = text; }

    bool present(const QuorlDocument &document) const override
    {
        const std::optional<Layer> layer = document.layer(id_);
        return layer && (*layer)->text;
    }

    void write(QuorlDocument &document, Values values) override;
    DriveKind kind() const override { return DriveKind::textInPlace; }

    // What is typed is never taken back: a save writes it, and the typing goes on as the next step.
    bool endsAtSave() const override { return true; }

    void restarted() override
    {
        written_.reset();
        lifted_ = false;
        regrab_ = true;
    }
    // The text and place as the lifted edit leaves them are the others'.
    void lifted() override { lifted_ = written_.has_value(); }

private:
    double t_;
    QUuid id_;
    QString start_;
    QString typed_;
    QPointF grabbed_;  // the place at the typing's time when it began, in the parent's space
    ParentFrame frame_;
    bool regrab_ = false;
    // The text and place without the typing, and as the last key left them: what differs from the
    // second since is another's.
    QString underText_;
    AnimatablePoint underPlace_;
    std::optional<std::pair<QString, AnimatablePoint>> written_;
    bool lifted_ = false;  // since the last key: the document holds the layer without the typing
};

}  // namespace quorl
