#pragma once

// Holds the thread documents are written on until released: a save asked for meanwhile waits
// behind it, however fast the machine, and lasts as long as the test needs.

#include "editor/files/document_io.h"

#include <QFuture>
#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace quorl::test {

class HeldWrites {
public:
    HeldWrites() : gate_(std::make_shared<QSemaphore>())
    {
        // Let go in the end all the same, so that a window wrongly waiting on the thread fails
        // its test instead of hanging it.
        holder_ = QtConcurrent::run(&documentWrites(), [gate = gate_] { gate->tryAcquire(1, 120000); });
    }
    ~HeldWrites() { gate_->release(); }
    HeldWrites(const HeldWrites &) = delete;
    HeldWrites &operator=(const HeldWrites &) = delete;

private:
    std::shared_ptr<QSemaphore> gate_;
    QFuture<void> holder_;
};

}  // namespace quorl::test
