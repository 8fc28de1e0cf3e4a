#include "waveform.h"

#include "sound_file.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace quorl {

QList<float> Waveform::peaksOf(const QList<qint16> &samples)
{
    QList<float> peaks;
    peaks.reserve(samples.size() / 80 + 1);
    int m = 0, k = 0;
    for (qint16 v : samples) {
        m = std::max(m, std::min(std::abs(int(v)), 32767));
        if (++k == 80) {
            peaks.append(float(m) / 32767.0f);
            m = 0, k = 0;
        }
    }
    if (k >= 1)
        peaks.append(float(m) / 32767.0f);
    return peaks;
}

std::optional<Waveform> Waveform::load(const QString &path)
{
    try {
        const PCM pcm = AudioIO::read(path, 8000, 1);
        QList<qint16> samples;
        if (!pcm.channels.isEmpty()) {
            samples.reserve(pcm.channels[0].size());
            for (float s : pcm.channels[0])
                samples.append(qint16(std::clamp(std::lround(double(s) * 32768.0), -32768L, 32767L)));
        }
        return Waveform{peaksOf(samples)};
    } catch (...) {
        return std::nullopt;  // the clip is simply drawn without a waveform
    }
}

WaveformCache &WaveformCache::shared()
{
    static WaveformCache *cache = new WaveformCache;
    return *cache;
}

std::optional<Waveform> WaveformCache::waveform(const QString &path)
{
    if (const auto it = waveforms_.constFind(path); it != waveforms_.cend())
        return *it;
    if (loading_.contains(path))
        return std::nullopt;
    loading_.insert(path);
    QPointer<WaveformCache> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        std::optional<Waveform> w = Waveform::load(path);
        if (!w || !self)
            return;
        QMetaObject::invokeMethod(self, [self, path, w = std::move(*w)] {
            if (!self)
                return;
            self->waveforms_.insert(path, w);
            Q_EMIT self->loaded(path);
        }, Qt::QueuedConnection);
    });
    return std::nullopt;
}

}  // namespace quorl
