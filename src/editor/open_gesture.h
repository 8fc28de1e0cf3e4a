#pragma once

// The gesture a model carries now (EditorModel::beginGesture), for views that follow the
// document as it goes: the canvas draws the steps of a panel control's scrub or slider from the
// pictures it keeps for its own drags. Main thread only.

namespace quorl {

class EditorModel;
class GestureDrive;

// The drive of the gesture open in the model, the canvas's or a panel control's; null when none
// is (one whose layers went ends here, as EditorModel::gestureOpen ends it).
const GestureDrive *openGesture(EditorModel &model);
// The model's end: nothing is kept of it.
void forgetGestures(const EditorModel &model);

}  // namespace quorl
