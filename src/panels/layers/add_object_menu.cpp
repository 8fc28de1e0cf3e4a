/*
 * Offers a menu whose entries each run one command on the editor model. A click calls openMenu,
 * which has buildMenu make and wire the entries, then shows the menu below the button. Nothing is
 * kept between openings, as the menu deletes itself when it closes.
 */
#include "panels/layers/add_object_menu.h"

#include "editor/editor_model.h"
#include "widgets/menu_text.h"

#include <QMenu>

namespace quorl {

AddObjectMenu::AddObjectMenu(EditorModel *model, QWidget *parent)
    : IconButton(QStringLiteral("square.on.circle"), QStringLiteral("Add Object"), 12, parent), model_(model)
{
    setObjectName(QStringLiteral("add-object"));
    connect(this, &QAbstractButton::clicked, this, &AddObjectMenu::openMenu);
}

QMenu *AddObjectMenu::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const auto item = [&](const QString &title, std::function<void(EditorModel &)> run) {
        // The menu is the context object, so the connection ends with it. The lambda holds its own
        // copy of the QPointer, which turns null if the model is destroyed while the menu is open;
        // the entry then does nothing.
        connect(addMenuItem(menu, title), &QAction::triggered, menu, [m = model_, run] {
            if (m)
                run(*m);
        });
    };
    const std::pair<const char *, ShapeType> shapes[] = {
        {"Rectangle", ShapeType::rectangle}, {"Ellipse", ShapeType::ellipse}, {"Star", ShapeType::star}, {"Polygon", ShapeType::polygon}};
    for (const auto &[title, type] : shapes)
        item(QString::fromLatin1(title), [type](EditorModel &m) { m.addShapeAtCenter(type); });
    item(QStringLiteral("Type"), [](EditorModel &m) { m.addText(std::nullopt, QStringLiteral("Text")); });
    menu->addSeparator();
    item(QStringLiteral("Pixel Layer"), [](EditorModel &m) { m.addPixelLayer(); });
    // The open panel runs in the import task, which outlives the menu.
    item(QStringLiteral("Place Image or Video\u2026"), [](EditorModel &m) { m.importWithPanel(); });
    return menu;
}

void AddObjectMenu::openMenu()
{
    QMenu *menu = buildMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so the menu must be on the heap to outlive this call.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace quorl
