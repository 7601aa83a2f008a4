#pragma once
// Waits for a task in a test and rethrows its failure. (A plain QCoro::waitFor
// never returns when the task throws: the failure stays in its helper task.)
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace gavrintest {
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capture(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

// A task's failure, boxed: a task cannot yield a bare exception_ptr.
struct Failure {
    std::exception_ptr error;
};

inline QCoro::Task<Failure> captureVoid(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
        co_return Failure{nullptr};
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
}

template <typename T>
T await(QCoro::Task<T> task)
{
    auto [value, error] = QCoro::waitFor(capture(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<> task)
{
    if (std::exception_ptr error = QCoro::waitFor(captureVoid(std::move(task))).error)
        std::rethrow_exception(error);
}
} // namespace gavrintest
