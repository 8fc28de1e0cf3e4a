// The recording sheet and badge over the window's recorder: a real recorder whose devices are
// replaced, on a clock the test moves, so the sheet sees every phase the recorder goes through.

#include "../editor/editor_test_support.h"

#include "model/media_error.h"
#include "panels/sound/record_badge.h"
#include "panels/sound/record_display.h"
#include "panels/sound/record_sheet.h"
#include "sound/audio_preview.h"
#include "widgets/buttons.h"
#include "widgets/swiss_field.h"
#include "widgets/swiss_menu.h"
#include "widgets/swiss_slider.h"
#include "widgets/swiss_toggle.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <cmath>
#include <vector>

using namespace quorl;
using namespace quorl::test;

namespace {

using K = AudioRecorder::PhaseKind;

// ---- what is shown, as plain functions ---------------------------------------------------------

TEST(RecordDisplay, ClockRoundsToTenthsBeforeSplittingMinutes)
{
    // Seconds round as printf's "%04.1f" rounds them (0.15 and 0.25, just under and exactly
    // halfway in binary, read .1 and .2); a minute's last twentieth carries into the next.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00.0"},     {5.2, "0:05.2"},   {9.96, "0:10.0"},     {59.94, "0:59.9"},
        {59.96, "1:00.0"}, {75.34, "1:15.3"}, {600, "10:00.0"},     {3599.96, "60:00.0"},
        {0.15, "0:00.1"},  {0.25, "0:00.2"},  {0.35, "0:00.3"},     {119.95, "2:00.0"},
        {-0.4, "0:00.0"},  {NAN, "0:00.0"},   {INFINITY, "0:00.0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordDisplay::clock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(RecordDisplay, CountInLightsTheBeatsOfEachBar)
{
    const struct {
        qint64 beat, of, beatsPerBar;
        qint64 number, squares;
        const char *barLine;
    } cases[] = {
        {6, 8, 4, 2, 4, "Count-in \u00b7 bar 2 of 2"},
        // Three beats a bar, two bars: 1 2 3 1 2 3.
        {1, 6, 3, 1, 3, "Count-in \u00b7 bar 1 of 2"},
        {3, 6, 3, 3, 3, "Count-in \u00b7 bar 1 of 2"},
        {4, 6, 3, 1, 3, "Count-in \u00b7 bar 2 of 2"},
        {6, 6, 3, 3, 3, "Count-in \u00b7 bar 2 of 2"},
        // A stored beats-per-bar below 2 counts as 1: one square, the bar is the beat.
        {3, 4, 1, 1, 1, "Count-in \u00b7 bar 3 of 4"},
        {2, 4, 0, 1, 1, "Count-in \u00b7 bar 2 of 4"},
        {2, 4, -3, 1, 1, "Count-in \u00b7 bar 2 of 4"},
        // Fewer beats than a bar of the sheet's setting still counts one bar.
        {1, 2, 4, 1, 4, "Count-in \u00b7 bar 1 of 1"},
    };
    for (const auto &c : cases) {
        const RecordDisplay::CountInView v = RecordDisplay::countIn(c.beat, c.of, c.beatsPerBar);
        EXPECT_EQ(v.number, c.number) << c.beat << "/" << c.of << " at " << c.beatsPerBar;
        EXPECT_EQ(v.filled, c.number) << c.beat;
        EXPECT_EQ(v.squares, c.squares) << c.beat;
        EXPECT_EQ(v.barLine(), QString::fromUtf8(c.barLine)) << c.beat;
    }
}

TEST(RecordDisplay, MeterFillsFromMinusSixtyDecibelsAndTurnsRedNearFullScale)
{
    const struct {
        float level;
        double fraction;
        bool red;
    } cases[] = {
        {0, 0, false},       {0.001f, 0, false},        {0.5f, 0.8995, false},
        {0.9f, 0.9847, true}, {1.0f, 1, true},           {4.0f, 1, true},
        {NAN, 0, false},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(RecordDisplay::meterFraction(c.level), c.fraction, 1e-3) << c.level;
        EXPECT_EQ(RecordDisplay::meterHot(c.level), c.red) << c.level;
    }
}

TEST(RecordDisplay, BadgeIsEmptyOnlyWhileIdle)
{
    const struct {
        AudioRecorder::Phase phase;
        double elapsed;
        const char *text;
    } cases[] = {
        {{K::idle}, 12, ""},
        {{K::preparing}, 0, "Count-in"},
        {{K::countIn, 0, 4}, 0, "Count-in"},
        {{K::countIn, 6, 8}, 0, "Count-in 6"},  // over the whole count-in, not within the bar
        {{K::recording}, 75.34, "1:15.3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordDisplay::badge(c.phase, c.elapsed), QString::fromUtf8(c.text)) << c.text;
}

// ---- the sheet over a recorder without devices ---------------------------------------------------

// The real recorder with its devices replaced: the test moves the clock and feeds the input.
class DeviceFreeRecorder : public AudioRecorder {
public:
    DeviceFreeRecorder(double *clock, QString failure) : AudioRecorder(nullptr, [clock] { return *clock; }), failure_(std::move(failure)) {}

protected:
    void openDevices(const CountIn &, int &rate, int &channels) override
    {
        if (!failure_.isEmpty())
            throw MediaError(failure_);
        setInputName(QStringLiteral("Test input"));
        rate = 48000;
        channels = 1;
    }
    void closeDevices() override {}

private:
    QString failure_;
};

class RecordSheetTest : public EditorFolderFixture {
protected:
    PrivateSettings settings;
    DeviceFreeRecorder *recorder = nullptr;
    std::unique_ptr<RecordSheet> sheet;
    QStringList takes;  // every file a run opened; other suites share the recordings folder

    static void SetUpTestSuite() { PrivateSettings::redirect(); }

    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(settings.begin(QStringLiteral("QuorlRecordTests")));
        useRecorder();
    }
    void TearDown() override
    {
        sheet.reset();
        for (const QString &take : takes)
            QFile::remove(take);
        settings.end();
    }
    void useRecorder(const QString &failure = {})
    {
        auto r = std::make_unique<DeviceFreeRecorder>(&time.host, failure);
        recorder = r.get();
        model.setRecorder(std::move(r));
    }
    RecordSheet &open()
    {
        sheet = std::make_unique<RecordSheet>(model);
        sheet->show();
        return *sheet;
    }
    // Moves the clock and lets the recorder see it.
    void advance(double seconds)
    {
        time.host += seconds;
        recorder->tick();
    }
    // `seconds` of a steady tone level from the take's first frame on.
    void feed(double from, double seconds, float level)
    {
        std::vector<float> frames(size_t(seconds * 48000), level);
        recorder->handle(frames.data(), qint64(frames.size()), 1, from);
    }
    // Presses Record and notes the file the run opened.
    void record()
    {
        sheet->mainButton()->click();
        if (recorder->file())
            takes << *recorder->file();
    }
    // The files of this test's runs still on disk.
    QStringList takesOnDisk() const
    {
        QStringList left;
        for (const QString &take : takes)
            if (QFile::exists(take))
                left << take;
        return left;
    }
    QString statusText() const { return sheet->status()->text(); }
    void key(int k) { QTest::keyClick(sheet.get(), Qt::Key(k)); }
    // The sheet's picture in a folder, when asked for: "record-<name>.png".
    void photograph(const QString &name)
    {
        if (const QByteArray folder = qgetenv("QUORL_RECORD_SNAPSHOT"); !folder.isEmpty())
            sheet->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("record-%1.png").arg(name)));
    }
};

TEST_F(RecordSheetTest, SettingsStartFromTheDefaultsAndAreStoredAtEveryChange)
{
    RecordSheet &s = open();
    EXPECT_EQ(s.settings().bars, 1);
    EXPECT_EQ(s.settings().bpm, 120);
    EXPECT_EQ(s.settings().beatsPerBar, 4);
    EXPECT_EQ(s.settings().clickVolume, 0.7);
    EXPECT_TRUE(s.settings().playAlong);
    EXPECT_EQ(s.countInMenu()->titles(), (QStringList{"None", "1 bar", "2 bars", "4 bars"}));
    EXPECT_EQ(s.meterMenu()->titles(), (QStringList{"2/4", "3/4", "4/4", "5/4", "6/4", "7/4"}));

    s.countInMenu()->choose(2);
    s.meterMenu()->choose(1);
    s.playAlongToggle()->click();
    // A typed tempo is stored as typed, even outside what a drag allows.
    s.tempoField()->editor()->selectAll();
    QTest::keyClicks(s.tempoField()->editor(), QStringLiteral("1000"));
    Q_EMIT s.tempoField()->editor()->editingFinished();
    const QSettings stored;
    EXPECT_EQ(stored.value(QStringLiteral("RecordCountInBars")).toLongLong(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("RecordBeatsPerBar")).toLongLong(), 3);
    EXPECT_EQ(stored.value(QStringLiteral("RecordBPM")).toDouble(), 1000);
    EXPECT_FALSE(stored.value(QStringLiteral("RecordPlayAlong")).toBool());

    // The next sheet, in this window or another, starts from them.
    sheet.reset();
    RecordSheet &again = open();
    EXPECT_EQ(again.settings().bars, 2);
    EXPECT_EQ(again.settings().beatsPerBar, 3);
    EXPECT_EQ(again.settings().bpm, 1000);
    EXPECT_FALSE(again.settings().playAlong);
    EXPECT_TRUE(again.error().isEmpty());
}

TEST_F(RecordSheetTest, WithoutACountInTheTempoAndClickRowsAreDimmedButStayEditable)
{
    QSettings().setValue(QStringLiteral("RecordCountInBars"), 0);
    RecordSheet &s = open();
    EXPECT_DOUBLE_EQ(RecordSheet::rowOpacity(s.tempoRow()), 0.4);
    EXPECT_DOUBLE_EQ(RecordSheet::rowOpacity(s.clickRow()), 0.4);
    EXPECT_TRUE(s.tempoRow()->isEnabled());
    EXPECT_TRUE(s.clickSlider()->isEnabled());
    s.countInMenu()->choose(1);
    EXPECT_DOUBLE_EQ(RecordSheet::rowOpacity(s.tempoRow()), 1.0);

    // No count-in phase: from the ellipsis straight to the running time.
    s.countInMenu()->choose(0);
    record();
    EXPECT_EQ(statusText(), QStringLiteral("\u2026"));
    advance(AudioRecorder::setupLead + 1.04);
    EXPECT_EQ(recorder->phase().kind, K::recording);
    EXPECT_EQ(statusText(), QStringLiteral("0:01.0"));
    recorder->cancel();
}

TEST_F(RecordSheetTest, EveryPhaseShowsInTheStatusButtonsMeterAndBadge)
{
    QSettings().setValue(QStringLiteral("RecordCountInBars"), 2);
    QSettings().setValue(QStringLiteral("RecordBeatsPerBar"), 3);
    QSettings().setValue(QStringLiteral("RecordPlayAlong"), false);
    RecordSheet &s = open();
    RecordingBadge badge(model.recorder());

    // Ready: nothing in the badge even with the sheet open, settings live, no Discard.
    EXPECT_EQ(statusText(), QStringLiteral("Ready"));
    EXPECT_TRUE(badge.text().isEmpty());
    EXPECT_EQ(badge.sizeHint().width(), 0);
    EXPECT_TRUE(s.settingsGroup()->isEnabled());
    EXPECT_TRUE(s.discardButton()->isHidden());
    EXPECT_EQ(s.mainButton()->text(), QStringLiteral("Record"));
    EXPECT_DOUBLE_EQ(s.levelMeter()->opacity(), 0.3);
    EXPECT_TRUE(s.inputNameText().isEmpty());  // known only once an input opened
    photograph(QStringLiteral("ready"));

    record();
    EXPECT_EQ(statusText(), QStringLiteral("\u2026"));
    EXPECT_EQ(badge.text(), QStringLiteral("Count-in"));
    EXPECT_FALSE(s.settingsGroup()->isEnabled());
    EXPECT_FALSE(s.discardButton()->isHidden());
    EXPECT_EQ(s.mainButton()->text(), QStringLiteral("Stop"));
    EXPECT_DOUBLE_EQ(s.levelMeter()->opacity(), 1.0);
    EXPECT_EQ(s.inputNameText(), QStringLiteral("Test input"));

    // 120 bpm: a beat every half second, six of them.
    advance(AudioRecorder::setupLead + 0.01);
    QStringList numbers, badges;
    for (int beat = 1; beat <= 6; ++beat) {
        numbers << statusText();
        badges << badge.text();
        if (beat == 5)
            photograph(QStringLiteral("count-in"));
        advance(0.5);
    }
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "1", "2", "3"}));
    EXPECT_EQ(badges, (QStringList{"Count-in 1", "Count-in 2", "Count-in 3", "Count-in 4", "Count-in 5", "Count-in 6"}));

    // The input level moves the meter; the running time shows in both places.
    feed(time.host - 0.01, 0.5, 0.5f);
    advance(2.3);
    EXPECT_EQ(recorder->phase().kind, K::recording);
    EXPECT_EQ(statusText(), QStringLiteral("0:02.3"));
    EXPECT_EQ(badge.text(), QStringLiteral("0:02.3"));
    EXPECT_GT(s.levelMeter()->fraction(), 0.85);
    EXPECT_EQ(s.levelMeter()->barColor(), Swiss::ink);
    photograph(QStringLiteral("recording"));
    if (const QByteArray folder = qgetenv("QUORL_RECORD_SNAPSHOT"); !folder.isEmpty()) {
        badge.resize(badge.sizeHint());
        badge.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("badge.png")));
    }

    // The help text follows the playhead while the settings are locked.
    model.seek(1.5);
    EXPECT_TRUE(s.helpText().contains(QStringLiteral("(1.50 s)"))) << s.helpText().toStdString();
    recorder->cancel();
    EXPECT_TRUE(badge.text().isEmpty());
}

TEST_F(RecordSheetTest, StopWhileRecordingPlacesTheTakeAtThePlayheadAndClosesTheSheet)
{
    QSettings().setValue(QStringLiteral("RecordCountInBars"), 0);
    QSettings().setValue(QStringLiteral("RecordPlayAlong"), false);
    model.seek(2);
    const double playhead = model.playhead();
    RecordSheet &s = open();
    record();
    advance(AudioRecorder::setupLead);
    feed(time.host, 1.0, 0.25f);
    advance(1.0);
    key(Qt::Key_Return);  // Return presses Stop now
    EXPECT_EQ(recorder->phase().kind, K::idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isVisible(); }, patience)) << s.error().toStdString();
    EXPECT_EQ(s.result(), QDialog::Accepted);
    ASSERT_TRUE(model.document().soundtrack);
    EXPECT_DOUBLE_EQ(model.document().soundtrack->start, playhead);
    EXPECT_NEAR(model.document().soundtrack->sourceDuration, 1.0, 0.01);
    EXPECT_TRUE(model.soundSelected());
    EXPECT_TRUE(ui.alerts.isEmpty());
}

// A stop arriving before the take begins, whether during the set-up lead or the count-in, is
// honoured: nothing is recorded later, no file stays behind and the sheet says why.
TEST_F(RecordSheetTest, StopBeforeTheTakeBeginsLeavesNothingAndSaysSo)
{
    const struct {
        const char *when;
        double after;
    } cases[] = {{"during the set-up", 0.1}, {"during the count-in", AudioRecorder::setupLead + 0.6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        RecordSheet &s = open();
        record();
        ASSERT_FALSE(takes.isEmpty());
        advance(c.after);
        ASSERT_NE(recorder->phase().kind, K::idle);
        ASSERT_NE(recorder->phase().kind, K::recording);
        s.mainButton()->click();
        EXPECT_EQ(recorder->phase().kind, K::idle);
        EXPECT_EQ(s.error(), QStringLiteral("Nothing was recorded (stopped during the count-in)."));
        EXPECT_TRUE(s.isVisible());
        EXPECT_EQ(statusText(), QStringLiteral("Ready"));
        EXPECT_EQ(s.mainButton()->text(), QStringLiteral("Record"));
        advance(10);
        EXPECT_EQ(recorder->phase().kind, K::idle);
        EXPECT_TRUE(takesOnDisk().isEmpty()) << takesOnDisk().join(", ").toStdString();
        EXPECT_FALSE(model.document().soundtrack);

        // The next Record clears the message.
        record();
        EXPECT_TRUE(s.error().isEmpty());
        recorder->cancel();
        sheet.reset();
    }
}

TEST_F(RecordSheetTest, DiscardAndCloseDropTheTakeAndLetTheOldSoundBeHeard)
{
    QSettings().setValue(QStringLiteral("RecordCountInBars"), 0);
    const struct {
        const char *how;
        std::function<void(RecordSheet &)> press;
        bool closes;
    } cases[] = {
        {"Discard", [](RecordSheet &s) { s.discardButton()->click(); }, false},
        {"Close", [](RecordSheet &s) { s.closeButton()->click(); }, true},
        {"Escape", [](RecordSheet &s) { QTest::keyClick(&s, Qt::Key_Escape); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        RecordSheet &s = open();
        record();
        advance(AudioRecorder::setupLead + 0.1);
        ASSERT_EQ(recorder->phase().kind, K::recording);
        EXPECT_TRUE(model.audio().suppressSoundtrack);  // play along silences the old sound
        feed(time.host - 0.1, 0.1, 0.3f);
        advance(0.5);
        c.press(s);
        EXPECT_EQ(recorder->phase().kind, K::idle);
        EXPECT_FALSE(model.audio().suppressSoundtrack);
        EXPECT_TRUE(takesOnDisk().isEmpty());
        EXPECT_TRUE(s.error().isEmpty());  // Discard and Close report nothing
        EXPECT_EQ(s.isVisible(), !c.closes);
        QTest::qWait(20);
        EXPECT_FALSE(model.document().soundtrack);
        EXPECT_TRUE(ui.alerts.isEmpty());
        if (model.isPlaying())
            model.togglePlay();
        sheet.reset();
    }
}

TEST_F(RecordSheetTest, WithoutAnInputTheSheetSaysHowToPickOne)
{
    useRecorder(QStringLiteral("No microphone or audio input is available."));
    RecordSheet &s = open();
    key(Qt::Key_Return);  // Return presses Record
    EXPECT_EQ(recorder->phase().kind, K::idle);
    EXPECT_TRUE(s.error().startsWith(QStringLiteral("No microphone or audio input is available."))) << s.error().toStdString();
    EXPECT_TRUE(s.error().contains(QStringLiteral("sound settings")));
    EXPECT_FALSE(s.error().contains(QStringLiteral("System Settings")));
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(s.mainButton()->text(), QStringLiteral("Record"));
    // The message stays until the next Record; Discard does not clear it.
    s.discard();
    EXPECT_FALSE(s.error().isEmpty());
}

TEST_F(RecordSheetTest, ARecordingStartedElsewhereShowsAndTheSheetStopsIt)
{
    RecordSheet &s = open();
    std::optional<QString> failure;
    model.startRecording({1, 120, 4, 0.7, std::nullopt}, false,
                         [&](const std::optional<Soundtrack> &, const QString &error) { failure = error; });
    ASSERT_TRUE(recorder->file());
    takes << *recorder->file();
    advance(AudioRecorder::setupLead + 0.1);
    EXPECT_EQ(statusText(), QStringLiteral("1"));
    EXPECT_EQ(s.mainButton()->text(), QStringLiteral("Stop"));
    s.mainButton()->click();
    EXPECT_EQ(recorder->phase().kind, K::idle);
    // The completion was the other command's: the sheet's line stays empty.
    EXPECT_EQ(failure, QStringLiteral("Nothing was recorded (stopped during the count-in)."));
    EXPECT_TRUE(s.error().isEmpty());
}

}  // namespace
