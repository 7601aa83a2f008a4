#pragma once
// Delivers the engine's events to the registered callback on one thread of its
// own, in the order they were raised. Once the handler is replaced or removed,
// or the dispatcher is shut down, the old callback is never called again.
#include "lumeo_c.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace lumeo {

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher &) = delete;
    EventDispatcher &operator=(const EventDispatcher &) = delete;

    // Queues one event; dropped when no handler is registered at delivery.
    void post(const std::string &eventType, const std::string &payload);
    // Waits for a callback in progress (unless called from inside it) before returning.
    void setHandler(LumeoEventCallback callback, void *userData);
    // Frees an event handed to the callback; false when it is not one of ours.
    bool giveBack(LumeoEventNative *event);
    bool onDispatchThread() const;
    // Stops the thread, drops queued events and frees those never given back.
    void shutdown();

private:
    void run();
    static LumeoEventNative *makeEvent(const std::string &eventType, const std::string &payload);
    static void destroy(LumeoEventNative *event);

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<LumeoEventNative *> m_queue;
    bool m_stopping = false;

    std::mutex m_handlerMutex; // held while the callback runs
    LumeoEventCallback m_callback = nullptr;
    void *m_userData = nullptr;

    std::mutex m_outstandingMutex;
    std::unordered_set<LumeoEventNative *> m_outstanding;

    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace lumeo
