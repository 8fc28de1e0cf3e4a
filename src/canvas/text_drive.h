#pragma once

#include "editor/editor_model.h"

namespace quorl {

// What typing drives: the layer's text, and its place, so that its aligned edge stays where it
// was (an agent's change of the text re-centres the layer on its position). The typing's own change
// is what its keys did to the text they began on (what they put in, where, and what they took
// out), laid into the text as the document holds it without the typing, and the place moved so
// that the text's edge stays where that text has it: whatever another did to the text meanwhile
// (an edit, an undo or a redo alike), the keys go on over it as if typed there. The place is keyed
// at the time the typing began, whatever the playhead does meanwhile, into the place as it stands:
// keys at other times stay. The start values take back the text and that key alone.
class TextDrive : public GestureDrive {
public:
    TextDrive(const EditorModel &model, QUuid id, QString start) : t_(model.currentTime()), id_(id), base_(start), typed_(std::move(start)) {}
    // The text the keys have made of the one they began on.
    void type(const QString &text) { typed_ = text; }
    // The window shows the text as the document holds it again: the keys from here on begin on
    // what the document holds without the typing, as the window's text is that text typed into.
    void rebase()
    {
        if (!written_)
            return;
        base_ = underText_;
        typed_ = written_->first;
    }
    // The keys' change laid into a text.
    QString typedInto(const QString &text) const;

    bool present(const QuorlDocument &document) const override
    {
        const std::optional<Layer> layer = document.layer(id_);
        return layer && (*layer)->text;
    }

    void write(QuorlDocument &document, Values values) override;
    DriveKind kind() const override { return DriveKind::textInPlace; }

    // What is typed is never taken back: a save writes it, and the typing goes on as the next step.
    bool endsAtSave() const override { return true; }

    // The text and place as another's change leaves them are the others'.
    void lifted() override { lifted_ = written_.has_value(); }

private:
    double t_;
    QUuid id_;
    QString base_;   // the text the keys began on
    QString typed_;  // and what they made of it
    // The text and place without the typing, and as the last key left them: what differs from the
    // second since is another's.
    QString underText_;
    AnimatablePoint underPlace_;
    std::optional<std::pair<QString, AnimatablePoint>> written_;
    bool lifted_ = false;  // since the last key: the document holds the layer without the typing
};

}  // namespace quorl
