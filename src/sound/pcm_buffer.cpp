#include "pcm_buffer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace quorl {

PCM PCM::zeros(int count, qint64 frames, double rate)
{
    PCM p;
    p.rate = rate;
    for (int c = 0; c < count; ++c)
        p.channels.append(QList<float>(std::max<qint64>(frames, 0), 0.0f));
    return p;
}

QList<float> PCM::channelToOverwrite(qint64 frames)
{
    if (frames <= 0)
        return {};
    auto [header, data] = QTypedArrayData<float>::allocate(frames);
    if (!header)
        throw std::bad_alloc();
    return QList<float>(QArrayDataPointer<float>(header, data, frames));
}

qint64 PCM::frame(double seconds) const
{
    return channels.isEmpty() ? 0 : frame(seconds, rate, frameCount());
}

qint64 PCM::frame(double seconds, double rate, qint64 frames)
{
    const double v = std::round(seconds * rate);  // std::round rounds halves away from zero
    if (!(v > 0))
        return 0;
    return v >= double(frames) ? frames : qint64(v);
}

PCM PCM::slice(qint64 from, qint64 to) const
{
    const qint64 n = frameCount();
    const qint64 lo = std::min(std::max<qint64>(from, 0), n);
    const qint64 hi = std::min(std::max(to, lo), n);
    PCM out;
    out.rate = rate;
    for (const QList<float> &ch : channels)
        out.channels.append(ch.mid(lo, hi - lo));
    return out;
}

float PCM::peak() const
{
    float m = 0;
    for (const QList<float> &ch : channels)
        for (float s : ch)
            m = std::max(m, std::fabs(s));
    return m;
}

PCM PCM::withChannels(int n) const
{
    if (n == channelCount())
        return *this;
    PCM out;
    out.rate = rate;
    if (channels.isEmpty())
        return out;
    if (n == 2) {
        out.channels = {channels[0], channels[0]};
        return out;
    }
    if (channels.size() < 2) {
        out.channels = {channels[0]};
        return out;
    }
    const QList<float> &l = channels[0];
    const QList<float> &r = channels[1];
    QList<float> m = channelToOverwrite(std::min(l.size(), r.size()));
    float *d = m.data();
    for (qsizetype i = 0; i < m.size(); ++i)
        d[i] = (l[i] + r[i]) * 0.5f;
    out.channels = {m};
    return out;
}

PCM PCM::concat(const QList<PCM> &parts, double rate, int channelCount, double seam)
{
    const qint64 s = qint64(seam * rate);
    PCM out = zeros(channelCount, 0, rate);
    qint64 total = 0;
    for (const PCM &p : parts)
        total += p.frameCount();
    for (QList<float> &ch : out.channels)
        ch.reserve(total);
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const PCM part = parts[k].withChannels(channelCount);
        const qint64 n = part.frameCount();
        const bool fades = s > 1 && 2 * s < n;
        for (int c = 0; c < channelCount && c < part.channelCount(); ++c) {
            // Fade in the result rather than in a detached copy of the part.
            QList<float> &ch = out.channels[c];
            const qint64 at = ch.size();
            ch.append(part.channels[c]);
            if (!fades)
                continue;
            float *d = ch.data() + at;
            for (qint64 l = 0; l < s; ++l) {
                const float g = float(l) / float(s);
                if (k > 0)
                    d[l] *= g;
                if (k + 1 < parts.size())
                    d[n - 1 - l] *= g;
            }
        }
    }
    return out;
}

}  // namespace quorl
