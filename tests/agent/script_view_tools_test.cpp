/*
 * Calls the agent tools run_script, select and set_view by name with JSON arguments, compares the
 * JSON reply or the exact error text, then checks what became of the model. The calls go through
 * the shared fixture, whose ok and error hand back the reply or the message. Selecting layers and
 * changing the view are expected to leave the undo history alone, while shapes drawn by a script
 * stay undoable even when the script fails later. The set_view tests hang a fake canvas on the
 * model, since a fit request leaves no trace in the document.
 */
#include "agent_test_support.h"

#include "model/json_io.h"

namespace quorl::test {
namespace {

// Stands in for the canvas: counts the fits it is asked for.
class FakeCanvas : public QObject {
    Q_OBJECT
public:
    // A running total that is never reset within a test, so each expected value includes the fits
    // of the calls before it.
    int fits = 0;
    // Q_INVOKABLE enters the method in the meta-object, so code that holds a plain QObject pointer
    // can call it by name. An ordinary method could not be found that way.
    Q_INVOKABLE void fit() { ++fits; }
};

// Turns a JSON array into strings so that it can be compared with a QStringList. A value that is
// no array gives an empty list and an element that is no string gives an empty string, so a wrong
// type shows up as a mismatch.
QStringList texts(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v.toString();
    return out;
}

// ---- run_script -----------------------------------------------------------------------------

using RunScriptTool = AgentFixture;

TEST_F(RunScriptTool, ArgumentErrors)
{
    // Absent, empty and non-text code share one message: an empty script counts as no script.
    EXPECT_EQ(error(QStringLiteral("run_script"), {}), QStringLiteral("code is required (string)."));
    EXPECT_EQ(error(QStringLiteral("run_script"), parse(R"j({"code": ""})j")), QStringLiteral("code is required (string)."));
    EXPECT_EQ(error(QStringLiteral("run_script"), parse(R"j({"code": 5})j")), QStringLiteral("code is required (string)."));
    // Text that does not read as a number is refused, whereas the next test passes "120" as text
    // and is accepted.
    EXPECT_EQ(error(QStringLiteral("run_script"), parse(R"j({"code": "1", "timeout": "soon"})j")),
              QStringLiteral("timeout must be a number."));
}

TEST_F(RunScriptTool, ReturnsCallsLogAndValue)
{
    // The value of the last expression becomes the result; the parentheses keep its braces from
    // being read as a block. The single quorl call makes tool_calls 1, and print goes to the log
    // without being counted.
    const QJsonObject r =
        ok(QStringLiteral("run_script"),
           parse(R"j({"code": "print('hi'); quorl.select({}); ({n: 1})", "timeout": "120"})j"))
            .toObject();
    EXPECT_EQ(r, (QJsonObject{{QStringLiteral("tool_calls"), 1},
                              {QStringLiteral("log"), QJsonArray{QStringLiteral("hi")}},
                              {QStringLiteral("result"), QJsonObject{{QStringLiteral("n"), 1}}}}));

    // A declaration yields no value, so result is left out rather than sent as null, while log and
    // tool_calls remain. QJsonObject gives its keys in sorted order, which is why log comes first.
    const QJsonObject undefinedValue = ok(QStringLiteral("run_script"), parse(R"j({"code": "var x = 1"})j")).toObject();
    EXPECT_EQ(undefinedValue.keys(), (QStringList{QStringLiteral("log"), QStringLiteral("tool_calls")}));
}

TEST_F(RunScriptTool, AFailedScriptSaysHowManyCallsRanAndWhatItPrinted)
{
    // The script never calls a tool, so the count is 0, yet both printed lines reach the message
    // in the order they were printed.
    EXPECT_EQ(error(QStringLiteral("run_script"), parse(R"j({"code": "print('a'); print('b'); throw new Error('boom')"})j")),
              QStringLiteral("Error: boom\n0 tool calls ran before it stopped (undo can revert them).\nLog:\na\nb"));

    // Two shapes made, the third call fails uncaught: the shapes stay, each its own undo step.
    const QString code = QStringLiteral(
        "quorl.add_shape({type: 'rectangle', x: 0, y: 0, width: 4, height: 4});\n"
        "quorl.add_shape({type: 'ellipse', x: 5, y: 0, width: 4, height: 4});\n"
        "quorl.get_layer({id: 'nope'})");
    // The call that fails is counted too: two add_shape and one get_layer make 3. Nothing was
    // printed, so the message ends without a Log part. The failed call adds no undo step, hence 3
    // calls but 2 steps below.
    const QString message = error(QStringLiteral("run_script"), QJsonObject{{QStringLiteral("code"), code}});
    EXPECT_EQ(message, QStringLiteral("Error: get_layer: No layer with id nope.\n"
                                      "3 tool calls ran before it stopped (undo can revert them)."));
    EXPECT_EQ(model.document().layers().size(), 2);
    EXPECT_EQ(steps(), 2);
}

// ---- select ---------------------------------------------------------------------------------

using SelectTool = AgentFixture;

// The ids go in as Top, Inner, Bottom and come back as Bottom, Inner, Top: the reply follows the
// layer stack, with a group's child at the place of its group. The primary layer follows the
// request instead, so it is Bottom, the last id given.
TEST_F(SelectTool, SelectsInStackingOrderWithTheLastGivenPrimary)
{
    setLayers({shape(QStringLiteral("Bottom")), group(QStringLiteral("G"), {shape(QStringLiteral("Inner"))}),
               shape(QStringLiteral("Top"))});
    const QJsonObject r = ok(QStringLiteral("select"),
                             QJsonObject{{QStringLiteral("ids"), QJsonArray{uuidText(idOf(QStringLiteral("Top"))),
                                                                            uuidText(idOf(QStringLiteral("Inner"))),
                                                                            uuidText(idOf(QStringLiteral("Bottom")))}}})
                              .toObject();
    EXPECT_EQ(texts(r.value(QStringLiteral("selection"))),
              (QStringList{uuidText(idOf(QStringLiteral("Bottom"))), uuidText(idOf(QStringLiteral("Inner"))),
                           uuidText(idOf(QStringLiteral("Top")))}));
    EXPECT_EQ(model.primaryID(), idOf(QStringLiteral("Bottom")));
    // Selection is no edit of the document, so there is nothing to undo.
    EXPECT_EQ(steps(), 0);
}

TEST_F(SelectTool, EmptyOrMissingIdsClearAndAnUnknownIdChangesNothing)
{
    setLayers({shape(QStringLiteral("A")), shape(QStringLiteral("B"))});
    // Each of these counts as naming no layer; even the plain text "A" is not taken as a list of
    // one. A is selected again in every round, so an empty selection shows that this very call
    // cleared it.
    for (const char *args : {R"j({"ids": []})j", "{}", R"j({"ids": null})j", R"j({"ids": "A"})j"}) {
        SCOPED_TRACE(args);
        select({QStringLiteral("A")});
        EXPECT_EQ(ok(QStringLiteral("select"), parse(args)).toObject(),
                  (QJsonObject{{QStringLiteral("selection"), QJsonArray{}}}));
        EXPECT_TRUE(model.selection().isEmpty());
    }

    select({QStringLiteral("A")});
    // Spelt in upper case without braces because the message is compared character by character
    // with this text.
    const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(error(QStringLiteral("select"),
                    QJsonObject{{QStringLiteral("ids"), QJsonArray{uuidText(idOf(QStringLiteral("B"))), unknown}}}),
              QStringLiteral("No layer with id %1.").arg(unknown));
    // B is valid and stands before the unknown id, so a tool that selected as it read would have
    // left B selected. A still being selected shows that the ids are checked before the selection
    // changes.
    EXPECT_EQ(model.selection(), QSet<QUuid>{idOf(QStringLiteral("A"))});
}

// ---- set_view -------------------------------------------------------------------------------

class SetViewTool : public AgentFixture {
protected:
    FakeCanvas canvas;
    void SetUp() override
    {
        AgentFixture::SetUp();
        model.setCanvasView(&canvas);
        // At 30 frames a second the times below fall on multiples of 1/30 s. The tests expect no
        // undo steps later, so this preparation must not leave one either.
        model.mutateDocument([](QuorlDocument &d) { d.fps = 30; });
    }
};

TEST_F(SetViewTool, ModeTimeAndFit)
{
    // 1.013 s is 30.39 frames at 30 a second, which snaps to frame 30, so the reply gives 1.0 and
    // not the time that was sent.
    EXPECT_EQ(ok(QStringLiteral("set_view"), parse(R"j({"mode": "motion", "time": 1.013, "fit": true})j")).toObject(),
              (QJsonObject{{QStringLiteral("mode"), QStringLiteral("motion")}, {QStringLiteral("time"), 1.0}}));
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
    EXPECT_EQ(canvas.fits, 1);

    // Only fit: mode and playhead as they were. A fit that is not the boolean true is no fit.
    EXPECT_EQ(ok(QStringLiteral("set_view"), parse(R"j({"fit": true})j")).toObject(),
              (QJsonObject{{QStringLiteral("mode"), QStringLiteral("motion")}, {QStringLiteral("time"), 1.0}}));
    ok(QStringLiteral("set_view"), parse(R"j({"fit": "yes"})j"));
    EXPECT_EQ(canvas.fits, 2);

    // A mode that is no text is ignored; the time still applies.
    EXPECT_EQ(ok(QStringLiteral("set_view"), parse(R"j({"mode": 1, "time": "2"})j")).toObject(),
              (QJsonObject{{QStringLiteral("mode"), QStringLiteral("motion")}, {QStringLiteral("time"), 2.0}}));
    EXPECT_EQ(ok(QStringLiteral("set_view"), parse(R"j({"mode": "design"})j")).toObject().value(QStringLiteral("mode")),
              QStringLiteral("design"));
    // Mode, playhead and fit belong to the view, so none of the calls above may add to the undo
    // history.
    EXPECT_EQ(steps(), 0);
}

TEST_F(SetViewTool, ABadModeChangesNothingAndABadTimeLeavesTheModeSwitched)
{
    // Mode names are matched by case, so "Motion" is refused. The mode is judged before anything
    // is applied: the time and the fit in the same call are dropped with it.
    EXPECT_EQ(error(QStringLiteral("set_view"), parse(R"j({"mode": "Motion", "time": 3, "fit": true})j")),
              QStringLiteral("mode must be design or motion"));
    EXPECT_EQ(model.mode(), WorkspaceMode::design);
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_EQ(canvas.fits, 0);

    // Unlike a bad mode, a bad time is found after the mode has been applied, so the call reports
    // an error and still leaves the model in motion mode.
    EXPECT_EQ(error(QStringLiteral("set_view"), parse(R"j({"mode": "motion", "time": "later"})j")),
              QStringLiteral("time must be a number."));
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
}

}  // namespace
}  // namespace quorl::test

#include "script_view_tools_test.moc"
