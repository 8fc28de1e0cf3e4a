#pragma once

// The memory the images of one import may take, shared by the pages interpreted side by side.
// A page holds what it decodes, the layers it makes and the data its decoders work from while it
// runs, and the pixels its layers keep once it is done; all of it together never passes the
// limit at once. Whether an import fits is what the pages read one after another would find:
// a page is refused only when its own images do not fit beside what the pages before it keep;
// the pages after it, should they hold what it lacks, give it back and are read again after it.

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace quorl {

class PDFImageBudget {
public:
    // `outside`: what is held already beside the import (the document a page is placed into),
    // never given back while the import runs.
    explicit PDFImageBudget(quint64 limit = std::numeric_limits<quint64>::max(), quint64 outside = 0)
        : limit_(limit), held_(outside), peak_(outside)
    {
    }
    PDFImageBudget(const PDFImageBudget &) = delete;
    PDFImageBudget &operator=(const PDFImageBudget &) = delete;

    quint64 limit() const { return limit_; }
    // What the pages hold now (with what is held outside), and the most they held at once so far.
    quint64 held() const;
    quint64 peak() const;

    enum class Take {
        taken,
        refused,  // the page's images do not fit beside what the pages before it keep
        yielded,  // the page must give way to one before it: it ends holding nothing
    };

    // The page (numbered from 1) begins: it holds nothing yet. Pages begin in page order, but
    // for those read again after giving way; beginning again changes nothing.
    void begin(int page);
    // Takes bytes for the page. Short of room while pages before it run, it waits for them.
    Take take(int page, quint64 bytes);
    void giveBack(int page, quint64 bytes);
    // The page's run ended: from now on it holds `kept` (what its layers keep, no more than it
    // held). Nothing, and nothing returned, when it was asked to give way meanwhile; otherwise
    // the most it held at once while it ran.
    std::optional<quint64> end(int page, quint64 kept);
    // Its result is where it stays: the page is done, unless it was asked to give way meanwhile;
    // then `drop` lets its result go, it holds nothing, and the answer is false.
    bool finish(int page, const std::function<void()> &drop);
    // The page ended without a result: it holds nothing.
    void abandon(int page);
    // Pages from this one on, done or not, hold nothing from now on (read again or left out).
    void forgetFrom(int page);
    // Whether the page must stop, give back all it holds and be read again.
    bool mustYield(int page) const { return page >= yieldFrom_.load(std::memory_order_relaxed); }
    // Called, on the thread of the page that needs the room and before it is used, for a page
    // done that gives its room back: its result must go (and be made again later). Without
    // one, its result is simply no longer counted.
    void onGiveBack(std::function<void(int page)> drop) { drop_ = std::move(drop); }

private:
    struct Page {
        quint64 bytes = 0;
        quint64 peak = 0;
        bool running = false;
    };
    static constexpr int nobody = std::numeric_limits<int>::max();

    void release(std::map<int, Page>::iterator it);
    quint64 heldAfter(int page) const;
    // Done giving way: no page asked to is still running.
    void settle();

    const quint64 limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Page> pages_;
    quint64 held_;
    quint64 peak_;
    std::atomic<int> yieldFrom_{nobody};
    std::function<void(int)> drop_;
};

}  // namespace quorl
