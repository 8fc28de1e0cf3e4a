// The sound tools: reading the soundtrack and the operation table, measuring the edited sound,
// editing its chain, exporting and auditioning it, and recording a new one.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "model/json_io.h"
#include "model/media_error.h"
#include "sound/audio_recorder.h"
#include "sound/sound_audition.h"
#include "sound/sound_measurement.h"
#include "sound/sound_renderer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTimer>

#include <chrono>
#include <cmath>
#include <memory>

namespace quorl {

namespace {

// `work` on a pool thread; its exception comes back to whoever awaits the result.
template <typename T, typename F>
QFuture<T> offMainThread(F work)
{
    // QPromise can only be moved. The shared pointer lets the lambda be copied with it and keeps
    // the promise alive until the task has run.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    // Started before the task is queued, so the future already counts as running when the caller
    // gets it.
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            // An exception must not leave a pool task, so it is stored in the promise, and reading
            // the future throws it again in the reader.
            promise->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike; without it an awaiting coroutine
        // would not see the job end normally.
        promise->finish();
    });
    return future;
}

QJsonValue soundtrackView(const EditorModel &model) { return AgentTools::soundtrackInfo(model.document().soundtrack); }

// Runs without suspending, so the three parts of the answer describe the same moment of the model.
ToolResult getSoundTool(const ToolCall &c)
{
    return QJsonValue(QJsonObject{{QStringLiteral("soundtrack"), soundtrackView(*c.model)},
                                  {QStringLiteral("processing"), c.model->soundProcessing()},
                                  {QStringLiteral("recording"), AgentTools::recordingStatus(*c.model)}});
}

// The limits are sent as they stand in the parameter's range. The default takes one of two forms:
// a text for a parameter with choices, a number for the others.
QJsonObject parameterInfo(const AudioParam &p)
{
    QJsonObject info{{QStringLiteral("key"), p.key},
                     {QStringLiteral("label"), p.label},
                     {QStringLiteral("min"), p.range.lower},
                     {QStringLiteral("max"), p.range.upper}};
    if (p.choices && !p.choices->isEmpty()) {
        // The stored default of a choice parameter is an index. With three choices, 1 gives the
        // second and 7 is clamped to 2, the last. The test for an empty list above keeps the upper
        // bound from falling below 0.
        const qsizetype index = std::clamp<qsizetype>(qsizetype(p.defaultValue), 0, p.choices->size() - 1);
        info.insert(QStringLiteral("default"), p.choices->at(index));
        info.insert(QStringLiteral("choices"), QJsonArray::fromStringList(*p.choices));
    } else {
        info.insert(QStringLiteral("default"), p.defaultValue);
    }
    // The key is left out when there is no unit, so a reader has to allow for its absence.
    if (!p.unit.isEmpty())
        info.insert(QStringLiteral("unit"), p.unit);
    return info;
}

// Goes through all kinds once per category, so the groups follow the order of the category list
// and the entries in each follow the order of the kind list. A category that no kind belongs to
// would still appear, with an empty array.
ToolResult listSoundFiltersTool(const ToolCall &)
{
    QJsonArray categories;
    for (AudioOpCategory category : allAudioOpCategories()) {
        QJsonArray kinds;
        for (AudioOpKind kind : allAudioOpKinds()) {
            const AudioOpKindSpec &s = spec(kind);
            if (s.category != category)
                continue;
            QJsonArray params;
            for (const AudioParam &p : s.params)
                params.append(parameterInfo(p));
            kinds.append(QJsonObject{{QStringLiteral("kind"), rawValue(kind)},
                                     {QStringLiteral("title"), s.title},
                                     {QStringLiteral("summary"), s.summary},
                                     {QStringLiteral("needs_range"), s.needsRange},
                                     {QStringLiteral("changes_length"), s.changesLength},
                                     {QStringLiteral("params"), params}});
        }
        categories.append(QJsonObject{{QStringLiteral("category"), rawValue(category)}, {QStringLiteral("kinds"), kinds}});
    }
    return QJsonValue(categories);
}

// A number moved by the start of the measured stretch, so that times count from the start of
// the whole sound again.
QJsonValue shifted(const QJsonValue &v, double by) { return QJsonValue(v.toDouble() + by); }

// The call is taken by value because its arguments are read again after suspension points. The
// order is: read the arguments, measure on a pool thread, then move the reported times back to the
// scale of the whole sound.
QCoro::Task<ToolResult> analyzeSoundTool(ToolCall c)
{
    // A copy, and the worker gets its own from it: edits made to the document while the job runs
    // do not change what is being measured.
    const std::optional<Soundtrack> soundtrack = c.model->document().soundtrack;
    if (!soundtrack)
        throw ToolError(QStringLiteral("There's no sound."));
    // Compared with a JSON true, so a text "true" or the number 1 does not ask for the unprocessed
    // sound.
    const bool original = c.args.value(QStringLiteral("original")) == QJsonValue(true);
    const std::optional<double> start = AgentTools::optNum(c.args, QStringLiteral("start"));
    // Either key alone is enough to cut a stretch; the missing side then falls back to the start
    // or the end of the sound.
    const bool stretch = c.args.contains(QStringLiteral("start")) || c.args.contains(QStringLiteral("end"));
    const std::optional<double> end = stretch ? AgentTools::optNum(c.args, QStringLiteral("end")) : std::nullopt;
    const double threshold = AgentTools::optNum(c.args, QStringLiteral("silence_threshold")).value_or(-45);
    const double minSilence = AgentTools::optNum(c.args, QStringLiteral("min_silence")).value_or(0.5);

    // Decoding, the chain and the measurement all run off the main thread; the renderer's
    // memo spares measuring an unchanged chain twice.
    QFuture<QJsonObject> job = offMainThread<QJsonObject>([s = *soundtrack, original, start, end, stretch, threshold,
                                                           minSilence] {
        AudioRenderer &renderer = AudioRenderer::shared();
        PCM pcm = original ? renderer.source(s.path) : renderer.processed(s);
        // Seconds become frames through the sound itself. For a sound of 10 s, start 2 without an
        // end keeps the part from 2 s to 10 s, and end 4 without a start keeps the first 4 s.
        if (stretch) {
            const double from = start.value_or(0);
            const double to = end.value_or(pcm.duration());
            pcm = pcm.slice(pcm.frame(from), pcm.frame(to));
        }
        return Analysis::report(pcm, threshold, minSilence);
    });
    // Awaiting the future rethrows the worker's error here.
    QJsonObject report = co_await job;

    // The report counts from the start of the slice. With start 2, a peak at 0.5 becomes 2.5 and a
    // silence from 1 to 1.5 becomes 3 to 3.5. A missing start or one of 0 needs no shift.
    if (start && *start > 0) {
        report.insert(QStringLiteral("peak_at"), shifted(report.value(QStringLiteral("peak_at")), *start));
        QJsonArray silences;
        for (const QJsonValue &pair : report.value(QStringLiteral("silences")).toArray()) {
            const QJsonArray a = pair.toArray();
            silences.append(QJsonArray{shifted(a.at(0), *start), shifted(a.at(1), *start)});
        }
        report.insert(QStringLiteral("silences"), silences);
    }
    co_return QJsonValue(report);
}

// Renders the soundtrack with its chain first and then plays the rendered file, so the answer
// comes when playback has been requested, not when the sound has ended.
QCoro::Task<ToolResult> playSoundTool(ToolCall c)
{
    // Handled before the soundtrack is looked up, so an audition can still be stopped after the
    // soundtrack has been removed from the document.
    if (c.args.value(QStringLiteral("stop")) == QJsonValue(true)) {
        SoundAudition::shared().stop();
        co_return QJsonValue(QJsonObject{{QStringLiteral("playing"), false}});
    }
    const std::optional<Soundtrack> soundtrack = c.model->document().soundtrack;
    if (!soundtrack)
        throw ToolError(QStringLiteral("There's no sound."));
    // Only the audition is to be heard.
    if (c.model->isPlaying())
        c.model->togglePlay();
    QFuture<AudioRenderer::Rendered> rendering = AudioRenderer::shared().renderAsync(*soundtrack);
    // From here on only the rendered result is used, not the document, so an edit made during the
    // rendering does not alter what this call plays.
    const AudioRenderer::Rendered rendered = co_await rendering;
    const double start = AgentTools::optNum(c.args, QStringLiteral("start")).value_or(0);
    const std::optional<double> duration = AgentTools::optNum(c.args, QStringLiteral("duration"));
    const double seconds = SoundAudition::shared().play(rendered.path, start, duration);
    co_return QJsonValue(QJsonObject{{QStringLiteral("playing"), true}, {QStringLiteral("seconds"), seconds}});
}

// The common answer of the tools that change the chain. They call it after their edit has been
// awaited, so it shows the soundtrack as it is then, with any extra keys passed in `result`.
QJsonObject withSoundtrack(const EditorModel &model, QJsonObject result = {})
{
    result.insert(QStringLiteral("soundtrack"), soundtrackView(model));
    return result;
}

QCoro::Task<ToolResult> editSoundTool(ToolCall c)
{
    const std::optional<Soundtrack> soundtrack = c.model->document().soundtrack;
    if (!soundtrack)
        throw ToolError(QStringLiteral("There's no sound. Use set_soundtrack or record_sound first."));
    const QJsonValue opsValue = c.args.value(QStringLiteral("ops"));
    const QJsonArray given = opsValue.toArray();
    // toArray() gives an empty array for a value of another type. The loop then checks that each
    // entry is an object, since toObject() would silently turn anything else into an empty one.
    bool usable = opsValue.isArray() && !given.isEmpty();
    for (const QJsonValue &op : given)
        usable = usable && op.isObject();
    if (!usable)
        throw ToolError(QStringLiteral("ops must be a non-empty array of {kind, \u2026} objects."));
    // For a soundtrack that starts at 3 s on the timeline, time_base "timeline" passes an offset
    // of 3 to parseOp; any other value, or none, passes 0.
    const double offset =
        c.args.value(QStringLiteral("time_base")) == QJsonValue(QStringLiteral("timeline")) ? soundtrack->start : 0;
    // Every operation is read before the chain changes: one bad operation appends none.
    QList<AudioOp> ops;
    // The ids go back to the caller in the order of the given operations, so that later update and
    // remove calls can name them.
    QJsonArray added;
    for (const QJsonValue &op : given) {
        // No existing operation is passed as a base here, unlike in updateSoundOpTool.
        ops.append(AgentTools::parseOp(op.toObject(), offset, std::nullopt));
        added.append(uuidText(ops.last().id));
    }
    // The whole list goes to the model in one call rather than one call per operation.
    QCoro::Task<> adding = c.model->addSoundOps(ops);
    co_await adding;
    co_return QJsonValue(withSoundtrack(*c.model, {{QStringLiteral("added"), added}}));
}

// A chain position from a number that may lie far outside any chain.
qsizetype position(double index, qsizetype count)
{
    // An empty chain gives 0 here, which keeps the clamp's upper bound from being below its lower
    // one.
    const double last = double(std::max<qsizetype>(count - 1, 0));
    // In a chain of four, 2.9 gives 2, -3 gives 0 and 1e300 gives 3. The clamp works on doubles
    // before the conversion, because converting a double that does not fit an integer type is
    // undefined.
    return qsizetype(std::clamp(std::trunc(index), 0.0, last));
}

// Works in two passes: the operation is first found and its new form parsed outside the edit, then
// the edit finds it again by id, replaces it and moves it if an index was given.
QCoro::Task<ToolResult> updateSoundOpTool(ToolCall c)
{
    const QUuid id = AgentTools::opId(c.args, QStringLiteral("id"));
    const std::optional<Soundtrack> soundtrack = c.model->document().soundtrack;
    std::optional<AudioOp> found;
    if (soundtrack && soundtrack->ops)
        for (const AudioOp &op : *soundtrack->ops)
            if (op.id == id) {
                // A copy, used below as the base for parsing; the chain itself is changed only in
                // the edit.
                found = op;
                break;
            }
    if (!found)
        throw ToolError(QStringLiteral("No sound op ") + uuidText(id) + u'.');
    // An operation never changes kind, whatever the agent sends.
    QJsonObject fields = c.args;
    fields.insert(QStringLiteral("kind"), rawValue(found->kind));
    // The offset is 0, so times are taken as counted from the start of the sound; time_base is not
    // read by this tool.
    AudioOp changed = AgentTools::parseOp(fields, 0, found);
    // A value that is not a boolean leaves the flag as parseOp returned it.
    if (const QJsonValue enabled = c.args.value(QStringLiteral("enabled")); enabled.isBool())
        changed.enabled = enabled.toBool();
    const std::optional<double> index = AgentTools::optNum(c.args, QStringLiteral("index"));

    QCoro::Task<Soundtrack> editing = c.model->editSound([changed, index](Soundtrack &s) {
        if (!s.ops)
            return;
        QList<AudioOp> &ops = *s.ops;
        // Looked up again: the chain may have changed while the tool waited.
        for (qsizetype i = 0; i < ops.size(); ++i) {
            if (ops[i].id != changed.id)
                continue;
            // Replaces the operation as a whole, so a change made to the same operation since it
            // was copied above is overwritten.
            ops[i] = changed;
            // Moved after the replacement, while `i` still points at it. In a chain of four, index
            // 9 puts it last, at 3.
            if (index)
                ops.move(i, position(*index, ops.size()));
            // The move has changed which operation stands at which index, so the loop must not go
            // on. If the id is no longer in the chain, the loop ends without a change.
            return;
        }
    });
    co_await editing;
    co_return QJsonValue(withSoundtrack(*c.model));
}

QCoro::Task<ToolResult> removeSoundOpsTool(ToolCall c)
{
    // Two meanings reach the model: no set stands for the whole chain, a set for just the ids in
    // it.
    std::optional<QSet<QUuid>> ids;
    if (c.args.value(QStringLiteral("all")) != QJsonValue(true)) {
        const QJsonValue list = c.args.value(QStringLiteral("ids"));
        const QJsonArray texts = list.toArray();
        bool usable = list.isArray() && !texts.isEmpty();
        for (const QJsonValue &t : texts)
            usable = usable && t.isString();
        if (!usable)
            throw ToolError(QStringLiteral("Pass ids, or all: true."));
        ids = QSet<QUuid>();
        // Every text is parsed before the model is called, so one bad id removes nothing. An id
        // given twice is held once by the set.
        for (const QJsonValue &t : texts) {
            const std::optional<QUuid> id = parseUuid(t.toString());
            if (!id)
                throw ToolError(QStringLiteral("Bad op id ") + t.toString() + u'.');
            ids->insert(*id);
        }
    }
    QCoro::Task<> removing = c.model->removeSoundOps(ids);
    co_await removing;
    co_return QJsonValue(withSoundtrack(*c.model));
}

// Checks the path's suffix before the export starts, then answers with the path just as it was
// given.
QCoro::Task<ToolResult> exportSoundTool(ToolCall c)
{
    const QString path = AgentTools::str(c.args, QStringLiteral("path"));
    static const QStringList formats{QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("aif"),
                                     QStringLiteral("aiff"), QStringLiteral("caf"), QStringLiteral("m4a")};
    // Compared in lower case and after the last dot: "mix.v2.WAV" is accepted, and a path without
    // a suffix is refused.
    if (!formats.contains(QFileInfo(path).suffix().toLower()))
        throw ToolError(QStringLiteral("Use a .wav, .aif, .caf or .m4a path."));
    const QJsonValue mixed = c.args.value(QStringLiteral("mixed"));
    // Left out, or not a boolean, counts as true; only an explicit false exports the sound
    // unmixed.
    QCoro::Task<> exporting = c.model->exportSound(path, mixed.isBool() ? mixed.toBool() : true);
    co_await exporting;
    co_return QJsonValue(QJsonObject{{QStringLiteral("exported"), path}});
}

// The path decides among three courses: null removes the soundtrack and ends the call, a text
// loads a file and then applies the settings, and anything else applies the settings to the
// soundtrack already there.
QCoro::Task<ToolResult> setSoundtrackTool(ToolCall c)
{
    EditorModel *model = c.model;
    const QJsonValue path = c.args.value(QStringLiteral("path"));
    // A missing key is undefined in JSON terms, not null, so leaving out the path does not remove
    // the soundtrack.
    if (path.isNull()) {
        model->removeSoundtrack();
        co_return QJsonValue(QJsonObject{{QStringLiteral("soundtrack"), QJsonValue::Null}});
    }
    const bool loaded = path.isString();
    if (loaded) {
        // A relative path is resolved against the working directory of the process, and the error
        // below shows the absolute form.
        const QString local = QFileInfo(path.toString()).absoluteFilePath();
        if (!QFileInfo::exists(local))
            throw ToolError(QStringLiteral("No file at ") + local);
        // Awaited before the settings are applied, so they land on the new soundtrack and not on
        // the one it replaces.
        QCoro::Task<Soundtrack> loading = model->loadSoundtrack(local, std::nullopt);
        co_await loading;
    }
    // Tested after the load, because this is also the path of a call that only changes settings
    // and needs an existing soundtrack.
    if (!model->document().soundtrack)
        throw ToolError(QStringLiteral("No soundtrack yet; pass path to add one."));
    const std::optional<double> start = AgentTools::optNum(c.args, QStringLiteral("start"));
    const std::optional<double> volume = AgentTools::optNum(c.args, QStringLiteral("volume"));
    const std::optional<double> fadeIn = AgentTools::optNum(c.args, QStringLiteral("fade_in"));
    const std::optional<double> fadeOut = AgentTools::optNum(c.args, QStringLiteral("fade_out"));
    const QJsonValue muted = c.args.value(QStringLiteral("muted"));
    const double fps = model->fps();
    // A new file and its settings are one step, the load's: no state holds the file with settings
    // nobody asked for. The agent's edits within the second after join it, as they join each other.
    model->updateSoundtrack(QStringLiteral("agent"), !loaded, [&](Soundtrack &s) {
        // At 30 fps a start of 1.01 s is 30.3 frames, rounded to 30, and so becomes 1.0 s.
        if (start)
            s.start = std::round(*start * fps) / fps;  // on a frame; halves away from zero
        if (volume)
            s.volume = std::clamp(*volume, 0.0, 1.0);
        if (fadeIn)
            s.fadeIn = std::max(0.0, *fadeIn);
        if (fadeOut)
            s.fadeOut = std::max(0.0, *fadeOut);
        if (muted.isBool())
            s.muted = muted.toBool();
    });
    if (loaded)
        model->keyLastStep(QStringLiteral("soundtrack-agent"), model->wallTime());
    if (c.args.value(QStringLiteral("fit_duration")) == QJsonValue(true)) {
        // There is no suspension point between the check for a soundtrack above and this access.
        // The end is read after the update so that a new start counts.
        const double end = model->document().soundtrack->end();
        if (end > 0) {
            // The first frame boundary at or after the sound's end; part of the step just taken.
            const double duration = std::max(1 / fps, std::ceil(end * fps) / fps);
            // At 30 fps an end of 2.01 s is 60.3 frames, rounded up to 61, or about 2.033 s. The
            // lower limit of one frame keeps the duration above zero.
            model->mutateDocument([&](QuorlDocument &d) { d.duration = duration; });
        }
    }
    co_return QJsonValue(QJsonObject{{QStringLiteral("soundtrack"), soundtrackView(*model)},
                                     {QStringLiteral("duration"), model->document().duration}});
}

// ---- recording ---------------------------------------------------------------------------

// Keeps how the model's takes end from its making on: an outcome that comes while the call is
// still stopping its take is not missed, and one of an earlier take is never taken for it.
// Every take started in the model is heard, wherever it was started (the recording sheet too).
class TakeWatch {
public:
    explicit TakeWatch(EditorModel &model)
    {
        // The receiver is the connection's context: when the watch is destroyed, so is the
        // receiver, and the connection ends with it. The lambda holds the table by shared pointer
        // and does not use `this`.
        QObject::connect(&model, &EditorModel::takeFinished, receiver_.get(),
                         [seen = seen_](const TakeOutcome &o) { seen->insert(o.take, o); });
    }
    // Empty as long as no end of that take has been heard, which is what awaitTake polls for.
    std::optional<TakeOutcome> outcome(quint64 take) const
    {
        const auto it = seen_->constFind(take);
        return it == seen_->cend() ? std::nullopt : std::optional<TakeOutcome>(*it);
    }

private:
    std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
    std::shared_ptr<QHash<quint64, TakeOutcome>> seen_ = std::make_shared<QHash<quint64, TakeOutcome>>();
};

// Suspends the coroutine and lets the event loop go on, so recorder and model signals can arrive
// during the wait. The timer lives in the coroutine's frame until the wait is over.
QCoro::Task<> pause(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// The soundtrack the take became and its file, once it has been loaded.
QCoro::Task<QJsonValue> awaitTake(QPointer<EditorModel> model, std::unique_ptr<TakeWatch> watch, quint64 take)
{
    for (int polls = 0;; ++polls) {
        // Asked before the model is tested, so an outcome already heard is still returned when the
        // model has been destroyed since.
        if (const std::optional<TakeOutcome> o = watch->outcome(take)) {
            // A take that ended without a soundtrack is a failed one, and its error text becomes
            // the exception.
            if (!o->soundtrack)
                throw MediaError(o->error);
            co_return QJsonValue(QJsonObject{{QStringLiteral("soundtrack"), AgentTools::soundtrackInfo(o->soundtrack)},
                                             {QStringLiteral("file"), o->soundtrack->path}});
        }
        // Gives up after 200 pauses of 50 ms, about ten seconds, or at once when the model is
        // gone.
        if (polls >= 200 || !model)
            throw ToolError(QStringLiteral("The recording didn't finish loading."));
        QCoro::Task<> wait = pause(std::chrono::milliseconds(50));
        co_await wait;
    }
}

// Status, cancel and stop are dealt with first and return. Starting then reads the settings,
// begins a take, and either waits for its end or answers while it runs.
QCoro::Task<ToolResult> recordSoundTool(ToolCall c)
{
    // The coroutine may still be suspended when the model is destroyed; the guarded pointer then
    // turns null and the loops can notice.
    const QPointer<EditorModel> model(c.model);
    AudioRecorder *recorder = &c.model->recorder();
    const QJsonValue actionValue = c.args.value(QStringLiteral("action"));
    const QString action = actionValue.isString() ? actionValue.toString() : QStringLiteral("start");

    if (action == u"status")
        co_return QJsonValue(AgentTools::recordingStatus(*model));
    if (action == u"cancel") {
        recorder->cancel();
        model->audio().suppressSoundtrack = false;
        co_return QJsonValue(QJsonObject{{QStringLiteral("recording"), false}});
    }
    if (action == u"stop") {
        if (!recorder->isRecording())
            throw ToolError(QStringLiteral("Not recording."));
        // The running take, whether this tool or the recording sheet started it.
        auto watch = std::make_unique<TakeWatch>(*model);
        // Read before stop(), with the watch already listening, so the outcome waited for belongs
        // to the take being stopped.
        const quint64 take = model->lastTake();
        recorder->stop();
        QCoro::Task<QJsonValue> waiting = awaitTake(model, std::move(watch), take);
        co_return co_await waiting;
    }

    if (recorder->isRecording())
        throw ToolError(QStringLiteral("Already recording; use action stop or cancel."));
    AudioRecorder::Settings settings;
    // Counts past the 64-bit range have no whole number to clamp: refused, before anything changes.
    if (const std::optional<qint64> bars = AgentTools::optWhole(c.args, QStringLiteral("count_in_bars")))
        settings.countInBars = std::clamp<qint64>(*bars, 0, 16);
    if (const std::optional<double> bpm = AgentTools::optNum(c.args, QStringLiteral("bpm")))
        settings.bpm = std::clamp(*bpm, 20.0, 400.0);
    if (const std::optional<qint64> beats = AgentTools::optWhole(c.args, QStringLiteral("beats_per_bar")))
        settings.beatsPerBar = std::clamp<qint64>(*beats, 1, 16);
    if (const std::optional<double> volume = AgentTools::optNum(c.args, QStringLiteral("click_volume")))
        settings.clickVolume = std::clamp(*volume, 0.0, 1.0);
    // This is what gives a take a longest length, never below 0.1 s. Without it the tool does not
    // wait, whatever `wait` says.
    if (const std::optional<double> duration = AgentTools::optNum(c.args, QStringLiteral("duration")))
        settings.maxDuration = std::max(0.1, *duration);
    if (const std::optional<double> at = AgentTools::optNum(c.args, QStringLiteral("at")))
        model->seek(*at);

    const bool playAlong = c.args.value(QStringLiteral("play_along")) != QJsonValue(false);
    const QPointer<AudioRecorder> owner(recorder);
    // Made before the recording starts, so that a take which fails at once is heard as well.
    auto watch = std::make_unique<TakeWatch>(*model);
    // The outcome is the tool's answer (or nobody's, when the call does not wait): no alert.
    model->startRecording(settings, playAlong, [](const std::optional<Soundtrack> &, const QString &) {});
    // Read right after the start without suspending in between; the number tells this take from
    // later ones in the checks below.
    const quint64 take = model->lastTake();
    // Two bars of four beats at 120 bpm are 8 beats, so 8 * 60 / 120 = 4 seconds. The lower limit
    // on bpm above keeps the divisor from being zero.
    const double countIn = double(settings.beatsPerBar * settings.countInBars) * 60 / settings.bpm;
    if (settings.maxDuration && c.args.value(QStringLiteral("wait")) != QJsonValue(false)) {
        // The take begins after the recorder's set-up lead and the count-in (later when the click
        // output is slow to play) and stops by itself at its longest; the stop here is only for
        // a recorder that did not.
        const double duration = *settings.maxDuration;
        // With a count-in of 4 s and a duration of 10 s, this is 14.5 s on top of the two
        // constants of the recorder.
        const double longest = AudioRecorder::setupLead + AudioRecorder::clickLongest + countIn + duration + 0.5;
        // The pointers are tested before use, as either object may go during a pause. The take
        // number keeps this call from stopping a take that was started after its own.
        const auto running = [&] { return model && owner && owner->isRecording() && model->lastTake() == take; };
        QElapsedTimer waited;
        waited.start();
        while (running()) {
            const bool recording = owner->phase().kind == AudioRecorder::PhaseKind::recording;
            // Two limits: the whole wait, with its seconds turned into the timer's milliseconds,
            // and the recorded time, which for a duration of 10 s ends the loop past 10.5 s.
            if (double(waited.elapsed()) > longest * 1000 || (recording && owner->elapsed() > duration + 0.5))
                break;
            QCoro::Task<> sleeping = pause(std::chrono::milliseconds(50));
            co_await sleeping;
        }
        // Tested again because the loop also ends when the take has stopped by itself or an object
        // has gone.
        if (running())
            owner->stop();
        // The watch moves into the waiting coroutine, which owns it from here and drops it with
        // the connection when done.
        QCoro::Task<QJsonValue> waiting = awaitTake(model, std::move(watch), take);
        co_return co_await waiting;
    }
    // The take goes on after this answer; a later call with action stop ends it and returns its
    // soundtrack.
    co_return QJsonValue(QJsonObject{{QStringLiteral("recording"), true},
                                     {QStringLiteral("count_in_seconds"), countIn},
                                     {QStringLiteral("status"), AgentTools::recordingStatus(*model)}});
}

}  // namespace

namespace AgentTools {

QJsonObject recordingStatus(const EditorModel &model)
{
    // The cast is needed because recorder() cannot be called on a const model; the const reference
    // limits what follows to reading.
    const AudioRecorder &recorder = const_cast<EditorModel &>(model).recorder();
    const AudioRecorder::Phase phase = recorder.phase();
    // An idle recorder leaves the switch and gets the answer at the end, which also covers a value
    // outside the listed kinds.
    switch (phase.kind) {
    case AudioRecorder::PhaseKind::idle:
        break;
    case AudioRecorder::PhaseKind::preparing:
        return QJsonObject{{QStringLiteral("state"), QStringLiteral("preparing")}};
    case AudioRecorder::PhaseKind::countIn:
        return QJsonObject{{QStringLiteral("state"), QStringLiteral("count_in")},
                           {QStringLiteral("beat"), phase.beat},
                           {QStringLiteral("of"), phase.of}};
    case AudioRecorder::PhaseKind::recording:
        // Rounded to hundredths: 3.14159 is reported as 3.14.
        return QJsonObject{{QStringLiteral("state"), QStringLiteral("recording")},
                           {QStringLiteral("seconds"), std::round(recorder.elapsed() * 100) / 100},
                           {QStringLiteral("input"), recorder.inputName()}};
    }
    return QJsonObject{{QStringLiteral("state"), QStringLiteral("idle")}};
}

}  // namespace AgentTools

// An entry holds two function pointers and sets one of them: the first for a tool that answers
// directly, the second for a coroutine that may suspend. A tool that begins to await something has
// to move to the second place.
void addSoundTools(ToolTable &table)
{
    table.insert(QStringLiteral("get_sound"), {&getSoundTool, nullptr});
    table.insert(QStringLiteral("list_sound_filters"), {&listSoundFiltersTool, nullptr});
    table.insert(QStringLiteral("analyze_sound"), {nullptr, &analyzeSoundTool});
    table.insert(QStringLiteral("play_sound"), {nullptr, &playSoundTool});
    table.insert(QStringLiteral("set_soundtrack"), {nullptr, &setSoundtrackTool});
    table.insert(QStringLiteral("edit_sound"), {nullptr, &editSoundTool});
    table.insert(QStringLiteral("update_sound_op"), {nullptr, &updateSoundOpTool});
    table.insert(QStringLiteral("remove_sound_ops"), {nullptr, &removeSoundOpsTool});
    table.insert(QStringLiteral("export_sound"), {nullptr, &exportSoundTool});
    table.insert(QStringLiteral("record_sound"), {nullptr, &recordSoundTool});
}

}  // namespace quorl
