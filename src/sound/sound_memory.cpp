/*
 * Decides how much sound may be held in memory and words the errors for going over. The length
 * checks compare frames times channels with one process-wide sample limit, which is either set
 * explicitly or derived from the machine's memory. The headroom check instead reads the process's
 * current memory state each time. Error builders return a MediaError and leave the throwing to
 * their caller.
 */
#include "sound_memory.h"

#include "pcm_buffer.h"

#include "model/process_memory.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quorl::SoundMemory {
namespace {

// 2^29 samples, or 2 GiB as 32-bit floats; in stereo at 48 kHz that is 1:33:12.
constexpr qint64 ceiling = qint64(1) << 29;
std::atomic<qint64> chosenLimit{0};  // 0: the machine's

QString fitsText(qint64 channels, double rate)
{
    return clockText(rate > 0 ? double(sampleLimit() / std::max<qint64>(channels, 1)) / rate : 0);
}

}  // namespace

// The product is taken in double, so a huge frame count can't overflow an integer and pass as
// small.
bool fits(double frames, int channels)
{
    return frames * double(std::max(channels, 1)) <= double(sampleLimit());
}

// Allows one sample for every 64 usable bytes: 8 GiB gives 2^27 samples, and from 32 GiB upwards
// the ceiling applies. The result is at least 1.
qint64 sampleLimitFor(quint64 usableBytes)
{
    return std::clamp<qint64>(qint64(std::min<quint64>(usableBytes / 64, quint64(ceiling))), 1, ceiling);
}

qint64 sampleLimit()
{
    if (const qint64 chosen = chosenLimit.load(); chosen > 0)
        return chosen;
    // Worked out once, on the first call that finds no chosen limit; later changes in the
    // machine's memory don't move it.
    static const qint64 machine = [] {
        const quint64 usable = ProcessMemory::limit(ProcessMemory::read());
        return usable && usable != ~quint64(0) ? sampleLimitFor(usable) : ceiling;
    }();
    return machine;
}

// An empty value returns to the machine's limit. Zero and negative values become 1, because a
// stored 0 means that nothing was chosen.
void setSampleLimit(std::optional<qint64> samples)
{
    chosenLimit.store(samples ? std::max<qint64>(*samples, 1) : 0);
}

// Drops fractions and leaves hours unpadded, so 3725.9 gives 1:02:05; negative and non-finite
// input gives 0:00:00.
QString clockText(double seconds)
{
    const qint64 whole = std::isfinite(seconds) ? qint64(std::max(seconds, 0.0)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void checkDecodedLength(const QString &name, qint64 frames, int channels, double rate)
{
    if (!fits(double(frames), channels))
        throw tooLong(name, frames, channels, rate);
}

// Without a frame count the message states only what fits, for sounds whose length isn't known.
MediaError tooLong(const QString &name, std::optional<qint64> frames, int channels, double rate)
{
    if (!frames)
        return MediaError(QStringLiteral("%1 is too long to process: at most %2 of it fits in memory.")
                              .arg(name, fitsText(channels, rate)));
    return MediaError(QStringLiteral("%1 is too long to process: it lasts %2, and at most %3 of it fits in memory.")
                          .arg(name, clockText(rate > 0 ? double(*frames) / rate : 0), fitsText(channels, rate)));
}

void checkResultLength(const QString &title, qint64 frames, int channels, double rate)
{
    if (!fits(double(frames), channels))
        throw resultTooLong(title, frames, channels, rate);
}

MediaError resultTooLong(const QString &title, std::optional<qint64> frames, int channels, double rate)
{
    if (!frames)
        return MediaError(QStringLiteral("%1 would make the sound too long to process: at most %2 fits in memory.")
                              .arg(title, fitsText(channels, rate)));
    return MediaError(
        QStringLiteral("%1 would make the sound too long to process: it would last %2, and at most %3 fits in memory.")
            .arg(title, clockText(rate > 0 ? double(*frames) / rate : 0), fitsText(channels, rate)));
}

void checkHeadroom(qint64 bytes, const QString &doing)
{
    // The address-space limit and the memory group's bind at once; the machine's memory alone
    // is kept far off by the length limit.
    const auto tooLittle = [&] {
        ProcessMemory::Reading memory = ProcessMemory::read();
        if (!memory.addressSpace && !memory.group)
            return false;
        memory.physical = 0;
        return ProcessMemory::left(memory) < quint64(std::max<qint64>(bytes, 0));
    };
    // The second call reads memory afresh, so it counts whatever dropping the spare channels
    // released; only if that is still too little does the check throw.
    if (!tooLittle())
        return;
    // Spare channels kept for reuse are the first to go.
    PCM::dropSpareChannels();
    if (tooLittle())
        throw outOfMemory(doing);
}

// `doing` completes the sentence after "to", so it has to be a verb phrase.
MediaError outOfMemory(const QString &doing)
{
    return MediaError(QStringLiteral("There isn't enough memory to %1.").arg(doing));
}

}  // namespace quorl::SoundMemory
