// A knowledge index engine with the library's C interface whose answers are
// the awkward ones a real engine may give: a failed create without a last
// error, a stop it does not implement, a status with nothing in the output
// slot, and events of another type or with payloads that are not objects.
// Counters let the test see what the application gave back.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
struct LumeoEventNative {
    char *eventType;
    char *payload;
};
typedef void (*LumeoEventCallback)(LumeoEventNative *event, void *userData);
}

namespace {

struct Context {
    LumeoEventCallback callback = nullptr;
    std::string lastError;
};

std::atomic<int> g_freedEvents{0};
std::atomic<int> g_nullStringFrees{0};
// The lifecycle calls in the order they came: "handler", "handler:null", "free".
std::mutex g_traceMutex;
std::string g_trace;

void trace(const char *call)
{
    std::lock_guard lock(g_traceMutex);
    if (!g_trace.empty())
        g_trace += ' ';
    g_trace += call;
}

char *copyText(const std::string &text)
{
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

LumeoEventNative *makeEvent(const char *type, const char *payload)
{
    auto *event = new LumeoEventNative;
    event->eventType = type ? copyText(type) : nullptr;
    event->payload = payload ? copyText(payload) : nullptr;
    return event;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *lumeo_init(const char *, const char *, const char *)
{
    return new Context;
}

__attribute__((visibility("default"))) int32_t lumeo_free(void *ctx)
{
    trace("free");
    delete static_cast<Context *>(ctx);
    return 0;
}

__attribute__((visibility("default"))) int32_t lumeo_set_event_handler(void *ctx, LumeoEventCallback callback, void *)
{
    trace(callback ? "handler" : "handler:null");
    static_cast<Context *>(ctx)->callback = callback;
    return 0;
}

__attribute__((visibility("default"))) int32_t lumeo_free_event(void *, LumeoEventNative *event)
{
    if (!event)
        return -2;
    std::free(event->eventType);
    std::free(event->payload);
    delete event;
    ++g_freedEvents;
    return 0;
}

// A folder named "refuse" is refused without any last error.
__attribute__((visibility("default"))) int32_t lumeo_client_create(void *ctx, const char *workspaceDir, const char *,
                                                                   char **outClientId)
{
    auto *context = static_cast<Context *>(ctx);
    if (std::string(workspaceDir) == "refuse") {
        context->lastError.clear();
        return -2;
    }
    *outClientId = copyText("faulty-1");
    return 0;
}

// Raises, from an engine thread, an event of another type, a status whose
// payload is a JSON array, one that is not JSON, and the client's own status.
__attribute__((visibility("default"))) int32_t lumeo_client_start(void *ctx, const char *clientId)
{
    auto *context = static_cast<Context *>(ctx);
    const std::string own = std::string(R"({"clientId":")") + clientId + R"(","scanning":true})";
    std::thread engineThread([context, own] {
        const std::vector<LumeoEventNative *> events = {
            makeEvent("lumeo.knowledge.progress", R"({"clientId":"faulty-1"})"),
            makeEvent("lumeo.knowledge.status", "[1,2]"),
            makeEvent("lumeo.knowledge.status", "not json"),
            makeEvent("lumeo.knowledge.status", own.c_str()),
        };
        for (LumeoEventNative *event : events)
            context->callback(event, nullptr);
    });
    engineThread.join();
    return 0;
}

__attribute__((visibility("default"))) int32_t lumeo_client_stop(void *ctx, const char *)
{
    static_cast<Context *>(ctx)->lastError = "stopping is not supported here";
    return -4;
}

__attribute__((visibility("default"))) int32_t lumeo_search(void *, const char *, const char *, const char *,
                                                            char **outJson)
{
    *outJson = copyText("[]");
    return 0;
}

// Success with nothing in the output slot.
__attribute__((visibility("default"))) int32_t lumeo_index_status(void *, const char *, char **) { return 0; }

__attribute__((visibility("default"))) char *lumeo_get_last_error(void *ctx)
{
    auto *context = static_cast<Context *>(ctx);
    return context->lastError.empty() ? nullptr : context->lastError.data();
}

__attribute__((visibility("default"))) void lumeo_free_string(char *text)
{
    if (!text)
        ++g_nullStringFrees;
    std::free(text);
}

// For the test only.
__attribute__((visibility("default"))) int32_t lumeo_faulty_freed_events() { return g_freedEvents.load(); }
__attribute__((visibility("default"))) int32_t lumeo_faulty_null_string_frees() { return g_nullStringFrees.load(); }
// A copy the caller frees with lumeo_free_string.
__attribute__((visibility("default"))) char *lumeo_faulty_trace()
{
    std::lock_guard lock(g_traceMutex);
    return copyText(g_trace);
}

} // extern "C"
