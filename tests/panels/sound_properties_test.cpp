/*
 * Checks the sound properties panel at two levels: the plain functions that turn a soundtrack and
 * a measurement into text, and the live panel inside an inspector over the window's model. The
 * fixture loads a real four-second tone, show() selects it and finds the panel, and each test then
 * clicks the panel or changes the document and reads both sides back. Chain edits and measurements
 * finish later, so those tests wait for them before asserting. The inspector is refreshed by hand
 * after a document change, because the assertions read what the last refresh built.
 */
#include "sound_panels_support.h"

#include "panels/inspector/inspector_panel.h"
#include "panels/sound/sound_panel_logic.h"
#include "panels/sound/sound_properties.h"
#include "widgets/buttons.h"
#include "widgets/panel_section.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorl;
using namespace quorl::test;

namespace {

// The edited length appears only when at least one operation is enabled. A stored processed length
// of 3.0 is therefore ignored for an empty or fully disabled chain, and an enabled chain without
// one falls back to the source length: 12.00 s on both sides of the arrow.
TEST(SoundPanelText, LengthLineAndVolume)
{
    Soundtrack s;
    s.sourceDuration = 12;
    const struct {
        const char *name;
        std::optional<QList<AudioOp>> ops;
        std::optional<double> processed;
        QString line;
    } lengths[] = {
        {"no chain", std::nullopt, std::nullopt, QStringLiteral("12.00 s")},
        {"an empty chain", QList<AudioOp>{}, 3.0, QStringLiteral("12.00 s")},
        {"only disabled operations", QList<AudioOp>{AudioOp(AudioOpKind::gain, false)}, 3.0, QStringLiteral("12.00 s")},
        {"enabled, not rendered yet", QList<AudioOp>{AudioOp(AudioOpKind::gain)}, std::nullopt, QStringLiteral("12.00 s \u2192 12.00 s edited")},
        {"enabled and rendered", QList<AudioOp>{AudioOp(AudioOpKind::trim, true, 1, 10.5)}, 9.5, QStringLiteral("12.00 s \u2192 9.50 s edited")},
    };
    // One soundtrack serves every case, so both fields are overwritten each time and nothing
    // carries over from the case before.
    for (const auto &c : lengths) {
        s.ops = c.ops;
        s.processedDuration = c.processed;
        EXPECT_EQ(soundpanel::lengthLine(s), c.line) << c.name;
    }
    // 0.125 is exact in binary, so 12.5 is a true half and must round up to 13%; printf-style
    // rounding to even would give 12%.
    for (const auto &[volume, text] : {std::pair{0.7, "70%"}, std::pair{0.125, "13%"}, std::pair{1.0, "100%"}, std::pair{0.0, "0%"}})
        EXPECT_EQ(soundpanel::volumeText(volume), QString::fromUtf8(text)) << volume;
}

TEST(SoundPanelText, ReportRowsShowTheValuesAsWritten)
{
    using Rows = QList<soundpanel::ReportRow>;
    QJsonObject r{{"lufs", -14.2}, {"peak_db", -1.0}, {"noise_floor_db", -120}, {"clipped_samples", 0},
                  {"silences", QJsonArray{QJsonObject(), QJsonObject()}}};
    // A zero count of clipped samples gives no row at all, and Silences shows the length of the
    // array, here 2.
    EXPECT_EQ(soundpanel::reportRows(r), (Rows{{"Loudness", "-14.2 LUFS"}, {"Peak", "-1 dB"}, {"Noise floor", "-120 dB"}, {"Silences", "2"}}));
    r["clipped_samples"] = 37;
    r["silences"] = QStringLiteral("not a list");
    // mid(3) skips Loudness, Peak and Noise floor. A silences entry that is not an array counts as
    // 0, and the Clipped row comes last once its count is above zero.
    EXPECT_EQ(soundpanel::reportRows(r).mid(3), (Rows{{"Silences", "0"}, {"Clipped", "37 samples"}}));
    // Missing entries leave only their unit.
    EXPECT_EQ(soundpanel::reportRows(QJsonObject()).first(), (soundpanel::ReportRow{"Loudness", " LUFS"}));
}

class SoundPanelTest : public SoundPanelFixture {
protected:
    std::unique_ptr<InspectorPanel> inspector;

    void SetUp() override
    {
        SoundPanelFixture::SetUp();
        // Waits until the sound is loaded, so the tests may dereference the document's soundtrack
        // without checking it.
        addSound(4, 0);
    }
    void TearDown() override
    {
        // The inspector refers to the model, so it goes first, while the model and the silent
        // player are still in place.
        inspector.reset();
        SoundPanelFixture::TearDown();
    }
    // The returned panel belongs to the inspector: it dies with it in TearDown or at another call
    // of show(). It is null when the inspector has no sound section.
    SoundProperties *show()
    {
        model.select(std::nullopt, false);
        model.setSoundSelected(true);
        inspector = std::make_unique<InspectorPanel>(model);
        inspector->resize(280, 1400);
        inspector->show();
        inspector->refreshNow();
        return inspector->content()->findChild<SoundProperties *>();
    }
    void refresh()
    {
        // Tests may set a chain before show(), when there is no inspector yet.
        if (inspector)
            inspector->refreshNow();
    }
    void setChain(QList<AudioOp> ops)
    {
        // Writes the chain straight into the document instead of going through the sound commands,
        // so a test can also set up a chain that could not render.
        model.mutateDocument([&](QuorlDocument &d) { d.soundtrack->ops = ops; });
        refresh();
    }
    // Waits for the sound commands a click started.
    void settleEdits()
    {
        // Two minutes is only the upper limit for a slow machine; the wait ends as soon as
        // processing does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.soundProcessing(); }, 120000));
        QCoreApplication::processEvents();
        refresh();
    }
};

TEST_F(SoundPanelTest, TheInspectorShowsTheThreeSections)
{
    SoundProperties *panel = show();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(inspector->shownSections(), (QStringList{"01 Sound", "02 Edits & Filters", "03 Analysis"}));
    EXPECT_EQ(panel->fileText(), QStringLiteral("Tone.wav"));
    EXPECT_EQ(panel->lengthText(), QStringLiteral("4.00 s"));
    EXPECT_EQ(panel->chainTexts(), QStringList{"None \u2014 the original recording plays."});
    EXPECT_EQ(panel->button(QStringLiteral("Remove All")), nullptr);
    EXPECT_EQ(panel->analysisTexts(), QStringList{"Loudness, peak, noise floor and silences of the edited sound."});
    // A long file name is cut in the middle, so its extension stays in view.
    const QString longName = path(QStringLiteral("A very long name for a recording of the morning rehearsal, take three.wav"));
    // The new path gets a real file behind it before the document points there.
    QFile::copy(model.document().soundtrack->path, longName);
    model.mutateDocument([&](QuorlDocument &d) { d.soundtrack->path = longName; });
    refresh();
    EXPECT_TRUE(panel->fileText().startsWith(QStringLiteral("A very")));
    EXPECT_TRUE(panel->fileText().endsWith(QStringLiteral("three.wav")));
    EXPECT_TRUE(panel->fileText().contains(QChar(0x2026)));
    // An empty chain reads as no chain.
    setChain({});
    EXPECT_EQ(panel->chainTexts(), QStringList{"None \u2014 the original recording plays."});
}

TEST_F(SoundPanelTest, SettingsShareTheirUndoKeysAndMuteIsAStepEachTime)
{
    SoundProperties *panel = show();
    const int before = steps();
    // Three presses on the slider, each less than a second after the one before.
    for (double v : {0.4, 0.3, 0.2}) {
        // Places the press where the slider reads v, with 4.5 pixels left free at each end: on a
        // slider 109 wide, 0.4 lies at 4.5 + 100 * 0.4 = 44.5.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4.5 + (panel->volumeRow()->slider()->width() - 9) * v, 8),
                          panel->volumeRow()->slider()->mapToGlobal(QPointF(0, 8)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel->volumeRow()->slider(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, press.position(), press.globalPosition(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel->volumeRow()->slider(), &release);
        // Moves the test's clock, not real time, so the gap between presses does not depend on the
        // machine's speed.
        time.wall += 0.3;
    }
    EXPECT_NEAR(model.document().soundtrack->volume, 0.2, 0.02);
    EXPECT_EQ(steps(), before + 1);
    refresh();
    // Compares with the stored volume rather than a fixed "20%", since the pixel position only has
    // to land within 0.02 of it.
    EXPECT_EQ(panel->volumeText(), soundpanel::volumeText(model.document().soundtrack->volume));

    panel->toggle(QStringLiteral("Mute"))->click();
    panel->toggle(QStringLiteral("Mute"))->click();
    // One step for the three slider presses and one for each Mute click. The second click restores
    // the old value and still counts.
    EXPECT_EQ(steps(), before + 3);
    EXPECT_FALSE(model.document().soundtrack->muted);

    // Start takes any typed value, negative too.
    SwissField *start = panel->field(QStringLiteral("Start"));
    start->editor()->selectAll();
    QTest::keyClicks(start->editor(), QStringLiteral("-1.5"));
    QTest::keyClick(start->editor(), Qt::Key_Return);
    EXPECT_EQ(model.document().soundtrack->start, -1.5);

    panel->button(QStringLiteral("Record\u2026"))->click();
    EXPECT_TRUE(model.showRecorder());
}

TEST_F(SoundPanelTest, TheChainListsItsOperationsAndEditsThroughTheCommands)
{
    const AudioOp gain(AudioOpKind::gain, true, std::nullopt, std::nullopt, {{QStringLiteral("db"), 6}});
    const AudioOp reverse(AudioOpKind::reverse, false);
    setChain({gain, reverse});
    SoundProperties *panel = show();
    // An entry reads as its name, then a bar and its summary; Reverse shows its name alone.
    EXPECT_EQ(panel->chainTexts(), (QStringList{"Gain|" + gain.summary(), "Reverse"}));
    EXPECT_FALSE(panel->opButton(0, QStringLiteral("Earlier in the chain"))->isEnabled());
    EXPECT_TRUE(panel->opButton(1, QStringLiteral("Earlier in the chain"))->isEnabled());
    EXPECT_EQ(panel->entry(0)->graphicsEffect(), nullptr);
    auto *faded = qobject_cast<QGraphicsOpacityEffect *>(panel->entry(1)->graphicsEffect());
    ASSERT_NE(faded, nullptr);
    EXPECT_EQ(faded->opacity(), 0.5);
    EXPECT_FALSE(panel->toggle(QStringLiteral("Reverse"))->isOn());

    // Edit opens the sheet on a copy of the operation.
    panel->opButton(0, QStringLiteral("Edit"))->click();
    ASSERT_TRUE(model.soundFilter());
    EXPECT_EQ(model.soundFilter()->editing, gain);
    EXPECT_EQ(model.soundFilter()->kind, AudioOpKind::gain);

    // Counted after the sheet was opened, so only the chain commands below are measured.
    const int before = steps();
    panel->opButton(1, QStringLiteral("Earlier in the chain"))->click();
    settleEdits();
    ASSERT_EQ(chain().size(), 2);
    // The id identifies the operation across the move: gain, reverse has become reverse, gain.
    // From here index 0 is Reverse and index 1 is Gain.
    EXPECT_EQ(chain()[0].id, reverse.id);
    panel->toggle(QStringLiteral("Reverse"))->click();
    settleEdits();
    EXPECT_TRUE(chain()[0].enabled);
    panel->opButton(1, QStringLiteral("Remove"))->click();
    settleEdits();
    EXPECT_EQ(chain().size(), 1);
    // Moving, enabling and removing are one undo step each.
    EXPECT_EQ(steps(), before + 3);
    panel->button(QStringLiteral("Remove All"))->click();
    settleEdits();
    // Reads the optional itself, because chain() returns an empty list both for no chain and for
    // an empty one. Remove All must leave an empty list.
    EXPECT_TRUE(model.document().soundtrack->ops && model.document().soundtrack->ops->isEmpty());
    EXPECT_TRUE(ui.alerts.isEmpty()) << ui.alerts.join(u'\n').toStdString();
}

TEST_F(SoundPanelTest, AFailedChainEditShowsAnAlertAndChangesNothing)
{
    // An operation whose range lies outside the sound cannot render.
    setChain({AudioOp(AudioOpKind::gain, false), AudioOp(AudioOpKind::trim, false, 30, 31)});
    // The trim from 30 to 31 s lies beyond the four-second tone but starts disabled, so it matters
    // only once the click below enables it.
    SoundProperties *panel = show();
    const QuorlDocument before = model.document();
    panel->toggle(QStringLiteral("Trim"))->click();
    settleEdits();
    // The alert is waited for separately, as it need not be there yet when processing ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.alerts.isEmpty(); }, 120000));
    // Comparing whole documents also shows that Trim is still disabled.
    EXPECT_EQ(model.document(), before);
}

TEST_F(SoundPanelTest, MeasurementsFollowTheChain)
{
    SoundProperties *panel = show();
    panel->analyze();
    // On a busy machine the worker may have finished before analyze() returned.
    if (panel->analyzing()) {
        EXPECT_EQ(panel->measureTitle(), QStringLiteral("Measuring\u2026"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->analyzing(); }, 120000));
    EXPECT_EQ(panel->measureTitle(), QStringLiteral("Measure"));
    ASSERT_TRUE(panel->report());
    const QStringList rows = panel->analysisTexts();
    // Loudness, Peak, Noise floor and Silences; a fifth row would mean clipped samples, which the
    // tone must not have.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Loudness|")) && rows[0].endsWith(QStringLiteral(" LUFS")));

    // Settings outside the chain keep the report; a change of the chain drops it.
    model.updateSoundtrack(QStringLiteral("volume"), true, [](Soundtrack &s) { s.volume = 0.5; });
    refresh();
    EXPECT_TRUE(panel->report());
    setChain({AudioOp(AudioOpKind::gain)});
    EXPECT_FALSE(panel->report());
    EXPECT_EQ(panel->analysisTexts(), QStringList{"Loudness, peak, noise floor and silences of the edited sound."});

    // A measurement that ends after the chain changed describes a sound no longer there.
    panel->analyze();
    // Whether the worker ends before or after this change, no report may remain, so the test does
    // not depend on timing.
    setChain({AudioOp(AudioOpKind::gain), AudioOp(AudioOpKind::reverse)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->analyzing(); }, 120000));
    EXPECT_FALSE(panel->report());
    EXPECT_EQ(panel->analysisTexts(), QStringList{"Loudness, peak, noise floor and silences of the edited sound."});

    // …and so does one that ends after the file was replaced.
    panel->analyze();
    const QString other = path(QStringLiteral("Other.wav"));
    AudioIO::write(monoSine(2, 8000, 220), other);
    // Only the path changes and the chain stays as it was, so the new file alone has to invalidate
    // the measurement.
    model.mutateDocument([&](QuorlDocument &d) { d.soundtrack->path = other; });
    refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->analyzing(); }, 120000));
    EXPECT_FALSE(panel->report());
}

}  // namespace
