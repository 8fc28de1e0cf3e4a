#pragma once

// The inspector's "Animate" section (motion workspace): entrance and exit transitions of the
// selected layers with their lengths, the start and end of a single selected layer, the
// stagger of several, and the Key Transform and Clear commands. It keeps only the stagger
// step; everything else is read from the editor and written through its commands.

#include "widgets/panel_section.h"

#include <QPointer>
#include <QUuid>

#include <optional>

namespace quorl {

class EditorModel;
class SwissField;
class SwissMenu;
class TextButton;

class AnimateSection : public PanelSection {
    Q_OBJECT
public:
    AnimateSection(EditorModel *model, int number, double stagger = 0.15, QWidget *parent = nullptr);

    // Brings the section up to date at once (it otherwise follows the editor once per turn).
    void refresh();

    double stagger() const { return stagger_; }
    void setStagger(double step);
    SwissMenu *transitionMenu(bool entering) const { return entering ? inMenu_ : outMenu_; }
    // Shown only while the row's first layer has that transition.
    SwissField *durationField(bool entering) const { return entering ? inDuration_ : outDuration_; }
    QWidget *timeRow() const { return timeRow_; }
    SwissField *startField() const { return start_; }
    SwissField *endField() const { return end_; }
    QWidget *staggerRow() const { return staggerRow_; }
    SwissField *staggerField() const { return staggerField_; }
    TextButton *applyButton() const { return apply_; }
    TextButton *keyButton() const { return key_; }
    TextButton *clearButton() const { return clear_; }

private:
    QWidget *transitionRow(bool entering);
    void bindTransitionMenus(const QList<QUuid> &layers);
    void schedule();

    QPointer<EditorModel> model_;
    double stagger_;
    bool pending_ = false;
    std::optional<QUuid> timed_;  // the layer the time row is bound to
    QList<QUuid> chosenFor_;      // the layers a transition chosen now is given to
    SwissMenu *inMenu_ = nullptr;
    SwissMenu *outMenu_ = nullptr;
    SwissField *inDuration_ = nullptr;
    SwissField *outDuration_ = nullptr;
    QWidget *timeRow_;
    SwissField *start_;
    SwissField *end_;
    QWidget *staggerRow_;
    SwissField *staggerField_;
    TextButton *apply_;
    TextButton *key_;
    TextButton *clear_;
};

}  // namespace quorl
