#pragma once
// Runs a coroutine to completion inside a test (nested loop, tests only).
// Unlike QCoro::waitFor, an exception thrown by the task ends the wait and is
// rethrown here instead of leaving the loop running forever.
#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace testsupport {
namespace detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, QEventLoop &loop, bool &done, std::optional<T> &result,
                    std::exception_ptr &error)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, QEventLoop &loop, bool &done, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto running = detail::drive<T>(std::move(task), loop, done, result, error);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto running = detail::driveVoid(std::move(task), loop, done, error);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}
} // namespace testsupport
