/*
 * An application gets an opaque context from gavrin_init, passes it as the first argument to every
 * later call and ends it with gavrin_free. Text results come back through char** out parameters.
 * Events reach the callback set by gavrin_set_event_handler on the engine's own event thread.
 * gavrin_standin_run_job_now takes no context and looks up the job itself.
 */
#pragma once
// The agent engine's C interface. Every text crossing it is NUL-terminated
// UTF-8; texts the engine hands out are released with gavrin_free_string,
// events with gavrin_free_event. Every function but gavrin_init and
// gavrin_free_string returns a status: 0 success, -1 generic error,
// -2 invalid parameter, -3 not initialized, -4 agent error, -5 timeout,
// -6 configuration error.
#include <stdbool.h>
#include <stdint.h>

// Keeps these symbols exported from the shared library even when it is built with hidden default
// visibility.
#define GAVRIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GAVRIN_OK = 0,
    GAVRIN_ERROR = -1,
    GAVRIN_INVALID_PARAMETER = -2,
    GAVRIN_NOT_INITIALIZED = -3,
    GAVRIN_AGENT_ERROR = -4,
    GAVRIN_TIMEOUT = -5,
    GAVRIN_CONFIG_ERROR = -6,
};

// Its text fields are engine-allocated strings that the caller gives back with gavrin_free_string.
typedef struct GavrinAgentResponseNative {
    char *content;
    char *sessionId;
    uint32_t tokenUsage;
    char *status;
} GavrinAgentResponseNative;

// Each record and both of its texts are heap copies made for one delivery. The record stays valid
// until it is passed to gavrin_free_event, even after gavrin_free. Passing it a second time, or
// passing a pointer that did not come from the engine, frees nothing.
typedef struct GavrinAgentEventNative {
    char *eventType;
    char *payload;
} GavrinAgentEventNative;

// The callback runs on a single engine thread, in the order the events were posted. A turn waits
// for its events to be delivered before gavrin_session_process_message returns, so the application
// sees them before the reply.
typedef void (*GavrinEventCallback)(GavrinAgentEventNative *event, void *userData);

GAVRIN_EXPORT void *gavrin_init(const char *baseDir, const char *workspaceDir, const char *dbFile);
GAVRIN_EXPORT int32_t gavrin_free(void *ctx);
GAVRIN_EXPORT int32_t gavrin_set_model_config(void *ctx, const char *modelProviderJson);
GAVRIN_EXPORT int32_t gavrin_session_create(void *ctx, const char *displayName, const char *workspaceDir,
                                            char **outSessionId);
GAVRIN_EXPORT int32_t gavrin_session_get_history(void *ctx, const char *sessionId, int32_t maxMessages, char **outJson);
GAVRIN_EXPORT int32_t gavrin_session_destroy(void *ctx, const char *sessionId);
GAVRIN_EXPORT int32_t gavrin_session_rename(void *ctx, const char *sessionId, const char *displayName);
GAVRIN_EXPORT int32_t gavrin_session_list(void *ctx, char **outJson);
// This call blocks for the whole turn, including any wait for an approval or a tool answer, so
// that answer must come from another thread.
GAVRIN_EXPORT int32_t gavrin_session_process_message(void *ctx, const char *sessionId, const char *message,
                                                     const char *model, const char *expertId, const char *roleOverride,
                                                     GavrinAgentResponseNative *out);
GAVRIN_EXPORT int32_t gavrin_session_stop(void *ctx, const char *sessionId);
GAVRIN_EXPORT int32_t gavrin_session_stop_all(void *ctx);
GAVRIN_EXPORT int32_t gavrin_set_event_handler(void *ctx, GavrinEventCallback callback, void *userData);
GAVRIN_EXPORT int32_t gavrin_free_event(void *ctx, GavrinAgentEventNative *event);
// The answer reaches only a turn of this session that is waiting for an approval under this exact
// tool call id.
GAVRIN_EXPORT int32_t gavrin_session_set_approval(void *ctx, const char *sessionId, const char *toolCallId,
                                                  int32_t decision);
// This answers the same kind of wait as gavrin_session_set_approval, but only for a turn that is
// waiting for a question's text.
GAVRIN_EXPORT int32_t gavrin_session_set_tool_user_response(void *ctx, const char *sessionId, const char *toolCallId,
                                                            const char *responseText);
GAVRIN_EXPORT int32_t gavrin_automation_start(void *ctx);
GAVRIN_EXPORT int32_t gavrin_automation_stop(void *ctx);
GAVRIN_EXPORT int32_t gavrin_automation_add(void *ctx, const char *name, const char *schedule, const char *message,
                                            const char *model, const char *workspaceDir, char **outJobId);
GAVRIN_EXPORT int32_t gavrin_automation_remove(void *ctx, const char *jobId);
GAVRIN_EXPORT int32_t gavrin_automation_list(void *ctx, char **outJson);
GAVRIN_EXPORT int32_t gavrin_automation_list_sessions(void *ctx, char **outJson);
// The enabled flag is always applied, while the engine takes each text field as optional.
GAVRIN_EXPORT int32_t gavrin_automation_update(void *ctx, const char *jobId, const char *name, const char *schedule,
                                               const char *prompt, const char *model, const char *workspaceDir,
                                               bool enabled);
GAVRIN_EXPORT int32_t gavrin_mcp_register_service(void *ctx, const char *serviceConfigJson);
GAVRIN_EXPORT int32_t gavrin_set_python_binary(void *ctx, int32_t type, const char *version, const char *path,
                                               const char *venvDir);
GAVRIN_EXPORT int32_t gavrin_set_node_binary(void *ctx, int32_t type, const char *version, const char *path,
                                             const char *workspaceDir);
GAVRIN_EXPORT void gavrin_free_string(char *text);

// Test hook of the stand-in, not part of the engine's interface: runs the job
// with this id now, in whichever live engine holds it (0, or -2 when none does).
GAVRIN_EXPORT int32_t gavrin_standin_run_job_now(const char *jobId);

#ifdef __cplusplus
}
#endif
