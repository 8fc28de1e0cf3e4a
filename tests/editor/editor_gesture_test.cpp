// A person's gesture carried across other edits of the document: the steps others take during it
// hold the document with the gesture's start values, its own step comes when it ends, an undo or
// a redo during it moves the history under it, and a gesture whose layer goes ends. No step of
// the history ever holds a document from the middle of the gesture.

#include "editor_test_support.h"

namespace quorl::test {
namespace {

// A stand-in gesture that drives one layer's opacity.
class OpacityDrive : public GestureDrive {
public:
    OpacityDrive(QUuid id, double start) : id_(id), start_(start), to_(start) {}
    void to(double v) { to_ = v; }
    void write(QuorlDocument &document, Values values) override
    {
        document.update(id_, [&](Layer &l) { l->opacity.base = values == Values::latest ? to_ : start_; });
    }
    bool present(const QuorlDocument &document) const override { return document.find(id_).has_value(); }
    DriveKind kind() const override { return DriveKind::layerProperty; }

private:
    QUuid id_;
    double start_, to_;
};

// One whose writes stand as it goes, as typing in place does.
class StandingDrive : public OpacityDrive {
public:
    using OpacityDrive::OpacityDrive;
    bool endsAtSave() const override { return true; }
};

class GestureHistory : public EditorFixture {
protected:
    GestureHistory()
    {
        setLayers({shape("A"), shape("B")});
        gesturesOn(idOf("A"));
    }
    QUuid a;  // the layer the gesture drives
    std::shared_ptr<OpacityDrive> drive;

    void gesturesOn(QUuid layer)
    {
        a = layer;
        drive = std::make_shared<OpacityDrive>(a, 1);
    }

    void step(double opacity)
    {
        drive->to(opacity);
        EXPECT_TRUE(model.stepGesture(drive.get()));
    }
    double opacity(const QuorlDocument &d) const { return d.layer(a).value_or(Layer())->opacity.base; }
    // An agent's tool call: one step, then the change.
    void rename(const QString &layer, const QString &name)
    {
        model.updateLayer(idOf(layer), std::nullopt, true, [&](Layer &l) { l->name = name; });
    }
    // Every document the history holds, with the gesture's layer's opacity in each.
    QList<double> opacities() const
    {
        QList<double> out;
        for (const QList<QuorlDocument> *stack : {&model.undoStack(), &model.redoStack()})
            for (const QuorlDocument &d : *stack)
                if (d.layer(a))
                    out << opacity(d);
        return out;
    }
    // Whether the history holds a document from the middle of the gesture.
    bool holdsMiddle(QList<double> ends) const
    {
        for (double o : opacities())
            if (!ends.contains(o))
                return true;
        return false;
    }
};

TEST_F(GestureHistory, StepsTakenDuringAGestureComeBeforeItsOwnAndHoldItsStartValues)
{
    model.beginGesture(drive);
    step(0.5);
    EXPECT_EQ(steps(), 0) << "the gesture's step waits for its end";
    rename("B", "B2");
    step(0.2);
    rename("B2", "B3");
    step(0.1);
    model.endGesture(drive.get());

    EXPECT_EQ(opacity(model.document()), 0.1);
    EXPECT_EQ(named("B3")->name, QStringLiteral("B3"));
    ASSERT_EQ(steps(), 3);
    EXPECT_FALSE(holdsMiddle({1, 0.1}));
    model.undo();
    EXPECT_EQ(opacity(model.document()), 1) << "the gesture's step is the last";
    EXPECT_TRUE(has("B3")) << "and the renames stay";
    model.undo();
    EXPECT_TRUE(has("B2"));
    model.undo();
    EXPECT_TRUE(has("B"));
    EXPECT_EQ(opacity(model.document()), 1);
    EXPECT_FALSE(model.stepGesture(drive.get())) << "ended";
}

TEST_F(GestureHistory, AnUndoOrRedoDuringAGestureMovesTheHistoryUnderIt)
{
    model.addLayer(shape("X"));  // the step before the gesture
    model.beginGesture(drive);
    step(0.5);
    model.undo();
    EXPECT_FALSE(has("X")) << "the undo takes away the step before the gesture";
    EXPECT_EQ(opacity(model.document()), 0.5) << "and the gesture goes on over it";
    model.redo();
    EXPECT_TRUE(has("X"));
    EXPECT_EQ(opacity(model.document()), 0.5);
    model.undo();
    step(0.2);
    EXPECT_FALSE(holdsMiddle({1})) << "while it is under way";
    model.endGesture(drive.get());

    EXPECT_FALSE(has("X"));
    EXPECT_EQ(opacity(model.document()), 0.2);
    EXPECT_FALSE(model.canRedo()) << "the gesture's step is a new one";
    model.undo();
    EXPECT_EQ(opacity(model.document()), 1);
    EXPECT_FALSE(has("X"));
    model.redo();
    EXPECT_EQ(opacity(model.document()), 0.2);
    EXPECT_FALSE(holdsMiddle({1, 0.2}));
}

// Whatever takes the gesture's layer away ends it. An edit that deletes it ends it as its release
// would over the document without it: the history holds the layer as the gesture found it, before
// the delete, and nothing of the gesture. An undo of its creation leaves what the gesture did a step
// of its own to redo.
TEST_F(GestureHistory, AGestureWhoseLayerGoesEndsKeepingWhatItDid)
{
    struct Case {
        const char *what;
        std::function<void()> takeAway;
        // Then undos (-1) and redos (+1), and the layer's opacity after each.
        QList<std::pair<int, double>> moves;
    };
    const QList<Case> cases{
        {"deleted", [this] {
             select({"A"});
             model.deleteSelection();
         }, {{-1, 1}}},
        {"its creation undone", [this] { model.undo(); }, {{+1, 1}, {+1, 0.5}}},
    };
    for (const Case &c : cases) {
        setLayers({shape("B")});
        model.resetState();
        model.addLayer(shape("A"));
        gesturesOn(idOf("A"));
        model.beginGesture(drive);
        step(0.5);
        c.takeAway();
        EXPECT_FALSE(model.stepGesture(drive.get())) << c.what;
        model.endGesture(drive.get());
        EXPECT_FALSE(has("A")) << c.what;
        for (const auto &[way, expected] : c.moves) {
            way < 0 ? model.undo() : model.redo();
            EXPECT_EQ(opacity(model.document()), expected) << c.what;
        }
    }
}

TEST_F(GestureHistory, AReplacedDocumentEndsTheGesture)
{
    model.beginGesture(drive);
    step(0.5);
    QuorlDocument file = model.document();
    model.setDocument(file);
    model.resetState();
    drive->to(0.2);
    EXPECT_FALSE(model.stepGesture(drive.get()));
    model.endGesture(drive.get());
    EXPECT_EQ(opacity(model.document()), 0.5) << "the document as it came";
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty());
}

TEST_F(GestureHistory, EscapePutsBackWhatTheGestureDroveAndKeepsTheRest)
{
    model.beginGesture(drive);
    step(0.5);
    EXPECT_TRUE(model.isDirty());
    model.cancelGesture(drive.get());
    EXPECT_EQ(opacity(model.document()), 1);
    EXPECT_EQ(steps(), 0);
    EXPECT_FALSE(model.isDirty()) << "as it was before the gesture, with nothing else done";

    model.beginGesture(drive);
    step(0.5);
    rename("A", "Renamed");
    step(0.3);
    model.cancelGesture(drive.get());
    EXPECT_EQ(opacity(model.document()), 1);
    EXPECT_TRUE(has("Renamed")) << "the agent's edit stays";
    EXPECT_TRUE(model.isDirty());
    ASSERT_EQ(steps(), 1);
    model.undo();
    EXPECT_TRUE(has("A"));
    EXPECT_EQ(opacity(model.document()), 1);
}

TEST_F(GestureHistory, ThePressesOwnStepCoversTheGestureUnlessAnotherComesBetween)
{
    for (const bool between : {false, true}) {
        setLayers({shape("A"), shape("B")});
        gesturesOn(idOf("A"));
        model.resetState();
        model.checkpoint();  // the press's own step (a duplicate, a new layer)
        model.beginGesture(drive, true);
        step(0.5);
        if (between)
            rename("B", "B2");
        model.endGesture(drive.get());
        EXPECT_EQ(steps(), between ? 3 : 1) << between;
        model.undo();
        EXPECT_EQ(opacity(model.document()), 1) << between;
    }
}

// An undo while the newest step is the gesture's own (the press's step it is folded into, or the
// step of one whose writes stand as it goes) ends the gesture there, as its release would, and
// takes that step back whole: the redo gives the gesture as it was at the undo, and no state holds
// the press's step without it.
TEST_F(GestureHistory, AnUndoOfTheGesturesOwnStepEndsItThere)
{
    for (const bool folded : {true, false}) {
        const char *what = folded ? "folded into the press's step" : "standing as it goes";
        setLayers({shape("A"), shape("B")});
        model.resetState();
        model.addLayer(shape("X"));  // the step before
        gesturesOn(idOf("A"));
        if (folded) {
            // The press's own step, and what the press made (a copy) as that step's change.
            model.checkpoint();
            model.mutateDocument([&](QuorlDocument &d) { d.update(idOf("B"), [](Layer &l) { l->name = QStringLiteral("B2"); }); });
        } else {
            drive = std::make_shared<StandingDrive>(a, 1);
        }
        const qsizetype before = steps();
        model.beginGesture(drive, folded);
        step(0.5);
        model.undo();
        EXPECT_EQ(opacity(model.document()), 1) << what << ": the gesture's step undone";
        EXPECT_TRUE(has("X")) << what << ": the step before it stays";
        EXPECT_FALSE(has("B2")) << what << ": with what the press made";
        EXPECT_EQ(steps(), before - (folded ? 1 : 0)) << what;
        EXPECT_FALSE(model.stepGesture(drive.get())) << what << ": the gesture ended there";
        model.endGesture(drive.get());
        EXPECT_EQ(model.redoStack().size(), 1) << what;
        model.redo();
        EXPECT_EQ(opacity(model.document()), 0.5) << what << ": redone as it was";
        EXPECT_EQ(has("B2"), folded) << what;
        EXPECT_FALSE(holdsMiddle({1, 0.5})) << what;
    }
}

}  // namespace
}  // namespace quorl::test
