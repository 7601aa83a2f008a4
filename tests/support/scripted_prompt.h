#pragma once
// Dialog stand-ins for actions that ask through an awaitable prompt: they
// answer at once and hand each question's arguments to `record` (when given).
#include "core/util/answer_save.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace testsupport {

// Answers a fixed value.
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

// A dialog that saves before it closes, as the real ones do: the user submits
// `typed` once (none: cancels). Stored, it answers `typed`; refused, the
// dialog stays open and the user then cancels. Each save's outcome is
// appended to `saves` (when given).
template <typename T, typename... Args>
std::function<QCoro::Task<std::optional<T>>(Args..., AnswerSave<T>)>
savingPrompt(std::optional<T> typed, QList<bool> *saves = nullptr,
             std::type_identity_t<std::function<void(const Args &...)>> record = {})
{
    return [typed, saves, record](Args... args, AnswerSave<T> save) -> QCoro::Task<std::optional<T>> {
        if (record)
            record(args...);
        if (!typed)
            co_return std::nullopt;
        auto saving = save(*typed);
        const bool saved = co_await std::move(saving);
        if (saves)
            saves->append(saved);
        co_return saved ? typed : std::nullopt;
    };
}

// Collects what an action shows the user.
inline FailureSink collectInto(QStringList *shown)
{
    return [shown](QString message) { shown->append(message); };
}

} // namespace testsupport
