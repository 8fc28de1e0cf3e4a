// The gesture table's rows (gesture_table.h) under random interleavings of the agent's calls,
// checked against an oracle built from the one rule for every change from outside during a
// gesture: each call acts on the document without the gesture, and the gesture then goes on over
// what the call left as if the person had pressed there. So a run with the calls made while the
// gesture is held ends where the same calls made first, and then the gesture alone over what they
// left, end; and its history holds the same states, walked back and forth: those before the
// gesture, each call's own and the gesture's end. A call that ends the gesture (a delete of what
// it grabbed, another artboard shown) splits the oracle there: the calls before it, the gesture as
// far as it went, let go, then that call and the rest.
//
// Playback is another's change like the calls: a sequence may play the document from before the
// press, its clock held by the test and moved with the person's steps, the oracle's alike. Where
// a row's pool says so, the playhead and the selection end as the oracle's too: its person puts
// them where the run's press found them to press there, and, where the gesture leaves them so,
// back where the calls left them.
//
// A file of rows runs the property over its list:
//
//     class PanelProperty : public GestureProperty {};
//     TEST_P(PanelProperty, Sequences) { checkProperty(); }
//     INSTANTIATE_TEST_SUITE_P(Every, PanelProperty, ::testing::ValuesIn(propertyCells(panelRows(), panelsLeftOut())), rowName);
//
// The seeds: QUORL_GESTURE_SEED (the first, default 1) and QUORL_GESTURE_SEQUENCES (how many
// sequences each row runs from it, default 3) in the environment, for long runs.

#pragma once

#include "gesture_table.h"

#include <random>

namespace quorl::test::gestures {

// One of the agent's calls: what it does, and whether it ends the gesture (a delete of what it
// grabbed or of its group, another artboard shown).
struct AgentCall {
    std::string what;
    std::function<void(GestureTable &)> perform;
    bool ends = false;
    // It takes away what the gesture grabbed (a delete of it or of its group, the soundtrack
    // replaced): the gesture ends as its release would over the document without it, which holds
    // nothing of it, so the oracle makes its calls with no gesture at all.
    bool takesGrabbed = false;
    // It sends the playhead elsewhere and changes nothing else. Made after the gesture's last step,
    // it comes after the release in the oracle too: no step is left to carry the playhead back.
    bool sendsPlayhead = false;
};

// The calls a sequence draws from, for a row: edits of what it grabbed, of its group and of its
// neighbours, undo and redo, deletes, calls that wait, another artboard, reads.
struct CallPool {
    bool editsGrabbed = true;  // the agent edits the layer the gesture grabbed
    bool history = true;       // undo and redo among the calls
    bool ends = true;          // calls that end the gesture
    bool anotherArtboard = true;      // another artboard shown, among the ending calls
    bool anotherArtboardEnds = true;  // and it ends the gesture
    // The row's own calls on what it grabbed where that is no layer (an artboard's span, the
    // soundtrack), drawn among the edits, the sequence's count of edits so far given to vary their
    // values; and calls that end its gesture, drawn among the ending ones.
    std::function<AgentCall(int, std::mt19937_64 &)> own = {};
    QList<AgentCall> endings = {};
    // Where the pictures of the calls that wait land, on the artboard.
    QRectF placedWithin = QRectF(20, 20, 360, 260);
    // Some sequences play the document from before the press, its clock moving by `pace` before
    // each step of the gesture as the person's steps come (and the oracle's clock as the run's).
    bool plays = false;
    // The comparison takes in the playhead and the selection the run ends with; and the agent
    // sends the playhead elsewhere among its calls, in sequences that do not play.
    bool view = false;
    // The agent's edits of the grabbed layer set what the row drives (Row::keyed) as often as
    // anything else; and each is often followed at once by the agent's undo, and that by its redo:
    // a drive that wrote its press value over them would be seen.
    bool editsDriven = false;
    bool undoesEdits = false;
};

// A row the property leaves out, and why.
struct LeftOut {
    const char *row;
    const char *why;
};

// A sequence: the calls before the press (a history for undo and redo to walk), and after each
// step of the gesture.
struct Sequence {
    QList<AgentCall> before;
    QList<QList<AgentCall>> after;  // after step k + 1
    bool playing = false;           // the document plays from before the press
    std::string show() const;
};

// The seeds of the run: the first, and how many sequences each row runs.
struct Seeds {
    quint64 first = 1;
    int count = 3;
};
Seeds seedsFromEnvironment();

// One cell per row of the list that is not left out; the rows left out are skipped, saying why.
std::vector<Cell> propertyCells(const QList<Row> &rows);
std::string rowName(const ::testing::TestParamInfo<Cell> &info);

class GestureProperty : public GestureTable {
public:
    // The rows of the list the property leaves out, and the calls each row draws from.
    virtual QList<LeftOut> leftOut() const { return {}; }
    virtual CallPool pool(const Row &) const { return {}; }
    // Just before the oracle's press, over what its calls left: whatever the person had done to
    // press there as in the run (what the row grabs selected again, by default).
    virtual void beforeOraclePress();

    // Every sequence of the seeds for the cell's row, each against its oracle.
    void checkProperty();
    // A sequence drawn from a seed for the row.
    Sequence draw(quint64 seed) const;
    // Whether the row's run with the sequence ends as its oracle, every state of the history alike.
    bool holds(const Sequence &sequence, const std::string &what);

    // The whole history, and where the document stands in it.
    struct History {
        QList<QuorlDocument> states;
        qsizetype at = 0;
    };
    History history();
    // Where two documents differ beyond rounding (ids aside: each run lays its own), if they do.
    static std::optional<std::string> difference(const QuorlDocument &a, const QuorlDocument &b);

    // The playhead and the selection, the layers by name (each run lays its own ids).
    struct View {
        double playhead = 0;
        QStringList selection;
    };
    View view();

private:
    // The row's gesture with the calls interleaved; the pointer's places at its steps to `aimed`.
    void runWith(const Sequence &sequence, QList<QPointF> *aimed);
    // The oracle: the calls first (those after an ending call after the gesture), then the gesture.
    void runOracle(const Sequence &sequence, const QList<QPointF> &aimed);
    void perform(const AgentCall &call);
    // A call the oracle makes where the run made it: at the run's playhead (a key's drag moves the
    // playhead with it, and an edit keys at the playhead).
    void performAt(const AgentCall &call, double playhead);
    void seekTo(double playhead);
    // The document played from here, when the sequence plays.
    void startPlaying(const Sequence &sequence);
    // The clocks before a step of the gesture: the wall's, and the host's a document plays by.
    void stepClocks();
    // The run's playhead at its press and at each of its calls, in their order.
    double pressPlayhead_ = 0;
    QList<double> callPlayheads_;
    // The run's selection right after its press: what the person's press left it (a control of
    // the document alone is pressed with nothing selected).
    QStringList pressSelection_;
    // Whether the oracle's playhead is the one the run's must end at.
    bool playheadCompared_ = true;
};

}  // namespace quorl::test::gestures
