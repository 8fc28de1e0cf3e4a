// The canvas's gestures under random interleavings of the agent's calls, each sequence against
// the oracle the rule gives (gesture_property.h). Fixed seeds here; for a long run:
//
//     QUORL_GESTURE_SEED=1000 QUORL_GESTURE_SEQUENCES=200 build/tests/quorl_ui_tests --gtest_filter='Every/CanvasProperty.*'

#include "gesture_property.h"

namespace quorl::test::gestures {

namespace {

class CanvasProperty : public GestureProperty {
public:
    // ---- rows the property leaves out ----------------------------------------------------------
    QList<LeftOut> leftOut() const override
    {
        return {
            {"BrushStroke", "each movement paints the layer's pixels where the layer lies at that movement, which the oracle's "
                            "stroke after the calls cannot know"},
        };
    }
    // ---- calls a row leaves out -----------------------------------------------------------------
    // AltCopy: its copy is the gesture's, made at the first movement, and the agent's calls meet the
    //   document without it: there is no copy for them to edit. Its calls edit the neighbours only.
    // Typing: an undo or redo while typing follows the typing's own rule (it takes back the typing
    //   as the newest step), tested case by case; a call that ends the typing leaves the keys that
    //   follow to the canvas's shortcuts.
    CallPool pool(const Row &r) const override
    {
        CallPool p;
        if (QLatin1String(r.name) == QLatin1String("AltCopy"))
            p.editsGrabbed = false;
        if (QLatin1String(r.name) == QLatin1String("Typing")) {
            p.history = false;
            p.ends = false;
            // The oracle's click into T comes after the calls: a picture placed over T's end would
            // take it (a new text), where the run's click came before the picture. They land
            // below T, clear of it.
            p.placedWithin = QRectF(20, 250, 360, 40);
        }
        return p;
    }
};

TEST_P(CanvasProperty, Sequences) { checkProperty(); }

INSTANTIATE_TEST_SUITE_P(Every, CanvasProperty, ::testing::ValuesIn(propertyCells(canvasRows())), rowName);

}  // namespace
}  // namespace quorl::test::gestures
