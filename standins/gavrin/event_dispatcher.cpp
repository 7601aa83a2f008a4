#include "event_dispatcher.h"

#include "trace.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace gavrin {
namespace {

// Every record handed to a callback and not yet given back, across all
// contexts: a record stays valid until given back, even after gavrin_free,
// and giving one back twice (or a foreign pointer) frees nothing.
std::mutex outstandingMutex;
std::unordered_set<GavrinAgentEventNative *> outstanding;

} // namespace

EventDispatcher::EventDispatcher() : thread_([this] { run(); }) {}

EventDispatcher::~EventDispatcher() { stop(); }

void EventDispatcher::setHandler(GavrinEventCallback callback, void *userData)
{
    std::lock_guard lock(mutex_);
    callback_ = callback;
    userData_ = userData;
}

uint64_t EventDispatcher::post(const std::string &type, const Json &payload)
{
    return postText(type, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

uint64_t EventDispatcher::postText(const std::string &type, std::string payloadText)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return 0;
    queue_.emplace_back(type, std::move(payloadText));
    queued_.notify_one();
    return ++postedSeq_;
}

void EventDispatcher::flush(uint64_t seq)
{
    std::unique_lock lock(mutex_);
    delivered_.wait(lock, [&] { return deliveredSeq_ >= seq || finished_; });
}

void EventDispatcher::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.notify_all();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void EventDispatcher::run()
{
    // The thread the callback runs on: a call into the engine from it shows in the trace.
    CallTrace::nameThisThread("engine-events");
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) { // stopping and drained
            finished_ = true;
            delivered_.notify_all();
            return;
        }
        auto [type, payload] = std::move(queue_.front());
        queue_.pop_front();
        GavrinEventCallback callback = callback_;
        void *userData = userData_;
        lock.unlock();
        if (callback) {
            auto *event = static_cast<GavrinAgentEventNative *>(std::calloc(1, sizeof(GavrinAgentEventNative)));
            if (event) {
                event->eventType = strdup(type.c_str());
                event->payload = strdup(payload.c_str());
                {
                    std::lock_guard outstandingLock(outstandingMutex);
                    outstanding.insert(event);
                }
                callback(event, userData);
            }
        }
        lock.lock();
        ++deliveredSeq_;
        delivered_.notify_all();
    }
}

bool EventDispatcher::freeEvent(GavrinAgentEventNative *event)
{
    {
        std::lock_guard lock(outstandingMutex);
        if (!outstanding.erase(event))
            return false;
    }
    std::free(event->eventType);
    std::free(event->payload);
    std::free(event);
    return true;
}

} // namespace gavrin
