// Whole runs inside the test process, each with one thing broken on purpose: the check that
// depends on it must say FAIL, in its place, and the run must end with status 1.

#include "check_names.h"

#include "selftest/self_test.h"

#include "editor/editor_model.h"
#include "model/soundtrack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// One row of the table below: a fault to inject and the report line that must fail because of it.
// The group becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
struct Breakage {
    const char *group;  // names the test
    const char *what;
    // Breaks one precondition of a group.
    std::function<void(SelfTestServices &)> inject;
    qsizetype failingCheck;  // 0-based place in the report
};

// GoogleTest finds this by argument lookup, so it must stay in Breakage's namespace; without it,
// failures would print the struct's raw bytes.
void PrintTo(const Breakage &b, std::ostream *os) { *os << b.what; }

// Runs the edit on the model just before the given group and leaves the other groups alone. It
// takes the place of any hook set before.
void onGroup(SelfTestServices &services, SelfTestGroup group, std::function<void(EditorModel &, const QString &folder)> edit)
{
    // Copied now because the hook runs later, inside runChecks(); services.folder must therefore
    // be set before the breakage is injected.
    const QString folder = services.folder;
    services.beforeGroup = [group, edit, folder](SelfTestGroup now, EditorModel &model) {
        if (now == group)
            edit(model, folder);
    };
}

const Breakage breakages[] = {
    {"Colours", "a colour parser that accepts \"#12\"",
     [](SelfTestServices &s) {
         // Just this one text is answered wrongly, with opaque black; all others still reach the
         // real parser, so the check at place 5, which expects bad input to be refused, is the one
         // hit.
         s.parseColor = [](QStringView text) { return text == u"#12" ? std::optional(RGBA(0, 0, 0, 1)) : RGBA::parse(text); };
     },
     5},
    {"VectorEditing", "an artboard that does not start empty",
     [](SelfTestServices &s) {
         onGroup(s, SelfTestGroup::vectorEditing,
                 [](EditorModel &m, const QString &) { m.addText(QPointF(900, 1300), QStringLiteral("stray")); });
     },
     9},
    {"Animation", "auto-key turned off",
     [](SelfTestServices &s) { onGroup(s, SelfTestGroup::animation, [](EditorModel &m, const QString &) { m.setAutoKey(false); }); },
     22},
    {"Masks", "a renderer whose masks mask nothing",
     [](SelfTestServices &s) {
         // The working renderer is saved by value before it is replaced; the new one calls the
         // saved copy and not itself.
         const auto render = s.renderFrame;
         s.renderFrame = [render](const QuorlDocument &doc, double t, double scale) {
             // The document arrives const and belongs to the caller, so the masks are stripped
             // from a copy.
             QuorlDocument unmasked = doc;
             // A lambda cannot name itself, so the recursion goes through a std::function captured
             // by reference, which is fine as it is used only within this call. It reaches masks
             // at every depth of children.
             std::function<void(QList<Layer> &)> strip = [&strip](QList<Layer> &layers) {
                 for (Layer &layer : layers) {
                     layer->mask.reset();
                     strip(layer->children);
                 }
             };
             strip(unmasked.layers());
             return render(unmasked, t, scale);
         };
     },
     35},
    {"Containers", "a nested container still active",
     [](SelfTestServices &s) {
         onGroup(s, SelfTestGroup::containers, [](EditorModel &m, const QString &) {
             const QUuid outer = m.addContainerLayer(QStringLiteral("Outer"));
             const QUuid inner = m.addContainerLayer(QStringLiteral("Inner"));
             m.moveLayers({inner}, outer, std::nullopt);
         });
     },
     40},
    {"Sound", "a gain operation that does nothing",
     [](SelfTestServices &s) {
         // Other kinds of operation pass through to the real function. Gain hands back its input,
         // so the peak is not halved and place 45 fails.
         const auto apply = s.applySound;
         s.applySound = [apply](const AudioOp &op, const PCM &pcm) { return op.kind == AudioOpKind::gain ? pcm : apply(op, pcm); };
     },
     45},
    {"Files", "a check folder that cannot be written",
     [](SelfTestServices &s) {
         // A plain file takes the folder's name, so no path below it can be created. This holds
         // for root too, whom permission bits would not stop.
         onGroup(s, SelfTestGroup::files, [](EditorModel &, const QString &folder) {
             QDir(folder).removeRecursively();
             QFile blocker(folder);
             blocker.open(QIODevice::WriteOnly);
         });
     },
     53},
};

}  // namespace

class SelfTestBreakage : public ::testing::TestWithParam<Breakage> {};

TEST_P(SelfTestBreakage, TheDependentCheckFailsInItsPlace)
{
    const Breakage &b = GetParam();
    QTemporaryDir dir;
    SelfTestServices services = SelfTestServices::standard();
    // A subfolder, because the Files breakage deletes the check folder and puts a file there; the
    // QTemporaryDir around it stays in place and cleans up.
    services.folder = dir.filePath(QStringLiteral("checks"));
    ASSERT_TRUE(QDir().mkpath(services.folder));
    b.inject(services);

    EditorModel model;
    const QStringList lines = SelfTest::runChecks(model, services);

    const QStringList &names = quorltest::checkNames();
    ASSERT_EQ(lines.size(), names.size()) << lines.join(u'\n').toStdString();
    // "PASS  " and "FAIL  " are both six characters, so mid(6) is the name whatever the result. A
    // broken precondition must not drop, rename or reorder a line.
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(quorltest::nameMatches(lines[i].mid(6), names[i])) << lines[i].toStdString();
    // Later checks may fail along with this one, as they can build on the same model; just the
    // named place is required to fail.
    EXPECT_TRUE(lines[b.failingCheck].startsWith(QLatin1String("FAIL  "))) << b.what << ": " << lines.join(u'\n').toStdString();
    EXPECT_EQ(SelfTest::exitStatus(lines), 1);
}

// The generator takes the test's suffix from the group, so a row can be run alone by a filter that
// ends in, say, "/Masks".
INSTANTIATE_TEST_SUITE_P(OnePerGroup, SelfTestBreakage, ::testing::ValuesIn(breakages),
                         [](const ::testing::TestParamInfo<Breakage> &info) { return std::string(info.param.group); });

// The colour groups' checks touch no editor state, so a failure there changes nothing else.
TEST(SelfTestRun, AFailingCheckLeavesEveryOtherLine)
{
    QTemporaryDir dir;
    SelfTestServices services = SelfTestServices::standard();
    services.folder = dir.path();
    // Refuses the one colour text that place 1, "parse hex alpha", depends on, and parses the rest
    // as usual.
    services.parseColor = [](QStringView text) { return text == u"#FF000080" ? std::nullopt : RGBA::parse(text); };
    EditorModel model;
    const QStringList lines = SelfTest::runChecks(model, services);
    ASSERT_EQ(lines.size(), 54);
    // Stricter than the tests above: place 1 must fail and the other 53 must pass.
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].left(6), i == 1 ? QStringLiteral("FAIL  ") : QStringLiteral("PASS  ")) << lines[i].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("FAIL  parse hex alpha"));
    EXPECT_EQ(SelfTest::exitStatus(lines), 1);
}
