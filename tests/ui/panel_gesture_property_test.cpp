// The panels' controls under random interleavings of the agent's calls, each sequence against the
// oracle the rule gives (gesture_property.h). The timeline's artboard bar and soundtrack rows draw
// the agent's calls on what they grabbed as well: the span's ends and the artboard's background,
// the soundtrack's fades, and another file laid under the motion. Some sequences play the document
// throughout; in the others the agent sends the playhead elsewhere now and then; and every run ends
// with the playhead and the selection of its oracle. Fixed seeds here; for a long run:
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
    CallPool pool(const Row &r) const override
    {
        CallPool p;
        // Playback is another's change like the rest: some sequences play from before the press,
        // the agent sends the playhead elsewhere in others, and the playhead and the selection end
        // as in the oracle. The agent edits what a row drives, and takes its edits of the grabbed
        // layer back and gives them again at once.
        p.plays = true;
        p.view = true;
        p.editsDriven = true;
        p.undoesEdits = true;
        // A colour's channel, dragged or typed, writes the colour it grabbed at its press as a
        // whole over another's colour, where the oracle's person, pressing after the agent's fill,
        // would set the channel alone in it: the table's AgentSameProperty cell holds its rule.
        if (rowCalled(r, "ColourRowSlider") || rowCalled(r, "ChannelTyped"))
            p.editsDriven = false;
        const Landing shown = landingOf(r, columnCalled("AnotherArtboard"));
        p.anotherArtboardEnds = shown == Landing::cut || shown == Landing::gone;
        // A value typed for its layer goes on whole when another artboard is shown, where the
        // oracle's person, pressing after the calls, cannot reach the field without showing the
        // layer's artboard again: the two would end on different artboards. The table's cell holds it.
        if (shown == Landing::full)
            p.anotherArtboard = false;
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
