#pragma once

#include "editor/editor_model.h"
namespace quorl {

// What typing drives: the layer's text, and its place, so that its aligned edge stays where the
// last key left it (an agent's change of the text re-centres the layer on its position; the next
// key puts the edge back).
class TextDrive : public GestureDrive {
public:
    TextDrive(const EditorModel &model, QUuid id, QString start)
        : model_(&model), id_(id), start_(start), held_(start), typed_(std::move(start))
    {
    }
    void type(const QString &text) { typed_ = text; }

    bool present(const QuorlDocument &document) const override
    {
        const std::optional<Layer> layer = document.layer(id_);
        return layer && (*layer)->text;
    }

    void write(QuorlDocument &document, Values values) override;

    void restarted() override { held_ = start_; }

private:
    const EditorModel *model_;
    QUuid id_;
    QString start_;
    QString held_;  // the text the document holds from the last key
    QString typed_;
};

}  // namespace quorl
