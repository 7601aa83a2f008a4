#pragma once
// One thread's inbox as another thread sees it: send() posts a copied message
// to the receiving object's event loop and never waits. Once closed (or once
// the receiver is gone) messages are dropped, also those already on their way.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

template <typename M>
class LumeoPort : public std::enable_shared_from_this<LumeoPort<M>> {
public:
    using Handler = std::function<void(M)>;

    static std::shared_ptr<LumeoPort> open(QObject *receiver, Handler handler)
    {
        return std::shared_ptr<LumeoPort>(new LumeoPort(receiver, std::move(handler)));
    }

    // Any thread. False when the port is closed.
    bool send(M message)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || !m_receiver)
            return false;
        std::weak_ptr<LumeoPort> weak = this->shared_from_this();
        QMetaObject::invokeMethod(
            m_receiver,
            [weak, message = std::move(message)]() mutable {
                auto port = weak.lock();
                if (!port || !port->isOpen())
                    return;
                port->m_handler(std::move(message));
            },
            Qt::QueuedConnection);
        return true;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }

    bool isOpen() const
    {
        std::lock_guard lock(m_mutex);
        return !m_closed;
    }

private:
    LumeoPort(QObject *receiver, Handler handler) : m_receiver(receiver), m_handler(std::move(handler)) {}

    mutable std::mutex m_mutex;
    // The receiver is only closed, never deleted, before the port: no sender
    // posts to a destroyed object.
    QObject *m_receiver;
    Handler m_handler;
    bool m_closed = false;
};
