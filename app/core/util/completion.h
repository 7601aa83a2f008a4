#pragma once
// The hand-off between threads, half two: a one-shot answer that any number
// of coroutines on one thread (the one that created it) wait for. It may be
// settled from any thread: a settlement from elsewhere is carried over to the
// waiting thread first. Whoever holds the shared pointer keeps the answer
// alive, so a waiter is never left suspended on an object that went away.
#include "core/util/next_signal.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CompletionSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

// The value of a completion that only says "done".
struct CompletionDone {};

template <typename T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
public:
    static std::shared_ptr<Completion> create() { return std::make_shared<Completion>(); }

    // The waiting thread only.
    bool isSettled() const { return m_value.has_value() || m_error; }

    // Any thread; only the first settlement counts.
    void resolve(T value)
    {
        if (!onHomeThread()) {
            carryOver([value = std::move(value)](Completion &self) mutable { self.resolve(std::move(value)); });
            return;
        }
        if (isSettled())
            return;
        m_value = std::move(value);
        Q_EMIT m_signal.settled();
    }

    void reject(std::exception_ptr error)
    {
        if (!onHomeThread()) {
            carryOver([error](Completion &self) { self.reject(error); });
            return;
        }
        if (isSettled())
            return;
        m_error = std::move(error);
        Q_EMIT m_signal.settled();
    }

    // The answer; rethrows the failure it was rejected with.
    static QCoro::Task<T> wait(std::shared_ptr<Completion> self)
    {
        if (!self->isSettled())
            co_await nextSignal(&self->m_signal, &CompletionSignal::settled);
        if (self->m_error)
            std::rethrow_exception(self->m_error);
        // A copy: co_return of a stored lvalue would move it out, and other
        // waiters still need it.
        co_return T(*self->m_value);
    }

    // True when settled within the limit (the answer is then read with wait()).
    static QCoro::Task<bool> waitFor(std::shared_ptr<Completion> self, std::chrono::milliseconds limit)
    {
        if (!self->isSettled())
            co_await nextSignal(&self->m_signal, &CompletionSignal::settled, limit);
        co_return self->isSettled();
    }

private:
    bool onHomeThread() const { return QThread::currentThread() == m_signal.thread(); }

    template <typename F>
    void carryOver(F settle)
    {
        QMetaObject::invokeMethod(
            &m_signal, [self = this->shared_from_this(), settle = std::move(settle)]() mutable { settle(*self); },
            Qt::QueuedConnection);
    }

    CompletionSignal m_signal;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};
