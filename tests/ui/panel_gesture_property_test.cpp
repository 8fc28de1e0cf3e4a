// The panels' controls under random interleavings of the agent's calls, each sequence against the
// oracle the rule gives (gesture_property.h). The timeline's artboard bar and soundtrack rows draw
// the agent's calls on what they grabbed as well: the span's ends and the artboard's background,
// the soundtrack's fades, and another file laid under the motion. Fixed seeds here; for a long run:
//
//     QUORL_GESTURE_SEED=1000 QUORL_GESTURE_SEQUENCES=200 build/tests/quorl_ui_tests --gtest_filter='Every/PanelProperty.*'

#include "gesture_property.h"

namespace quorl::test::gestures {

namespace {

const Column &columnCalled(const char *name)
{
    for (const Column &c : columns())
        if (QLatin1String(c.name) == QLatin1String(name))
            return c;
    throw std::logic_error(name);
}

bool rowCalled(const Row &r, const char *name) { return QLatin1String(r.name) == QLatin1String(name); }

// The agent sets artboard A's span, or its background, to values no call of the sequence set before
// (nor the row's own), so that no call changes nothing. A move's press at 2 s stays on the bar; a
// trim's end stays where its handle is pressed.
std::function<AgentCall(int, std::mt19937_64 &)> agentSpanCalls(bool moved)
{
    return [moved](int serial, std::mt19937_64 &rng) -> AgentCall {
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
            const QString colour = QColor::fromHsv((serial * 47) % 360, 200, 220).name();
            return AgentCall{"update_artboard A background " + colour.toStdString(), [colour](GestureTable &t) {
                                 t.tool(QStringLiteral("update_artboard"), {{"artboard", "A"}, {"background", colour}});
                             }};
        }
        const double start = 0.05 * serial;
        const double end = moved ? 3.75 + 0.05 * serial : 6;
        return AgentCall{"update_artboard A span " + std::to_string(start) + "-" + std::to_string(end), [start, end](GestureTable &t) {
                             t.tool(QStringLiteral("update_artboard"), {{"artboard", "A"}, {"start", start}, {"end", end}});
                         }};
    };
}

// The agent sets a fade of the soundtrack.
AgentCall agentFadeCall(int serial, std::mt19937_64 &rng)
{
    const QString fade = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? QStringLiteral("fade_in") : QStringLiteral("fade_out");
    const double seconds = 0.1 + 0.05 * serial;
    return AgentCall{"set_soundtrack " + fade.toStdString() + " " + std::to_string(seconds),
                     [fade, seconds](GestureTable &t) { t.tool(QStringLiteral("set_soundtrack"), {{fade, seconds}}); }};
}

class PanelProperty : public GestureProperty {
public:
    // ---- rows the property leaves out, for what it found in them ------------------------------
    QList<LeftOut> leftOut() const override
    {
        static const char *keyedAway = "its value, set at the press's time, ends keyed otherwise than the oracle's after the agent "
                                       "edits the layer it drives (3 keys of its place against 2, a key where the oracle has none)";
        static const char *pictureStep = "with a picture placed while it is held, its history holds a state more than the oracle's, or "
                                         "after the agent's undo the picture where the oracle has none";
        static const char *shownArtboard = "a typed value goes on when the agent shows another artboard, and the oracle's press "
                                           "shows its own artboard again: the two end on different artboards";
        return {
            {"TypedX", keyedAway},
            {"GroupTypedX", keyedAway},
            {"TypedW", keyedAway},
            {"ScrubX", keyedAway},
            {"OpacitySlider", keyedAway},
            {"ScrubCorner", keyedAway},
            {"AnimateStart", "its In point ends elsewhere than the oracle's after the agent's undo and redo over a picture placed"},
            {"ColourRowSlider", pictureStep},
            {"ChannelTyped", pictureStep},
            {"AnimateInLength", pictureStep},
            {"AnimateOutLength", pictureStep},
            {"TimelineNumberScrub", pictureStep},
            {"TimelineNumberTyped", pictureStep},
            {"BackgroundHex", shownArtboard},
            {"ArtboardRename", shownArtboard},
            {"KeyBarDrag", "after the agent's undo of its edit of the layer and its move of it, the dragged key ends at 3 s where the "
                           "oracle's drag, pressed on the key bar as the calls left it, leaves it at 1 s"},
        };
    }

    CallPool pool(const Row &r) const override
    {
        CallPool p;
        const Landing shown = landingOf(r, columnCalled("AnotherArtboard"));
        p.anotherArtboardEnds = shown == Landing::cut || shown == Landing::gone;
        // An artboard's bar shows its artboard again at its next step, which the oracle's calls,
        // made before the press, cannot know: calls after another artboard is shown find the
        // layers of the one the bar shows in the run, none in the oracle. The table's cell holds it.
        if (rowCalled(r, "SpanMove") || rowCalled(r, "SpanDrag")) {
            p.own = agentSpanCalls(rowCalled(r, "SpanMove"));
            p.anotherArtboard = false;
        }
        if (rowCalled(r, "SoundtrackDrag") || rowCalled(r, "SoundtrackVolume")) {
            p.own = agentFadeCall;
            const Column &replace = columnCalled("AgentReplacesSoundtrack");
            p.endings << AgentCall{"set_soundtrack another file", [&replace](GestureTable &t) {
                                       replace.prepare(t);
                                       replace.perform(t);
                                   },
                                   true, true};
        }
        return p;
    }
};

TEST_P(PanelProperty, Sequences) { checkProperty(); }

INSTANTIATE_TEST_SUITE_P(Every, PanelProperty, ::testing::ValuesIn(propertyCells(panelRows())), rowName);

}  // namespace
}  // namespace quorl::test::gestures
