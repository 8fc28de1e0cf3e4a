#pragma once

// The context menu of a row of the layers list, built afresh from the document each time it
// opens. Commands that work on the selection first make the row's layer the only selection;
// "Move to Layer" moves the whole selection when the row is part of it.

#include <QUuid>

class QMenu;
class QWidget;

namespace quorl {

class EditorModel;

QMenu *buildLayerRowMenu(EditorModel &model, const QUuid &id, QWidget *parent);

}  // namespace quorl
