/*
 * Hands events from any thread to one delivery thread. post copies the type and payload into an
 * allocated LumeoEventNative and queues it, and run pops events in order and calls the handler
 * while holding m_handlerMutex. Each delivered event stays outstanding until giveBack frees it;
 * shutdown frees queued events and any never given back.
 */
#include "event_dispatcher.h"

#include <cstdlib>
#include <cstring>

namespace lumeo {

EventDispatcher::EventDispatcher() : m_thread([this] { run(); }) { m_threadId = m_thread.get_id(); }

EventDispatcher::~EventDispatcher() { shutdown(); }

LumeoEventNative *EventDispatcher::makeEvent(const std::string &eventType, const std::string &payload)
{
    // calloc zeroes the struct, so destroy can free both strings even when one strdup failed,
    // because free ignores null.
    auto *event = static_cast<LumeoEventNative *>(std::calloc(1, sizeof(LumeoEventNative)));
    if (!event)
        return nullptr;
    event->eventType = strdup(eventType.c_str());
    event->payload = strdup(payload.c_str());
    if (!event->eventType || !event->payload) {
        destroy(event);
        return nullptr;
    }
    return event;
}

void EventDispatcher::destroy(LumeoEventNative *event)
{
    std::free(event->eventType);
    std::free(event->payload);
    std::free(event);
}

void EventDispatcher::post(const std::string &eventType, const std::string &payload)
{
    LumeoEventNative *event = makeEvent(eventType, payload);
    if (!event)
        return;
    {
        std::lock_guard lock(m_queueMutex);
        // Once stopping has begun, the event is freed here instead of being queued.
        if (!m_stopping) {
            m_queue.push_back(event);
            event = nullptr;
        }
    }
    if (event)
        destroy(event);
    m_queueChanged.notify_one();
}

void EventDispatcher::setHandler(LumeoEventCallback callback, void *userData)
{
    // From inside the callback the lock is already held by this thread.
    if (onDispatchThread()) {
        m_callback = callback;
        m_userData = userData;
        return;
    }
    std::lock_guard lock(m_handlerMutex);
    m_callback = callback;
    m_userData = userData;
}

// Only events handed out by run are accepted, so a second giveBack of the same event returns false
// instead of freeing it twice.
bool EventDispatcher::giveBack(LumeoEventNative *event)
{
    {
        std::lock_guard lock(m_outstandingMutex);
        if (m_outstanding.erase(event) == 0)
            return false;
    }
    destroy(event);
    return true;
}

bool EventDispatcher::onDispatchThread() const { return std::this_thread::get_id() == m_threadId; }

void EventDispatcher::run()
{
    for (;;) {
        LumeoEventNative *event = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopping takes precedence over pending events; shutdown frees those.
            if (m_stopping)
                return;
            event = m_queue.front();
            m_queue.pop_front();
        }
        // Holding this lock through the callback is what makes setHandler wait for a call in
        // progress. With no handler, the event is freed unread.
        std::lock_guard handlerLock(m_handlerMutex);
        if (!m_callback) {
            destroy(event);
            continue;
        }
        {
            std::lock_guard lock(m_outstandingMutex);
            m_outstanding.insert(event);
        }
        m_callback(event, m_userData);
    }
}

void EventDispatcher::shutdown()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    // A join from inside the callback would wait on its own thread, so it is skipped there.
    if (m_thread.joinable() && !onDispatchThread())
        m_thread.join();
    std::deque<LumeoEventNative *> queued;
    {
        std::lock_guard lock(m_queueMutex);
        queued.swap(m_queue);
    }
    for (LumeoEventNative *event : queued)
        destroy(event);
    std::unordered_set<LumeoEventNative *> outstanding;
    {
        std::lock_guard lock(m_outstandingMutex);
        outstanding.swap(m_outstanding);
    }
    for (LumeoEventNative *event : outstanding)
        destroy(event);
}

} // namespace lumeo
