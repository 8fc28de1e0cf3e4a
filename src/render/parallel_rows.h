#pragma once

// Rows of an image pass (compositing, effects, textures) split across the worker threads.

#include <cstddef>
#include <functional>

namespace quorl {

// Calls work(from, to) over [0, rows) in chunks, on the global thread pool when the job is big
// enough to pay for it (rowCost: rough operations per row). Returns when every chunk is done;
// the calling thread takes part, so it is safe from inside a pool thread.
void parallelRows(int rows, std::size_t rowCost, const std::function<void(int from, int to)> &work);

// While one lives, parallelRows on its thread does all the work there: for work that runs beside
// as many others as there are threads already, where waking more would only cost.
class RowsOnThisThread {
public:
    RowsOnThisThread();
    ~RowsOnThisThread();
    RowsOnThisThread(const RowsOnThisThread &) = delete;
    RowsOnThisThread &operator=(const RowsOnThisThread &) = delete;

private:
    bool before_;
};

}  // namespace quorl
