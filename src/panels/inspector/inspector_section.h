#pragma once

// The numbered sections of the inspector. Each is built once for what it describes (one layer,
// the selection, the document) and afterwards only refreshed in place: values are read again,
// rows that do not apply are hidden, never recreated, so focus, a scrub in progress and an open
// colour editor survive every edit, also one an agent makes meanwhile.

#include "editor/editor_model.h"
#include "panels/inspector/inspector_logic.h"
#include "widgets/panel_section.h"

#include <QPointer>

#include <functional>
#include <vector>

namespace quorl {

class KeyedRow;
class SwissField;
class SwissMenu;
class SwissToggle;
class SliderRow;
class Swatch;
class TextButton;
class IconButton;
class Caption;

class InspectorSection : public PanelSection {
    Q_OBJECT
public:
    InspectorSection(EditorModel &model, const QString &title, QWidget *parent = nullptr);

    // Values and row visibility from the model as it is now.
    void refresh();
    // What the person set in the section for the layer shown before (a toggle of its own), as
    // when it was built: the section now shows another.
    virtual void forget() {}

protected:
    // Rows shown or hidden, labels changed: what depends on the document beyond the values.
    virtual void updateRows() {}

    // Controls whose values the refresh reads again.
    template <class W>
    W *keep(W *control)
    {
        refreshers_.push_back([control] { control->refresh(); });
        return control;
    }
    Swatch *keepSwatch(Swatch *swatch);
    void onRefresh(std::function<void()> f) { refreshers_.push_back(std::move(f)); }

    // A row wrapped with its keyframe diamond (none when there is no layer).
    KeyedRow *keyed(std::optional<LayerRef> layer, EditorModel::AnimatableKeyPath path, QWidget *row);

    // Runs a command of the editor's, showing its failure the way the menu shows it.
    static void runShowingFailure(EditorModel &model, const std::function<void()> &command);

    EditorModel &model_;

private:
    std::vector<std::function<void()>> refreshers_;
};

// ---- one layer ------------------------------------------------------------------------------
// Each edits the layer `layer` names, as the panel points it (LayerRef::point).
InspectorSection *makeTransformSection(EditorModel &model, std::optional<LayerRef> layer, QWidget *parent);
InspectorSection *makeLayerAppearance(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makeShapeAppearance(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makePolygonSection(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makeTypography(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makeImageSection(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makeVideoSection(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makeEffectsSection(EditorModel &model, const LayerRef &layer, QWidget *parent);
InspectorSection *makeMaterialSection(EditorModel &model, const LayerRef &layer, QWidget *parent);

// ---- the selection, the document, the tool ---------------------------------------------------
InspectorSection *makeAlignSection(EditorModel &model, QWidget *parent);
InspectorSection *makePathfinderSection(EditorModel &model, QWidget *parent);
InspectorSection *makeArrangeSection(EditorModel &model, QWidget *parent);
// Format, Grid and Time.
QList<InspectorSection *> makeArtboardSections(EditorModel &model, QWidget *parent);
// The current tool's section (number 00); hidden for tools without options.
InspectorSection *makeToolOptions(EditorModel &model, QWidget *parent);
bool toolHasOptions(Tool tool);

// A wrapping hint in the quiet caption colour.
QWidget *note(const QString &text, QWidget *parent);

}  // namespace quorl
