/*
 * Builds the menu of one layer row and binds its entries to editor commands. The layer's state at
 * build time decides which entries appear, while the commands run later, on the editor as it is
 * when one is chosen. For that reason they carry ids and a guarded pointer, not the layer that was
 * looked up here.
 */
#include "panels/layers/layer_row_menu.h"

#include "editor/editor_model.h"
#include "panels/layers/layer_rows.h"
#include "widgets/menu_text.h"

#include <QMenu>
#include <QPointer>

namespace quorl {

QMenu *buildLayerRowMenu(EditorModel &model, const QUuid &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const std::optional<Layer> layer = model.document().layer(id);
    // An id that is no longer in the document gives an empty menu, not null.
    if (!layer)
        return menu;
    QPointer<EditorModel> m(&model);
    // The menu is the context of the connections, so they end with it. `run` is copied into the
    // handler because the local one is gone by the time an entry is chosen, and an editor
    // destroyed meanwhile makes the entry do nothing.
    const auto act = [&](const QString &title, std::function<void(EditorModel &)> run) {
        QObject::connect(addMenuItem(menu, title), &QAction::triggered, menu, [m, run] {
            if (m)
                run(*m);
        });
    };
    const auto alone = [id](EditorModel &e) { e.select(id, false); };

    act(QStringLiteral("Rename"), [id](EditorModel &e) { e.setRenamingLayer(id); });
    act(QStringLiteral("Duplicate"), [alone](EditorModel &e) {
        alone(e);
        e.duplicateSelection();
    });
    // Tested before the kind: a container can itself be of kind group, as "Convert to Layer" below
    // just sets the flag on one, and it must not be offered that conversion again.
    if (layer->isContainer()) {
        act(QStringLiteral("Release Layer"), [alone](EditorModel &e) {
            alone(e);
            e.ungroupSelection();
        });
    } else if ((*layer)->kind == LayerKind::group) {
        act(QStringLiteral("Ungroup"), [alone](EditorModel &e) {
            alone(e);
            e.ungroupSelection();
        });
        act(QStringLiteral("Convert to Layer"), [id](EditorModel &e) {
            e.updateLayer(id, std::nullopt, true, [](Layer &l) { l->container = true; });
        });
    }
    const QList<Layer> targets = moveToLayerTargets(model.document(), id);
    if (!targets.isEmpty()) {
        QMenu *into = menu->addMenu(QStringLiteral("Move to Layer"));
        for (const Layer &target : targets) {
            // Taken out by id since the list of targets ends with this function.
            const QUuid to = target->id;
            QObject::connect(addMenuItem(into, target->name), &QAction::triggered, menu, [m, id, to] {
                if (!m)
                    return;
                // The selection is read when the entry is chosen. With A and B selected, the menu
                // of A moves both, while the menu of an unselected C moves C alone and leaves the
                // selection unchanged beforehand.
                const QList<QUuid> ids = m->selection().contains(id) ? m->selection().values() : QList<QUuid>{id};
                m->moveToContainer(ids, to);
            });
        }
    }
    menu->addSeparator();
    act(QStringLiteral("New Layer"), [](EditorModel &e) { e.addContainerLayer(); });
    if ((*layer)->mask) {
        act(QStringLiteral("Release Mask"), [id](EditorModel &e) {
            e.updateLayer(id, std::nullopt, true, [](Layer &l) { l->mask = std::nullopt; });
        });
    } else {
        act(QStringLiteral("Use as Mask"), [id](EditorModel &e) {
            e.updateLayer(id, std::nullopt, true, [](Layer &l) { l->mask = MaskMode::alpha; });
        });
    }
    menu->addSeparator();
    act(QStringLiteral("Delete"), [alone](EditorModel &e) {
        alone(e);
        e.deleteSelection();
    });
    return menu;
}

}  // namespace quorl
