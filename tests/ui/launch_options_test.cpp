/*
 * Checks how command-line switches are looked up, parsed and applied to an editor model. The first
 * tests call the parsers directly on argument lists built by args; the later ones send whole
 * command lines through applyAndWait, which starts the coroutine, runs the event loop until it
 * ends, and leaves the test to read the model. Work that outlasts the coroutine, such as a PDF
 * import, a sound load or the self-test, gets a wait of its own. Order within a list matters,
 * since a later switch acts on what an earlier one produced.
 */
#include "app/launch_options.h"

#include "../pdf/pdf_writer.h"
#include "ui_test_support.h"
#include "editor/demo_scene.h"
#include "editor/files/document_io.h"
#include "sound/sound_file.h"

#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>
#include <limits>

using namespace quorl;
using namespace quorl::test;

namespace {

// The program name goes first, as in a real argument list, so args({}) has one entry, not none.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out{QStringLiteral("quorl")};
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

// Runs the switches on the model and waits until they are through (a file load is awaited).
void applyAndWait(EditorModel &model, const QStringList &arguments)
{
    bool done = false;
    // The lambda captures nothing: parameters are kept in the coroutine frame across a suspension,
    // while captures would die with the temporary lambda at the end of the statement. The list is
    // taken by value for the same reason; the model and the flag are references and must outlive
    // the coroutine.
    [](EditorModel &m, QStringList a, bool &flag) -> QCoro::Task<> {
        co_await LaunchOptions::apply(m, a);
        flag = true;
    }(model, arguments, done);
    // The wait processes events, which lets a suspended load resume. ASSERT_TRUE returns from this
    // helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, patience));
}

}  // namespace

TEST(LaunchSwitches, ValuedSwitchesTakeTheFirstExactPrefix)
{
    // --sound-ops= stands before --sound= and begins with the same letters, so a match that left
    // out the equals sign would return gain for --sound. Only the first equals sign splits, which
    // keeps x=y.quorl whole.
    const QStringList a = args({"--sound-ops=gain", "--sound=a.wav", "--sound=b.wav", "--demo=yes", "--open=x=y.quorl", "--time="});
    EXPECT_EQ(LaunchOptions::value(a, u"--sound"), QStringLiteral("a.wav"));
    EXPECT_EQ(LaunchOptions::value(a, u"--sound-ops"), QStringLiteral("gain"));
    EXPECT_EQ(LaunchOptions::value(a, u"--open"), QStringLiteral("x=y.quorl"));
    EXPECT_EQ(LaunchOptions::value(a, u"--time"), QString());  // present and empty
    // An absent switch gives no value, which callers can tell from the empty text of --time=
    // above.
    EXPECT_FALSE(LaunchOptions::value(a, u"--new"));
    // "--demo=yes" is not the flag.
    EXPECT_FALSE(LaunchOptions::flag(a, u"--demo"));
    EXPECT_TRUE(LaunchOptions::flag(args({"--demo"}), u"--demo"));
}

TEST(LaunchSwitches, ValuesParseAsTheSwitchesExpect)
{
    struct PresetCase {
        const char *value;
        std::optional<QString> preset;
    };
    // Presets are numbered from 1 to 10, so 0 and 11 fall just outside. The text must be a whole
    // number with nothing around it: " 3" and "3.0" are refused, though a leading plus is
    // accepted.
    for (const PresetCase &c : std::initializer_list<PresetCase>{
             {"1", QStringLiteral("Poster 4:5")}, {"+3", QStringLiteral("A3 Portrait")}, {"10", QStringLiteral("4K Video")},
             {"0", std::nullopt}, {"11", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}, {"3.0", std::nullopt},
             {" 3", std::nullopt}, {"3\n", std::nullopt}, {"-1", std::nullopt}}) {
        const std::optional<FormatPreset> p = LaunchOptions::preset(QString::fromUtf8(c.value));
        // Reducing the preset to an optional name lets one comparison cover both a match and a
        // refusal.
        EXPECT_EQ(p ? std::optional<QString>(p->name) : std::nullopt, c.preset) << c.value;
    }

    // Matching is case-sensitive, and an unknown word gives no value instead of a default.
    EXPECT_EQ(LaunchOptions::mode(QStringLiteral("motion")), WorkspaceMode::motion);
    EXPECT_FALSE(LaunchOptions::mode(QStringLiteral("Motion")));
    EXPECT_EQ(LaunchOptions::tool(QStringLiteral("eyedropper")), Tool::eyedropper);
    EXPECT_FALSE(LaunchOptions::tool(QStringLiteral("fill")));

    // Empty pieces are dropped but spaces are kept: the text splits into a, nothing, "b c", " d"
    // and nothing, which leaves three names.
    EXPECT_EQ(LaunchOptions::layerNames(QStringLiteral("a,,b c, d,")), (QStringList{"a", "b c", " d"}));
    EXPECT_TRUE(LaunchOptions::layerNames(QString()).isEmpty());

    // An unknown name is skipped without spoiling the rest of the list, and Gain with a capital
    // does not count as a second gain.
    EXPECT_EQ(LaunchOptions::soundOperations(QStringLiteral("gain,nonsense,reverse,,Gain")),
              (QList<AudioOpKind>{AudioOpKind::gain, AudioOpKind::reverse}));

    // The whole text must be the number: an exponent is fine, so 1e1 is 10, but a decimal comma, a
    // leading space or a unit is refused.
    EXPECT_EQ(LaunchOptions::time(QStringLiteral("2.5")), 2.5);
    EXPECT_EQ(LaunchOptions::time(QStringLiteral("1e1")), 10.0);
    for (const char *bad : {"", "abc", "2,5", " 2", "2s"})
        EXPECT_FALSE(LaunchOptions::time(QString::fromUtf8(bad))) << bad;
}

TEST(LaunchSwitches, WindowSizeNeedsTwoNumbersAndClampsThem)
{
    const double big = LaunchOptions::maxWindowLength;
    struct Case {
        const char *value;
        std::optional<QSizeF> size;
    };
    // The text splits at a lower-case x and exactly two numbers must remain: 800xwordx600 leaves
    // two, 800x one and 1x2x3 three. Each length is then clamped to the range from 0 to
    // maxWindowLength, so -300 becomes 0, inf and the overflowing 1e400 become the maximum, and
    // nan ends as 0.
    for (const Case &c : std::initializer_list<Case>{
             {"800x600", QSizeF(800, 600)},
             {"800xwordx600", QSizeF(800, 600)},  // the middle piece is skipped
             {"800x", std::nullopt},
             {"800X600", std::nullopt},
             {"1x2x3", std::nullopt},
             {"-300x600", QSizeF(0, 600)},
             {"infx600", QSizeF(big, 600)},
             {"800x-inf", QSizeF(800, 0)},
             {"nanx1e9", QSizeF(0, big)},
             {"1e400x600", QSizeF(big, 600)}}) {
        EXPECT_EQ(LaunchOptions::windowSize(QString::fromUtf8(c.value)), c.size) << c.value;
    }

    // Given to the window rounded and within what the screen shows.
    const QSize screen(1920, 1050);
    struct Fit {
        QSizeF size;
        QSize available;
        QSize fitted;
    };
    // Each side is rounded and limited by itself, so proportions are not kept: 3000 by 500 becomes
    // 1920 by 500. A default QSize is invalid, -1 by -1, and sets no limit, which is why the last
    // case keeps its 3000.
    for (const Fit &f : std::initializer_list<Fit>{
             {{800.4, 599.5}, screen, {800, 600}},
             {{big, big}, screen, screen},
             {{3000, 500}, screen, {1920, 500}},
             {{700, 4000}, screen, {700, 1050}},
             {{0, 0}, screen, {0, 0}},
             {{3000, 500}, QSize(), {3000, 500}}}) {
        EXPECT_EQ(LaunchOptions::fittedWindowSize(f.size, f.available), f.fitted) << f.size.width() << "x" << f.size.height();
    }
}

TEST(LaunchSwitches, DocumentsHandedToTheProgramAreTheArgumentsThatAreNoSwitch)
{
    // A single dash is enough to make a switch, so -x is left out too. The path inside --open=
    // belongs to that switch and is not listed a second time.
    EXPECT_EQ(LaunchOptions::documentPaths(args({"a.quorl", "--demo", "-x", "b c.pdf", "--open=c.quorl", ""})),
              (QStringList{"a.quorl", "b c.pdf"}));
    EXPECT_TRUE(LaunchOptions::documentPaths(args({})).isEmpty());
}

class LaunchApply : public ModelFixture {};

TEST_F(LaunchApply, SwitchesActInTheirOrderOnTheDocumentTheyMade)
{
    // --open= comes after --demo: the file replaces the poster, and the selection is made in it.
    QuorlDocument doc;
    Layer a = shape(QStringLiteral("Dot")), b = shape(QStringLiteral("Dot")), c = shape(QStringLiteral("Bar"));
    // b is nested in G, so a search of the top level alone would select only a.
    doc.layers() = {a, group(QStringLiteral("G"), {b}), c};
    const QString file = path(QStringLiteral("dots.quorl"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(writeDocument(doc));
    // Closing flushes the buffer of QFile; the load opens the path by itself and could otherwise
    // read an incomplete document.
    out.close();

    // The text behind qPrintable lives until the end of the full expression, long enough for args
    // to copy it. Nothing matches no layer and is passed over.
    ASSERT_NO_FATAL_FAILURE(applyAndWait(model, args({"--demo", qPrintable("--open=" + file), "--select=Dot,Nothing", "--tool=pen",
                                                       "--time=2.5", "--mode=motion"})));
    EXPECT_EQ(model.fileURL(), file);
    EXPECT_EQ(model.selection(), (QSet<QUuid>{a->id, b->id}));  // at every depth, both of that name
    EXPECT_EQ(model.tool(), Tool::pen);
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
    EXPECT_DOUBLE_EQ(model.playhead(), 2.5);
}

TEST_F(LaunchApply, ModeAfterNewOverridesThePresetsWorkspace)
{
    // Preset 9 enters the motion workspace by itself, which gives --mode= something to override in
    // the second half.
    ASSERT_NO_FATAL_FAILURE(applyAndWait(model, args({"--new=9"})));
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
    EXPECT_EQ(model.document().width, 1920);
    EXPECT_FALSE(model.showStart());

    // A second model, so that the state left by the first run cannot hide a switch that did
    // nothing.
    EditorModel other(time.clocks());
    ASSERT_NO_FATAL_FAILURE(applyAndWait(other, args({"--new=9", "--mode=design", "--time=abc"})));
    EXPECT_EQ(other.mode(), WorkspaceMode::design);
    // abc does not parse as a time, so the switch leaves the playhead alone.
    EXPECT_EQ(other.playhead(), 0);
}

TEST_F(LaunchApply, AnEmptySelectionSwitchClearsTheSelection)
{
    model.setDocument(DemoScene::make());
    // A fresh model might have nothing selected and would then pass without the switch doing
    // anything.
    model.selectAll();
    ASSERT_FALSE(model.selection().isEmpty());
    ASSERT_NO_FATAL_FAILURE(applyAndWait(model, args({"--select="})));
    EXPECT_TRUE(model.selection().isEmpty());
}

TEST_F(LaunchApply, APdfArrivesAfterTheSwitchesThatFollowIt)
{
    // A PDF opens in the background: the switches after it act on the document shown until
    // then, and the PDF replaces that when its import ends.
    const QString pdf = path(QStringLiteral("scan.pdf"));
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The page box of 300 by 200 is what later tells the PDF from the document made by --new=1.
    out.write(makePdf({TestPage{"0 0 10 10 re f", "<< >>", "[0 0 300 200]"}}));
    out.close();

    ASSERT_NO_FATAL_FAILURE(applyAndWait(model, args({qPrintable("--open=" + pdf), "--new=1", "--tool=pen"})));
    // The coroutine ends before the import does, hence this second wait. The imported name is the
    // file name without its extension.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.importedName() == QStringLiteral("scan"); }, patience));
    EXPECT_EQ(model.document().width, 300);
    EXPECT_EQ(model.document().height, 200);
    EXPECT_FALSE(model.fileURL());
    // The tool belongs to the model, not to the document, so it survives the replacement.
    EXPECT_EQ(model.tool(), Tool::pen);
    EXPECT_TRUE(ui.alerts.isEmpty());
}

TEST_F(LaunchApply, AnUnreadableFileIsReportedAndTheRestStillApplies)
{
    ASSERT_NO_FATAL_FAILURE(applyAndWait(model, args({qPrintable("--open=" + path(QStringLiteral("missing.quorl"))), "--tool=zoom"})));
    // The load of a .quorl file is awaited, so its failure has been reported by the time the
    // coroutine ends.
    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_FALSE(model.fileURL());
    EXPECT_EQ(model.tool(), Tool::zoom);
}

TEST_F(LaunchApply, SelfTestRunsOnTheNextTurnAfterTheOtherSwitches)
{
    QString output;
    // Starts with a different tool, so brush can only be seen if the runner reads it after
    // --tool=, although --selftest= comes first in the list.
    Tool toolWhenRun = Tool::select;
    LaunchOptions::setSelfTestRunner([&](EditorModel &m, const QString &out) {
        output = out;
        toolWhenRun = m.tool();
    });
    ASSERT_NO_FATAL_FAILURE(applyAndWait(model, args({"--selftest=/tmp/out.png", "--tool=brush"})));
    // Neither switch suspends, so qWaitFor finds the flag set at its first test and returns
    // without processing events.
    EXPECT_TRUE(output.isEmpty());  // not yet: it waits for the event loop
    EXPECT_TRUE(QTest::qWaitFor([&] { return !output.isEmpty(); }, patience));
    EXPECT_EQ(output, QStringLiteral("/tmp/out.png"));
    EXPECT_EQ(toolWhenRun, Tool::brush);
    // The runner is static and captures locals of this test by reference; cleared here, it cannot
    // be called once they are gone.
    LaunchOptions::setSelfTestRunner({});
}

// "--sound=" loads the file as the soundtrack, appends the named operations and leaves the
// sound selected; the operations alone do nothing, and a sound that cannot load still ends
// selected, without a message.
TEST_F(LaunchApply, SoundBecomesTheSelectedSoundtrackWithItsOperations)
{
    const QString tone = path(QStringLiteral("tone.wav"));
    // 8000 samples at 8000 per second make one second of sound, filled below with a 440 Hz sine at
    // half amplitude.
    PCM pcm = PCM::zeros(1, 8000, 8000);
    for (qsizetype i = 0; i < pcm.channels[0].size(); ++i)
        pcm.channels[0][i] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 8000));
    AudioIO::write(pcm, tone);
    const struct {
        QStringList switches;
        bool loads;
        QList<AudioOpKind> ops;
        bool selected;
    } cases[] = {
        {args({qPrintable("--sound=" + tone), "--sound-ops=gain,nothing,reverse"}), true, {AudioOpKind::gain, AudioOpKind::reverse}, true},
        {args({qPrintable("--sound=" + tone)}), true, {}, true},
        {args({"--sound-ops=gain"}), false, {}, false},
        {args({qPrintable("--sound=" + path(QStringLiteral("missing.wav"))), "--sound-ops=gain"}), false, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(u' ').toStdString());
        // Each case has its own model, so a soundtrack from the case before cannot satisfy this
        // one; the recorded alerts are shared by all of them.
        EditorModel m(time.clocks());
        m.setUi(&ui);
        m.setDocument(DemoScene::make());
        // Layers are selected first, so that selecting the sound can be seen to clear them.
        m.selectAll();
        ASSERT_NO_FATAL_FAILURE(applyAndWait(m, c.switches));
        // When nothing should happen there is no event to wait for, so a late change gets 300 ms
        // to show itself.
        if (c.selected)
            ASSERT_TRUE(QTest::qWaitFor([&] { return m.soundSelected(); }, patience));
        else
            QTest::qWait(300);
        EXPECT_EQ(m.soundSelected(), c.selected);
        EXPECT_EQ(m.selection().isEmpty(), c.selected);
        // Fatal, since the checks below dereference the soundtrack.
        ASSERT_EQ(m.document().soundtrack.has_value(), c.loads);
        if (c.loads) {
            EXPECT_EQ(m.document().soundtrack->path, tone);
            QList<AudioOpKind> kinds;
            // ops is optional; a soundtrack that has none reads as an empty list here.
            for (const AudioOp &op : m.document().soundtrack->ops.value_or(QList<AudioOp>())) {
                kinds << op.kind;
                EXPECT_TRUE(op.enabled && !op.start && !op.end && op.params.isEmpty());
            }
            EXPECT_EQ(kinds, c.ops);
        }
        EXPECT_TRUE(ui.alerts.isEmpty());
    }
}

class LaunchWindow : public WindowFixture {};

TEST_F(LaunchWindow, SizePutsTheWindowOnTheScreensBottomLeftCorner)
{
    ASSERT_NO_FATAL_FAILURE(applyAndWait(model(), args({"--size=700x580"})));
    // The window system may apply the new size later than the switch asks for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(700, 580); }, patience));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry includes the title bar and borders, so it is the frame, not the 700 by 580
    // content, that meets the corner. The available area leaves out room taken by task bars and
    // docks.
    EXPECT_EQ(window->frameGeometry().bottomLeft(), area.bottomLeft());
}
