#pragma once
// Runs a coroutine to completion inside a test (nested loop, tests only).
#include <qcoro/qcorotask.h>

namespace testsupport {
template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
} // namespace testsupport
