#include "editor/editor_model.h"

#include "model/media_error.h"
#include "model/tool_error.h"
#include "sound/sound_file.h"
#include "sound/sound_renderer.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace quorl {
namespace {

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Values from the sheet, files and agents alike reach the document only as finite numbers, and
// parameters only within their kind's range, so the document holds what is heard.
void checkSoundtrack(Soundtrack &s)
{
    const auto finite = [](double v, const QString &what) {
        if (!std::isfinite(v))
            throw ToolError(QStringLiteral("The sound's %1 must be a finite number.").arg(what));
    };
    finite(s.start, QStringLiteral("start"));
    finite(s.volume, QStringLiteral("volume"));
    finite(s.fadeIn, QStringLiteral("fade-in"));
    finite(s.fadeOut, QStringLiteral("fade-out"));
    if (!s.ops)
        return;
    for (AudioOp &op : *s.ops) {
        const AudioOpKindSpec &sp = spec(op.kind);
        if ((op.start && !std::isfinite(*op.start)) || (op.end && !std::isfinite(*op.end)))
            throw ToolError(QStringLiteral("%1: start and end must be finite numbers of seconds.").arg(sp.title));
        for (auto it = op.params.begin(); it != op.params.end(); ++it) {
            const AudioParam *p = sp.param(it.key());
            if (!std::isfinite(it.value()))
                throw ToolError(QStringLiteral("%1: %2 must be a finite number.").arg(sp.title, p ? p->label : it.key()));
            if (p)
                it.value() = std::clamp(it.value(), p->range.lower, p->range.upper);
        }
    }
}

struct Inspected {
    AudioIO::Contents contents;
    std::optional<QString> error;
};

Inspected inspectFile(const QString &path)
{
    try {
        AudioIO::Contents contents = AudioIO::inspect(path);
        // A file that does not say how long it is (FLAC written to a pipe) is measured by
        // decoding it; the renderer keeps what was decoded for the first edit when it fits in
        // memory, and a longer one loads all the same, to be trimmed to what fits like any other.
        if (contents.hasAudio && !(std::isfinite(contents.duration) && contents.duration > 0))
            contents.duration = AudioRenderer::shared().decodedLength(path);
        return {contents, std::nullopt};
    } catch (const ModelError &e) {
        return {{}, e.message()};
    } catch (const std::exception &e) {
        return {{}, QString::fromLocal8Bit(e.what())};
    }
}

std::optional<QString> writeFile(const PCM &pcm, const QString &path)
{
    try {
        AudioIO::write(pcm, path);
        return std::nullopt;
    } catch (const ModelError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

}  // namespace

void EditorModel::refreshSoundPreview()
{
    audio_->stopAll();
    if (isPlaying_)
        tick();
}

QCoro::Task<Soundtrack> EditorModel::editSound(SoundtrackEdit mutation)
{
    if (!document_.soundtrack)
        throw MediaError(QStringLiteral("There's no sound. Add or record one first."));
    const QString identity = document_.soundtrack->path;
    // The soundtrack without a gesture under way (its start being dragged): the edit's checkpoint
    // takes that out of the document before the copy goes in, and it comes back over it.
    const auto current = [this] { return withoutGesture().soundtrack; };
    std::optional<Soundtrack> base = current();
    if (!base)
        base = document_.soundtrack;
    Soundtrack copy = *base;
    mutation(copy);
    checkSoundtrack(copy);

    setSoundProcessing(true);
    const QPointer<EditorModel> self(this);
    for (;;) {
        // Committed only once its rendering is written: one that cannot be (a full disk) fails the
        // edit with the system's reason, and the document never holds a chain whose sound is not
        // there to play.
        AudioRenderer::Rendered rendered;
        try {
            QFuture<AudioRenderer::Rendered> job = AudioRenderer::shared().renderAsync(copy);
            rendered = co_await job;
        } catch (...) {
            if (self)
                self->setSoundProcessing(false);
            throw;
        }
        if (!self)
            co_return copy;
        if (!document_.soundtrack || document_.soundtrack->path != identity) {
            setSoundProcessing(false);
            throw MediaError(QStringLiteral("The sound was replaced while it was being processed."));
        }
        const std::optional<Soundtrack> now = current();
        if (!now || *now == *base) {
            copy.processedDuration = copy.hasActiveOps() ? std::optional<double>(rendered.duration) : std::nullopt;
            break;
        }
        // Another edit or a change of its settings landed meanwhile: this one goes on top of it
        // rather than over it, so that both keep what they reported.
        base = now;
        copy = *base;
        try {
            mutation(copy);
            checkSoundtrack(copy);
        } catch (...) {
            setSoundProcessing(false);
            throw;
        }
    }
    checkpoint();
    mutateDocument([&](QuorlDocument &d) { d.soundtrack = copy; });
    refreshSoundPreview();
    setSoundProcessing(false);
    co_return copy;
}

QCoro::Task<> EditorModel::addSoundOps(QList<AudioOp> ops)
{
    QCoro::Task<Soundtrack> edit = editSound([ops](Soundtrack &s) {
        QList<AudioOp> chain = s.ops.value_or(QList<AudioOp>());
        chain += ops;
        s.ops = chain;
    });
    co_await edit;
}

QCoro::Task<> EditorModel::removeSoundOps(std::optional<QSet<QUuid>> ids)
{
    QCoro::Task<Soundtrack> edit = editSound([ids](Soundtrack &s) {
        if (!ids) {
            s.ops = QList<AudioOp>();
            return;
        }
        QList<AudioOp> chain = s.ops.value_or(QList<AudioOp>());
        chain.removeIf([&](const AudioOp &op) { return ids->contains(op.id); });
        s.ops = chain;
    });
    co_await edit;
}

QCoro::Task<> EditorModel::updateSoundOp(QUuid id, std::function<void(AudioOp &)> change)
{
    QCoro::Task<Soundtrack> edit = editSound([id, change](Soundtrack &s) {
        if (s.ops) {
            for (AudioOp &op : *s.ops) {
                if (op.id == id) {
                    change(op);
                    return;
                }
            }
        }
        throw MediaError(QStringLiteral("No sound op ") + id.toString(QUuid::WithoutBraces).toUpper() + u'.');
    });
    co_await edit;
}

QCoro::Task<> EditorModel::moveSoundOp(QUuid id, int offset)
{
    QCoro::Task<Soundtrack> edit = editSound([id, offset](Soundtrack &s) {
        if (!s.ops)
            return;
        QList<AudioOp> &chain = *s.ops;
        const auto it = std::find_if(chain.begin(), chain.end(), [&](const AudioOp &op) { return op.id == id; });
        if (it == chain.end())
            return;
        const qsizetype i = it - chain.begin();
        const qsizetype n = chain.size();
        const qsizetype to = std::min<qsizetype>(std::max<qsizetype>(0, i + offset), n - 1);
        chain.move(i, to);
    });
    co_await edit;
}

QCoro::Task<Soundtrack> EditorModel::loadSoundtrack(QString path, std::optional<double> start)
{
    if (start && !std::isfinite(*start))
        throw ToolError(QStringLiteral("The sound's start must be a finite number."));
    const QString name = fileNameOf(path);
    const QPointer<EditorModel> self(this);
    QFuture<Inspected> job = QtConcurrent::run(inspectFile, path);
    const Inspected inspected = co_await job;
    if (inspected.error)
        throw MediaError(*inspected.error);
    if (!inspected.contents.hasAudio)
        throw MediaError(name + QStringLiteral(" has no audio."));
    const double length = inspected.contents.duration;
    if (!std::isfinite(length) || length <= 0)
        throw MediaError(QStringLiteral("Couldn't read the length of ") + name + u'.');
    if (!self)
        throw MediaError(QStringLiteral("The window was closed."));
    // What the replaced soundtrack keeps is its own, not a gesture's under way since the read began.
    liftGestureForTurn();

    Soundtrack s;
    s.path = QFileInfo(path).absoluteFilePath();
    s.name = QFileInfo(path).completeBaseName();
    s.sourceDuration = length;
    if (const std::optional<Soundtrack> &old = document_.soundtrack) {
        s.start = old->start;
        s.volume = old->volume;
        s.fadeIn = old->fadeIn;
        s.fadeOut = old->fadeOut;
        s.muted = old->muted;
    }
    if (start) {
        s.start = snapToFrame(*start);
        // A finite start can still lie past every frame; the document only takes finite ones.
        if (!std::isfinite(s.start))
            throw ToolError(QStringLiteral("The sound's start is too far from 0."));
    }
    checkpoint();
    mutateDocument([&](QuorlDocument &d) { d.soundtrack = s; });
    refreshSoundPreview();
    co_return s;
}

void EditorModel::removeSoundtrack()
{
    if (!document_.soundtrack)
        return;
    checkpoint();
    mutateDocument([](QuorlDocument &d) { d.soundtrack.reset(); });
    setSoundSelected(false);
    refreshSoundPreview();
}

void EditorModel::updateSoundtrack(const std::optional<QString> &undoKey, bool takeCheckpoint, const SoundtrackEdit &change)
{
    if (!document_.soundtrack)
        return;
    Soundtrack copy = *document_.soundtrack;
    change(copy);
    checkSoundtrack(copy);
    if (takeCheckpoint) {
        checkpoint(undoKey ? std::optional<QString>(QStringLiteral("soundtrack-") + *undoKey) : std::nullopt);
        // The change goes onto the soundtrack as the checkpoint left it: without a gesture under
        // way (its start being dragged), which comes back over it.
        if (document_.soundtrack) {
            copy = *document_.soundtrack;
            change(copy);
            checkSoundtrack(copy);
        }
    }
    mutateDocument([&](QuorlDocument &d) { d.soundtrack = copy; });
    refreshSoundPreview();
}

void EditorModel::soundChanged()
{
    refreshSoundPreview();
    if (!document_.soundtrack)
        return;
    const std::optional<QString> cache = AudioRenderer::cacheURL(*document_.soundtrack);
    if (!cache || QFileInfo::exists(*cache))
        return;
    renderMissingCache(*document_.soundtrack);
}

QCoro::Task<> EditorModel::renderMissingCache(Soundtrack soundtrack)
{
    const QPointer<EditorModel> self(this);
    setSoundProcessing(true);
    std::optional<AudioRenderer::Rendered> rendered;
    try {
        QFuture<AudioRenderer::Rendered> job = AudioRenderer::shared().renderAsync(soundtrack);
        rendered = co_await job;
    } catch (...) {
        // The source keeps playing; the next edit reports what is wrong.
    }
    if (!self)
        co_return;
    // A rendering of another chain than the document's now (an edit came meanwhile) says nothing
    // of the document's length.
    if (rendered && document_.soundtrack && document_.soundtrack->path == soundtrack.path
        && document_.soundtrack->activeOps() == soundtrack.activeOps()) {
        // Fills in what the file already implied: no undo step, and the document stays clean.
        document_.soundtrack->processedDuration = rendered->duration;
        Q_EMIT documentChanged();
        refreshSoundPreview();
    }
    setSoundProcessing(false);
}

void EditorModel::startRecording(const AudioRecorder::Settings &settings, bool playAlong, RecordingCompletion completion)
{
    if (isPlaying_)
        togglePlay();
    const double t0 = playhead_;
    const QPointer<EditorModel> self(this);
    const quint64 take = lastTake_ + 1;
    // Whoever started the take hears first; without a listener an error shows in an alert.
    RecordingCompletion finished = [self, take, completion](const std::optional<Soundtrack> &s, const QString &error) {
        if (!self)
            return;
        if (completion)
            completion(s, error);
        else if (!s)
            self->ui().alert(error);
        if (self)
            Q_EMIT self->takeFinished(TakeOutcome{take, s, error});
    };
    recorder_->start(
        settings,
        [self, playAlong, t0] {
            if (!self || !playAlong)
                return;
            self->audio_->suppressSoundtrack = true;
            self->seek(t0);
            if (!self->isPlaying_) {
                self->startPlayback();
                self->startClock(self->playhead_);
            }
        },
        [self, t0, finished](const RecordingResult &result) {
            if (!self)
                return;
            self->audio_->suppressSoundtrack = false;
            if (self->isPlaying_)
                self->togglePlay();
            if (!result.ok()) {
                finished(std::nullopt, result.error);
                return;
            }
            self->loadTake(*result.path, t0, finished);
        });
    lastTake_ = take;
}

QCoro::Task<> EditorModel::loadTake(QString path, double start, RecordingCompletion completion)
{
    const QPointer<EditorModel> self(this);
    std::optional<Soundtrack> loaded;
    QString error;
    try {
        QCoro::Task<Soundtrack> loading = loadSoundtrack(path, start);
        loaded = co_await loading;
    } catch (const ModelError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (!self)
        co_return;
    if (!loaded) {
        completion(std::nullopt, error);
        co_return;
    }
    // A take is heard as recorded: its fades and mute belong to the loading step.
    if (document_.soundtrack) {
        mutateDocument([](QuorlDocument &d) {
            d.soundtrack->fadeIn = 0;
            d.soundtrack->fadeOut = 0;
            d.soundtrack->muted = false;
        });
    }
    refreshSoundPreview();
    setMode(WorkspaceMode::motion);
    setSoundSelected(true);
    select(std::nullopt, false);
    completion(document_.soundtrack.value_or(*loaded), QString());
}

PCM EditorModel::mixedForExport(PCM pcm, const Soundtrack &s)
{
    const qint64 frames = pcm.frameCount();
    if (pcm.channelCount() == 0 || frames == 0)
        return pcm;
    const double r = pcm.rate;
    const double T = double(frames) / r;
    const double fi = std::max(0.0, s.fadeIn);
    const double fo = std::max(0.0, s.fadeOut);
    const double base = s.muted ? 0 : s.volume;
    // Full volume without fades changes no sample: the sound is written as it is, without a
    // copy of the memo's buffers.
    if (base == 1 && fi <= 0 && fo <= 0)
        return pcm;
    // Written into channels of its own (spares of earlier work when there are) rather than into
    // a copy of the memo's that would first be made: one pass over the sound, not two.
    for (QList<float> &channel : pcm.channels) {
        QList<float> out = PCM::channelToOverwrite(channel.size());
        const float *x = channel.constData();
        float *y = out.data();
        const qint64 n = std::min<qint64>(frames, channel.size());
        for (qint64 i = 0; i < n; ++i) {
            const double t = double(i) / r;
            double g = base;
            if (fi > 0)
                g *= std::min(1.0, t / fi);
            if (fo > 0)
                g *= std::min(1.0, (T - t) / fo);
            y[i] = x[i] * float(g);
        }
        // A channel longer than the first keeps its frames past the first's end.
        std::copy(channel.cbegin() + n, channel.cend(), out.begin() + n);
        channel = std::move(out);
    }
    return pcm;
}

QCoro::Task<> EditorModel::exportSound(QString path, bool mixed)
{
    if (!document_.soundtrack)
        throw MediaError(QStringLiteral("There's no sound to export."));
    const Soundtrack soundtrack = *document_.soundtrack;
    QFuture<PCM> processing = AudioRenderer::shared().processedAsync(soundtrack);
    PCM pcm = co_await processing;
    if (mixed)
        pcm = mixedForExport(std::move(pcm), soundtrack);
    // The written sound is held by the writing alone: its channels are spares for the next work
    // once written (a sound shared with the memo stays the memo's).
    QFuture<std::optional<QString>> writing = QtConcurrent::run([pcm = std::move(pcm), path]() mutable {
        std::optional<QString> failure = writeFile(pcm, path);
        PCM::recycle(std::move(pcm));
        return failure;
    });
    const std::optional<QString> failure = co_await writing;
    if (failure)
        throw MediaError(*failure);
}

QCoro::Task<> EditorModel::importSound(QString path)
{
    const QPointer<EditorModel> self(this);
    QString error;
    try {
        QCoro::Task<Soundtrack> loading = loadSoundtrack(path);
        co_await loading;
    } catch (const ModelError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        ui().alert(error);
        co_return;
    }
    setMode(WorkspaceMode::motion);
}

QCoro::Task<> EditorModel::runSoundEdit(std::function<QCoro::Task<>()> operation)
{
    const QPointer<EditorModel> self(this);
    QString error;
    try {
        QCoro::Task<> running = operation();
        co_await running;
    } catch (const ModelError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (self && !error.isEmpty())
        self->ui().alert(error);
}

QStringList EditorModel::soundExtensions()
{
    QStringList extensions;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    for (const QMimeType &type : types) {
        if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/"))) {
            for (const QString &suffix : type.suffixes())
                extensions.append(suffix.toLower());
        }
    }
    extensions.sort();
    extensions.removeDuplicates();
    return extensions;
}

void EditorModel::loadSoundtrackWithPanel()
{
    const std::optional<QStringList> chosen
        = ui().chooseOpenFiles(soundExtensions(), false, QStringLiteral("Choose a sound to play under the motion."));
    if (!chosen || chosen->isEmpty())
        return;
    importSound(chosen->first());
}

void EditorModel::exportSoundWithPanel()
{
    if (!document_.soundtrack)
        return;
    const std::optional<QString> path = ui().chooseSaveFile(
        document_.soundtrack->name + QStringLiteral(".wav"),
        {QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("m4a")});
    if (!path)
        return;
    const QString target = *path;
    runSoundEdit([this, target]() { return exportSound(target, true); });
}

void EditorModel::setRecorder(std::unique_ptr<AudioRecorder> recorder)
{
    if (recorder_)
        recorder_->cancel();
    recorder_ = std::move(recorder);
}

}  // namespace quorl
