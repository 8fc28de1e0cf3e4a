#include "pcm_buffer.h"

#include "sound_memory.h"

#include <QMutex>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <new>
#include <optional>
#include <vector>

namespace quorl {
namespace {

// Shorter channels are left to the allocator, which reuses freed blocks of their size itself.
constexpr qint64 spareMinimum = qint64(1) << 20;
// Two stereo sounds, and no more samples than the renderer's memo holds: an edit of a sound of
// several minutes finds the two channels it writes even when the entry the memo let go last was
// the source it keeps aside, and what is kept idle stays bounded whatever was edited.
constexpr int sparesAtMost = 4;
constexpr qint64 spareSamplesAtMost = 120000000;

struct Spares {
    QMutex mutex;
    std::deque<QList<float>> lists;  // oldest first
    qint64 samples = 0;
};

Spares &spares()
{
    static Spares *s = new Spares;  // never destroyed: channels may be recycled at exit
    return *s;
}

// What a spare can be cut down to without a write or a new block: the samples it holds.
qint64 roomOf(const QList<float> &list)
{
    return list.size();
}

// The spare with the least room for `frames`, when one has room without holding much more than
// it needs (a short result must not keep a long sound's memory).
std::optional<QList<float>> spareFor(qint64 frames)
{
    if (frames < spareMinimum)
        return std::nullopt;
    Spares &s = spares();
    QMutexLocker lock(&s.mutex);
    auto best = s.lists.end();
    for (auto it = s.lists.begin(); it != s.lists.end(); ++it) {
        const qint64 room = roomOf(*it);
        if (room >= frames && room <= frames + frames / 4 && (best == s.lists.end() || room < roomOf(*best)))
            best = it;
    }
    if (best == s.lists.end())
        return std::nullopt;
    QList<float> list = std::move(*best);
    s.lists.erase(best);
    s.samples -= list.capacity();
    return list;
}

// A fresh block this long is mapped on its own by the allocator, and given back when freed.
constexpr qint64 mappedBytes = qint64(32) << 20;
constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;

// A fresh channel with room for `frames` samples, holding `size` of them (not written). A long
// one asks for huge pages, so that its first writes fault once per 2 MiB instead of once per
// 4 KiB (tens of times faster on a virtual machine); it starts on a 2 MiB boundary and has room
// up to the next one past its end, since only whole aligned 2 MiB can be huge pages: from wherever
// the allocator's block began, the 4 KiB pages before the first boundary and after the last
// were faulted one at a time, 250 to 750 faults for a channel of three minutes instead of 18.
// Where huge pages are off, nothing changes but the room, never written.
QList<float> freshChannel(qint64 frames, qint64 size)
{
    const qint64 bytes = frames * qint64(sizeof(float));
    if (bytes < mappedBytes) {
        auto [header, data] = QTypedArrayData<float>::allocate(frames);
        if (!header)
            throw std::bad_alloc();
        return QList<float>(QArrayDataPointer<float>(header, data, size));
    }
    const auto covered = (std::uintptr_t(bytes) + hugePage - 1) & ~(hugePage - 1);
    const qint64 room = qint64((covered + hugePage) / sizeof(float));
    auto [header, data] = QTypedArrayData<float>::allocate(room);
    if (!header)
        throw std::bad_alloc();
    // The room before the boundary stays free at the list's beginning, as a list keeps it.
    float *aligned = reinterpret_cast<float *>((reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1));
    ::madvise(aligned, covered, MADV_HUGEPAGE);
    return QList<float>(QArrayDataPointer<float>(header, aligned, size));
}

}  // namespace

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
    if (std::optional<QList<float>> spare = spareFor(frames)) {
        // Cut down, not cleared: the caller writes every sample.
        spare->resize(frames);
        return std::move(*spare);
    }
    return freshChannel(frames, frames);
}

QList<float> PCM::channelToFill(qint64 frames)
{
    if (std::optional<QList<float>> spare = spareFor(frames)) {
        spare->resize(0);  // keeps its room
        return std::move(*spare);
    }
    return frames > 0 ? freshChannel(frames, 0) : QList<float>();
}

void PCM::recycle(PCM &&pcm)
{
    QList<QList<float>> channels = std::move(pcm.channels);
    pcm.channels = {};
    // Dropped outside the lock: freeing a long channel gives its pages back, which takes a while.
    std::vector<QList<float>> dropped;
    {
        Spares &s = spares();
        QMutexLocker lock(&s.mutex);
        const qint64 bound = std::min(SoundMemory::sampleLimit(), spareSamplesAtMost);
        // Shared channels belong to someone else too (the memo, a copy being played or written).
        for (QList<float> &list : channels) {
            if (!list.isDetached() || roomOf(list) < spareMinimum || list.capacity() > bound)
                continue;
            s.samples += list.capacity();
            s.lists.push_back(std::move(list));
        }
        while (!s.lists.empty() && (int(s.lists.size()) > sparesAtMost || s.samples > bound)) {
            s.samples -= s.lists.front().capacity();
            dropped.push_back(std::move(s.lists.front()));
            s.lists.pop_front();
        }
    }
}

void PCM::dropSpareChannels()
{
    std::deque<QList<float>> dropped;
    Spares &s = spares();
    QMutexLocker lock(&s.mutex);
    dropped.swap(s.lists);
    s.samples = 0;
    lock.unlock();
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
