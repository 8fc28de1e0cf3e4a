/*
 * Drives the agent tools that lay a soundtrack, edit its chain of sound operations and export the
 * result, checking replies, the document and the number of undo steps. Most tests call load()
 * first, which writes a generated tone to disk and lays it as the soundtrack; the helpers of the
 * fixture then read the chain afresh from the document. Refused calls are expected to leave both
 * the document and its history as they were. Whether neighbouring edits merge into one undo step
 * depends on a clock that the tests move by hand.
 */
#include "agent_test_support.h"
#include "../sound/sound_test_support.h"

#include "model/json_io.h"
#include "model/local_file.h"
#include "sound/sound_file.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace quorl::test {
namespace {

// Builds sound files and reads the soundtrack back from the model rather than from a tool's reply,
// so a test can hold the reply against what was really stored.
class SoundEditTools : public AgentFixture {
protected:
    // A mono 48 kHz tone of `seconds` at amplitude 0.25.
    QString tone(const QString &name, double seconds)
    {
        const double rate = 48000;
        // The product is cut to a whole number of samples; 2 s give 96000.
        QList<float> samples(qsizetype(seconds * rate));
        for (qsizetype i = 0; i < samples.size(); ++i)
            samples[i] = float(0.25 * std::sin(2 * M_PI * 440 * double(i) / rate));
        // The outer braces hold one list of samples, which makes one channel. The peak of 0.25 is
        // the base of the levels expected by the export test.
        AudioIO::write(PCM({samples}, rate), path(name));
        return path(name);
    }
    QJsonObject soundtrack() const
    {
        return AgentTools::soundtrackInfo(model.document().soundtrack).toObject();
    }
    QJsonArray ops() const { return soundtrack().value(QStringLiteral("ops")).toArray(); }
    // Counts from 0 in chain order and looks the chain up on each call, so after a move the same
    // index can name another operation. A test that follows one operation must keep its id in a
    // variable.
    QString opId(int i) const { return ops()[i].toObject().value(QStringLiteral("id")).toString(); }
    QStringList kinds() const
    {
        QStringList out;
        for (const QJsonValue &op : ops())
            out << op.toObject().value(QStringLiteral("kind")).toString();
        return out;
    }
    // Goes through the tool itself, so it touches the undo history as any call does. Tests that
    // count steps therefore take their starting count after load().
    void load(double seconds = 2)
    {
        ok(QStringLiteral("set_soundtrack"), {{"path", tone(QStringLiteral("tone.wav"), seconds)}});
    }
};

// ---- set_soundtrack and placing a sound ----------------------------------------------------------

TEST_F(SoundEditTools, SettingsAreSnappedClampedAndCoalesced)
{
    // Settings need a sound to act on: without a path and without a soundtrack the call is
    // refused, however valid the volume is.
    EXPECT_EQ(error(QStringLiteral("set_soundtrack"), {{"volume", 0.5}}),
              QStringLiteral("No soundtrack yet; pass path to add one."));
    const QString missing = path(QStringLiteral("none.wav"));
    EXPECT_EQ(error(QStringLiteral("set_soundtrack"), {{"path", missing}}), QStringLiteral("No file at ") + missing);
    EXPECT_EQ(steps(), 0);

    const QJsonObject loaded = ok(QStringLiteral("set_soundtrack"), {{"path", tone(QStringLiteral("t.wav"), 2)}}).toObject();
    // The soundtrack is named after the file without its extension.
    EXPECT_EQ(loaded.value(QStringLiteral("soundtrack")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("t"));
    // The document stays 10 s long although the sound lasts 2 s; the length follows the sound when
    // fit_duration asks for it, as a later test shows.
    EXPECT_EQ(loaded.value(QStringLiteral("duration")).toDouble(), 10);
    const qsizetype afterLoad = steps();

    // At 30 frames a second -3.01 s is -90.3 frames, which snaps to -90, or -3.0 s; a negative
    // start is allowed. Volume 1.7 is lowered to 1, fade_in -2 is raised to 0, and fade_out is
    // read from numeric text.
    const QJsonObject set = ok(QStringLiteral("set_soundtrack"),
                               {{"start", -3.01}, {"volume", 1.7}, {"fade_in", -2}, {"fade_out", "0.5"}, {"muted", true}})
                                .toObject()
                                .value(QStringLiteral("soundtrack"))
                                .toObject();
    EXPECT_EQ(set.value(QStringLiteral("start")).toDouble(), -3.0);
    EXPECT_EQ(set.value(QStringLiteral("volume")).toDouble(), 1);
    EXPECT_EQ(set.value(QStringLiteral("fade_in")).toDouble(), 0);
    EXPECT_EQ(set.value(QStringLiteral("fade_out")).toDouble(), 0.5);
    EXPECT_EQ(set.value(QStringLiteral("muted")), QJsonValue(true));
    // A muted given as text counts as absent.
    ok(QStringLiteral("set_soundtrack"), {{"muted", "false"}});
    EXPECT_TRUE(model.document().soundtrack->muted);

    // Edits less than a second apart are one undo step (these joined the load's keyed step);
    // more than a second, two.
    const qsizetype merged = steps();
    EXPECT_EQ(merged, afterLoad);
    // Moving the clock by hand makes the gaps exact without sleeping: 0.5 s is within the second
    // and joins the step, and the 1.5 s that follow go beyond it and open a new one.
    time.wall += 0.5;
    ok(QStringLiteral("set_soundtrack"), {{"volume", 0.4}});
    EXPECT_EQ(steps(), merged);
    time.wall += 1.5;
    ok(QStringLiteral("set_soundtrack"), {{"volume", 0.3}});
    EXPECT_EQ(steps(), merged + 1);

    // Null removes it and reads nothing else.
    EXPECT_EQ(ok(QStringLiteral("set_soundtrack"), {{"path", QJsonValue::Null}, {"volume", "x"}}).toObject(),
              parse(R"({"soundtrack": null})"));
    EXPECT_FALSE(model.document().soundtrack);
}

// Laying a file under the motion is one step, whatever else the call sets: undoing it gives back
// the document before the call, and no state holds the file with settings nobody asked for.
TEST_F(SoundEditTools, LayingAFileIsOneStepWhateverItSets)
{
    const QString first = tone(QStringLiteral("first.wav"), 2), second = tone(QStringLiteral("second.wav"), 2);
    struct Case {
        const char *what;
        QJsonObject args;
        double start;
    };
    // The cases build on one another, as each round ends with its call redone. The second lays the
    // same file over itself at another start, and the third replaces it with a different file.
    const QList<Case> cases{
        {"a file alone", {{"path", first}}, 0},
        {"a file at 1 s", {{"path", first}, {"start", 1}}, 1},
        {"another over it at 0.5 s, fading in", {{"path", second}, {"start", 0.5}, {"fade_in", 1}}, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Steps past the second within which edits merge. Without this the call would join the
        // step of the round before and the count would not grow by one.
        time.wall += 2;
        // A copy of the whole document and not just the soundtrack, so that a change left behind
        // anywhere else would also fail the comparison after the undo.
        const QuorlDocument was = model.document();
        const qsizetype before = steps();
        ok(QStringLiteral("set_soundtrack"), c.args);
        // An assertion and not an expectation, because the next line dereferences the optional.
        ASSERT_TRUE(model.document().soundtrack);
        EXPECT_EQ(model.document().soundtrack->start, c.start);
        EXPECT_EQ(steps(), before + 1);
        const QuorlDocument laid = model.document();
        ok(QStringLiteral("undo"), {});
        EXPECT_TRUE(model.document() == was) << "the undo takes the whole call back";
        ok(QStringLiteral("redo"), {});
        EXPECT_TRUE(model.document() == laid);
    }
}

TEST_F(SoundEditTools, FittingTheDurationEndsOnAFrame)
{
    load();
    // Sets the length in the model directly instead of writing a file that long. At 30 frames a
    // second 7.51 s is 225.3 frames, so it ends between two frames.
    model.mutateDocument([](QuorlDocument &d) {
        d.soundtrack->sourceDuration = 7.51;
        d.soundtrack->start = 0;
    });
    const QJsonObject r = ok(QStringLiteral("set_soundtrack"), {{"fit_duration", true}}).toObject();
    // 225.3 frames are rounded up to 226. Rounding to the nearest frame would give 225 / 30 = 7.5
    // s and lose the last 0.01 s of the sound.
    EXPECT_DOUBLE_EQ(r.value(QStringLiteral("duration")).toDouble(), 226.0 / 30);
    EXPECT_DOUBLE_EQ(model.document().duration, 226.0 / 30);
}

TEST_F(SoundEditTools, PlacingASoundMakesItTheSoundtrack)
{
    model.setMode(WorkspaceMode::motion);
    // The x and width meant for a visible layer have no effect on a sound: no layer is made and
    // the reply holds nothing but the soundtrack. The start goes to the soundtrack unchanged,
    // negative as it is.
    const QJsonObject r = ok(QStringLiteral("place_media"),
                             {{"path", tone(QStringLiteral("sine.wav"), 1)}, {"start", -3}, {"x", 5}, {"width", 10}})
                              .toObject();
    EXPECT_EQ(r.keys(), QStringList{QStringLiteral("soundtrack")});
    EXPECT_EQ(r.value(QStringLiteral("soundtrack")).toObject().value(QStringLiteral("start")).toDouble(), -3);
    EXPECT_EQ(model.playhead(), 0);
    EXPECT_TRUE(model.document().layers().isEmpty());
    EXPECT_EQ(steps(), 1);
}

// ---- the chain -------------------------------------------------------------------------------

TEST_F(SoundEditTools, EditSoundAppendsAllOrNothing)
{
    // The operation is valid, so the lack of a sound is the one reason left for refusing it.
    EXPECT_EQ(error(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain"}]})")),
              QStringLiteral("There's no sound. Use set_soundtrack or record_sound first."));
    load();
    const qsizetype before = steps();
    // A single element that is no object spoils the whole list, and a lone object is not taken as
    // a list of one.
    for (const char *json : {R"({})", R"({"ops": []})", R"({"ops": [{"kind": "gain"}, 3]})", R"({"ops": {"kind": "gain"}})"})
        EXPECT_EQ(error(QStringLiteral("edit_sound"), parse(json)),
                  QStringLiteral("ops must be a non-empty array of {kind, \u2026} objects."))
            << json;
    // Two valid operations stand before the bad one. The chain being empty afterwards shows that
    // the whole list is read before anything is appended. The first 29 characters end with
    // "wobble.", which leaves out whatever follows the bad name.
    EXPECT_EQ(error(QStringLiteral("edit_sound"),
                    parse(R"({"ops": [{"kind": "gain", "db": -6}, {"kind": "high_pass"}, {"kind": "wobble"}]})"))
                  .left(29),
              QStringLiteral("Unknown sound op kind wobble."));
    EXPECT_TRUE(ops().isEmpty());
    EXPECT_EQ(steps(), before);

    const QJsonObject r =
        ok(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain", "db": -6}, {"kind": "High-Pass"}]})")).toObject();
    // Two operations in one call make one undo step, so a single undo takes back both.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(kinds(), (QStringList{"gain", "high_pass"}));
    // Compares the ids of the reply, in chain order, with those stored in the document. Ids are
    // written in upper case.
    EXPECT_EQ(r.value(QStringLiteral("added")).toArray(), (QJsonArray{opId(0), opId(1)}));
    EXPECT_EQ(opId(0), opId(0).toUpper());
    EXPECT_EQ(r.value(QStringLiteral("soundtrack")).toObject(), soundtrack());
}

// A day of sound decodes to more than memory holds: it plays from its file, but every edit and
// measurement is refused with its length, and the document and its history stay as they were;
// only a trim to what fits cuts it down. Stopping an audition never needs the sound.
TEST_F(SoundEditTools, ASoundTooLongToHoldIsRefusedAndNothingChanges)
{
    // At 8000 samples a second, 86400 s come to 691.2 million samples. Everything below depends on
    // this file, so the test stops if it cannot be made.
    ASSERT_TRUE(test::silentWav(path(QStringLiteral("day.wav")), 8000, 1, 86400));
    ok(QStringLiteral("set_soundtrack"), {{"path", path(QStringLiteral("day.wav"))}});
    const QuorlDocument before = model.document();
    const qsizetype history = steps();
    // Stops short of the limit itself, so a change of that limit does not break the comparison.
    const QString refusal = QStringLiteral("day.wav is too long to process: it lasts 24:00:00, and at most ");
    EXPECT_TRUE(error(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain", "db": -6}]})")).startsWith(refusal));
    EXPECT_TRUE(error(QStringLiteral("analyze_sound")).startsWith(refusal));
    EXPECT_TRUE(error(QStringLiteral("play_sound")).startsWith(refusal));
    EXPECT_EQ(ok(QStringLiteral("play_sound"), {{"stop", true}}).toObject(), (QJsonObject{{"playing", false}}));
    EXPECT_EQ(model.document(), before);
    EXPECT_EQ(steps(), history);
    // A refusal must not leave the sound marked as being processed.
    EXPECT_FALSE(model.soundProcessing());

    // The trim keeps 70 - 10 = 60 s. The gain that was refused on its own above is accepted behind
    // it, since the chain is judged by what the trim leaves to process.
    ok(QStringLiteral("edit_sound"),
       parse(R"({"ops": [{"kind": "trim", "start": 10, "end": 70}, {"kind": "gain", "db": -6}]})"));
    EXPECT_EQ(soundtrack().value(QStringLiteral("length")).toDouble(), 60);
    EXPECT_EQ(steps(), history + 1);
    // The program goes on: a sound that fits is edited as ever.
    load();
    ok(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain", "db": -6}]})"));
    EXPECT_EQ(kinds(), QStringList{QStringLiteral("gain")});
}

// A rendering that cannot be written fails the tool with the system's reason: the chain and the
// history stay as they were, and get_sound says the sound is not busy. It used to answer success
// and commit an edit whose rendering was never written, the sound left busy until someone
// dismissed an alert. Both where the disk says so at the end of the write and where the cache
// folder lies on a file system that runs full (a small one, where the test may mount it).
TEST_F(SoundEditTools, AnEditWhoseRenderingCannotBeWrittenFailsWithTheReason)
{
    load();
    // Two operations give the edits below something to change, to move and to remove.
    ok(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain", "db": -6}, {"kind": "reverse"}]})"));
    // Document, soundtrack view and step count are all kept, because a failed edit could spoil one
    // of them and leave the others intact.
    const QuorlDocument before = model.document();
    const QJsonObject view = soundtrack();
    const qsizetype history = steps();
    // Each makes a chain of its own, so that each has a rendering to write.
    const struct {
        const char *tool;
        QJsonObject args;
    } edits[] = {
        {"edit_sound", parse(R"({"ops": [{"kind": "gain", "db": 3}]})")},
        {"update_sound_op", {{"id", opId(0)}, {"db", -3}}},
        {"update_sound_op", {{"id", opId(1)}, {"index", 0}}},
        {"remove_sound_ops", {{"ids", QJsonArray{opId(0)}}}},
    };
    // Taken from the system instead of being spelt out, so the comparison follows the wording used
    // on the machine that runs the test.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // Runs every edit against the same chain, which works because each one is expected to fail and
    // change nothing. The fail callback is called anew before each edit to bring about the failure
    // for that edit alone.
    const auto expectEveryEditFails = [&](const std::function<void()> &fail) {
        for (const auto &e : edits) {
            SCOPED_TRACE(std::string(e.tool) + " "
                         + QJsonDocument(e.args).toJson(QJsonDocument::Compact).toStdString());
            fail();
            const QString message = error(QString::fromLatin1(e.tool), e.args);
            // The name after "Couldn't write " is not compared; what matters is that the message
            // carries the reason.
            EXPECT_TRUE(message.startsWith(QStringLiteral("Couldn't write ")) && message.contains(reason))
                << message.toStdString();
            // Asks through a tool, as an agent would after an error, and not just in the model:
            // the sound must not be reported as busy and its chain must read as before.
            const QJsonObject got = ok(QStringLiteral("get_sound")).toObject();
            EXPECT_EQ(got.value(QStringLiteral("processing")), QJsonValue(false));
            EXPECT_EQ(got.value(QStringLiteral("soundtrack")).toObject(), view);
            EXPECT_EQ(model.document(), before);
            EXPECT_EQ(steps(), history);
            // The error returned by the tool is the whole report; no alert may be left waiting for
            // a person to dismiss.
            EXPECT_TRUE(ui.alerts.isEmpty());
            // Disarms a failure that was not used up, so that it cannot strike a later write.
            AtomicFile::failNextCommitForTesting(0);
        }
    };
    expectEveryEditFails([] { AtomicFile::failNextCommitForTesting(ENOSPC); });

    // Declared before the scope guard and so destroyed after it: the file system is unmounted
    // before the folder is removed.
    QTemporaryDir full;
    const QByteArray mountPoint = QFile::encodeName(full.path());
    // The loaded tone has 96000 samples, so even at one byte a sample a rendering exceeds the
    // 65536 bytes of this file system. Without root, or if mounting fails, the test is skipped
    // from here on, after the first way of failing has been checked.
    if (::geteuid() != 0 || ::mount("quorl-full", mountPoint.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    // Keeps a variable that is not set apart from one that is set but empty, so that the guard can
    // restore exactly what was there.
    const std::optional<QByteArray> cache =
        qEnvironmentVariableIsSet("XDG_CACHE_HOME") ? std::optional(qgetenv("XDG_CACHE_HOME")) : std::nullopt;
    // A suite run before this one may have put the standard folders in test mode, which ignores
    // XDG_CACHE_HOME: the renderings would then go to a folder with room for them.
    const bool testMode = QStandardPaths::isTestModeEnabled();
    QStandardPaths::setTestModeEnabled(false);
    // Runs on every way out of the scope, so later tests get their cache folder and test mode
    // back. MNT_DETACH takes the mount out of the tree even if a file on it is still open, where a
    // plain unmount would fail as busy.
    const auto unmount = qScopeGuard([&] {
        QStandardPaths::setTestModeEnabled(testMode);
        if (cache)
            qputenv("XDG_CACHE_HOME", *cache);
        else
            qunsetenv("XDG_CACHE_HOME");
        ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    qputenv("XDG_CACHE_HOME", mountPoint);
    // Nothing needs arming here, as the small file system refuses the data by itself.
    expectEveryEditFails([] {});
}

TEST_F(SoundEditTools, TimelineTimesMoveByTheSoundsStart)
{
    load(4);
    ok(QStringLiteral("set_soundtrack"), {{"start", 3}});
    // With the sound starting at 3 s, 4 to 5 on the timeline is 1 to 2 in the sound's own time,
    // and that is what gets stored.
    ok(QStringLiteral("edit_sound"), parse(R"({"time_base": "timeline", "ops": [{"kind": "cut", "start": 4, "end": 5}]})"));
    EXPECT_EQ(ops()[0].toObject().value(QStringLiteral("start")).toDouble(), 1);
    // Only the exact word counts.
    ok(QStringLiteral("edit_sound"), parse(R"({"time_base": "Timeline", "ops": [{"kind": "silence", "start": 0.5, "end": 1}]})"));
    // The other spelling raises no error and the times are taken as the sound's own, so 0.5 is
    // stored without 3 being taken off.
    EXPECT_EQ(ops()[1].toObject().value(QStringLiteral("start")).toDouble(), 0.5);
    // The cut ends at 2 s on the timeline, before the sound begins at 3 s, so no part of it would
    // touch the sound.
    EXPECT_EQ(error(QStringLiteral("edit_sound"),
                    parse(R"({"time_base": "timeline", "ops": [{"kind": "cut", "start": 0, "end": 2}]})")),
              QStringLiteral("cut: 2.0 s on the timeline is before the sound, which starts at 3.0 s."));
}

TEST_F(SoundEditTools, UpdateChangesOneOperationInPlaceOrMovesIt)
{
    load();
    ok(QStringLiteral("edit_sound"),
       parse(R"({"ops": [{"kind": "gain"}, {"kind": "compressor"}, {"kind": "reverse"}, {"kind": "mono"}]})"));
    // Position 1 is right just until the first move; the id goes on naming the same operation.
    const QString compressor = opId(1);

    // The rows run one after another on the same chain, each moving the compressor from where the
    // last left it. The index is its place in the finished order: from the front, index 2 puts it
    // behind gain and reverse. 1.9 is cut to 1 rather than rounded, -3 becomes 0, and 99 and 1e300
    // mean the end. The last row matters because converting so large a double straight to an
    // integer is undefined in C++.
    const struct {
        QJsonValue index;
        QStringList order;
    } moves[] = {
        {0, {"compressor", "gain", "reverse", "mono"}},
        {2, {"gain", "reverse", "compressor", "mono"}},
        {1.9, {"gain", "compressor", "reverse", "mono"}},
        {-3, {"compressor", "gain", "reverse", "mono"}},
        {99, {"gain", "reverse", "mono", "compressor"}},
        {1e300, {"gain", "reverse", "mono", "compressor"}},
    };
    for (const auto &m : moves) {
        // The id is sent in lower case though replies write it in upper case, so ids must match in
        // either spelling.
        ok(QStringLiteral("update_sound_op"), {{"id", compressor.toLower()}, {"index", m.index}});
        EXPECT_EQ(kinds(), m.order) << m.index.toDouble();
    }

    // The kind sent is ignored; the parameters are the compressor's.
    const qsizetype before = steps();
    ok(QStringLiteral("update_sound_op"), {{"id", compressor}, {"kind", "gain"}, {"ratio", 3}, {"enabled", false}});
    EXPECT_EQ(steps(), before + 1);
    // The last row above left the compressor at the end, position 3, and an update without an
    // index does not move it.
    const QJsonObject op = ops()[3].toObject();
    EXPECT_EQ(op.value(QStringLiteral("kind")).toString(), QStringLiteral("compressor"));
    EXPECT_EQ(op.value(QStringLiteral("ratio")).toDouble(), 3);
    EXPECT_EQ(op.value(QStringLiteral("enabled")), QJsonValue(false));
    // db belongs to gain, so being refused here shows again that the parameters go by the stored
    // kind. The text is cut after 35 characters to leave out the list of parameters.
    EXPECT_EQ(error(QStringLiteral("update_sound_op"), {{"id", compressor}, {"db", 3}}).left(35),
              QStringLiteral("compressor has no parameter db. Par"));

    const QString unknown = uuidText(QUuid::createUuid());
    // The unknown id goes in as lower case and comes back in upper case, so the message shows the
    // id as parsed and not as typed. Text that is no id at all gets a different message from an id
    // that matches nothing.
    const struct {
        QJsonObject args;
        QString message;
    } failures[] = {
        {{}, QStringLiteral("id is required (string).")},
        {{{"id", "op-1"}}, QStringLiteral("id must be an id.")},
        {{{"id", unknown.toLower()}}, QStringLiteral("No sound op ") + unknown + u'.'},
        {{{"id", compressor}, {"index", "first"}}, QStringLiteral("index must be a number.")},
    };
    const qsizetype settled = steps();
    for (const auto &f : failures)
        EXPECT_EQ(error(QStringLiteral("update_sound_op"), f.args), f.message);
    EXPECT_EQ(steps(), settled);
}

TEST_F(SoundEditTools, DisabledOperationsLeaveTheSourceLength)
{
    load(2);
    ok(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "cut", "start": 0.5, "end": 1}]})"));
    // Cutting 0.5 to 1 takes half a second from the 2 s tone and leaves about 1.5 s.
    EXPECT_NEAR(soundtrack().value(QStringLiteral("length")).toDouble(), 1.5, 0.01);
    ok(QStringLiteral("update_sound_op"), {{"id", opId(0)}, {"enabled", false}});
    // The cut stays in the chain but no longer shortens the sound. The lengths are compared
    // without a tolerance, so they must be equal to the last digit.
    EXPECT_EQ(soundtrack().value(QStringLiteral("length")), soundtrack().value(QStringLiteral("source_length")));
}

TEST_F(SoundEditTools, RemovingOperations)
{
    load();
    ok(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain"}, {"kind": "mono"}, {"kind": "reverse"}]})"));
    const qsizetype before = steps();
    // all: false, an empty list and a list holding a number are each treated as naming nothing. In
    // the last row a valid id stands before the bad one, and the unchanged step count shows that
    // it was not removed on its own.
    const struct {
        QJsonObject args;
        QString message;
    } failures[] = {
        {{}, QStringLiteral("Pass ids, or all: true.")},
        {{{"all", false}}, QStringLiteral("Pass ids, or all: true.")},
        {{{"ids", QJsonArray{}}}, QStringLiteral("Pass ids, or all: true.")},
        {{{"ids", QJsonArray{1}}}, QStringLiteral("Pass ids, or all: true.")},
        {{{"ids", QJsonArray{opId(0), "nope"}}}, QStringLiteral("Bad op id nope.")},
    };
    for (const auto &f : failures)
        EXPECT_EQ(error(QStringLiteral("remove_sound_ops"), f.args), f.message);
    EXPECT_EQ(steps(), before);

    ok(QStringLiteral("remove_sound_ops"), {{"ids", QJsonArray{opId(1).toLower()}}});
    EXPECT_EQ(kinds(), (QStringList{"gain", "reverse"}));
    // An id that names nothing is no error and still a step.
    ok(QStringLiteral("remove_sound_ops"), {{"ids", QJsonArray{uuidText(QUuid::createUuid())}}});
    // One step for each of the two calls although the clock was not moved between them, so
    // removals do not merge the way changes of the settings do.
    EXPECT_EQ(steps(), before + 2);
    // With all set to true the ids are not looked at, so even text in their place is no error.
    ok(QStringLiteral("remove_sound_ops"), {{"all", true}, {"ids", "not read"}});
    EXPECT_TRUE(ops().isEmpty());
}

// ---- export --------------------------------------------------------------------------------

TEST_F(SoundEditTools, ExportWritesTheEditedSoundInTheFormatOfItsExtension)
{
    EXPECT_EQ(error(QStringLiteral("export_sound"), {{"path", path(QStringLiteral("a.wav"))}}),
              QStringLiteral("There's no sound to export."));
    load(1);
    ok(QStringLiteral("edit_sound"), parse(R"({"ops": [{"kind": "gain", "db": -6}]})"));
    ok(QStringLiteral("set_soundtrack"), {{"volume", 0.5}});

    // Only a boolean false leaves the mix out here: the null made by QJsonValue() and the text
    // "false" both export the mixed level. A gain of -6 dB is a factor of about 0.501, so 0.25
    // becomes 0.1253, and the volume of 0.5 halves that to 0.0627.
    const struct {
        const char *name;
        QJsonValue mixed;
        double peak;  // 0.25 × the gain's −6 dB, and × 0.5 when mixed
    } cases[] = {
        {"mixed.WAV", QJsonValue(), 0.0627},
        {"text.aif", QStringLiteral("false"), 0.0627},
        {"raw.caf", false, 0.1253},
        {"song.m4a", true, 0.0627},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name));
        QJsonObject args{{"path", file}};
        if (!c.mixed.isUndefined())
            args.insert(QStringLiteral("mixed"), c.mixed);
        // The reply repeats the path as it was sent. The first case also shows that an extension
        // in capitals is accepted.
        EXPECT_EQ(ok(QStringLiteral("export_sound"), args).toObject(), (QJsonObject{{"exported", file}}));
        // AAC moves peaks a little; the level still shows the gain and the mix.
        EXPECT_NEAR(AudioIO::read(file).peak(), c.peak, QString::fromLatin1(c.name).endsWith(u"m4a") ? 0.03 : 0.01);
    }

    // A sound is loaded by now, so these refusals come from the path alone. A path without an
    // extension is not given a default format.
    const struct {
        QJsonObject args;
        QString message;
    } failures[] = {
        {{}, QStringLiteral("path is required (string).")},
        {{{"path", path(QStringLiteral("song.mp3"))}}, QStringLiteral("Use a .wav, .aif, .caf or .m4a path.")},
        {{{"path", path(QStringLiteral("noextension"))}}, QStringLiteral("Use a .wav, .aif, .caf or .m4a path.")},
    };
    for (const auto &f : failures)
        EXPECT_EQ(error(QStringLiteral("export_sound"), f.args), f.message);
    // The extension is judged before writing, so a refused export leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("song.mp3"))));
}

}  // namespace
}  // namespace quorl::test
