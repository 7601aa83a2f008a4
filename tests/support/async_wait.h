#pragma once
// Runs a coroutine to completion inside a test (nested loop, tests only).
// A failure of the task is rethrown here; QCoro::waitFor alone would keep
// waiting forever for a task that throws.
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace testsupport {
namespace detail {
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr &error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

template <typename T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(detail::capture(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::captureVoid(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// The text of the task's failure; empty when it succeeds.
template <typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
} // namespace testsupport
