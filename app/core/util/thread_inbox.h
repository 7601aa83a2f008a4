#pragma once
// The hand-off between threads, half one: a thread's inbox. Any thread posts a
// message, moved in, so only copies cross; the messages are handled one at a
// time, in posting order, on the thread of the inbox's receiver object. Once
// the inbox is closed (by anyone, from any thread) nothing posted later and
// nothing still queued is handled. The answer comes back the same way, or
// through a Completion the asking thread awaits (core/util/completion.h).
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <functional>
#include <memory>

template <typename M>
class ThreadInbox : public std::enable_shared_from_this<ThreadInbox<M>> {
public:
    using Handler = std::function<void(M &&)>;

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
        // Posted while holding the lock: the receiver cannot be closed and
        // deleted between the check and the post, and posts from one thread
        // keep their order.
        QMetaObject::invokeMethod(
            m_receiver, [self = this->shared_from_this(), m = std::move(message)]() mutable { self->deliver(std::move(m)); },
            Qt::QueuedConnection);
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

    void deliver(M &&message)
    {
        if (isClosed())
            return;
        // The handler may close this inbox and drop the last outside reference.
        const auto keepAlive = this->shared_from_this();
        m_handler(std::move(message));
    }

    mutable QMutex m_mutex;
    QObject *m_receiver;
    bool m_closed = false;
    Handler m_handler;  // called on the receiver's thread only
};
