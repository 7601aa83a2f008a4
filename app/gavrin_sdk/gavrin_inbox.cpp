#include "gavrin_sdk/gavrin_inbox.h"

#include <QMetaObject>

GavrinInboxHandle GavrinInbox::open(QObject *owner, Handler handler)
{
    return GavrinInboxHandle(new GavrinInbox(owner, std::move(handler)));
}

bool GavrinInbox::post(GavrinInboxMessage message)
{
    QMutexLocker lock(&m_mutex);
    if (m_closed || !m_owner)
        return false;
    // Posted while holding the lock: the owner cannot be closed and deleted
    // between the check and the post, and posts from one thread keep their order.
    QMetaObject::invokeMethod(
        m_owner, [self = shared_from_this(), m = std::move(message)]() mutable { self->deliver(std::move(m)); },
        Qt::QueuedConnection);
    return true;
}

void GavrinInbox::close()
{
    QMutexLocker lock(&m_mutex);
    m_closed = true;
    m_owner = nullptr;
}

bool GavrinInbox::isClosed() const
{
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

void GavrinInbox::deliver(GavrinInboxMessage &&message)
{
    if (isClosed())
        return;
    // The handler may close this inbox (and drop the last outside reference).
    auto keepAlive = shared_from_this();
    m_handler(std::move(message));
}
