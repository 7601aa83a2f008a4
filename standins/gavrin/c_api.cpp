// The exported C functions: argument checks, the live-context registry, the
// failure switch for tests and the call trace. The work itself is Engine's.
#include "gavrin_c.h"

#include "engine.h"
#include "trace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using gavrin::CallTrace;
using gavrin::Engine;
using gavrin::Json;

namespace {

// Guards liveEngines; Call checks membership and calls enterCall under it, and gavrin_free erases
// under it, so a context cannot be freed between being found and being counted.
std::mutex registryMutex;
// Every context gavrin_init returned and gavrin_free has not yet taken back; Call and gavrin_free
// dereference a context only after finding it here.
std::set<Engine *> liveEngines;

// A null argument is traced as JSON null rather than "", so the trace shows which of the two the
// caller passed.
Json text(const char *value) { return value ? Json(value) : Json(nullptr); }

// Engine calls that take a std::string get "" for a null argument.
std::string orEmpty(const char *value) { return value ? value : ""; }

// Keeps null apart from "" for updateJob, which receives nullopt for a null field and the text
// otherwise.
std::optional<std::string> optional(const char *value)
{
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The value given to `call` in a list like "gavrin_session_rename=-2,gavrin_session_create"
// read from the environment variable `variable`: "" for a name without one,
// nothing when the call is not listed.
std::optional<std::string> listedValue(const char *variable, const char *call)
{
    // An unset or empty variable lists nothing, so every call goes through unchanged.
    const char *list = std::getenv(variable);
    if (!list || !*list)
        return std::nullopt;
    std::stringstream entries(list);
    // The first entry whose name matches wins. With "a=-2,b", call "a" gives "-2" and call "b"
    // gives "", because find returns npos, substr(0, npos) is the whole entry, and the npos case
    // returns "".
    for (std::string entry; std::getline(entries, entry, ',');) {
        const auto eq = entry.find('=');
        if (entry.substr(0, eq) == call)
            return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    }
    return std::nullopt;
}

// GAVRIN_STANDIN_FAIL="gavrin_session_rename=-2,gavrin_session_create" makes
// those calls fail with that status (-1 when none is given).
std::optional<int> injectedFailure(const char *call)
{
    const std::optional<std::string> value = listedValue("GAVRIN_STANDIN_FAIL", call);
    if (!value)
        return std::nullopt;
    char *end = nullptr;
    // `end` lets the check below require that the whole value was a number.
    const long status = std::strtol(value->c_str(), &end, 10);
    // Only a whole, nonzero integer is used as the status: "-2" gives -2, while "", "x", "3ms" and
    // "0" all give GAVRIN_ERROR, so a listed call always fails.
    return (!value->empty() && end && *end == '\0' && status != 0) ? int(status) : GAVRIN_ERROR;
}

// GAVRIN_STANDIN_DELAY="gavrin_session_get_history=800" makes those calls
// take that many more milliseconds, so a test can see what shows meanwhile.
void injectedDelay(const char *call)
{
    const std::optional<std::string> value = listedValue("GAVRIN_STANDIN_DELAY", call);
    if (!value)
        return;
    // No end check here: "800ms" still gives 800 and a value with no leading number gives 0, which
    // means no delay. The sleep is capped at 60000 ms.
    const long ms = std::strtol(value->c_str(), nullptr, 10);
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 60000L)));
}

// One C call: finds the live engine (counting the call so gavrin_free waits
// for it), applies an injected failure, and traces the outcome once.
class Call {
public:
    // The lookup and enterCall happen in one locked section. An injected failure is consulted only
    // for a live engine, so an unknown context reports GAVRIN_NOT_INITIALIZED even when its call
    // is listed.
    Call(void *ctx, const char *name, Json args) : name_(name), args_(std::move(args))
    {
        {
            std::lock_guard lock(registryMutex);
            auto *candidate = static_cast<Engine *>(ctx);
            if (liveEngines.count(candidate)) {
                engine_ = candidate;
                engine_->enterCall();
            }
        }
        if (!engine_)
            blocked_ = GAVRIN_NOT_INITIALIZED;
        else
            blocked_ = injectedFailure(name);
        // The delay runs after enterCall, while the call is counted, so a gavrin_free arriving
        // meanwhile waits it out as it waits for any call inside the engine.
        if (!blocked_)
            injectedDelay(name);
    }
    // Balances enterCall. It runs after the caller's finish has recorded the trace, because finish
    // is evaluated in the return expression before the Call is destroyed.
    ~Call()
    {
        if (engine_)
            engine_->leaveCall();
    }
    // A copy would call leaveCall a second time for one enterCall.
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // The status to return at once, when the call must not reach the engine.
    std::optional<int> blocked() const { return blocked_; }
    // Valid only when blocked() is empty: an empty blocked_ implies engine_ was found, and every
    // caller checks blocked() first.
    Engine &engine() const { return *engine_; }
    // Each call path ends in exactly one finish, so the trace gets one entry per call with the
    // arguments captured at construction.
    int32_t finish(int32_t status)
    {
        CallTrace::instance().record(name_, args_, status);
        return status;
    }

private:
    // Kept as a pointer; every caller passes a string literal.
    const char *name_;
    Json args_;
    Engine *engine_ = nullptr;
    std::optional<int> blocked_;
};

// No exception ever crosses the C boundary: an unexpected one is a generic error.
template <typename Fn>
int32_t guarded(const char *name, Fn body)
{
    // When body throws, the Call inside it has already been destroyed during unwinding, so
    // enterCall stays balanced; the trace then gets an entry with empty arguments.
    try {
        return body();
    } catch (...) {
        CallTrace::instance().record(name, Json::object(), GAVRIN_ERROR);
        return GAVRIN_ERROR;
    }
}

// Hands a text to the application through an output slot.
int32_t giveText(char **slot, const std::string &value)
{
    *slot = strdup(value.c_str());
    // strdup returns null when memory runs out, which becomes GAVRIN_ERROR. The copy is malloc'd,
    // and gavrin_free_string releases it with std::free.
    return *slot ? GAVRIN_OK : GAVRIN_ERROR;
}

// Common shape of the calls that write one JSON text into an output slot.
template <typename Fn>
int32_t jsonOutCall(void *ctx, const char *name, char **outJson, Fn fn)
{
    // The order of checks is injected failure or dead context, then a missing output slot, then
    // the engine. The slot is written only when both the engine and the copy succeed.
    return guarded(name, [&]() -> int32_t {
        Call call(ctx, name, Json::object());
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!outJson)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        std::string json;
        int status = fn(call.engine(), json);
        if (status == GAVRIN_OK)
            status = giveText(outJson, json);
        return call.finish(status);
    });
}

} // namespace

extern "C" {

void *gavrin_init(const char *baseDir, const char *workspaceDir, const char *dbFile)
{
    CallTrace::instance().reload();
    const Json args = {{"baseDir", text(baseDir)}, {"workspaceDir", text(workspaceDir)}, {"dbFile", text(dbFile)}};
    // Checked before any engine exists, so a listed gavrin_init returns null without touching
    // Engine::create.
    if (auto failure = injectedFailure("gavrin_init")) {
        CallTrace::instance().record("gavrin_init", args, *failure);
        return nullptr;
    }
    std::unique_ptr<Engine> engine;
    // An exception and a null result are both traced as GAVRIN_ERROR and both return null.
    try {
        engine = Engine::create(baseDir, workspaceDir, dbFile);
    } catch (...) {
        engine.reset();
    }
    CallTrace::instance().record("gavrin_init", args, engine ? GAVRIN_OK : GAVRIN_ERROR);
    if (!engine)
        return nullptr;
    // From insertion on, any Call given this pointer finds it live.
    std::lock_guard lock(registryMutex);
    Engine *raw = engine.release();
    liveEngines.insert(raw);
    return raw;
}

// Erasing first makes new calls on this context fail with GAVRIN_NOT_INITIALIZED, and a second
// free of the same pointer returns that status. shutdown then runs outside the lock, so calls on
// other contexts are not held up while it waits.
int32_t gavrin_free(void *ctx)
{
    auto *engine = static_cast<Engine *>(ctx);
    {
        std::lock_guard lock(registryMutex);
        if (!liveEngines.erase(engine)) {
            CallTrace::instance().record("gavrin_free", Json::object(), GAVRIN_NOT_INITIALIZED);
            return GAVRIN_NOT_INITIALIZED;
        }
    }
    // Ends the turns in flight and waits for every call still inside the engine.
    engine->shutdown();
    delete engine;
    CallTrace::instance().record("gavrin_free", Json::object(), GAVRIN_OK);
    return GAVRIN_OK;
}

int32_t gavrin_set_model_config(void *ctx, const char *modelProviderJson)
{
    return guarded("gavrin_set_model_config", [&]() -> int32_t {
        // The trace gets redactedJsonText's form of the configuration, not the raw text.
        Call call(ctx, "gavrin_set_model_config", {{"modelProvider", CallTrace::redactedJsonText(modelProviderJson)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!modelProviderJson)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        // Parsed without exceptions: malformed JSON comes back discarded and is answered with
        // GAVRIN_INVALID_PARAMETER rather than GAVRIN_ERROR from guarded.
        const Json config = Json::parse(modelProviderJson, nullptr, false);
        if (config.is_discarded())
            return call.finish(GAVRIN_INVALID_PARAMETER);
        return call.finish(call.engine().setModelConfig(config));
    });
}

int32_t gavrin_session_create(void *ctx, const char *displayName, const char *workspaceDir, char **outSessionId)
{
    return guarded("gavrin_session_create", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_create",
                  {{"displayName", text(displayName)}, {"workspaceDir", text(workspaceDir)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!outSessionId)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        std::string id;
        // A null name or workspace reaches the engine as "".
        int status = call.engine().createSession(orEmpty(displayName), orEmpty(workspaceDir), id);
        if (status == GAVRIN_OK)
            status = giveText(outSessionId, id);
        return call.finish(status);
    });
}

int32_t gavrin_session_get_history(void *ctx, const char *sessionId, int32_t maxMessages, char **outJson)
{
    return guarded("gavrin_session_get_history", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_get_history", {{"sessionId", text(sessionId)}, {"maxMessages", maxMessages}});
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!sessionId || !outJson)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        // Handed over as built: a history may hold megabytes of replies.
        char *json = nullptr;
        // The engine's own buffer is handed over, without going through giveText's copy, and is
        // stored in outJson only on success.
        const int status = call.engine().history(sessionId, maxMessages, json);
        if (status == GAVRIN_OK)
            *outJson = json;
        return call.finish(status);
    });
}

int32_t gavrin_session_destroy(void *ctx, const char *sessionId)
{
    return guarded("gavrin_session_destroy", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_destroy", {{"sessionId", text(sessionId)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // sessionId is not required here; a null one reaches the engine as "", and the engine's
        // status is returned.
        return call.finish(call.engine().destroySession(orEmpty(sessionId)));
    });
}

int32_t gavrin_session_rename(void *ctx, const char *sessionId, const char *displayName)
{
    return guarded("gavrin_session_rename", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_rename", {{"sessionId", text(sessionId)}, {"displayName", text(displayName)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // Only displayName is required; a null sessionId goes to the engine as "".
        if (!displayName)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        return call.finish(call.engine().renameSession(orEmpty(sessionId), displayName));
    });
}

int32_t gavrin_session_list(void *ctx, char **outJson)
{
    return jsonOutCall(ctx, "gavrin_session_list", outJson,
                       [](Engine &e, std::string &json) { return e.listSessions(false, json); });
}

int32_t gavrin_session_process_message(void *ctx, const char *sessionId, const char *message, const char *model,
                                       const char *expertId, const char *roleOverride, GavrinAgentResponseNative *out)
{
    return guarded("gavrin_session_process_message", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_process_message",
                  {{"sessionId", text(sessionId)},
                   {"message", text(message)},
                   {"model", text(model)},
                   {"expertId", text(expertId)},
                   {"roleOverride", text(roleOverride)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // The message must be non-empty as well as present. sessionId may be null and reach the
        // engine as "".
        if (!message || !*message || !model || !out)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        const gavrin::TurnResult result =
            call.engine().processMessage(orEmpty(sessionId), message, model, orEmpty(expertId));
        // The output record is written only on success, each text as its own strdup copy, so on
        // failure `out` is left as the caller gave it.
        if (result.status == GAVRIN_OK) {
            out->content = strdup(result.content.c_str());
            out->sessionId = strdup(result.sessionId.c_str());
            out->tokenUsage = result.tokenUsage;
            out->status = strdup(result.turnStatus.c_str());
        }
        return call.finish(result.status);
    });
}

int32_t gavrin_session_stop(void *ctx, const char *sessionId)
{
    return guarded("gavrin_session_stop", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_stop", {{"sessionId", text(sessionId)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // A null sessionId reaches stop as "".
        return call.finish(call.engine().stop(orEmpty(sessionId)));
    });
}

int32_t gavrin_session_stop_all(void *ctx)
{
    return guarded("gavrin_session_stop_all", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_stop_all", Json::object());
        if (auto s = call.blocked())
            return call.finish(*s);
        return call.finish(call.engine().stopAll());
    });
}

int32_t gavrin_set_event_handler(void *ctx, GavrinEventCallback callback, void *userData)
{
    return guarded("gavrin_set_event_handler", [&]() -> int32_t {
        // The trace records only whether a callback was given; a null callback is passed on to
        // setHandler as it is.
        Call call(ctx, "gavrin_set_event_handler", {{"callback", callback != nullptr}});
        if (auto s = call.blocked())
            return call.finish(*s);
        call.engine().events().setHandler(callback, userData);
        return call.finish(GAVRIN_OK);
    });
}

int32_t gavrin_free_event(void *ctx, GavrinAgentEventNative *event)
{
    // The record is self-contained, so it can be given back whatever state the context is in.
    (void)ctx;
    // No Call is used, so no injected failure or delay applies. A null event counts as GAVRIN_OK,
    // and freeEvent answering false gives GAVRIN_INVALID_PARAMETER.
    const int32_t status = !event || gavrin::EventDispatcher::freeEvent(event) ? GAVRIN_OK : GAVRIN_INVALID_PARAMETER;
    CallTrace::instance().record("gavrin_free_event", {{"event", event != nullptr}}, status);
    return status;
}

int32_t gavrin_session_set_approval(void *ctx, const char *sessionId, const char *toolCallId, int32_t decision)
{
    return guarded("gavrin_session_set_approval", [&]() -> int32_t {
        Call call(ctx, "gavrin_session_set_approval",
                  {{"sessionId", text(sessionId)}, {"toolCallId", text(toolCallId)}, {"decision", decision}});
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!sessionId || !toolCallId)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        return call.finish(call.engine().setApproval(sessionId, toolCallId, decision));
    });
}

int32_t gavrin_session_set_tool_user_response(void *ctx, const char *sessionId, const char *toolCallId,
                                              const char *responseText)
{
    return guarded("gavrin_session_set_tool_user_response", [&]() -> int32_t {
        Call call(
            ctx, "gavrin_session_set_tool_user_response",
            {{"sessionId", text(sessionId)}, {"toolCallId", text(toolCallId)}, {"responseText", text(responseText)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!sessionId || !toolCallId || !responseText)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        return call.finish(call.engine().setToolResponse(sessionId, toolCallId, responseText));
    });
}

int32_t gavrin_automation_start(void *ctx)
{
    return guarded("gavrin_automation_start", [&]() -> int32_t {
        Call call(ctx, "gavrin_automation_start", Json::object());
        if (auto s = call.blocked())
            return call.finish(*s);
        return call.finish(call.engine().automationStart());
    });
}

int32_t gavrin_automation_stop(void *ctx)
{
    return guarded("gavrin_automation_stop", [&]() -> int32_t {
        Call call(ctx, "gavrin_automation_stop", Json::object());
        if (auto s = call.blocked())
            return call.finish(*s);
        return call.finish(call.engine().automationStop());
    });
}

int32_t gavrin_automation_add(void *ctx, const char *name, const char *schedule, const char *message, const char *model,
                              const char *workspaceDir, char **outJobId)
{
    return guarded("gavrin_automation_add", [&]() -> int32_t {
        Call call(ctx, "gavrin_automation_add",
                  {{"name", text(name)},
                   {"schedule", text(schedule)},
                   {"message", text(message)},
                   {"model", text(model)},
                   {"workspaceDir", text(workspaceDir)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // schedule, message and the output slot are required. name, model and workspaceDir become
        // "" when null.
        if (!schedule || !message || !outJobId)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        gavrin::JobRecord job;
        job.name = orEmpty(name);
        job.schedule = schedule;
        job.prompt = message;
        job.model = orEmpty(model);
        job.workspaceDir = orEmpty(workspaceDir);
        std::string id;
        int status = call.engine().addJob(job, id);
        if (status == GAVRIN_OK)
            status = giveText(outJobId, id);
        return call.finish(status);
    });
}

int32_t gavrin_automation_remove(void *ctx, const char *jobId)
{
    return guarded("gavrin_automation_remove", [&]() -> int32_t {
        Call call(ctx, "gavrin_automation_remove", {{"jobId", text(jobId)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        return call.finish(call.engine().removeJob(orEmpty(jobId)));
    });
}

int32_t gavrin_automation_list(void *ctx, char **outJson)
{
    return jsonOutCall(ctx, "gavrin_automation_list", outJson,
                       [](Engine &e, std::string &json) { return e.listJobs(json); });
}

int32_t gavrin_automation_list_sessions(void *ctx, char **outJson)
{
    return jsonOutCall(ctx, "gavrin_automation_list_sessions", outJson,
                       [](Engine &e, std::string &json) { return e.listSessions(true, json); });
}

int32_t gavrin_automation_update(void *ctx, const char *jobId, const char *name, const char *schedule,
                                 const char *prompt, const char *model, const char *workspaceDir, bool enabled)
{
    return guarded("gavrin_automation_update", [&]() -> int32_t {
        Call call(ctx, "gavrin_automation_update",
                  {{"jobId", text(jobId)},
                   {"name", text(name)},
                   {"schedule", text(schedule)},
                   {"prompt", text(prompt)},
                   {"model", text(model)},
                   {"workspaceDir", text(workspaceDir)},
                   {"enabled", enabled}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // Every text field goes through optional, so updateJob sees null as nullopt; enabled is
        // always passed. A null jobId becomes "".
        return call.finish(call.engine().updateJob(orEmpty(jobId), optional(name), optional(schedule), optional(prompt),
                                                   optional(model), optional(workspaceDir), enabled));
    });
}

int32_t gavrin_mcp_register_service(void *ctx, const char *serviceConfigJson)
{
    return guarded("gavrin_mcp_register_service", [&]() -> int32_t {
        Call call(ctx, "gavrin_mcp_register_service",
                  {{"serviceConfig", CallTrace::redactedJsonText(serviceConfigJson)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        if (!serviceConfigJson)
            return call.finish(GAVRIN_INVALID_PARAMETER);
        // The same no-exception parse as the model configuration: a malformed service
        // configuration gives GAVRIN_INVALID_PARAMETER.
        const Json config = Json::parse(serviceConfigJson, nullptr, false);
        if (config.is_discarded())
            return call.finish(GAVRIN_INVALID_PARAMETER);
        return call.finish(call.engine().registerMcpService(config));
    });
}

int32_t gavrin_set_python_binary(void *ctx, int32_t type, const char *version, const char *path, const char *venvDir)
{
    return guarded("gavrin_set_python_binary", [&]() -> int32_t {
        Call call(ctx, "gavrin_set_python_binary",
                  {{"type", type}, {"version", text(version)}, {"path", text(path)}, {"venvDir", text(venvDir)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        // The first argument chooses Python (true) or Node (false); venvDir takes the slot that
        // workspaceDir fills in gavrin_set_node_binary.
        return call.finish(call.engine().setBinary(true, {type, orEmpty(version), orEmpty(path), orEmpty(venvDir)}));
    });
}

int32_t gavrin_set_node_binary(void *ctx, int32_t type, const char *version, const char *path, const char *workspaceDir)
{
    return guarded("gavrin_set_node_binary", [&]() -> int32_t {
        Call call(
            ctx, "gavrin_set_node_binary",
            {{"type", type}, {"version", text(version)}, {"path", text(path)}, {"workspaceDir", text(workspaceDir)}});
        if (auto s = call.blocked())
            return call.finish(*s);
        return call.finish(
            call.engine().setBinary(false, {type, orEmpty(version), orEmpty(path), orEmpty(workspaceDir)}));
    });
}

// std::free on null does nothing, so a slot that was never filled can be passed.
void gavrin_free_string(char *text) { std::free(text); }

// A hook outside the traced calls: no Call, no injected failure or delay, and no trace entry. A
// null jobId, or one that no live engine runs, gives GAVRIN_INVALID_PARAMETER.
int32_t gavrin_standin_run_job_now(const char *jobId)
{
    if (!jobId)
        return GAVRIN_INVALID_PARAMETER;
    // Held across runJobNow, so gavrin_free cannot erase and delete an engine while it is being
    // asked. Engines are asked in the set's pointer order until one reports running the job.
    std::lock_guard lock(registryMutex);
    for (Engine *engine : liveEngines) {
        if (engine->runJobNow(jobId))
            return GAVRIN_OK;
    }
    return GAVRIN_INVALID_PARAMETER;
}

} // extern "C"
