#pragma once
// A one-shot result that any number of main-thread coroutines can wait for.
// Whoever holds the shared pointer keeps the result alive, so a waiter is never
// left suspended on an object that went away.
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

class LumeoCompletionSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

template <typename T>
class LumeoCompletion {
public:
    static std::shared_ptr<LumeoCompletion> create() { return std::make_shared<LumeoCompletion>(); }

    bool isSettled() const { return m_value.has_value() || m_error; }

    void resolve(T value)
    {
        if (isSettled())
            return;
        m_value = std::move(value);
        Q_EMIT m_signal.settled();
    }

    void reject(std::exception_ptr error)
    {
        if (isSettled())
            return;
        m_error = std::move(error);
        Q_EMIT m_signal.settled();
    }

    // The result; rethrows the failure it was rejected with.
    static QCoro::Task<T> wait(std::shared_ptr<LumeoCompletion> self)
    {
        if (!self->isSettled())
            co_await qCoro(&self->m_signal, &LumeoCompletionSignal::settled);
        if (self->m_error)
            std::rethrow_exception(self->m_error);
        // A copy: co_return of a stored lvalue would move it out, and other
        // waiters still need it.
        co_return T(*self->m_value);
    }

    // True when settled within the limit (the result is then read with wait()).
    static QCoro::Task<bool> waitFor(std::shared_ptr<LumeoCompletion> self, std::chrono::milliseconds limit)
    {
        if (!self->isSettled())
            co_await qCoro(&self->m_signal, &LumeoCompletionSignal::settled, limit);
        co_return self->isSettled();
    }

private:
    LumeoCompletionSignal m_signal;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// The value of a completion that only signals "done".
struct LumeoDone {};
