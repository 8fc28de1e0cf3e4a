// The sound tools: reading the soundtrack and the operation table, measuring the edited sound,
// editing its chain, exporting and auditioning it, and recording a new one.

#include "agent/agent_tools.h"

#include "editor/editor_model.h"
#include "model/json_io.h"
#include "model/media_error.h"
#include "sound/sound_audition.h"
#include "sound/sound_measurement.h"
#include "sound/sound_renderer.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <cmath>
#include <memory>

namespace quorl {

namespace {

// `work` on a pool thread; its exception comes back to whoever awaits the result.
template <typename T, typename F>
QFuture<T> offMainThread(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QJsonValue soundtrackView(const EditorModel &model) { return AgentTools::soundtrackInfo(model.document().soundtrack); }

ToolResult getSoundTool(const ToolCall &c)
{
    return QJsonValue(QJsonObject{{QStringLiteral("soundtrack"), soundtrackView(*c.model)},
                                  {QStringLiteral("processing"), c.model->soundProcessing()},
                                  {QStringLiteral("recording"), AgentTools::recordingStatus(*c.model)}});
}

QJsonObject parameterInfo(const AudioParam &p)
{
    QJsonObject info{{QStringLiteral("key"), p.key},
                     {QStringLiteral("label"), p.label},
                     {QStringLiteral("min"), p.range.lower},
                     {QStringLiteral("max"), p.range.upper}};
    if (p.choices && !p.choices->isEmpty()) {
        const qsizetype index = std::clamp<qsizetype>(qsizetype(p.defaultValue), 0, p.choices->size() - 1);
        info.insert(QStringLiteral("default"), p.choices->at(index));
        info.insert(QStringLiteral("choices"), QJsonArray::fromStringList(*p.choices));
    } else {
        info.insert(QStringLiteral("default"), p.defaultValue);
    }
    if (!p.unit.isEmpty())
        info.insert(QStringLiteral("unit"), p.unit);
    return info;
}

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

QCoro::Task<ToolResult> analyzeSoundTool(ToolCall c)
{
    const std::optional<Soundtrack> soundtrack = c.model->document().soundtrack;
    if (!soundtrack)
        throw ToolError(QStringLiteral("There's no sound."));
    const bool original = c.args.value(QStringLiteral("original")) == QJsonValue(true);
    const std::optional<double> start = AgentTools::optNum(c.args, QStringLiteral("start"));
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
        if (stretch) {
            const double from = start.value_or(0);
            const double to = end.value_or(pcm.duration());
            pcm = pcm.slice(pcm.frame(from), pcm.frame(to));
        }
        return Analysis::report(pcm, threshold, minSilence);
    });
    // Awaiting the future rethrows the worker's error here.
    QJsonObject report = co_await job;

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

QCoro::Task<ToolResult> playSoundTool(ToolCall c)
{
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
    const AudioRenderer::Rendered rendered = co_await rendering;
    const double start = AgentTools::optNum(c.args, QStringLiteral("start")).value_or(0);
    const std::optional<double> duration = AgentTools::optNum(c.args, QStringLiteral("duration"));
    const double seconds = SoundAudition::shared().play(rendered.path, start, duration);
    co_return QJsonValue(QJsonObject{{QStringLiteral("playing"), true}, {QStringLiteral("seconds"), seconds}});
}

}  // namespace

namespace AgentTools {

QJsonObject recordingStatus(const EditorModel &model)
{
    Q_UNUSED(model);
    return QJsonObject{{QStringLiteral("state"), QStringLiteral("idle")}};
}

}  // namespace AgentTools

void addSoundTools(ToolTable &table)
{
    table.insert(QStringLiteral("get_sound"), {&getSoundTool, nullptr});
    table.insert(QStringLiteral("list_sound_filters"), {&listSoundFiltersTool, nullptr});
    table.insert(QStringLiteral("analyze_sound"), {nullptr, &analyzeSoundTool});
    table.insert(QStringLiteral("play_sound"), {nullptr, &playSoundTool});
}

}  // namespace quorl
