// The exported C functions: argument checks, the registry of live contexts (so
// a stale or foreign pointer gives "not initialized" instead of a crash) and
// no exception ever crossing the C boundary.
#include "lumeo_c.h"

#include "engine_context.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using lumeo::EngineContext;

// Maps each handle returned by lumeo_init to its context. A pointer that is not in the map is
// rejected. The shared_ptr keeps a context alive for calls already in progress after lumeo_free
// removes its entry.
std::mutex g_registryMutex;
std::map<void *, std::shared_ptr<EngineContext>> g_contexts;

// The reference is taken under the lock, so a concurrent lumeo_free cannot destroy the context
// while this caller still uses it.
std::shared_ptr<EngineContext> findContext(void *ctx)
{
    std::lock_guard lock(g_registryMutex);
    const auto it = g_contexts.find(ctx);
    return it == g_contexts.end() ? nullptr : it->second;
}

// Resolves the handle before anything else; an unknown handle returns LUMEO_ERROR_NOT_INITIALIZED
// without touching any context. Any exception from the call becomes LUMEO_ERROR_GENERIC, with the
// error text recorded on that context.
template <typename Call>
int32_t guarded(void *ctx, Call &&call)
{
    const auto context = findContext(ctx);
    if (!context)
        return LUMEO_ERROR_NOT_INITIALIZED;
    try {
        return call(*context);
    } catch (...) {
        return context->fail(LUMEO_ERROR_GENERIC, "internal error");
    }
}

// Hands a text to the caller through an output slot; they give it back with lumeo_free_string.
int32_t deliver(EngineContext &context, const std::string &text, char **out)
{
    // strdup allocates with malloc, which matches the std::free in lumeo_free_string.
    char *copy = strdup(text.c_str());
    if (!copy)
        return context.fail(LUMEO_ERROR_GENERIC, "out of memory");
    *out = copy;
    return LUMEO_OK;
}

int32_t missingSlot(EngineContext &context)
{
    return context.fail(LUMEO_ERROR_INVALID_PARAMETER, "output slot is NULL");
}

} // namespace

extern "C" {

// Returns null when the configuration is rejected or anything throws. Otherwise the context's own
// address becomes the handle that every later call looks up.
void *lumeo_init(const char *fileParserConfigJson, const char *embeddingConfigJson, const char *rerankerConfigJson)
{
    try {
        auto config = lumeo::parseEngineConfig(fileParserConfigJson, embeddingConfigJson, rerankerConfigJson);
        if (!config)
            return nullptr;
        auto context = std::make_shared<EngineContext>(std::move(*config));
        void *handle = context.get();
        std::lock_guard lock(g_registryMutex);
        g_contexts.emplace(handle, std::move(context));
        return handle;
    } catch (...) {
        return nullptr;
    }
}

// The handle is unregistered under the lock first, so new calls already treat it as unknown.
// Shutdown then runs outside the lock so other handles stay usable meanwhile. The context is
// destroyed when the last in-flight reference drops.
int32_t lumeo_free(void *ctx)
{
    std::shared_ptr<EngineContext> context;
    {
        std::lock_guard lock(g_registryMutex);
        const auto it = g_contexts.find(ctx);
        if (it == g_contexts.end())
            return LUMEO_ERROR_NOT_INITIALIZED;
        // The dispatch thread cannot wait for itself.
        if (it->second->events().onDispatchThread())
            return it->second->fail(LUMEO_ERROR_GENERIC, "lumeo_free cannot be called from the event callback");
        context = std::move(it->second);
        g_contexts.erase(it);
    }
    try {
        context->shutdown();
    } catch (...) {
    }
    return LUMEO_OK;
}

int32_t lumeo_set_event_handler(void *ctx, LumeoEventCallback callback, void *userData)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t {
        context.clearError();
        context.events().setHandler(callback, userData);
        return LUMEO_OK;
    });
}

int32_t lumeo_free_event(void *ctx, LumeoEventNative *event)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t {
        context.clearError();
        // A null event, or one this context did not hand out, is rejected rather than freed.
        if (!event || !context.events().giveBack(event))
            return context.fail(LUMEO_ERROR_INVALID_PARAMETER, "not an event of this engine");
        return LUMEO_OK;
    });
}

int32_t lumeo_client_create(void *ctx, const char *workspaceDir, const char *ignoreDirectoriesJson, char **outClientId)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t {
        // The output slot is checked before createClient, so no client is created when its id
        // could not be returned.
        if (!outClientId)
            return missingSlot(context);
        std::string clientId;
        const int32_t status = context.createClient(workspaceDir, ignoreDirectoriesJson, clientId);
        return status == LUMEO_OK ? deliver(context, clientId, outClientId) : status;
    });
}

int32_t lumeo_client_start(void *ctx, const char *clientId)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t { return context.startClient(clientId); });
}

int32_t lumeo_client_stop(void *ctx, const char *clientId)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t { return context.stopClient(clientId); });
}

int32_t lumeo_search(void *ctx, const char *clientId, const char *query, const char *optionsJson, char **outJson)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t {
        if (!outJson)
            return missingSlot(context);
        std::string answer;
        const int32_t status = context.search(clientId, query, optionsJson, answer);
        return status == LUMEO_OK ? deliver(context, answer, outJson) : status;
    });
}

int32_t lumeo_index_status(void *ctx, const char *clientId, char **outJson)
{
    return guarded(ctx, [&](EngineContext &context) -> int32_t {
        if (!outJson)
            return missingSlot(context);
        std::string answer;
        const int32_t status = context.status(clientId, answer);
        return status == LUMEO_OK ? deliver(context, answer, outJson) : status;
    });
}

char *lumeo_get_last_error(void *ctx)
{
    // Valid on the calling thread until its next call here; the caller never frees it.
    thread_local std::string text;
    const auto context = findContext(ctx);
    if (!context)
        return nullptr;
    // Each thread copies into its own buffer, so concurrent callers never share the returned
    // storage; an unknown handle or an empty error gives null.
    text = context->lastError();
    return text.empty() ? nullptr : text.data();
}

void lumeo_free_string(char *text) { std::free(text); }

} // extern "C"
