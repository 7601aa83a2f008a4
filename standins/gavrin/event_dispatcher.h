#pragma once
// Delivers engine events to the registered callback on a thread of its own,
// in the order they were posted. A turn flushes its events before it returns,
// so everything it raised reaches the application before its reply does.
#include "gavrin_c.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace gavrin {

using Json = nlohmann::ordered_json;

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher &) = delete;
    EventDispatcher &operator=(const EventDispatcher &) = delete;

    void setHandler(GavrinEventCallback callback, void *userData);
    // Queues one event; returns its sequence number for flush().
    uint64_t post(const std::string &type, const Json &payload);
    // The same with the payload given as its text.
    uint64_t postText(const std::string &type, std::string payloadText);
    // Waits until the event with this number has been handed to the callback (or dropped).
    void flush(uint64_t seq);
    // Delivers what is queued, then ends the thread; no callback runs after it returns.
    void stop();

    // Releases an event record handed out to the callback; false (nothing
    // freed) for a record that is not one, or was already given back.
    static bool freeEvent(GavrinAgentEventNative *event);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable delivered_;
    std::deque<std::pair<std::string, std::string>> queue_;
    uint64_t postedSeq_ = 0;
    uint64_t deliveredSeq_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    GavrinEventCallback callback_ = nullptr;
    void *userData_ = nullptr;
    std::thread thread_;
};

} // namespace gavrin
