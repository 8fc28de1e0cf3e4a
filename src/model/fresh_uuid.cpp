#include "fresh_uuid.h"

#include <QRandomGenerator>

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorl {

namespace {

// Bumped in a forked child, whose threads' generators would otherwise repeat the parent's ids.
std::atomic<unsigned> forks{0};

// xoshiro256**: 256 bits of state, a period of 2^256 − 1, and a few cycles an output.
class Generator {
public:
    std::uint64_t next()
    {
        const unsigned now = forks.load(std::memory_order_relaxed);
        if (!seeded_ || seededAt_ != now)
            seed(now);
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    void seed(unsigned now)
    {
        static std::once_flag registered;
        std::call_once(registered, [] {
            pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
        });
        // The kernel's generator; the toolkit's system source should that fail.
        if (getrandom(s_, sizeof s_, 0) != ssize_t(sizeof s_))
            QRandomGenerator::system()->fillRange(s_);
        // An all-zero state would give zeros for ever.
        if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0)
            s_[0] = 0x9E3779B97F4A7C15ull;
        seeded_ = true;
        seededAt_ = now;
    }

    std::uint64_t s_[4] = {};
    bool seeded_ = false;
    unsigned seededAt_ = 0;
};

thread_local Generator generator;

}  // namespace

QUuid freshUuid()
{
    const std::uint64_t high = generator.next();
    const std::uint64_t low = generator.next();
    // Version 4 in the high nibble of the third group, the variant bits 10 in the fourth, as
    // RFC 4122 has random UUIDs.
    const auto byte = [&](int i) { return uchar(low >> (8 * i)); };
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort((high & 0x0FFF) | 0x4000),
                 uchar((byte(7) & 0x3F) | 0x80), byte(6), byte(5), byte(4), byte(3), byte(2), byte(1), byte(0));
}

}  // namespace quorl
