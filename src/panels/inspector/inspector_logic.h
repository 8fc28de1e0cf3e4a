#pragma once

// The rules behind the inspector, free of widgets: what it describes, what its header says,
// which sections a layer gets and how they are numbered, and how values read as text.

#include "editor/editor_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorl::inspector {

// What the panel describes, in order of precedence.
enum class Route { sound, layer, multi, artboard };

struct Routing {
    Route route = Route::artboard;
    std::optional<QUuid> layerId;  // for Route::layer
};
Routing routeFor(const EditorModel &model);

// "Rectangle", "Type", "Image", … for one layer; "Vector" for a shape without content.
QString kindWord(const Layer &layer);

struct HeaderText {
    QString title;
    QString detail;  // the quiet text at the right; may be empty
};
HeaderText headerFor(const EditorModel &model);

// The sections of one layer, in order, as shown in a workspace.
enum class LayerSection { animate, align, transform, fillStroke, type, layer, polygon, image, video, effects, material };
QList<LayerSection> layerSections(const Layer &layer, WorkspaceMode mode);
// "Fill & Stroke", "Star" or "Polygon", …
QString sectionTitle(LayerSection section, const Layer &layer);

// The sections of several selected layers.
enum class MultiSection { animate, align, transform, pathfinder, arrange };
QList<MultiSection> multiSections(const QList<Layer> &topLevel, WorkspaceMode mode);

// ---- value texts --------------------------------------------------------------------------
// Rounded half away from zero: 0.505 → "51%".
QString roundedPercent(double fraction);
// Cut toward zero: 0.555 → "55%", 0.29 → "28%".
QString truncatedPercent(double fraction);
// Whole number cut toward zero: 24.9 → "24".
QString truncatedWhole(double v);
// An effect amount: two decimals below a magnitude of 10, none from 10 on.
QString effectAmountText(double v);
// "Normal", "Color Dodge", …
QString blendModeTitle(BlendMode mode);
// Raw value with its first letter upper case ("butt" → "Butt").
QString capitalized(QStringView raw);
// The frame-rate menu's title of a rate: "%g fps".
QString fpsTitle(double fps);
// "Poster 4:5   1080 × 1350".
QString presetTitle(const FormatPreset &preset);

// ---- guarded writes ----------------------------------------------------------------------
// A typed or dragged count of star points or polygon corners: the fraction cut off, then
// 3 … 64. A value that is not a number leaves the count alone (none); infinities and values
// past any integer clamp to the nearer end.
std::optional<qint64> polygonPoints(double v);
inline constexpr qint64 polygonMinPoints = 3;
inline constexpr qint64 polygonMaxPoints = 64;
// Grid columns typed or dragged: cut toward zero, below 2 gives 1, above 48 gives 48; not a
// number gives none.
std::optional<qint64> gridColumns(double v);
// A canvas size or duration typed into the artboard fields: only finite positive values.
bool acceptableExtent(double v);
// The material's variant after "Vary": one more, wrapping at the integer limit.
qint64 nextSeed(qint64 seed);

// The out time that fits a video layer to what is left of its clip at its speed.
double fittedOutTime(double inTime, const VideoContent &video);
// "1920 × 1080 · 12.5 s · Sound".
QString videoInfoText(const VideoContent &video);

// ---- keyframe diamonds --------------------------------------------------------------------
enum class DiamondState { none, hollow, animated, key };
// From the property's keyframe times and the current time; none outside the motion workspace.
DiamondState diamondState(const QList<double> &times, double t, bool motion);

}  // namespace quorl::inspector

#include "model/font_catalogue.h"

namespace quorl::inspector {

// What the type section shows for a stored font name: the family it resolves to (a macOS name
// shows as its installed stand-in), that family's faces, the face's style and the face menu's
// title for the stored name.
struct FontChoice {
    QString family;
    QList<FontFace> faces;
    QString style;      // the stored face's style; "Regular" when it is none of the faces
    QString faceTitle;  // its style, or the stored name itself when it names no face here
};
FontChoice fontChoice(const QString &fontName);
// The face a family change picks: the first with the current style, else the family's first
// face; none when the family has no faces (then nothing is written).
std::optional<QString> faceForFamily(const QList<FontFace> &faces, const QString &style);

// The texture menu's face: the fixed title, else the current texture's name, else "Texture".
QString textureMenuLabel(const QuorlDocument &doc, const std::optional<QString> &current, const std::optional<QString> &title);

}  // namespace quorl::inspector
