#pragma once
// The hand-off between threads, half one: a thread's inbox. Any thread posts a
// message, moved in, so only copies cross; the messages are handled one at a
// time, in posting order, on the thread of the inbox's receiver object. Once
// the inbox is closed (by anyone, from any thread) nothing posted later and
// nothing still queued is handled. The answer comes back the same way, or
// through a Completion the asking thread awaits (core/util/completion.h).
//
// Messages wait in the inbox's own queue and are handled in slices of at most
// `kSliceMs`: a flood of messages (tens of thousands of engine events) costs
// one queued call per slice, and the receiving thread's event loop runs timers,
// input and painting between slices instead of only after the last message.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

template <typename M>
class ThreadInbox : public std::enable_shared_from_this<ThreadInbox<M>> {
public:
    using Handler = std::function<void(M &&)>;

    // How long one turn of the receiving thread's event loop handles messages.
    static constexpr qint64 kSliceMs = 4;

    // `receiver` lives on the receiving thread; close the inbox before deleting it.
    static std::shared_ptr<ThreadInbox> open(QObject *receiver, Handler handler)
    {
        return std::shared_ptr<ThreadInbox>(new ThreadInbox(receiver, std::move(handler)));
    }

    // Any thread. False once the inbox is closed (the message is dropped).
    bool post(M message)
    {
        QMutexLocker lock(&m_mutex);
        if (m_closed)
            return false;
        m_queue.push_back(std::move(message));
        scheduleLocked();
        return true;
    }

    // Any thread.
    void close()
    {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
    }

    bool isClosed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_closed;
    }

private:
    ThreadInbox(QObject *receiver, Handler handler) : m_receiver(receiver), m_handler(std::move(handler)) {}

    // With the lock held. Queued while holding it: the receiver cannot be
    // closed and deleted between the check and the call. While messages wait
    // one call is always queued, so a handler that runs a local event loop
    // still sees the next message, as it would with one call per message.
    void scheduleLocked()
    {
        if (m_scheduled || m_queue.empty())
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(m_receiver, [self = this->shared_from_this()] { self->drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        // The handler may close this inbox and drop the last outside reference.
        const auto keepAlive = this->shared_from_this();
        QElapsedTimer slice;
        slice.start();
        {
            QMutexLocker lock(&m_mutex);
            m_scheduled = false;
        }
        for (;;) {
            std::optional<M> message;
            {
                QMutexLocker lock(&m_mutex);
                if (m_closed) {
                    // Dropped here, on the receiving thread, as handled ones are.
                    std::deque<M> dropped;
                    dropped.swap(m_queue);
                    lock.unlock();
                    return;
                }
                if (m_queue.empty())
                    return;
                message.emplace(std::move(m_queue.front()));
                m_queue.pop_front();
                scheduleLocked();
            }
            m_handler(std::move(*message));
            // The rest waits for the queued call: the event loop runs first.
            if (slice.elapsed() >= kSliceMs)
                return;
        }
    }

    mutable QMutex m_mutex;
    QObject *m_receiver;
    bool m_closed = false;
    bool m_scheduled = false;  // a drain call is queued
    std::deque<M> m_queue;
    Handler m_handler;  // called on the receiver's thread only
};
