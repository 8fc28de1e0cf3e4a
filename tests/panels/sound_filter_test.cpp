/*
 * Exercises sound filtering at three levels: the menu that turns a pick into a request on the
 * model, the plain functions that turn a request, a document and a playhead into an operation, and
 * the sheet that edits, previews and applies that operation. The function tests work on documents
 * built in memory and need no event loop. The sheet tests go through a shared fixture whose player
 * records where playback started, and since rendering finishes asynchronously, they wait for the
 * sheet to become idle before checking results. A failed step is expected to leave its message in
 * the open sheet.
 */
#include "../support/shown_menu.h"
#include "sound_panels_support.h"

#include "model/local_file.h"
#include "panels/sound/sound_filter_logic.h"
#include "panels/sound/sound_filter_menu.h"
#include "panels/sound/sound_filter_sheet.h"
#include "widgets/buttons.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace quorl;
using namespace quorl::test;

namespace {

const QString noSound = QStringLiteral("There's no sound. Add or record one first.");

// Builds a document from durations and operations alone. The path is only a placeholder, so this
// suits the functions that compute from these numbers; tests that render call addSound instead.
QuorlDocument withSound(double sourceDuration, double start, std::optional<double> processed = std::nullopt,
                        QList<AudioOp> ops = {})
{
    QuorlDocument d;
    Soundtrack s;
    s.path = QStringLiteral("/nowhere/tone.wav");
    s.sourceDuration = sourceDuration;
    s.start = start;
    s.processedDuration = processed;
    // With no operations given, the field keeps what a new Soundtrack has, so those cases cover
    // the untouched state and not an assigned empty list.
    if (!ops.isEmpty())
        s.ops = ops;
    d.soundtrack = s;
    return d;
}

// Leaves editing unset, which is what makes the request ask for a new operation.
SoundFilterRequest newOf(AudioOpKind kind)
{
    SoundFilterRequest r;
    r.kind = kind;
    return r;
}

TEST(SoundFilterMenu, ListsTheKindsByCategoryAndOpensAFreshSheetPerPick)
{
    EditorModel model;
    QMenu host;
    SoundFilterMenu(model).fill(&host);

    QStringList shown;
    // Each group is flattened to one string such as "Space: Reverb…, Echo…", so a single
    // comparison covers grouping, order and the ellipsis. The assertion stops the test before a
    // top-level entry without a submenu would be dereferenced.
    for (const ShownItem &group : shownItems(&host)) {
        ASSERT_NE(group.menu(), nullptr);
        QStringList items;
        for (const ShownItem &item : shownItems(group.menu()))
            items << item.text;
        shown << group.text + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    // Entries carry the ellipsis except Reverse, Remove DC Offset, Mono and Telephone.
    const QString e = QStringLiteral("\u2026");
    EXPECT_EQ(shown, (QStringList{
                         "Edit: Trim" + e + ", Cut" + e + ", Silence" + e + ", Insert Silence" + e + ", Repeat" + e + ", Reverse, Fade In" + e
                             + ", Fade Out" + e,
                         "Repair: Noise Reduction" + e + ", Noise Gate" + e + ", De-esser" + e + ", De-hum" + e + ", De-click" + e
                             + ", Remove DC Offset, Remove Silences" + e,
                         "Levels: Gain" + e + ", Normalize" + e + ", Match Loudness" + e + ", Compressor" + e + ", Limiter" + e,
                         "EQ: High-pass" + e + ", Low-pass" + e + ", Band-pass" + e + ", Low Shelf" + e + ", High Shelf" + e + ", Bell EQ" + e
                             + ", Notch" + e,
                         "Time & Pitch: Speed" + e + ", Time Stretch" + e + ", Pitch Shift" + e,
                         "Space: Reverb" + e + ", Echo" + e,
                         "Stereo: Mono, Pan" + e + ", Stereo Width" + e,
                         "Color: Saturation" + e + ", Telephone, Bitcrush" + e,
                     }));

    // Two picks of a kind without options still make two distinct requests.
    QAction *mono = host.actions().at(6)->menu()->actions().at(0);
    // Index 6, counted from zero, is the Stereo group, and Mono is its first entry. Adding or
    // moving a group ahead of it would make this trigger another kind.
    mono->trigger();
    ASSERT_TRUE(model.soundFilter());
    // The id is copied because the second trigger replaces the request it is read from.
    const QUuid first = model.soundFilter()->id;
    EXPECT_EQ(model.soundFilter()->kind, AudioOpKind::mono);
    EXPECT_FALSE(model.soundFilter()->editing);
    mono->trigger();
    EXPECT_NE(model.soundFilter()->id, first);
}

// A range starts at the playhead minus the sound's start, kept between 0 and a tenth of a second
// before the end, and runs for one second or up to the end. Playhead 5 on a sound starting at 2
// gives 3 to 4; playhead 12 on ten seconds gives 9.9 to 10. A sound of 0.05 seconds is shorter
// than that tenth, so its start stays at 0.
TEST(SoundFilterState, NewOperationsStartAtThePlayheadInsideTheSound)
{
    const struct {
        const char *name;
        AudioOpKind kind;
        QuorlDocument doc;
        // The playhead is in document time, while start, end and at below are seconds within the
        // sound. Empty values mean that the operation must not store them.
        double playhead;
        std::optional<double> start, end, at;
    } cases[] = {
        {"three seconds into a ten-second sound", AudioOpKind::trim, withSound(10, 2), 5, 3, 4, {}},
        {"playhead before the sound", AudioOpKind::cut, withSound(10, 2), 1, 0, 1, {}},
        {"playhead past the end", AudioOpKind::silence, withSound(10, 0), 12, 9.9, 10, {}},
        {"range cut short at the end", AudioOpKind::duplicate, withSound(10, 0), 9.5, 9.5, 10, {}},
        {"a sound shorter than a tenth", AudioOpKind::trim, withSound(0.05, 0), 3, 0, 0.05, {}},
        {"no soundtrack: a length of one second", AudioOpKind::cut, QuorlDocument(), 0.5, 0.5, 1, {}},
        {"the edited length counts while an operation is on", AudioOpKind::trim,
         withSound(10, 0, 4, {AudioOp(AudioOpKind::gain)}), 7, 3.9, 4, {}},
        {"a stale edited length without enabled operations is ignored", AudioOpKind::trim,
         withSound(10, 0, 4, {AudioOp(AudioOpKind::gain, false)}), 7, 7, 8, {}},
        {"insert silence takes its point, no range", AudioOpKind::insertSilence, withSound(10, 1), 4, {}, {}, 3},
        {"other kinds start on the whole sound", AudioOpKind::gain, withSound(10, 1), 4, {}, {}, {}},
    };
    for (const auto &c : cases) {
        const soundfilter::State s = soundfilter::initialState(newOf(c.kind), c.doc, c.playhead);
        EXPECT_EQ(s.op.kind, c.kind) << c.name;
        EXPECT_TRUE(s.op.enabled) << c.name;
        // Asserted so that the expected and actual start either both exist or are both absent
        // before they are dereferenced. A mismatch ends the whole test, so later cases do not run.
        ASSERT_EQ(s.op.start.has_value(), c.start.has_value()) << c.name;
        if (c.start) {
            EXPECT_NEAR(*s.op.start, *c.start, 1e-9) << c.name;
            EXPECT_NEAR(*s.op.end, *c.end, 1e-9) << c.name;
        }
        EXPECT_EQ(s.limited, c.start.has_value()) << c.name;
        // Without an insertion point the parameters must be empty: a new operation stores no
        // copies of the table's defaults.
        if (c.at)
            EXPECT_NEAR(s.op.params.value(QStringLiteral("at")), *c.at, 1e-9) << c.name;
        else
            EXPECT_TRUE(s.op.params.isEmpty()) << c.name;
    }
}

// The playhead at 8 lies outside the stored range of 1.5 to 2.5, so an operation rebuilt from the
// playhead would show up here. The disabled flag must survive too, and a noise_start of 0.2, not
// being negative, means the profile is not learned automatically.
TEST(SoundFilterState, EditingCopiesTheOperationAndReadsItsFlags)
{
    AudioOp existing(AudioOpKind::noiseReduction, false, 1.5, 2.5, {{QStringLiteral("noise_start"), 0.2}});
    SoundFilterRequest r;
    r.kind = existing.kind;
    r.editing = existing;
    const soundfilter::State s = soundfilter::initialState(r, withSound(10, 0), 8);
    EXPECT_EQ(s.op, existing);
    EXPECT_TRUE(s.limited);
    EXPECT_FALSE(s.autoNoise);
    // A new noise reduction learns its profile by itself (the table's default is below 0).
    EXPECT_TRUE(soundfilter::initialState(newOf(AudioOpKind::noiseReduction), withSound(10, 0), 0).autoNoise);
}

TEST(SoundFilterState, ChoicesCandidateAndPreviewPosition)
{
    // A stored choice is a double. Its fraction is dropped, so 1.7 gives 1 and not 2, and values
    // outside the three choices go to the nearest end. NaN and infinity both give 0, so infinity
    // is not treated as a very large number.
    const struct {
        double value;
        int index;
    } choices[] = {{1.7, 1}, {0, 0}, {2, 2}, {-1, 0}, {9, 2}, {NAN, 0}, {INFINITY, 0}};
    for (const auto &c : choices)
        EXPECT_EQ(soundfilter::choiceIndex(c.value, 3), c.index) << c.value;

    const AudioOp a(AudioOpKind::gain), b(AudioOpKind::reverse);
    // The copy keeps the id of a, so candidate puts it in a's place, while the separately built
    // echo goes to the end of the chain.
    AudioOp changed = a;
    changed.enabled = false;
    const QuorlDocument doc = withSound(10, 0, 8, {a, b});
    EXPECT_EQ(soundfilter::candidate(doc, changed)->ops, (QList<AudioOp>{changed, b}));
    const AudioOp added(AudioOpKind::echo);
    EXPECT_EQ(soundfilter::candidate(doc, added)->ops, (QList<AudioOp>{a, b, added}));
    // The edited duration is carried over from the document as it is, although the chain has
    // changed.
    EXPECT_EQ(soundfilter::candidate(doc, added)->processedDuration, 8);
    EXPECT_FALSE(soundfilter::candidate(QuorlDocument(), added));

    // Playback starts half a second before the operation's start or insertion point, but not
    // before 0: 12 gives 11.5, while 0.3 would give -0.2 and becomes 0. A start that is not a
    // number also gives 0.
    const struct {
        AudioOp op;
        double from;
    } previews[] = {
        {AudioOp(AudioOpKind::trim, true, 0.3, 1), 0},
        {AudioOp(AudioOpKind::trim, true, 12, 13), 11.5},
        {AudioOp(AudioOpKind::insertSilence, true, std::nullopt, std::nullopt, {{QStringLiteral("at"), 4}}), 3.5},
        // Only a stored point counts, not the table's default.
        {AudioOp(AudioOpKind::insertSilence), 0},
        {AudioOp(AudioOpKind::trim, true, NAN, 1), 0},
    };
    for (const auto &p : previews)
        EXPECT_DOUBLE_EQ(soundfilter::previewFrom(p.op), p.from);
}

class SoundSheetTest : public SoundPanelFixture {
protected:
    // The caller owns the sheet, and several may be open on the same model at once, as in
    // RowsFollowTheKind.
    std::unique_ptr<SoundFilterSheet> open(const SoundFilterRequest &request)
    {
        auto sheet = std::make_unique<SoundFilterSheet>(model, request);
        sheet->show();
        return sheet;
    }
    // Runs the event loop until the sheet is idle, for at most two minutes. A timeout records a
    // failure but does not end the calling test.
    static void waitIdle(SoundFilterSheet &sheet)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.busy(); }, 120000));
    }
    void TearDown() override
    {
        // The preview length is static and so shared by all sheets. Without this reset, the short
        // values some tests set would carry over into later ones.
        SoundFilterSheet::setPreviewSeconds(10);
        SoundPanelFixture::TearDown();
    }
};

TEST_F(SoundSheetTest, RowsFollowTheKind)
{
    addSound(10, 2);
    model.seek(5);
    // Taken from the model, so the expectations below do not depend on the recorded length being
    // exactly 10.
    const double length = soundfilter::editedLength(model.document());

    auto trim = open(newOf(AudioOpKind::trim));
    EXPECT_EQ(trim->titleText(), QStringLiteral("Trim"));
    EXPECT_EQ(trim->rowLabels(), (QStringList{"From", "To"}));
    EXPECT_EQ(trim->applyButton()->text(), QStringLiteral("Apply"));
    EXPECT_EQ(trim->field(QStringLiteral("From"))->value(), 3);
    EXPECT_EQ(trim->field(QStringLiteral("To"))->value(), 4);
    EXPECT_EQ(trim->rangeHintText(), QStringLiteral("Seconds into the sound (10.00 s long). The playhead is at 3.00 s in it."));

    auto reverse = open(newOf(AudioOpKind::reverse));
    EXPECT_EQ(reverse->rowLabels(), QStringList{"Only part of the sound"});
    // Switching the range on starts with the whole sound and adds the From and To rows; switching
    // it off must clear both bounds, not just hide the rows.
    reverse->toggle(QStringLiteral("Only part of the sound"))->click();
    EXPECT_EQ(reverse->op().start, 0.0);
    EXPECT_EQ(reverse->op().end, length);
    EXPECT_EQ(reverse->rowLabels(), (QStringList{"Only part of the sound", "From", "To"}));
    reverse->toggle(QStringLiteral("Only part of the sound"))->click();
    EXPECT_FALSE(reverse->op().start || reverse->op().end);

    auto insert = open(newOf(AudioOpKind::insertSilence));
    EXPECT_EQ(insert->op().params.value(QStringLiteral("at")), 3);
    EXPECT_FALSE(insert->toggle(QStringLiteral("Only part of the sound")));
    EXPECT_TRUE(insert->rangeHintText().isEmpty());
    EXPECT_EQ(insert->slider(QStringLiteral("at"))->range(), (ValueRange{0, length}));

    auto noise = open(newOf(AudioOpKind::noiseReduction));
    SwissToggle *learn = noise->toggle(QStringLiteral("Learn the noise from the quietest moments"));
    ASSERT_NE(learn, nullptr);
    EXPECT_TRUE(learn->isOn());
    // The field exists while hidden, so its visibility within the sheet is checked and not whether
    // it is null.
    EXPECT_FALSE(noise->field(QStringLiteral("Noise from"))->isVisibleTo(noise.get()));
    // Turning learning off fills in 0 to 0.5 seconds as a first noise range. Turning it on again
    // must set both ends back to -1, the negative value that stands for automatic.
    learn->click();
    EXPECT_EQ(noise->op().value(QStringLiteral("noise_start")), 0);
    EXPECT_EQ(noise->op().value(QStringLiteral("noise_end")), 0.5);
    EXPECT_TRUE(noise->field(QStringLiteral("Noise from"))->isVisibleTo(noise.get()));
    learn->click();
    EXPECT_EQ(noise->op().value(QStringLiteral("noise_start")), -1);
    EXPECT_EQ(noise->op().value(QStringLiteral("noise_end")), -1);

    SoundFilterRequest edit;
    edit.kind = AudioOpKind::fadeIn;
    // The fractional 1.7 selects entry 1 in the menu, and a new choice is stored as the whole
    // number 2.
    edit.editing = AudioOp(AudioOpKind::fadeIn, true, std::nullopt, std::nullopt, {{QStringLiteral("curve"), 1.7}});
    auto fade = open(edit);
    EXPECT_EQ(fade->applyButton()->text(), QStringLiteral("Update"));
    SwissMenu *curve = fade->choiceMenu(QStringLiteral("curve"));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->currentIndex(), 1);
    curve->choose(2);
    EXPECT_EQ(fade->op().params.value(QStringLiteral("curve")), 2);
}

TEST_F(SoundSheetTest, TypedValuesAreStoredAsTyped)
{
    addSound(10, 0);
    auto gain = open(newOf(AudioOpKind::gain));
    SwissField *db = gain->paramField(QStringLiteral("db"));
    ASSERT_NE(db, nullptr);
    // Selecting everything first makes the typed digits replace the shown value instead of
    // extending it.
    db->editor()->selectAll();
    QTest::keyClicks(db->editor(), QStringLiteral("500"));
    QTest::keyClick(db->editor(), Qt::Key_Return);
    EXPECT_EQ(gain->op().params.value(QStringLiteral("db")), 500);
}

TEST_F(SoundSheetTest, ApplyAppendsOneStepAndSelectsTheSound)
{
    addSound(4, 0);
    setLayers({shape(QStringLiteral("A"))});
    // A layer is selected beforehand so that the checks after applying can tell that the selection
    // moved to the sound.
    model.select(idOf(QStringLiteral("A")), false);
    const int before = steps();
    auto sheet = open(newOf(AudioOpKind::gain));
    const QUuid id = sheet->op().id;
    sheet->apply();
    // Checked before the event loop runs again: apply must mark the sheet busy and disable its
    // button at once, so a second click cannot start another apply.
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    waitIdle(*sheet);
    ASSERT_EQ(chain().size(), 1);
    // The appended operation is the one the sheet was editing, with the same id.
    EXPECT_EQ(chain()[0].id, id);
    // Untouched parameters follow the table's defaults.
    EXPECT_TRUE(chain()[0].params.isEmpty());
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(model.soundSelected());
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(sheet->result(), int(QDialog::Accepted));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SoundSheetTest, FailuresStayInTheSheet)
{
    // No soundtrack: Preview does nothing, Apply shows the editor's message.
    {
        // This block has to come before addSound, as it needs a model without a soundtrack.
        auto sheet = open(newOf(AudioOpKind::cut));
        sheet->preview();
        EXPECT_FALSE(sheet->busy());
        EXPECT_TRUE(played->playedFrom.isEmpty());
        sheet->apply();
        waitIdle(*sheet);
        EXPECT_EQ(sheet->error(), noSound);
        EXPECT_EQ(sheet->errorLine()->text(), noSound);
        EXPECT_TRUE(sheet->errorLine()->isVisibleTo(sheet.get()));
        EXPECT_TRUE(sheet->isVisible());
    }

    // An operation removed from the chain meanwhile cannot be updated.
    addSound(4, 0);
    // Never added to the chain, so to the sheet it looks just like one that was removed after the
    // sheet opened.
    const AudioOp gone(AudioOpKind::gain);
    SoundFilterRequest r;
    r.kind = gone.kind;
    r.editing = gone;
    auto sheet = open(r);
    const int before = steps();
    sheet->apply();
    waitIdle(*sheet);
    EXPECT_EQ(sheet->error(), QStringLiteral("No sound op %1.").arg(gone.id.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(sheet->isVisible());
    // The next try starts without the old message.
    SoundFilterSheet::setPreviewSeconds(0.05);
    sheet->preview();
    // Checked before waiting, so the old message must go when the preview starts and not when it
    // ends.
    EXPECT_FALSE(sheet->error());
    EXPECT_FALSE(sheet->errorLine()->isVisibleTo(sheet.get()));
    waitIdle(*sheet);

    // A rendering that cannot be written (a full disk) fails the operation with the system's
    // reason; it used to be added, and the failure came later in an alert.
    {
        auto gain = open(newOf(AudioOpKind::gain));
        const QuorlDocument unchanged = model.document();
        AtomicFile::failNextCommitForTesting(ENOSPC);
        // Clears the injected failure even if an assertion leaves the block early, so an unused
        // one cannot hit a commit in a later test.
        const auto clear = qScopeGuard([] { AtomicFile::failNextCommitForTesting(0); });
        gain->apply();
        waitIdle(*gain);
        // Built from the running system's own text, since the wording differs between platforms.
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
        ASSERT_TRUE(gain->error());
        EXPECT_TRUE(gain->error()->contains(reason)) << gain->error()->toStdString();
        EXPECT_TRUE(gain->isVisible());
        EXPECT_EQ(model.document(), unchanged);
        EXPECT_EQ(steps(), before);
        EXPECT_FALSE(model.soundProcessing());
        EXPECT_TRUE(ui.alerts.isEmpty());
    }
}

// The sheet is busy from the call to preview on, through rendering and playback, whereas
// previewing becomes true only once playback has begun. The sound is 16 seconds long so that the
// range from 12 to 13 lies inside it.
TEST_F(SoundSheetTest, PreviewPlaysHalfASecondBeforeTheOperation)
{
    SoundFilterSheet::setPreviewSeconds(0.2);
    addSound(16, 0);
    for (const auto &[start, from] : {std::pair{12.0, 11.5}, std::pair{0.3, 0.0}}) {
        SoundFilterRequest r;
        r.kind = AudioOpKind::gain;
        r.editing = AudioOp(AudioOpKind::gain, true, start, start + 1);
        auto sheet = open(r);
        // The player's record outlives each sheet, so it is emptied before every round to make the
        // count of one below meaningful.
        played->playedFrom.clear();
        sheet->preview();
        EXPECT_TRUE(sheet->busy());
        EXPECT_TRUE(sheet->spinner()->isVisibleTo(sheet.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->previewing(); }, 120000));
        EXPECT_EQ(sheet->previewButton()->text(), QStringLiteral("Stop"));
        ASSERT_EQ(played->playedFrom.size(), 1);
        EXPECT_NEAR(played->playedFrom[0], from, 1e-3);
        // Stop ends the sound, not the wait.
        sheet->stopPreview();
        EXPECT_FALSE(sheet->previewing());
        EXPECT_TRUE(sheet->busy());
        waitIdle(*sheet);
        EXPECT_EQ(sheet->previewButton()->text(), QStringLiteral("Preview"));
    }
    // A failed render shows its message and plays nothing.
    SoundFilterRequest broken;
    broken.kind = AudioOpKind::trim;
    // The range from 30 to 31 lies wholly past the end of the 16-second sound, which makes the
    // render fail.
    broken.editing = AudioOp(AudioOpKind::trim, true, 30, 31);
    auto sheet = open(broken);
    played->playedFrom.clear();
    sheet->preview();
    waitIdle(*sheet);
    EXPECT_TRUE(sheet->error());
    EXPECT_TRUE(played->playedFrom.isEmpty());
}

// The order of calls matters: the slow render is requested first, then the preview, and the sheet
// is destroyed while its render is still waiting. Only then are the renders allowed to finish.
TEST_F(SoundSheetTest, APreviewFinishingAfterTheSheetClosedStaysSilent)
{
    addSound(16, 0);
    // The renderer's one worker is kept busy, so the preview's render ends after the sheet closed.
    Soundtrack slow = *model.document().soundtrack;
    // Changes a copy, so the model's own chain stays empty. The two operations are there only to
    // take time; their result is not looked at.
    slow.ops = QList<AudioOp>{AudioOp(AudioOpKind::timeStretch, true, std::nullopt, std::nullopt, {{QStringLiteral("rate"), 0.7}}),
                              AudioOp(AudioOpKind::reverb)};
    QFuture<PCM> ahead = AudioRenderer::shared().processedAsync(slow);
    auto sheet = open(newOf(AudioOpKind::reverse));
    sheet->preview();
    ASSERT_TRUE(played->playedFrom.isEmpty());
    sheet->cancel();
    sheet.reset();
    ahead.waitForFinished();
    // Requested after the preview's render, so waiting for it relies on the one worker taking its
    // jobs in order.
    AudioRenderer::shared().processedAsync(*model.document().soundtrack).waitForFinished();
    // Gives a late completion the chance to be delivered, with several passes because handling one
    // event may post another. Without this, the last check could pass merely because nothing had
    // arrived yet.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(played->playedFrom.isEmpty());
}

}  // namespace
