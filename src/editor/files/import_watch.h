#pragma once

// An import that runs off the main thread (a PDF page, a picture being decoded) as the window
// follows it: its progress in the model's importProgress while it runs, and its cancellation.

#include "pdf/pdf_progress.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorl {

// Follows one import into the model's importProgress while it runs: the newest import owns the
// display, and its end (or a cancel) hides it. Every import under way is listed in `underWay`,
// so that the program's end can cancel them all.
class ImportWatch {
public:
    ImportWatch(QObject *model, std::function<void(std::optional<double>)> report,
                std::shared_ptr<PDFImportProgress> &slot, std::vector<std::weak_ptr<PDFImportProgress>> &underWay)
        : progress(std::make_shared<PDFImportProgress>()), report_(std::move(report)), slot_(slot)
    {
        slot_ = progress;
        std::erase_if(underWay, [](const std::weak_ptr<PDFImportProgress> &p) { return p.expired(); });
        underWay.push_back(progress);
        report_(0.0);
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, model, [this] {
            if (slot_ == progress && !progress->isCancelled())
                report_(progress->fraction());
        });
        timer_.start();
    }
    ImportWatch(const ImportWatch &) = delete;
    ImportWatch &operator=(const ImportWatch &) = delete;

    // Only while the model lives.
    void finish()
    {
        timer_.stop();
        if (slot_ == progress) {
            slot_.reset();
            report_(std::nullopt);
        }
    }

    const std::shared_ptr<PDFImportProgress> progress;

private:
    std::function<void(std::optional<double>)> report_;
    std::shared_ptr<PDFImportProgress> &slot_;
    QTimer timer_;
};

}  // namespace quorl
