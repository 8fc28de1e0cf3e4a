/*
 * Shares one byte limit among pages decoded on several threads, favouring the lowest page still
 * running. A page calls begin, take and giveBack while it works, then end and finish, or abandon
 * if it has no result. One mutex guards the page map and the totals. A page short of room waits
 * while an earlier one runs; once it is the first running, it makes later pages yield through
 * yieldFrom_, and calls that free room wake the waiters.
 */
#include "pdf_image_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorl {

quint64 PDFImageBudget::held() const
{
    const std::lock_guard lock(mutex_);
    return held_;
}

quint64 PDFImageBudget::peak() const
{
    const std::lock_guard lock(mutex_);
    return peak_;
}

void PDFImageBudget::begin(int page)
{
    const std::lock_guard lock(mutex_);
    // Entered before any bytes are taken, because take() finds earlier pages by looking for the
    // first running entry in the map.
    pages_[page].running = true;
}

quint64 PDFImageBudget::heldAfter(int page) const
{
    quint64 bytes = 0;
    for (auto it = pages_.upper_bound(page); it != pages_.end(); ++it)
        bytes += it->second.bytes;
    return bytes;
}

PDFImageBudget::Take PDFImageBudget::take(int page, quint64 bytes)
{
    std::unique_lock lock(mutex_);
    pages_[page].running = true;
    for (;;) {
        if (mustYield(page))
            return Take::yielded;
        // held_ may start above limit_ through the outside share, so it is compared first;
        // otherwise the unsigned subtraction would wrap.
        if (held_ <= limit_ && bytes <= limit_ - held_) {
            Page &p = pages_[page];
            p.bytes += bytes;
            p.peak = std::max(p.peak, p.bytes);
            held_ += bytes;
            peak_ = std::max(peak_, held_);
            return Take::taken;
        }
        const auto first = std::find_if(pages_.begin(), pages_.end(), [](const auto &p) { return p.second.running; });
        if (first->first == page) {
            // Every page before this one is done: what they keep stays, and what the pages after
            // it hold is theirs only while the pages before them leave it free.
            const quint64 later = heldAfter(page);
            // With a limit of 100, this page holding 30 and later ones 50, a request for 40 fits
            // once they yield (40 <= 100 - 30), but one for 80 is refused.
            if (later == 0 || held_ - later > limit_ || bytes > limit_ - (held_ - later))
                return Take::refused;
            // Set before the lock is dropped, so that later pages asking for room or finishing
            // meanwhile already see that they must yield.
            yieldFrom_.store(page + 1);
            std::vector<int> done;
            for (auto it = pages_.upper_bound(page); it != pages_.end(); ++it)
                if (!it->second.running)
                    done.push_back(it->first);
            // Their room is free once what they made is gone: not before.
            if (drop_ && !done.empty()) {
                lock.unlock();
                for (const int d : done)
                    drop_(d);
                lock.lock();
            }
            // The map may have changed while unlocked, so each page is looked up again and skipped
            // if it is gone or running.
            for (const int d : done)
                if (const auto it = pages_.find(d); it != pages_.end() && !it->second.running)
                    release(it);
            settle();
            changed_.notify_all();
            // Those done gave it back at once; those running do at their next step.
            if (heldAfter(page) == 0)
                continue;
        }
        // Pages before it may free what they hold, or the pages after it give theirs back.
        changed_.wait(lock);
    }
}

void PDFImageBudget::giveBack(int page, quint64 bytes)
{
    const std::lock_guard lock(mutex_);
    const auto it = pages_.find(page);
    if (it == pages_.end())
        return;
    // Clamped so that returning too much cannot wrap the unsigned counts.
    bytes = std::min(bytes, it->second.bytes);
    it->second.bytes -= bytes;
    held_ -= bytes;
    changed_.notify_all();
}

void PDFImageBudget::release(std::map<int, Page>::iterator it)
{
    held_ -= it->second.bytes;
    pages_.erase(it);
}

void PDFImageBudget::settle()
{
    const int from = yieldFrom_.load();
    if (from == nobody)
        return;
    // One page still running at or past the mark keeps it in place; the last to leave clears it.
    for (auto it = pages_.lower_bound(from); it != pages_.end(); ++it)
        if (it->second.running)
            return;
    yieldFrom_.store(nobody);
}

std::optional<quint64> PDFImageBudget::end(int page, quint64 kept)
{
    const std::lock_guard lock(mutex_);
    auto it = pages_.find(page);
    if (it == pages_.end())
        it = pages_.emplace(page, Page()).first;
    if (mustYield(page)) {
        release(it);
        settle();
        changed_.notify_all();
        return std::nullopt;
    }
    // The page stays marked as running until finish(), so take() does not yet count it among the
    // done pages whose results it drops.
    Page &p = it->second;
    kept = std::min(kept, p.bytes);
    held_ -= p.bytes - kept;
    p.bytes = kept;
    changed_.notify_all();
    return p.peak;
}

bool PDFImageBudget::finish(int page, const std::function<void()> &drop)
{
    const std::lock_guard lock(mutex_);
    auto it = pages_.find(page);
    if (mustYield(page)) {
        // Runs with the mutex held, unlike drop_ in take(), so it must not call back into the
        // budget.
        drop();
        if (it != pages_.end())
            release(it);
        settle();
        changed_.notify_all();
        return false;
    }
    if (it != pages_.end())
        it->second.running = false;
    changed_.notify_all();
    return true;
}

void PDFImageBudget::abandon(int page)
{
    const std::lock_guard lock(mutex_);
    if (const auto it = pages_.find(page); it != pages_.end())
        release(it);
    settle();
    changed_.notify_all();
}

void PDFImageBudget::forgetFrom(int page)
{
    const std::lock_guard lock(mutex_);
    for (auto it = pages_.lower_bound(page); it != pages_.end();) {
        held_ -= it->second.bytes;
        it = pages_.erase(it);
    }
    settle();
    changed_.notify_all();
}

}  // namespace quorl
