/*
 * Reduces sound to one peak per 80 samples and keeps the results by path. A cache miss queues a
 * load on the global thread pool; a successful result comes back through the cache's event loop,
 * where it is stored and announced by the signal, so the asker must then ask again.
 */
#include "waveform.h"

#include "sound_file.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace quorl {

namespace {

// Peaks of 16-bit samples taken a piece at a time.
class PeakRun {
public:
    void add(qint16 v)
    {
        m_ = std::max(m_, std::min(std::abs(int(v)), 32767));
        if (++k_ == 80) {
            peaks_.append(float(m_) / 32767.0f);
            m_ = 0, k_ = 0;
        }
    }
    QList<float> finish()
    {
        // A last group of fewer than 80 samples still gets its peak: 200 samples make three.
        if (k_ >= 1)
            peaks_.append(float(m_) / 32767.0f);
        return std::move(peaks_);
    }

private:
    QList<float> peaks_;
    int m_ = 0, k_ = 0;
};

}  // namespace

QList<float> Waveform::peaksOf(const QList<qint16> &samples)
{
    PeakRun run;
    for (qint16 v : samples)
        run.add(v);
    return run.finish();
}

std::optional<Waveform> Waveform::load(const QString &path)
{
    try {
        // A piece at a time: a sound of many hours needs no more memory than its peaks.
        AudioIO::Reader reader(path, 8000, 1);
        PeakRun run;
        QList<QList<float>> piece;
        while (reader.next(piece)) {
            // A sample of 1.0 scales to 32768, one more than qint16 holds, hence the clamp.
            for (float s : std::as_const(piece[0]))
                run.add(qint16(std::clamp(std::lround(double(s) * 32768.0), -32768L, 32767L)));
            piece[0].clear();
        }
        return Waveform{run.finish()};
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
    // The path stays here even after a failure, which is what prevents a retry; loaded paths stay
    // too, so `waveforms_` has to be looked up first.
    loading_.insert(path);
    QPointer<WaveformCache> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        std::optional<Waveform> w = Waveform::load(path);
        if (!w || !self)
            return;
        // Queued to the cache's own thread, so the pool thread does not touch `waveforms_`.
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
