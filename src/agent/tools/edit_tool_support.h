#pragma once

// Small pieces the editing tool groups share: id texts, looking a layer up again after a
// command, and the selection read in stacking order.

#include "agent/agent_tools.h"
#include "editor/editor_model.h"
#include "model/json_io.h"

#include <QJsonArray>

namespace quorl::EditTools {

inline QJsonValue idValue(const QUuid &id) { return QJsonValue(uuidText(id)); }

// The layer as it stands now, or as it was resolved when it has gone since.
inline Layer current(const EditorModel &model, const Layer &resolved)
{
    return model.layer(resolved->id).value_or(resolved);
}

inline QList<QUuid> idList(const QList<Layer> &layers)
{
    QList<QUuid> ids;
    ids.reserve(layers.size());
    for (const Layer &l : layers)
        ids.append(l->id);
    return ids;
}

// The selection bottom to top, parents before their children: a set has no order of its own,
// and agents read the result as a list.
inline QList<QUuid> selectionInStackingOrder(const EditorModel &model) { return idList(model.selectedLayers()); }

inline QJsonArray createdRecords(const QList<QUuid> &ids, const EditorModel &model)
{
    QJsonArray out;
    for (const QUuid &id : ids)
        out.append(AgentTools::created(id, model));
    return out;
}

inline QJsonArray summaries(const QList<Layer> &resolved, const EditorModel &model)
{
    QJsonArray out;
    for (const Layer &l : resolved)
        out.append(AgentTools::summary(current(model, l), model, false, false));
    return out;
}

// Selects exactly these layers, the last one primary.
inline void selectOnly(EditorModel &model, const QList<Layer> &layers) { model.select(idList(layers), false); }

}  // namespace quorl::EditTools
