#pragma once

// Which rows the timeline shows, in which order, and the document edits its rows share.

#include "model/document.h"
#include "model/timeline_param.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quorl {

class EditorModel;

enum class TimelineRowKind { artboards, layer, param, soundtrack };

struct TimelineRow {
    TimelineRowKind kind = TimelineRowKind::layer;
    Layer layer;       // layer and parameter rows
    int depth = 0;     // layer rows
    int number = 0;    // layer rows, counted from 1 in display order
    std::optional<TimelineParam> param;  // parameter rows
    // What keeps a row's lane across updates: "artboards", "sound", the layer id, or the
    // layer id and the parameter id.
    QString key;
};

struct TimelinePlan {
    QList<TimelineRow> rows;
    bool hasLayers = false;  // the active artboard has at least one display row
    bool showsHint = false;  // nothing on the active artboard moves yet
};

namespace TimelineRows {

// Two artboards or more, or one with a span.
bool showsArtboardRow(const QuorlDocument &document);
// The artboard row, each display row's clip row followed (unless it is a group) by its
// parameter rows while the editor shows its tracks, or while one of them is `held` (a gesture
// under way in it), and always the soundtrack row.
TimelinePlan plan(const EditorModel &model, const QSet<QUuid> &held = {});

// One change of the soundtrack's settings: with `checkpoint` one undo step (keyed
// "soundtrack-<key>" when a key is given), then the change, then the preview brought in line.
// Nothing, and no step, without a soundtrack.
void updateSoundtrack(EditorModel &model, const std::optional<QString> &undoKey, bool checkpoint,
                      const std::function<void(Soundtrack &)> &change);

}  // namespace TimelineRows

}  // namespace quorl
