#pragma once

// The inspector at the top of the sidebar: a header naming what is described (the soundtrack,
// one layer, several layers, or the artboard and the document's format), a rule, and a scrolling
// column of the artboards section, the current tool's options and the properties of what is
// described. The panel edits nothing itself: its sections write through the model's commands
// and layer bindings.
//
// Refreshing: every change the model reports schedules one refresh for a later turn of the event
// loop (once an agent at work pauses, schedule_once.h). A refresh rebuilds the properties only
// when the kind of thing described changes (the sound, one layer, several, the artboard): another
// layer is shown in the same sections, which read its values in place.

#include "editor/editor_model.h"
#include "panels/inspector/inspector_logic.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace quorl {

class Caption;
class InspectorSection;

// Views other panels may put in place of the ones the inspector builds: the layers panel's
// Artboards and Animate sections by default, the sound panel's sections for the soundtrack.
struct InspectorHooks {
    // The artboards list, at the top of the column (a header of its own, no number).
    std::function<QWidget *(EditorModel &, QWidget *)> artboardsSection;
    // The "Animate" section of the motion workspace, numbered 1.
    std::function<QWidget *(EditorModel &, QWidget *)> animateSection;
    // The soundtrack's properties, shown while the soundtrack row is selected.
    std::function<QWidget *(EditorModel &, QWidget *)> soundProperties;
    static InspectorHooks &shared();
};

class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPanel(EditorModel &model, QWidget *parent = nullptr);

    // Runs a pending refresh now (tests, snapshots).
    void refreshNow();

    inspector::Route route() const { return routing_.route; }
    QString headerTitle() const;
    QString headerDetail() const;
    // The content view of the current route.
    QWidget *content() const { return content_; }
    // The numbered sections shown now, top to bottom, as "01 Transform".
    QStringList shownSections() const;
    // How many times the properties were built; stays put while only values change and while
    // one layer after another is shown.
    int buildCount() const { return builds_; }
    // The layer the properties show, if one.
    std::optional<QUuid> shownLayer() const;
    QScrollArea *scrollArea() const { return scroll_; }

protected:
    // Notes whether a mouse button is held on a control of the content.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void rebuild();

    QPointer<EditorModel> model_;
    Caption *title_;
    Caption *detail_;
    QScrollArea *scroll_;
    QVBoxLayout *column_;
    QWidget *artboards_ = nullptr;
    InspectorSection *toolOptions_ = nullptr;  // made once a tool with options is chosen
    QWidget *content_ = nullptr;
    inspector::Routing routing_;
    bool built_ = false;
    bool pending_ = false;
    bool holding_ = false;
    int builds_ = 0;
};

}  // namespace quorl
