// The preview mixer under playback: CPU per second of sound with a soundtrack and four video
// layers' sound playing together (decoding included), as a real-time factor, and the memory a
// one-hour soundtrack holds while it plays (its read-ahead, not the file).

#include "bench_support.h"

#include "sound/preview_mixer.h"
#include "sound/sound_file.h"

#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <ctime>
#include <numbers>

namespace {

using namespace quorl;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString toneFile(const QTemporaryDir &dir, const QString &name, double seconds, double rate, int channels, double freq)
{
    QList<QList<float>> chans;
    for (int c = 0; c < channels; ++c) {
        QList<float> s(qsizetype(seconds * rate));
        for (qsizetype i = 0; i < s.size(); ++i)
            s[i] = float(0.2 * std::sin(2 * std::numbers::pi * freq * (c + 1) * double(i) / rate));
        chans << s;
    }
    const QString path = dir.filePath(name);
    AudioIO::write(PCM(chans, rate), path);
    return path;
}

// Plays until every voice has decoded what the next blocks need, so the decoders' work is
// counted in full and nothing is rendered from an empty buffer.
void waitForDecoders(const PreviewMixer &mixer, qint64 frames)
{
    for (int i = 0; i < 2000 && mixer.bufferedFrames() < frames; ++i)
        QThread::msleep(1);
}

void soundtrackAndFourVideos(benchmark::State &state)
{
    QTemporaryDir dir;
    double now = 0;
    auto mixer = std::make_shared<PreviewMixer>([&now] { return now; }, false);
    std::vector<std::unique_ptr<PreviewPlayer>> players;
    players.push_back(mixer->player(toneFile(dir, QStringLiteral("track.wav"), 30, 48000, 2, 220)));
    for (int v = 0; v < 4; ++v)
        players.push_back(mixer->player(toneFile(dir, QStringLiteral("video%1.wav").arg(v), 30, 44100, 2, 330 + 50 * v)));
    for (auto &p : players)
        p->playAt(0, 0, 1);
    std::vector<float> block(2 * 1024);
    double rendered = 0;
    const double startCpu = cpuSeconds();
    for (auto _ : state) {
        // 20 s of playback in blocks of 1024 frames, the clock moving with the sound.
        for (int b = 0; b < 20 * 48000 / 1024; ++b) {
            if (b % 24 == 0)
                waitForDecoders(*mixer, qint64(players.size()) * 48000);
            mixer->render(block.data(), 1024, now);
            now += 1024.0 / 48000;
            rendered += 1024.0 / 48000;
        }
        benchmark::DoNotOptimize(block.data());
        for (auto &p : players)
            p->playAt(0, now, 1);
    }
    const double cpu = cpuSeconds() - startCpu;
    state.counters["cpu_per_playback_s"] = cpu / rendered;
    state.counters["realtime_factor"] = rendered / cpu;
}
BENCHMARK(soundtrackAndFourVideos)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void oneHourSoundtrackMemory(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString hour = toneFile(dir, QStringLiteral("hour.wav"), 3600, 8000, 1, 440);
    double now = 0;
    auto mixer = std::make_shared<PreviewMixer>([&now] { return now; }, false);
    std::unique_ptr<PreviewPlayer> player = mixer->player(hour);
    std::vector<float> block(2 * 1024);
    qint64 most = 0;
    for (auto _ : state) {
        // Jump to 30 minutes and play on for ten seconds.
        player->playAt(1800, now, 1);
        for (int b = 0; b < 10 * 48000 / 1024; ++b) {
            if (b % 24 == 0)
                waitForDecoders(*mixer, 48000);
            mixer->render(block.data(), 1024, now);
            now += 1024.0 / 48000;
            most = std::max(most, mixer->bufferedFrames());
        }
    }
    state.counters["buffer_bytes_max"] = double(most) * 2 * sizeof(float);
    state.counters["file_seconds"] = 3600;
}
BENCHMARK(oneHourSoundtrackMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
