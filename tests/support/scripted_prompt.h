#pragma once
// A dialog stand-in for actions that ask through an awaitable prompt: it
// answers at once with a fixed value and hands each question's arguments to
// `record` (when given).
#include <functional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace testsupport {

template <typename R, typename... Args>
std::function<QCoro::Task<R>(Args...)>
scriptedPrompt(R answer, std::type_identity_t<std::function<void(const Args &...)>> record = {})
{
    return [answer, record](Args... args) -> QCoro::Task<R> {
        if (record)
            record(args...);
        co_return answer;
    };
}

} // namespace testsupport
