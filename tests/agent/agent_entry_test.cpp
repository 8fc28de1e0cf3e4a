/*
 * Pins down what happens around a tool call: how its name is matched, what shape a result or
 * failure has, what becomes of the start screen and the canvas, and which window is the target.
 * Calls come in two ways, through AgentTools::call as a client makes them and through
 * AgentTools::callFromScript, and the two treat the start screen differently. The fixture shows
 * the start screen and attaches a canvas that counts its fits; a test makes a call, then turns the
 * event loop with settle() before it reads the count.
 */
#include "agent_test_support.h"

#include <QCoreApplication>

#include <memory>

namespace quorl::test {
namespace {

// A canvas that counts its fits.
class FakeCanvas : public QObject {
    Q_OBJECT
public:
    int fits = 0;
public Q_SLOTS:
    void fit() { ++fits; }
};

class AgentEntry : public AgentFixture {
protected:
    FakeCanvas canvas;

    void SetUp() override
    {
        // The base SetUp makes the model the target and hides the start screen, so showing it has
        // to come afterwards.
        AgentFixture::SetUp();
        model.setCanvasView(&canvas);
        model.setShowStart(true);
    }
    // Runs what the call queued for later turns of the event loop.
    static void settle() { QCoreApplication::processEvents(); }

    AgentTools::ScriptCallOutcome fromScript(const QString &name, const QJsonObject &args = {})
    {
        // The outcome keeps value and error apart, where call() gives the client's reply with its
        // text content.
        QCoro::Task<AgentTools::ScriptCallOutcome> task = AgentTools::callFromScript(name, args);
        return QCoro::waitFor(task);
    }
};

TEST_F(AgentEntry, UnknownNamesAreComparedExactly)
{
    EXPECT_EQ(error(QStringLiteral("Get_Document")), QStringLiteral("Unknown tool Get_Document."));
}

TEST_F(AgentEntry, ResultsAndFailuresHaveTheirShapes)
{
    const CallResult good = call(QStringLiteral("get_document"));
    EXPECT_FALSE(good.raw.contains(QStringLiteral("isError")));
    ASSERT_EQ(good.content().size(), 1);
    EXPECT_EQ(good.content()[0].toObject().value(QStringLiteral("type")), QStringLiteral("text"));
    EXPECT_TRUE(good.value().isObject());

    // The id is left out. The whole object is compared, so a failure may carry nothing beyond what
    // failure() builds.
    const CallResult bad = call(QStringLiteral("get_layer"));
    EXPECT_EQ(bad.raw, AgentTools::failure(QStringLiteral("id is required (string).")));
    EXPECT_EQ(bad.raw.value(QStringLiteral("isError")), QJsonValue(true));
}

TEST_F(AgentEntry, StartScreenReadersLeaveItShowing)
{
    // No arguments are passed, so get_layer fails for want of its id, and the start screen must
    // stay even then.
    for (const char *name : {"get_document", "get_layer", "render", "list_fonts", "list_artboards", "get_sound",
                             "list_sound_filters", "analyze_sound"}) {
        SCOPED_TRACE(name);
        call(QString::fromLatin1(name));
        settle();
        EXPECT_TRUE(model.showStart());
        EXPECT_EQ(canvas.fits, 0);
    }
}

TEST_F(AgentEntry, OtherCallsHideItAndFitTheCanvasLaterEvenWhenTheyFail)
{
    for (const char *name : {"list_textures", "add_shape", "no_such_tool"}) {
        SCOPED_TRACE(name);
        model.setShowStart(true);
        canvas.fits = 0;
        const CallResult r = call(QString::fromLatin1(name));
        // Of the three, add_shape without arguments and no_such_tool have to fail; list_textures
        // may succeed.
        EXPECT_TRUE(r.isError() || QByteArray(name) == "list_textures");
        EXPECT_FALSE(model.showStart());
        settle();
        EXPECT_EQ(canvas.fits, 1);
    }
    // Hidden already: nothing more to fit.
    canvas.fits = 0;
    call(QStringLiteral("add_shape"));
    settle();
    EXPECT_EQ(canvas.fits, 0);
}

TEST_F(AgentEntry, AWindowClosedBeforeTheFitIsLeftAlone)
{
    auto other = std::make_unique<EditorModel>(time.clocks());
    FakeCanvas otherCanvas;
    other->setCanvasView(&otherCanvas);
    AgentTools::setModel(other.get());
    QCoro::Task<QJsonObject> task = AgentTools::call(QStringLiteral("add_shape"), {});
    QCoro::waitFor(task);
    // Destroyed with the fit still queued. The canvas outlives the window, so a fit that ran
    // anyway would be counted.
    other.reset();
    settle();
    EXPECT_EQ(otherCanvas.fits, 0);
}

TEST_F(AgentEntry, ScriptCallsHideTheStartScreenWithoutAFit)
{
    // The same tool leaves the start screen up when a client calls it, but a script's call hides
    // it.
    const AgentTools::ScriptCallOutcome read = fromScript(QStringLiteral("get_document"));
    EXPECT_FALSE(read.error);
    EXPECT_TRUE(read.value.isObject());
    EXPECT_FALSE(model.showStart());
    settle();
    EXPECT_EQ(canvas.fits, 0);

    const AgentTools::ScriptCallOutcome failed = fromScript(QStringLiteral("get_layer"), parse(R"({"id": "x"})"));
    EXPECT_EQ(failed.error, QStringLiteral("No layer with id x."));
}

TEST_F(AgentEntry, ScriptsCannotRunScriptsAndTheStartScreenStays)
{
    EXPECT_EQ(fromScript(QStringLiteral("run_script"), parse(R"({"code": "1"})")).error,
              QStringLiteral("Scripts can't run scripts."));
    // The refusal comes without hiding the start screen, unlike the script's get_document above.
    EXPECT_TRUE(model.showStart());
}

TEST_F(AgentEntry, CatalogToolsWithoutABodySaySoInsteadOfUnknown)
{
    for (const QString &name : AgentTools::toolNames()) {
        // If every listed tool has a body, nothing is checked here.
        if (AgentTools::hasBody(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(error(name), QStringLiteral("The tool %1 is not available in this version of Quorl.").arg(name));
    }
}

TEST_F(AgentEntry, TheTargetIsTheWindowShownLastAndIsHeldWeakly)
{
    const QJsonObject star = parse(R"({"type": "star", "x": 0, "y": 0, "width": 5, "height": 5})");
    auto second = std::make_unique<EditorModel>(time.clocks());
    auto third = std::make_unique<EditorModel>(time.clocks());
    AgentTools::setModel(second.get());
    AgentTools::setModel(third.get());
    // Shown again, the second is the target once more.
    AgentTools::setModel(second.get());
    // The new layer shows which window the call reached.
    ok(QStringLiteral("add_shape"), star);
    EXPECT_EQ(second->document().layers().size(), 1);
    EXPECT_TRUE(third->document().layers().isEmpty());

    // Closed: the window shown before it is the target again, then the one before that.
    second.reset();
    ok(QStringLiteral("add_shape"), star);
    EXPECT_EQ(third->document().layers().size(), 1);
    third.reset();
    // The fixture's own model became a target first, in SetUp, so it is the last one left; a
    // script's call falls back to it as well.
    EXPECT_FALSE(fromScript(QStringLiteral("add_shape"), star).error);
    EXPECT_EQ(model.document().layers().size(), 1);

    // None left: every call answers that no window is open.
    AgentTools::setModel(nullptr);
    // The fixture's model is still alive, so the error below also shows that setModel(nullptr)
    // forgot the earlier windows.
    auto last = std::make_unique<EditorModel>(time.clocks());
    AgentTools::setModel(last.get());
    last.reset();
    EXPECT_EQ(error(QStringLiteral("get_document")), QStringLiteral("No Quorl document window is open."));
    EXPECT_EQ(fromScript(QStringLiteral("get_document")).error, QStringLiteral("No Quorl document window is open."));
}

TEST(AgentEntryWithoutWindow, EveryCallSaysNoWindowIsOpen)
{
    AgentTools::setModel(nullptr);
    QCoro::Task<QJsonObject> task = AgentTools::call(QStringLiteral("get_document"), {});
    const CallResult r{QCoro::waitFor(task)};
    EXPECT_TRUE(r.isError());
    EXPECT_EQ(r.text(), QStringLiteral("No Quorl document window is open."));
}

}  // namespace
}  // namespace quorl::test

#include "agent_entry_test.moc"
