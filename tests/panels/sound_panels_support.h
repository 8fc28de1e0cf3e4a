#pragma once

// A window's editor with a real soundtrack file and a silent audition, shared by the tests of
// the sound sheet and the soundtrack panel.

#include "../editor/editor_test_support.h"
#include "../editor/settle.h"
#include "../sound/sound_test_support.h"
#include "sound/sound_audition.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"

#include <memory>

namespace quorl::test {

// Plays nothing and remembers where each audition started. Every file lasts a minute.
struct SilentPlayer : SoundAudition::Player {
    struct Log {
        QList<double> playedFrom;
        int stops = 0;
    };
    explicit SilentPlayer(std::shared_ptr<Log> log) : log(std::move(log)) {}
    double open(const QString &) override { return 60; }
    void play(double from) override { log->playedFrom << from; }
    void stop() override { ++log->stops; }
    std::shared_ptr<Log> log;
};

class SoundPanelFixture : public EditorFolderFixture {
protected:
    QTemporaryDir cacheHome;
    std::shared_ptr<SilentPlayer::Log> played = std::make_shared<SilentPlayer::Log>();

    void SetUp() override
    {
        EditorFolderFixture::SetUp();
        // Each test renders into its own cache: ctest runs tests as parallel processes.
        ASSERT_TRUE(cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", cacheHome.path().toUtf8());
        AudioRenderer::shared().clearMemo();
        SoundAudition::shared().setPlayerFactory([log = played] { return std::make_unique<SilentPlayer>(log); });
    }
    void TearDown() override
    {
        SoundAudition::shared().stop();
        SoundAudition::shared().setPlayerFactory({});
    }

    // A mono sine of `seconds` at 8 kHz laid at document time `start` (one undo step).
    void addSound(double seconds = 16, double start = 0)
    {
        const QString file = path(QStringLiteral("Tone.wav"));
        AudioIO::write(monoSine(seconds, 8000), file);
        await(model.loadSoundtrack(file, start));
    }
    int steps() const { return int(model.undoStack().size()); }
    QList<AudioOp> chain() const
    {
        return model.document().soundtrack ? model.document().soundtrack->ops.value_or(QList<AudioOp>()) : QList<AudioOp>();
    }
};

}  // namespace quorl::test
