#pragma once

// Progress and cancellation of one import, shared between the thread that imports and the one
// that shows the progress: every member is atomic.

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace quorl {

class PDFImportProgress {
public:
    // Asks the import to stop; it ends at the next check and places nothing.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

    // 0 before the first page, 1 when every page is done.
    double fraction() const
    {
        const std::lock_guard lock(mutex_);
        const int total = total_.load();
        if (total <= 0)
            return 0;
        const double page = std::clamp(pageFraction_.load(), 0.0, 1.0);
        return std::clamp((done_.load() + page) / total, 0.0, 1.0);
    }

    // ---- the import's side ----
    // Pages are interpreted on several threads at once: what they report only ever grows, so
    // that the progress shown never goes back.
    void setPageCount(int total) { total_.store(total); }
    void setPagesDone(int done)
    {
        const std::lock_guard lock(mutex_);
        if (done <= done_.load())
            return;
        done_.store(done);
        pageFraction_.store(0);
    }
    void setPageFraction(double f)
    {
        const std::lock_guard lock(mutex_);
        if (f > pageFraction_.load())
            pageFraction_.store(f);
    }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<int> total_{0};
    std::atomic<int> done_{0};
    std::atomic<double> pageFraction_{0};
    mutable std::mutex mutex_;  // keeps a page's fraction from landing after the next page's count
};

// Thrown by an import that was cancelled; never reaches the user as an error.
struct PDFImportCancelled {};

}  // namespace quorl
