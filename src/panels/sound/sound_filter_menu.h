#pragma once

// The menu of sound operations, one submenu per category, placed into a host menu (the menu
// bar's Sound menu, the soundtrack panel's add menu, the soundtrack row's "Filters"). Picking a
// kind asks the window for a fresh operation sheet of that kind.

#include "model/audio_op_kind.h"

#include <QPointer>

class QMenu;

namespace quorl {

class EditorModel;

class SoundFilterMenu {
public:
    explicit SoundFilterMenu(EditorModel &model);

    // Adds the category submenus to `host`; no title or menu of its own.
    void fill(QMenu *host) const;
    // Stores a new request for `kind`, so every pick opens a fresh sheet.
    void pick(AudioOpKind kind) const;

private:
    QPointer<EditorModel> model_;
};

}  // namespace quorl
