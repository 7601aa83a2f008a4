#pragma once
// Waiting in a coroutine for the next emission of a signal, optionally with a
// time limit.
//
// Why not qCoro(obj, &signal): its awaiter lives in the coroutine frame and is
// reached through a queued call per emission. A second emission (or one racing
// the time limit) leaves a queued call behind after the coroutine has resumed
// and its frame is gone, and that call then runs on freed memory.
//
// Here the waiting state is shared: the signal and the timer only hold weak
// references to it, only the first event counts, and the resumption is posted
// to the waiting thread, so it never runs inside the emitter's call.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace nextsignal_detail {

// What one emission carries: the argument itself for one, a tuple otherwise.
template <typename>
struct Arguments;
template <typename R, typename C, typename... A>
struct Arguments<R (C::*)(A...)> {
    using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <typename R, typename C, typename A>
struct Arguments<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};

template <typename Value>
struct State {
    // Context of every connection made for this wait: it lives on the waiting
    // thread, so emissions from other threads are carried over to it, and its
    // end drops whatever is still queued for it.
    QObject context;
    std::coroutine_handle<> waiting;
    std::optional<Value> value;
    bool ended = false;
    QMetaObject::Connection emitted;
    QMetaObject::Connection gone;
    std::unique_ptr<QTimer> timer;

    ~State()
    {
        QObject::disconnect(emitted);
        QObject::disconnect(gone);
    }

    // The first event ends the wait; the coroutine goes on from the event loop.
    static void end(const std::weak_ptr<State> &weak)
    {
        const auto self = weak.lock();
        if (!self || self->ended)
            return;
        self->ended = true;
        QObject::disconnect(self->emitted);
        QObject::disconnect(self->gone);
        if (self->timer)
            self->timer->stop();
        // No context object: the call must not be dropped with a context the
        // coroutine may destroy while it runs. It only holds a weak reference.
        QTimer::singleShot(0, [weak] {
            if (const auto alive = weak.lock(); alive && alive->waiting)
                std::exchange(alive->waiting, nullptr).resume();
        });
    }
};

template <typename T, typename Signal>
class Awaiter {
public:
    using Value = typename Arguments<Signal>::type;

    Awaiter(T *object, Signal signal, std::chrono::milliseconds limit)
        : m_object(object), m_signal(signal), m_limit(limit), m_state(std::make_shared<State<Value>>())
    {}

    bool await_ready() const noexcept { return m_object.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto &state = *m_state;
        state.waiting = waiting;
        const std::weak_ptr<State<Value>> weak = m_state;
        state.emitted = QObject::connect(m_object.data(), m_signal, &state.context, [weak](auto &&...args) {
            if (const auto self = weak.lock(); self && !self->ended)
                self->value.emplace(std::forward<decltype(args)>(args)...);
            State<Value>::end(weak);
        });
        // An object that goes away will not emit any more.
        state.gone =
            QObject::connect(m_object.data(), &QObject::destroyed, &state.context, [weak] { State<Value>::end(weak); });
        if (m_limit.count() >= 0) {
            state.timer = std::make_unique<QTimer>();
            state.timer->setSingleShot(true);
            QObject::connect(state.timer.get(), &QTimer::timeout, &state.context, [weak] { State<Value>::end(weak); });
            state.timer->start(m_limit);
        }
    }

    // Empty when the time ran out or the object went away.
    std::optional<Value> await_resume() { return std::move(m_state->value); }

private:
    QPointer<T> m_object;
    Signal m_signal;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<State<Value>> m_state;
};

} // namespace nextsignal_detail

// co_await nextSignal(obj, &Class::signal[, limit]): the emission's arguments,
// or nothing when the limit passed or obj went away first.
template <typename T, typename Signal>
auto nextSignal(T *object, Signal signal, std::chrono::milliseconds limit = std::chrono::milliseconds(-1))
{
    return nextsignal_detail::Awaiter<T, Signal>(object, signal, limit);
}
