#include "editor/editor_model.h"
#include "editor_test_support.h"
#include "settle.h"
#include "../sound/sound_test_support.h"
#include "editor/files/document_io.h"
#include "model/local_file.h"
#include "model/media_error.h"
#include "model/tool_error.h"
#include "sound/sound_chain.h"
#include "sound/sound_file.h"
#include "sound/sound_memory.h"
#include "sound/sound_renderer.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace quorl;
using namespace quorl::test;

namespace {

AudioOp gainOp(double db, bool enabled = true)
{
    return AudioOp(AudioOpKind::gain, enabled, std::nullopt, std::nullopt, {{QStringLiteral("db"), db}});
}

AudioOp trimOp(double from, double to)
{
    return AudioOp(AudioOpKind::trim, true, from, to);
}

// A recorder that records nothing: the test ends the take by hand.
class FakeRecorder : public AudioRecorder {
public:
    int starts = 0;
    Settings settings;
    BeginHandler begin;
    FinishHandler finish;
    QString failure;  // thrown by start when set

    void start(const Settings &s, BeginHandler onBegin, FinishHandler onFinish) override
    {
        if (!failure.isEmpty())
            throw MediaError(failure);
        ++starts;
        settings = s;
        begin = std::move(onBegin);
        finish = std::move(onFinish);
        setPhase({PhaseKind::preparing});
    }
    void end(const RecordingResult &result)
    {
        setPhase({});
        if (finish)
            finish(result);
    }
};

class EditorSoundTest : public EditorFolderFixture {
protected:
    QTemporaryDir cacheHome;
    QString source;  // 2 s of stereo sine at 8 kHz
    FakeRecorder *recorder = nullptr;

    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        // Each test renders into its own cache: ctest runs tests as parallel processes.
        ASSERT_TRUE(cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        AudioRenderer::shared().clearMemo();
        source = wav(QStringLiteral("Song.wav"), stereoSine(2, 8000));
        auto fake = std::make_unique<FakeRecorder>();
        recorder = fake.get();
        model.setRecorder(std::move(fake));
    }

    QString wav(const QString &name, const PCM &pcm) const
    {
        AudioIO::write(pcm, path(name));
        return path(name);
    }
    Soundtrack load(const QString &file, std::optional<double> start = std::nullopt)
    {
        return await(model.loadSoundtrack(file, start));
    }
    const Soundtrack &track() const { return *model.document().soundtrack; }
    QList<AudioOp> chain() const { return track().ops.value_or(QList<AudioOp>()); }
    QList<QUuid> chainIDs() const
    {
        QList<QUuid> ids;
        for (const AudioOp &op : chain())
            ids << op.id;
        return ids;
    }
    // The message of what the task threw, or empty when it did not throw.
    template <class T>
    QString failureOf(QCoro::Task<T> task)
    {
        return settle(std::move(task)).error;
    }
    // A soundtrack whose chain holds the operations, set without a step.
    void setTrack(QList<AudioOp> ops, double volume = 1)
    {
        load(source);
        model.mutateDocument([&](QuorlDocument &d) {
            d.soundtrack->ops = ops;
            d.soundtrack->volume = volume;
        });
        model.resetState();
    }
};

}  // namespace

// ---- loading -------------------------------------------------------------------------------

TEST_F(EditorSoundTest, LoadingSnapsAGivenStartAndHandsOnTheReplacedSettings)
{
    struct Case {
        std::optional<double> previousStart;  // none: the document has no soundtrack
        std::optional<double> start;
        double expected;
    };
    const QList<Case> cases{
        {std::nullopt, 1.02, 31.0 / 30},
        {std::nullopt, -0.02, -1.0 / 30},
        {std::nullopt, std::nullopt, 0},
        {2.345, std::nullopt, 2.345},  // kept as it was, not snapped
        {2.345, 0.5, 0.5},
    };
    for (const Case &c : cases) {
        model.setDocument(QuorlDocument());
        if (c.previousStart) {
            Soundtrack old;
            old.path = path(QStringLiteral("Old.wav"));
            old.start = *c.previousStart;
            model.mutateDocument([&](QuorlDocument &d) { d.soundtrack = old; });
        }
        model.resetState();
        const Soundtrack s = load(source, c.start);
        EXPECT_NEAR(track().start, c.expected, 1e-12);
        EXPECT_EQ(s, track());
        EXPECT_EQ(steps(), 1);
    }
    EXPECT_EQ(track().name, QStringLiteral("Song"));
    EXPECT_EQ(track().path, QFileInfo(source).absoluteFilePath());
    EXPECT_NEAR(track().sourceDuration, 2, 1e-3);
}

TEST_F(EditorSoundTest, ReplacingKeepsLevelFadesAndMuteButDropsTheChain)
{
    setTrack({gainOp(3)}, 0.5);
    model.mutateDocument([](QuorlDocument &d) {
        d.soundtrack->fadeIn = 1;
        d.soundtrack->muted = true;
        d.soundtrack->processedDuration = 2;
    });
    load(wav(QStringLiteral("Other.wav"), monoSine(1, 8000)));
    EXPECT_EQ(track().volume, 0.5);
    EXPECT_EQ(track().fadeIn, 1);
    EXPECT_TRUE(track().muted);
    EXPECT_FALSE(track().ops.has_value());
    EXPECT_FALSE(track().processedDuration.has_value());
    EXPECT_EQ(track().name, QStringLiteral("Other"));
}

TEST_F(EditorSoundTest, LoadingRefusesFilesWithoutSoundOrLength)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path(QStringLiteral("Still.png"))));
    // A WAV header that announces no sound at all.
    QByteArray empty("RIFF");
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    empty += le32(36) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16)
             + "data" + le32(0);
    QFile f(path(QStringLiteral("Empty.wav")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(empty);
    f.close();

    struct Case {
        QString file;
        std::optional<double> start;
        QString message;
    };
    const QList<Case> cases{
        {path(QStringLiteral("Still.png")), std::nullopt, QStringLiteral("Still.png has no audio.")},
        {path(QStringLiteral("Empty.wav")), std::nullopt, QStringLiteral("Couldn't read the length of Empty.wav.")},
        {source, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("The sound's start must be a finite number.")},
        {source, std::numeric_limits<double>::infinity(), QStringLiteral("The sound's start must be a finite number.")},
        // Finite, but no frame is that far: snapped to one it would be infinite, and a document
        // holding that could not be saved.
        {source, std::numeric_limits<double>::max(), QStringLiteral("The sound's start is too far from 0.")},
        {source, -1e308, QStringLiteral("The sound's start is too far from 0.")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureOf(model.loadSoundtrack(c.file, c.start)), c.message) << c.file.toStdString();
        EXPECT_FALSE(model.document().soundtrack.has_value());
        EXPECT_EQ(steps(), 0);
    }
}

// FLAC written to a pipe cannot go back to put its length in its header. It used to be refused
// ("Couldn't read the length of …") though it decodes: decoding finds its length. One longer
// than fits in memory loads too (it was refused), and like a file that says how long it is, it
// can be trimmed to what fits while every other edit is refused with its reason.
TEST_F(EditorSoundTest, ASoundThatDoesNotSayItsLengthLoadsWithTheLengthDecoded)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs the ffmpeg program";
    const QString piped = path(QStringLiteral("Piped.flac"));
    ASSERT_TRUE(test::pipedFlac({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=10"}, piped));
    ASSERT_EQ(AudioIO::Reader(piped).statedFrames(), 0);
    const auto limit = qScopeGuard([] { SoundMemory::setSampleLimit(std::nullopt); });

    const struct {
        qint64 seconds;  // of 8 kHz mono that fit in memory
        double from;     // of a trim 2.5 s long: each its own rendering
    } cases[] = {{60, 2}, {5, 6}};
    for (const auto [seconds, from] : cases) {
        SCOPED_TRACE(seconds);
        model.setDocument(QuorlDocument());
        model.resetState();
        AudioRenderer::shared().clearMemo();
        SoundMemory::setSampleLimit(8000 * seconds);
        load(piped);
        EXPECT_DOUBLE_EQ(track().sourceDuration, 10);
        EXPECT_EQ(track().name, QStringLiteral("Piped"));
        EXPECT_EQ(steps(), 1);
        // What was decoded is kept for the first edit only when it fits.
        EXPECT_EQ(AudioRenderer::shared().memoKeys().contains(AudioRenderer::key(track().path, {})), seconds == 60);

        await(model.addSoundOps({trimOp(from, from + 2.5)}));
        EXPECT_DOUBLE_EQ(*track().processedDuration, 2.5);
        EXPECT_EQ(steps(), 2);
    }
    const AudioOp gain = gainOp(-6);
    await(model.addSoundOps({gain}));
    const Soundtrack trimmed = track();
    EXPECT_EQ(failureOf(model.moveSoundOp(gain.id, -1)),
              QStringLiteral("Piped.flac is too long to process: it lasts 0:00:10, and at most 0:00:05 of it fits in "
                             "memory."));
    EXPECT_EQ(track(), trimmed);
    EXPECT_EQ(steps(), 3);
}

// For a file that does not say how long it is, the length a document stores is no length of the
// file's own: a document that says 30 days of a 20 s piped FLAC (written by hand, or kept while
// its file was replaced) opens in a new session and its sound is edited all the same. It was
// refused: "Piped.flac is too long to process: it lasts 720:00:00, …". Such a stored length only
// lets a trim keep its range from the start, which makes the same sound.
TEST_F(EditorSoundTest, ASoundThatDoesNotSayItsLengthIsEditedWhateverTheDocumentSaysItLasts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs the ffmpeg program";
    const QString piped = path(QStringLiteral("Piped.flac"));
    ASSERT_TRUE(test::pipedFlac({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=20"}, piped));
    ASSERT_EQ(AudioIO::Reader(piped).statedFrames(), 0);
    load(piped);
    QuorlDocument stored = model.document();
    constexpr double month = 30 * 86400;
    stored.soundtrack->sourceDuration = month;
    const QString file = path(QStringLiteral("Stored.quorl"));
    ASSERT_EQ(await(saveDocumentFile(stored, file)), std::nullopt);

    const struct {
        const char *name;
        AudioOp op;
        double length;
    } cases[] = {{"gain", gainOp(-6), 20}, {"trim", trimOp(2, 4.5), 2.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session: nothing of the file decoded or measured.
        AudioRenderer::shared().clearMemo();
        ASSERT_TRUE(await(model.load(file)));
        ASSERT_DOUBLE_EQ(track().sourceDuration, month);
        EXPECT_EQ(failureOf(model.addSoundOps({c.op})).toStdString(), "");
        ASSERT_EQ(chain().size(), 1);
        EXPECT_NEAR(track().processedDuration.value_or(0), c.length, 1e-9);
        const PCM edited = AudioRenderer::shared().processed(track());
        EXPECT_EQ(edited.frameCount(), qint64(c.length * 8000));
    }
}

TEST_F(EditorSoundTest, ImportingShowsTheMotionWorkspaceOrAnAlert)
{
    await(model.importSound(source));
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
    EXPECT_TRUE(ui.alerts.isEmpty());

    await(model.importSound(path(QStringLiteral("missing.wav"))));
    EXPECT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(steps(), 1);
}

// ---- removing and settings -------------------------------------------------------------------

TEST_F(EditorSoundTest, RemovingAndSettingsTakeStepsOnlyWhenThereIsASoundtrack)
{
    model.removeSoundtrack();
    model.updateSoundtrack(QStringLiteral("volume"), true, [](Soundtrack &s) { s.volume = 0.2; });
    EXPECT_EQ(steps(), 0);

    load(source);
    model.setSoundSelected(true);
    // A drag of the volume is one step under its own key.
    for (double v : {0.9, 0.8, 0.7})
        model.updateSoundtrack(QStringLiteral("volume"), true, [v](Soundtrack &s) { s.volume = v; });
    EXPECT_EQ(steps(), 2);
    EXPECT_EQ(model.lastUndoKey(), QStringLiteral("soundtrack-volume"));
    EXPECT_EQ(track().volume, 0.7);

    model.removeSoundtrack();
    model.removeSoundtrack();
    EXPECT_EQ(steps(), 3);
    EXPECT_FALSE(model.soundSelected());
    model.undo();
    EXPECT_EQ(track().volume, 0.7);
}

TEST_F(EditorSoundTest, SettingsThatAreNotFiniteAreRefusedWithoutAStep)
{
    load(source);
    const Soundtrack before = track();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<std::function<void(Soundtrack &)>> changes{
        [nan](Soundtrack &s) { s.volume = nan; },
        [](Soundtrack &s) { s.start = std::numeric_limits<double>::infinity(); },
        [nan](Soundtrack &s) { s.fadeOut = nan; },
    };
    for (const auto &change : changes)
        EXPECT_THROW(model.updateSoundtrack(QStringLiteral("agent"), true, change), ToolError);
    EXPECT_EQ(track(), before);
    EXPECT_EQ(steps(), 1);
}

// ---- chain edits -----------------------------------------------------------------------------

TEST_F(EditorSoundTest, ChainEditsRenderThenCommitOneStep)
{
    load(source);
    const QList<AudioOp> ops{gainOp(-6), trimOp(0.5, 1.5)};
    QSignalSpy processing(&model, &EditorModel::soundProcessingChanged);
    await(model.addSoundOps(ops));
    EXPECT_EQ(chain(), ops);
    EXPECT_NEAR(*track().processedDuration, 1.0, 1e-3);
    EXPECT_EQ(steps(), 2);
    // The edit answers once its rendering is written where the preview finds it: the sound was
    // busy while it rendered, and is no longer.
    EXPECT_EQ(processing.size(), 2);
    EXPECT_FALSE(model.soundProcessing());
    EXPECT_TRUE(QFileInfo::exists(*AudioRenderer::cacheURL(track())));
    EXPECT_EQ(track().playbackPath(), *AudioRenderer::cacheURL(track()));

    // Disabling the only length change and the gain leaves nothing to render.
    await(model.updateSoundOp(ops[1].id, [](AudioOp &op) { op.enabled = false; }));
    await(model.updateSoundOp(ops[0].id, [](AudioOp &op) { op.enabled = false; }));
    EXPECT_FALSE(track().processedDuration.has_value());
    EXPECT_EQ(track().playbackPath(), track().path);

    await(model.removeSoundOps(std::nullopt));
    ASSERT_TRUE(track().ops.has_value());
    EXPECT_TRUE(track().ops->isEmpty());
    EXPECT_EQ(steps(), 5);
    model.undo();
    EXPECT_EQ(chain().size(), 2);
}

// A rendering that cannot be written (a full disk) fails the edit that asked for it, with the
// system's reason, whichever command or window path made it: the document holds no chain whose
// sound is not there, takes no undo step, and the sound is not left busy. It used to commit and
// write the file afterwards, reporting the failure only in an alert.
TEST_F(EditorSoundTest, AnEditWhoseRenderingCannotBeWrittenFailsAndChangesNothing)
{
    const QList<AudioOp> ops{gainOp(-6), trimOp(0.5, 1.5)};
    // Each makes a chain of its own, so that each has a rendering to write.
    const struct {
        const char *name;
        std::function<QCoro::Task<>()> edit;
    } cases[] = {
        {"add", [&] { return model.addSoundOps({gainOp(3)}); }},
        {"remove", [&] { return model.removeSoundOps(QSet<QUuid>{ops[0].id}); }},
        {"update",
         [&] { return model.updateSoundOp(ops[0].id, [](AudioOp &op) { op.params[QStringLiteral("db")] = -3; }); }},
        {"move", [&] { return model.moveSoundOp(ops[1].id, -1); }},
    };
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    setTrack(ops);
    const Soundtrack before = track();
    const auto clear = qScopeGuard([] { AtomicFile::failNextCommitForTesting(0); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy processing(&model, &EditorModel::soundProcessingChanged);
        AtomicFile::failNextCommitForTesting(ENOSPC);
        const QString failure = failureOf(c.edit());
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Couldn't write ")) && failure.contains(reason))
            << failure.toStdString();
        EXPECT_FALSE(model.soundProcessing());
        EXPECT_EQ(processing.size(), 2);
        EXPECT_EQ(track(), before);
        EXPECT_EQ(steps(), 0);
        EXPECT_FALSE(model.isDirty());
        EXPECT_TRUE(ui.alerts.isEmpty());
        AtomicFile::failNextCommitForTesting(0);
    }

    // From a panel's button the reason shows in an alert, once.
    AtomicFile::failNextCommitForTesting(ENOSPC);
    await(model.runSoundEdit([&] { return model.addSoundOps({gainOp(3)}); }));
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_TRUE(ui.alerts[0].contains(reason)) << ui.alerts[0].toStdString();
    EXPECT_FALSE(model.soundProcessing());
    EXPECT_EQ(track(), before);
    EXPECT_EQ(steps(), 0);
    // Nothing is left over from the failure: with room again the edit commits, its rendering
    // already there when it answers.
    await(model.addSoundOps({gainOp(3)}));
    EXPECT_EQ(chain().size(), 3);
    EXPECT_EQ(steps(), 1);
    EXPECT_TRUE(QFileInfo::exists(*AudioRenderer::cacheURL(track())));
    EXPECT_EQ(ui.alerts.size(), 1);
}

TEST_F(EditorSoundTest, RemovingByIdKeepsTheOthersInOrder)
{
    const QList<AudioOp> ops{gainOp(1), gainOp(2), gainOp(3)};
    setTrack(ops);
    await(model.removeSoundOps(QSet<QUuid>{ops[1].id, QUuid::createUuid()}));
    EXPECT_EQ(chainIDs(), (QList<QUuid>{ops[0].id, ops[2].id}));
}

TEST_F(EditorSoundTest, MovingStaysWithinTheChainAndAlwaysCommits)
{
    struct Case {
        int index;
        int offset;
        QList<int> order;
    };
    const QList<Case> cases{
        {0, -1, {0, 1, 2}}, {2, 1, {0, 1, 2}}, {0, 100, {1, 2, 0}}, {2, -100, {2, 0, 1}}, {0, 1, {1, 0, 2}},
    };
    for (const Case &c : cases) {
        const QList<AudioOp> ops{gainOp(1), gainOp(2), gainOp(3)};
        setTrack(ops);
        await(model.moveSoundOp(ops[c.index].id, c.offset));
        QList<QUuid> expected;
        for (int i : c.order)
            expected << ops[i].id;
        EXPECT_EQ(chainIDs(), expected) << c.index << " by " << c.offset;
        EXPECT_EQ(steps(), 1);
    }
    // An id that is not there changes nothing but still commits.
    await(model.moveSoundOp(QUuid::createUuid(), 1));
    EXPECT_EQ(steps(), 2);
}

TEST_F(EditorSoundTest, RefusedOrFailedEditsLeaveNoStep)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QUuid stranger = QUuid::createUuid();
    struct Case {
        std::function<QCoro::Task<>()> edit;
        QString message;
        bool processing;  // whether the edit got as far as rendering
    };
    const QList<Case> cases{
        {[&] { return model.updateSoundOp(stranger, [](AudioOp &) {}); },
         QStringLiteral("No sound op ") + stranger.toString(QUuid::WithoutBraces).toUpper() + u'.', false},
        {[&] { return model.addSoundOps({gainOp(nan)}); }, QStringLiteral("Gain: Gain must be a finite number."), false},
        {[&] { return model.addSoundOps({AudioOp(AudioOpKind::trim, true, 0.0, std::numeric_limits<double>::infinity())}); },
         QStringLiteral("Trim: start and end must be finite numbers of seconds."), false},
        {[&] { return model.addSoundOps({AudioOp(AudioOpKind::cut)}); },
         QStringLiteral("Cut needs a range (start and end within the sound's 2.00 s)."), true},
    };
    setTrack({gainOp(2)});
    const Soundtrack before = track();
    for (const Case &c : cases) {
        QSignalSpy processing(&model, &EditorModel::soundProcessingChanged);
        EXPECT_EQ(failureOf(c.edit()), c.message);
        EXPECT_EQ(processing.size(), c.processing ? 2 : 0) << c.message.toStdString();
        EXPECT_FALSE(model.soundProcessing());
        EXPECT_EQ(track(), before);
        EXPECT_EQ(steps(), 0);
    }
    model.removeSoundtrack();
    EXPECT_EQ(failureOf(model.addSoundOps({gainOp(1)})), QStringLiteral("There's no sound. Add or record one first."));
}

TEST_F(EditorSoundTest, StoredParametersAreClampedToTheirRanges)
{
    load(source);
    AudioOp repeat(AudioOpKind::duplicate, true, 0.0, 0.01, {{QStringLiteral("times"), 1e12}});
    await(model.addSoundOps({gainOp(1e9), repeat}));
    EXPECT_EQ(chain()[0].params.value(QStringLiteral("db")), 48);
    EXPECT_EQ(chain()[1].params.value(QStringLiteral("times")), 64);
    EXPECT_NEAR(*track().processedDuration, 2 + 64 * 0.01, 1e-3);
}

TEST_F(EditorSoundTest, AnEditWhoseSoundWasReplacedMeanwhileIsRefused)
{
    load(source);
    // The renderer's worker is held until the test has acted, so each edit's render is still under
    // way then, however busy the machine.
    QSemaphore gate;
    const auto holdWorker = [&gate] { return AudioRenderer::onRenderWorker([&gate] { gate.acquire(); }); };
    QFuture<void> held = holdWorker();
    QCoro::Task<> edit = model.addSoundOps({AudioOp(AudioOpKind::noiseReduction), gainOp(0.123)});
    model.removeSoundtrack();
    gate.release();
    held.waitForFinished();
    EXPECT_EQ(failureOf(std::move(edit)), QStringLiteral("The sound was replaced while it was being processed."));
    EXPECT_FALSE(model.document().soundtrack.has_value());
    EXPECT_FALSE(model.soundProcessing());
    EXPECT_EQ(steps(), 2);  // the load and the removal

    // The same file put back meanwhile (as loading it again does, without waiting): the edit
    // goes on top of the fresh settings and keeps them.
    load(source);
    held = holdWorker();
    QCoro::Task<> second = model.addSoundOps({gainOp(0.456), AudioOp(AudioOpKind::noiseReduction)});
    model.mutateDocument([](QuorlDocument &d) {
        d.soundtrack->start = 1;
        d.soundtrack->ops.reset();
    });
    gate.release();
    held.waitForFinished();
    await(std::move(second));
    EXPECT_EQ(track().start, 1);
    EXPECT_EQ(chain().size(), 2);
}

TEST_F(EditorSoundTest, EditsThatOverlapEachKeepWhatTheyDid)
{
    load(source);
    const AudioOp loud = gainOp(6), quiet = gainOp(-6);
    QSemaphore gate;
    QFuture<void> held = AudioRenderer::onRenderWorker([&gate] { gate.acquire(); });
    // Both render while the other is under way, and the volume changes meanwhile too.
    QCoro::Task<> first = model.addSoundOps({loud});
    QCoro::Task<> second = model.addSoundOps({quiet});
    model.mutateDocument([](QuorlDocument &d) { d.soundtrack->volume = 0.5; });
    gate.release();
    held.waitForFinished();
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(chainIDs(), (QList<QUuid>{loud.id, quiet.id}));
    EXPECT_EQ(track().volume, 0.5);
    EXPECT_FALSE(model.soundProcessing());
    EXPECT_EQ(steps(), 3);  // the load and one for each edit
    // The length stored is the one of the chain committed.
    ASSERT_TRUE(track().processedDuration.has_value());
    EXPECT_NEAR(*track().processedDuration, 2, 1e-3);

    // An edit whose target went meanwhile says so and leaves the other's work.
    held = AudioRenderer::onRenderWorker([&gate] { gate.acquire(); });
    QCoro::Task<> removal = model.removeSoundOps(QSet<QUuid>{loud.id});
    QCoro::Task<> update = model.updateSoundOp(loud.id, [](AudioOp &op) { op.enabled = false; });
    gate.release();
    held.waitForFinished();
    await(std::move(removal));
    EXPECT_EQ(failureOf(std::move(update)),
              QStringLiteral("No sound op ") + loud.id.toString(QUuid::WithoutBraces).toUpper() + u'.');
    EXPECT_EQ(chainIDs(), QList<QUuid>{quiet.id});
    EXPECT_FALSE(model.soundProcessing());
}

// ---- re-rendering after a replaced document ---------------------------------------------------

TEST_F(EditorSoundTest, AMissingRenderingIsMadeAgainWithoutAStep)
{
    setTrack({trimOp(0, 1)});
    ASSERT_FALSE(track().processedDuration.has_value());
    ASSERT_FALSE(QFileInfo::exists(*AudioRenderer::cacheURL(track())));
    QSignalSpy processing(&model, &EditorModel::soundProcessingChanged);
    model.soundChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.soundProcessing(); }, 60000));
    EXPECT_EQ(processing.size(), 2);  // busy while it rendered, however soon that ended
    EXPECT_NEAR(*track().processedDuration, 1, 1e-3);
    EXPECT_TRUE(QFileInfo::exists(*AudioRenderer::cacheURL(track())));
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(steps(), 0);

    // With the file there, only the preview restarts.
    const int stops = model.audio().stopAllCount();
    model.soundChanged();
    EXPECT_FALSE(model.soundProcessing());
    EXPECT_EQ(model.audio().stopAllCount(), stops + 1);
}

// A rendering made again in the background (after undo or opening) that ends once the chain has
// changed says nothing of the document's length.
TEST_F(EditorSoundTest, ARenderingFinishedAfterTheChainChangedLeavesTheLengthAlone)
{
    // Long enough that its rendering still runs when the chain changes.
    load(wav(QStringLiteral("Long.wav"), stereoSine(20, 48000)));
    model.mutateDocument([](QuorlDocument &d) { d.soundtrack->ops = QList<AudioOp>{trimOp(0.5, 19.5)}; });
    model.soundChanged();
    if (!model.soundProcessing())
        GTEST_SKIP() << "the rendering ended before the chain could change";
    const QList<AudioOp> changed{trimOp(1, 2)};
    model.mutateDocument([&](QuorlDocument &d) { d.soundtrack->ops = changed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.soundProcessing(); }, 60000));
    EXPECT_EQ(chain(), changed);
    EXPECT_FALSE(track().processedDuration.has_value());
}

// ---- exporting -------------------------------------------------------------------------------

TEST_F(EditorSoundTest, MixedExportAppliesVolumeMuteAndFadesOverTheProcessedSound)
{
    PCM ones({QList<float>(48000, 1.0f)}, 48000);
    Soundtrack s;
    s.fadeOut = 1;
    const PCM faded = EditorModel::mixedForExport(ones, s);
    EXPECT_FLOAT_EQ(faded.channels[0].last(), 1.0f / 48000);
    EXPECT_FLOAT_EQ(faded.channels[0].first(), 1.0f);
    s.fadeOut = 0;
    s.fadeIn = 0.5;
    s.volume = 0.5;
    const PCM in = EditorModel::mixedForExport(ones, s);
    EXPECT_FLOAT_EQ(in.channels[0][0], 0.0f);
    EXPECT_FLOAT_EQ(in.channels[0][12000], 0.25f);
    EXPECT_FLOAT_EQ(in.channels[0][30000], 0.5f);

    // A muted soundtrack exports silence of the processed length.
    setTrack({trimOp(0, 1)});
    model.updateSoundtrack(std::nullopt, false, [](Soundtrack &t) { t.muted = true; });
    const QString out = path(QStringLiteral("out.wav"));
    await(model.exportSound(out, true));
    const PCM written = AudioIO::read(out);
    EXPECT_EQ(written.frameCount(), 8000);
    EXPECT_EQ(written.peak(), 0.0f);
}

// Edits of a long sound reuse the memory of the sounds the memo let go, in the renderer and in
// the mixed export alike: what is written is still exactly the chain's sound, mixed, as the
// kernels make it of the decoded file in a fresh start.
TEST_F(EditorSoundTest, EditsTriedInTurnOnALongSoundExportWhatTheirChainMakes)
{
    // Half a minute of stereo at 48 kHz, loud and quiet by turns so that the compressor works.
    PCM speech = stereoSine(30, 48000, 220, 0.5);
    for (QList<float> &channel : speech.channels)
        for (qsizetype i = 0; i < channel.size(); ++i)
            channel[i] *= (i / 24000) % 3 == 2 ? 0.01f : 1.0f;
    const QString file = wav(QStringLiteral("Speech.wav"), speech);
    load(file);
    const AudioOp compressor(AudioOpKind::compressor);
    const QList<QList<AudioOp>> tried{{gainOp(-3)}, {gainOp(-2)}, {gainOp(-1)}, {compressor},
                                      {gainOp(2)}, {gainOp(6), compressor}};
    for (const QList<AudioOp> &ops : tried)
        await(model.editSound([ops](Soundtrack &s) { s.ops = ops; }));
    model.updateSoundtrack(std::nullopt, false, [](Soundtrack &s) {
        s.volume = 0.5;
        s.fadeIn = 1;
    });
    const QString out = path(QStringLiteral("speech-out.wav"));
    await(model.exportSound(out, true));

    AudioRenderer::shared().clearMemo();
    const PCM decoded = AudioIO::read(file);
    const PCM expected = EditorModel::mixedForExport(
        AudioProcessor::apply(compressor, AudioProcessor::apply(gainOp(6), decoded)), track());
    const PCM written = AudioIO::read(out);
    ASSERT_EQ(written.channelCount(), 2);
    ASSERT_EQ(written.frameCount(), expected.frameCount());
    qint64 differing = 0;
    for (int c = 0; c < 2; ++c)
        for (qint64 i = 0; i < expected.frameCount(); ++i)
            differing += written.channels[c][i] != float(AudioIO::pcm24(expected.channels[c][i])) / 8388608.0f;
    EXPECT_EQ(differing, 0);
}

TEST_F(EditorSoundTest, UnmixedExportIsTheDecodedSourceWhateverTheSettings)
{
    setTrack({}, 0.25);
    model.updateSoundtrack(std::nullopt, false, [](Soundtrack &t) {
        t.muted = true;
        t.fadeIn = 1;
    });
    const QString out = path(QStringLiteral("plain.wav"));
    await(model.exportSound(out, false));
    const PCM a = AudioIO::read(source), b = AudioIO::read(out);
    ASSERT_EQ(a.frameCount(), b.frameCount());
    for (int c = 0; c < 2; ++c)
        for (qint64 i = 0; i < a.frameCount(); i += 97)
            EXPECT_NEAR(a.channels[c][i], b.channels[c][i], 1e-6);
}

TEST_F(EditorSoundTest, ExportWithoutSoundFailsAndItsPanelNeverOpens)
{
    EXPECT_EQ(failureOf(model.exportSound(path(QStringLiteral("x.wav")), true)), QStringLiteral("There's no sound to export."));
    model.exportSoundWithPanel();
    EXPECT_TRUE(ui.savePanels.isEmpty());

    load(source);
    ui.saveChoice = path(QStringLiteral("Mixed.wav"));
    model.exportSoundWithPanel();
    EXPECT_EQ(ui.suggestedName, QStringLiteral("Song.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(*ui.saveChoice); }, 60000));
}

// ---- recording -------------------------------------------------------------------------------

TEST_F(EditorSoundTest, ATakeBecomesTheSoundtrackAtThePlayheadWithoutFades)
{
    setTrack({gainOp(2)}, 0.5);
    model.updateSoundtrack(std::nullopt, false, [](Soundtrack &t) {
        t.fadeIn = 1;
        t.muted = true;
    });
    model.setMode(WorkspaceMode::motion);
    model.seek(1.02);
    setLayers({shape(QStringLiteral("A"))});
    select({QStringLiteral("A")});
    model.setMode(WorkspaceMode::design);

    std::optional<Soundtrack> completed;
    QString error = QStringLiteral("not called");
    const AudioRecorder::Settings settings{2, 90, 3, 0.5, 10.0};
    model.startRecording(settings, false, [&](const std::optional<Soundtrack> &s, const QString &e) {
        completed = s;
        error = e;
    });
    EXPECT_EQ(recorder->settings, settings);
    const QString take = wav(QStringLiteral("Take.wav"), monoSine(1, 8000));
    recorder->end({take, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.has_value(); }, 60000));

    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(*completed, track());
    EXPECT_EQ(track().path, take);
    EXPECT_NEAR(track().start, 31.0 / 30, 1e-12);
    EXPECT_EQ(track().volume, 0.5);
    EXPECT_EQ(track().fadeIn, 0);
    EXPECT_FALSE(track().muted);
    EXPECT_FALSE(track().ops.has_value());
    EXPECT_TRUE(model.soundSelected());
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(model.mode(), WorkspaceMode::motion);
    EXPECT_EQ(steps(), 1);
}

TEST_F(EditorSoundTest, PlayingAlongSilencesTheOldSoundtrackUntilTheTakeEnds)
{
    load(source);
    model.setMode(WorkspaceMode::motion);
    model.seek(2);
    model.togglePlay();
    model.startRecording({}, true, [](const std::optional<Soundtrack> &, const QString &) {});
    EXPECT_FALSE(model.isPlaying());  // stopped while counting in
    time.host += 1;
    recorder->begin();
    EXPECT_TRUE(model.audio().suppressSoundtrack);
    EXPECT_TRUE(model.isPlaying());
    EXPECT_EQ(model.playStartTime(), 2);
    recorder->end({std::nullopt, QStringLiteral("Nothing was recorded (stopped during the count-in).")});
    EXPECT_FALSE(model.audio().suppressSoundtrack);
    EXPECT_FALSE(model.isPlaying());
}

TEST_F(EditorSoundTest, AFailedTakeGoesToTheCompletionOrAnAlert)
{
    load(source);
    const Soundtrack before = track();
    QString error;
    model.startRecording({}, false, [&](const std::optional<Soundtrack> &, const QString &e) { error = e; });
    recorder->end({std::nullopt, QStringLiteral("Nothing was recorded (stopped during the count-in).")});
    EXPECT_EQ(error, QStringLiteral("Nothing was recorded (stopped during the count-in)."));
    EXPECT_TRUE(ui.alerts.isEmpty());

    model.startRecording({}, false);
    recorder->end({path(QStringLiteral("gone.caf")), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.alerts.isEmpty(); }, 60000));
    EXPECT_EQ(track(), before);
    EXPECT_EQ(steps(), 1);

    recorder->failure = QStringLiteral("No microphone or audio input is available.");
    EXPECT_THROW(model.startRecording({}, false), MediaError);
}
