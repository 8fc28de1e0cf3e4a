/*
 * Builds the submenus from the category and kind lists and turns a picked kind into a
 * SoundFilterRequest stored on the model; each action carries its own copy of the menu object.
 */
#include "panels/sound/sound_filter_menu.h"

#include "editor/editor_model.h"
#include "panels/sound/sound_filter_logic.h"
#include "widgets/menu_text.h"

#include <QMenu>

namespace quorl {

SoundFilterMenu::SoundFilterMenu(EditorModel &model) : model_(&model) {}

void SoundFilterMenu::fill(QMenu *host) const
{
    for (const AudioOpCategory category : allAudioOpCategories()) {
        QMenu *sub = addSubmenu(host, rawValue(category));
        for (const AudioOpKind kind : allAudioOpKinds()) {
            if (spec(kind).category != category)
                continue;
            QAction *item = addMenuItem(sub, soundfilter::menuLabel(kind));
            // The action may outlive a window that closed with its menu open.
            QObject::connect(item, &QAction::triggered, sub, [menu = *this, kind] { menu.pick(kind); });
        }
    }
}

void SoundFilterMenu::pick(AudioOpKind kind) const
{
    // The copied QPointer turns null once the model is destroyed, so a late pick does nothing.
    if (!model_)
        return;
    SoundFilterRequest request;
    request.kind = kind;
    model_->setSoundFilter(request);
}

}  // namespace quorl
