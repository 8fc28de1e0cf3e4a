#pragma once

// Runs a command's task to its end in a nested event loop and hands back its value or the
// message it failed with. QCoro's own waitFor never returns when the task throws.

#include "model/json_io.h"

#include <QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace quorl::test {

template <class T>
struct Settled {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    QString error;  // a ModelError's message; "?" for any other exception
    bool done = false;
};

template <class T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Settled<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value = true;
        } else {
            out->value = co_await task;
        }
    } catch (const ModelError &e) {
        out->error = e.message();
    } catch (...) {
        out->error = QStringLiteral("?");
    }
    out->done = true;
}

// Waits up to two minutes (the machine may be busy); a task still running then fails the test.
template <class T>
Settled<T> settle(QCoro::Task<T> task)
{
    auto out = std::make_shared<Settled<T>>();
    settleInto<T>(std::move(task), out);
    if (!out->done) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return out->done; }, 120000)) << "the task did not end";
    }
    return *out;
}

// The task's value; a failure of the test when it threw.
template <class T>
auto await(QCoro::Task<T> task)
{
    Settled<T> s = settle(std::move(task));
    EXPECT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    if constexpr (!std::is_void_v<T>)
        return s.value.value_or(T());
}

}  // namespace quorl::test
