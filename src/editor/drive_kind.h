#pragma once

// Every kind of drive the program makes for a person's gesture (gesture_drive.h), one for each
// way a gesture's drive is built: every drive names its kind, so a new way of driving the document
// needs a kind of its own here, and the table of gestures against the changes that come from
// outside while one is held (tests/ui/gesture_table.h) holds a row for every kind.

namespace quorl {

enum class DriveKind {
    selectionMove,      // the canvas's move of the selection, Alt-copies included
    selectionResize,    // the canvas's resize by a handle of the selection's frame
    selectionTurn,      // the canvas's turn of the selection
    frameField,         // the inspector's X, Y, W, H or angle, typed or scrubbed
    nodePull,           // the direct selection pulling the selected nodes of a path (its whole outline by its body)
    handlePull,         // a node's control handle pulled
    textInPlace,        // typing into a text layer on the canvas
    layerProperty,      // a panel control bound to one property of a layer (layer_bindings.h)
    layerPaint,         // a layer's fill or stroke from its swatch's colour editor
    artboardSetting,    // the document's or the artboard's settings in the inspector
    trackValue,         // a timeline parameter row's number or colour
    transitionLength,   // Animate's In or Out length
    keyframeTimes,      // keys dragged along the timeline
    clipMove,           // a clip moved by its bar
    clipEnds,           // a clip's end trimmed, or its transition's ramp pulled
    spanMove,           // an artboard's span moved by its bar
    spanTrim,           // an artboard's span trimmed at an end
    soundtrackStart,    // the soundtrack's clip dragged along the timeline
    soundtrackSetting,  // a number of the soundtrack (its volume, start or a fade) as a control drives it
    count               // not a kind: how many there are
};

// The kind's name as above, for messages.
inline const char *driveKindName(DriveKind kind)
{
    switch (kind) {
    case DriveKind::selectionMove: return "selectionMove";
    case DriveKind::selectionResize: return "selectionResize";
    case DriveKind::selectionTurn: return "selectionTurn";
    case DriveKind::frameField: return "frameField";
    case DriveKind::nodePull: return "nodePull";
    case DriveKind::handlePull: return "handlePull";
    case DriveKind::textInPlace: return "textInPlace";
    case DriveKind::layerProperty: return "layerProperty";
    case DriveKind::layerPaint: return "layerPaint";
    case DriveKind::artboardSetting: return "artboardSetting";
    case DriveKind::trackValue: return "trackValue";
    case DriveKind::transitionLength: return "transitionLength";
    case DriveKind::keyframeTimes: return "keyframeTimes";
    case DriveKind::clipMove: return "clipMove";
    case DriveKind::clipEnds: return "clipEnds";
    case DriveKind::spanMove: return "spanMove";
    case DriveKind::spanTrim: return "spanTrim";
    case DriveKind::soundtrackStart: return "soundtrackStart";
    case DriveKind::soundtrackSetting: return "soundtrackSetting";
    case DriveKind::count: break;
    }
    return "?";
}

}  // namespace quorl
