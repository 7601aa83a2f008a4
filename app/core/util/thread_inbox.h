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
// The receiving thread takes everything waiting at once, so during a flood the
// poster rarely finds the lock taken by the receiver. The two queues trade
// their buffers instead of freeing them: at a steady pace posting allocates
// nothing (a message of the engine bridge is a few hundred bytes, and a
// queue of blocks would allocate one every other message).
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

template <typename M>
class ThreadInbox : public std::enable_shared_from_this<ThreadInbox<M>> {
public:
    using Handler = std::function<void(M &&)>;

    // How long one turn of the receiving thread's event loop handles messages.
    static constexpr qint64 kSliceMs = 4;
    // A queue's buffer beyond this many messages (left by a flood) is freed once drained.
    static constexpr std::size_t kKeptCapacity = 1024;

    // `receiver` lives on the receiving thread; close the inbox before deleting it.
    static std::shared_ptr<ThreadInbox> open(QObject *receiver, Handler handler)
    {
        return std::shared_ptr<ThreadInbox>(new ThreadInbox(receiver, std::move(handler)));
    }

    // Any thread. False once the inbox is closed (the message is dropped).
    // Not inlined: the queue's growth, inlined where a message is made, draws
    // a false warning about uninitialised members from GCC 12.
    [[gnu::noinline]] bool post(M message)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_closed.load(std::memory_order_relaxed))
                return false;
            m_queue.push_back(std::move(message));
            if (m_scheduled.exchange(true, std::memory_order_relaxed))
                return true;
        }
        queueDrain();
        return true;
    }

    // Any thread. Once it returns no call to the receiver is being queued.
    void close()
    {
        QMutexLocker calls(&m_callMutex);
        QMutexLocker lock(&m_mutex);
        m_closed.store(true, std::memory_order_release);
    }

    bool isClosed() const { return m_closed.load(std::memory_order_acquire); }

private:
    ThreadInbox(QObject *receiver, Handler handler) : m_receiver(receiver), m_handler(std::move(handler)) {}

    // Queues the drain call the flag was just set for. Not under the queue's
    // lock: posting the call wakes the receiving thread, which would then wait
    // for that lock while the poster is still in the wake-up. Under the call
    // lock instead, which close takes too: the receiver, deleted only after
    // close, cannot go between the check and the call.
    void queueDrain()
    {
        QMutexLocker calls(&m_callMutex);
        if (m_closed.load(std::memory_order_relaxed))
            return;
        QMetaObject::invokeMethod(
            m_receiver, [self = this->shared_from_this()] { self->drain(); }, Qt::QueuedConnection);
    }

    // Receiving thread. While messages wait one call is always queued, so a
    // handler that runs a local event loop still sees the next message, as it
    // would with one call per message: what is posted meanwhile queues its own
    // call, and what was taken out but not handled yet is covered here. Only
    // the receiving thread runs queued calls, so a set flag read here means a
    // call is waiting or about to be queued by a poster.
    void scheduleTaken()
    {
        if (m_scheduled.load(std::memory_order_relaxed))
            return;
        {
            QMutexLocker lock(&m_mutex);
            if (m_scheduled.exchange(true, std::memory_order_relaxed))
                return;
        }
        queueDrain();
    }

    bool takenLeft() const { return m_next != m_taken.size(); }

    // Receiving thread, without the lock: once everything taken is handled its
    // buffer is emptied for the posters (freed instead if a flood grew it).
    // During a flood what is posted joins what is left, so the handled ones
    // at the front go once they are half the buffer: it holds at most twice
    // what waits.
    void recycleTaken()
    {
        if (takenLeft()) {
            if (m_next * 2 >= m_taken.size()) {
                m_taken.erase(m_taken.begin(), m_taken.begin() + std::ptrdiff_t(m_next));
                m_next = 0;
            }
            return;
        }
        if (m_taken.capacity() > kKeptCapacity)
            std::vector<M>().swap(m_taken);
        else
            m_taken.clear();
        m_next = 0;
    }

    // With the lock held: everything posted joins what was taken before, in
    // order. When nothing taken is left the buffers trade places.
    void takeLocked()
    {
        if (m_taken.empty()) {
            m_taken.swap(m_queue);
            return;
        }
        for (M &message : m_queue)
            m_taken.push_back(std::move(message));
        m_queue.clear();
    }

    void drain()
    {
        // The handler may close this inbox and drop the last outside reference.
        const auto keepAlive = this->shared_from_this();
        QElapsedTimer slice;
        slice.start();
        {
            // This was the queued call: from here on what waits is in m_taken
            // or posted later (with a call of its own).
            recycleTaken();
            QMutexLocker lock(&m_mutex);
            m_scheduled.store(false, std::memory_order_relaxed);
            takeLocked();
        }
        for (;;) {
            if (m_closed.load(std::memory_order_acquire)) {
                // Dropped here, on the receiving thread, as handled ones are.
                std::vector<M> dropped;
                {
                    QMutexLocker lock(&m_mutex);
                    dropped.swap(m_queue);
                }
                m_taken.clear();
                m_next = 0;
                return;
            }
            if (!takenLeft()) {
                recycleTaken();
                QMutexLocker lock(&m_mutex);
                takeLocked();
                if (m_taken.empty())
                    return;
            }
            M message = std::move(m_taken[m_next++]);
            if (takenLeft())
                scheduleTaken();
            m_handler(std::move(message));
            // The rest waits for the queued call: the event loop runs first.
            if (slice.elapsed() >= kSliceMs)
                return;
        }
    }

    QMutex m_mutex;     // the queue and the flags
    QMutex m_callMutex; // queueing a call to the receiver, and closing
    QObject *m_receiver;
    std::atomic<bool> m_closed = false;    // written with the lock held
    std::atomic<bool> m_scheduled = false; // a drain call is queued (or about to be); written with the lock held
    std::vector<M> m_queue;                // posted, not yet taken; with the lock held
    std::vector<M> m_taken;                // taken out by the receiving thread; that thread only
    std::size_t m_next = 0;                // the first of m_taken not handled yet
    Handler m_handler;                     // called on the receiver's thread only
};
