#include "render/parallel_rows.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace quorl {

namespace {

thread_local bool rowsHere = false;

}  // namespace

RowsOnThisThread::RowsOnThisThread() : before_(std::exchange(rowsHere, true)) {}

RowsOnThisThread::~RowsOnThisThread() { rowsHere = before_; }

void parallelRows(int rows, std::size_t rowCost, const std::function<void(int from, int to)> &work)
{
    if (rows <= 0)
        return;
    constexpr std::size_t minimumJob = 1 << 16;
    const int threads = std::max(1, QThread::idealThreadCount());
    if (rows < 2 || threads < 2 || rowsHere || std::size_t(rows) * rowCost < minimumJob) {
        work(0, rows);
        return;
    }
    // A few chunks per thread evens out rows of unequal cost.
    const int chunks = std::min(rows, threads * 4);
    std::vector<std::pair<int, int>> ranges;
    ranges.reserve(std::size_t(chunks));
    for (int c = 0; c < chunks; ++c)
        ranges.emplace_back(int(qint64(rows) * c / chunks), int(qint64(rows) * (c + 1) / chunks));
    // blockingMap only starts pool threads that are free and runs the rest itself.
    QtConcurrent::blockingMap(ranges, [&work](const std::pair<int, int> &r) { work(r.first, r.second); });
}

}  // namespace quorl
