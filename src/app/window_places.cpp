/*
 * Builds the panels and sheets of an editor window and hands them out as plain QWidget and QDialog
 * pointers, so callers need not include the panels' own headers. Each function makes a new object
 * per call and passes the parent on to it. PlaceholderPanel is separate from them: a blank surface
 * with an optional name.
 */
#include "app/window_places.h"

#include "canvas/canvas_view.h"
#include "editor/editor_model.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/layers/layers_panel.h"
#include "panels/sound/record_badge.h"
#include "panels/sound/record_sheet.h"
#include "panels/sound/sound_filter_sheet.h"
#include "panels/timeline/timeline_view.h"
#include "widgets/theme.h"
#include "widgets/tool_column.h"

#include <QPainter>

namespace quorl {

namespace WindowPlaces {

QWidget *toolColumn(EditorModel &model, QWidget *parent) { return new ToolBar(&model, parent); }

QWidget *canvas(EditorModel &model, QWidget *parent) { return new CanvasView(&model, parent); }

QWidget *inspector(EditorModel &model, QWidget *parent) { return new InspectorPanel(model, parent); }

QWidget *layersPanel(EditorModel &model, QWidget *parent) { return new LayersPanel(&model, parent); }

QWidget *timeline(EditorModel &model, QWidget *parent) { return new TimelineView(model, parent); }

// Gets the model's recorder and not the model itself, unlike its neighbours.
QWidget *recordingBadge(EditorModel &model, QWidget *parent) { return new RecordingBadge(model.recorder(), parent); }

// Returned without being shown here; opening the dialog is left to the caller, as with
// recordSheet().
QDialog *soundFilterSheet(EditorModel &model, const SoundFilterRequest &request, QWidget *parent)
{
    return new SoundFilterSheet(model, request, parent);
}

QDialog *recordSheet(EditorModel &model, QWidget *parent) { return new RecordSheet(model, parent); }

}  // namespace WindowPlaces

PlaceholderPanel::PlaceholderPanel(const QString &name, QWidget *parent) : QWidget(parent), name_(name)
{
    // Qt does not clear the background for an opaque widget, so paintEvent() has to cover the
    // whole rect, and its fillRect() must stay ahead of the early return for an empty name.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlaceholderPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Swiss::paper);
    if (name_.isEmpty())
        return;
    painter.setPen(Swiss::quiet);
    painter.setFont(Swiss::font(11, QFont::Medium));
    painter.drawText(rect().adjusted(16, 14, -16, -14), Qt::AlignLeft | Qt::AlignTop, name_);
}

}  // namespace quorl
