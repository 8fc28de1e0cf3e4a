/*
 * Turns the document and the editor's state into the flat, ordered list of rows that TimelineView
 * matches to its lanes by key, and passes soundtrack edits through the model in a fixed order.
 */
#include "panels/timeline/timeline_rows.h"

#include "editor/editor_model.h"

namespace quorl::TimelineRows {

bool showsArtboardRow(const QuorlDocument &document)
{
    if (document.artboards.size() > 1)
        return true;
    // Reached with one artboard or none; an empty list gives false.
    return std::any_of(document.artboards.begin(), document.artboards.end(),
                       [](const Artboard &a) { return a.span.has_value(); });
}

TimelinePlan plan(const EditorModel &model, const QSet<QUuid> &held)
{
    TimelinePlan plan;
    const QuorlDocument &document = model.document();
    if (showsArtboardRow(document))
        plan.rows.append({TimelineRowKind::artboards, Layer(), 0, 0, std::nullopt, QStringLiteral("artboards")});
    const QList<DisplayRow> display = document.displayRows(model.expandedLayers());
    plan.hasLayers = !display.isEmpty();
    int number = 0;
    for (const DisplayRow &row : display) {
        const QString id = row.layer->id.toString(QUuid::WithoutBraces);
        // The number goes up once per display row and its parameter rows repeat it: a layer with
        // two parameters gives 1, 1, 1, and the next layer gets 2.
        plan.rows.append({TimelineRowKind::layer, row.layer, row.depth, ++number, std::nullopt, id});
        if (row.layer->kind == LayerKind::group || !(model.showsTracks(row.layer) || held.contains(row.layer->id)))
            continue;
        for (TimelineParam &param : row.layer.timelineParams()) {
            // Built before the parameter is moved into its row, since a moved-from param can no
            // longer be relied on for its id.
            const QString key = id + QLatin1Char('/') + param.id;
            plan.rows.append({TimelineRowKind::param, row.layer, row.depth, number, std::move(param), key});
        }
    }
    plan.rows.append({TimelineRowKind::soundtrack, Layer(), 0, 0, std::nullopt, QStringLiteral("sound")});
    plan.showsHint = !model.documentHasMotion();
    return plan;
}

void updateSoundtrack(EditorModel &model, const std::optional<QString> &undoKey, bool checkpoint,
                      const std::function<void(Soundtrack &)> &change)
{
    if (!model.document().soundtrack)
        return;
    // The checkpoint comes before the change, so that undo returns to the settings as they were.
    if (checkpoint)
        model.checkpoint(undoKey ? std::optional<QString>(QStringLiteral("soundtrack-") + *undoKey) : std::nullopt);
    model.mutateDocument([&](QuorlDocument &d) {
        if (d.soundtrack)
            change(*d.soundtrack);
    });
    model.soundChanged();
}

}  // namespace quorl::TimelineRows
