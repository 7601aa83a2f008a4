#pragma once
// The knowledge index engine's C interface. Texts are NUL-terminated UTF-8;
// every function but lumeo_init, lumeo_get_last_error and lumeo_free_string
// returns a status (LUMEO_OK on success).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMEO_API __attribute__((visibility("default")))

enum {
    LUMEO_OK = 0,
    LUMEO_ERROR_GENERIC = -1,
    LUMEO_ERROR_INVALID_PARAMETER = -2,
    LUMEO_ERROR_NOT_INITIALIZED = -3,
    LUMEO_ERROR_NOT_IMPLEMENTED = -4,
};

// One event, owned by the engine until given back with lumeo_free_event.
typedef struct LumeoEventNative {
    char *eventType;
    char *payload;
} LumeoEventNative;

typedef void (*LumeoEventCallback)(LumeoEventNative *event, void *userData);

LUMEO_API void *lumeo_init(const char *fileParserConfigJson, const char *embeddingConfigJson,
                           const char *rerankerConfigJson);
LUMEO_API int32_t lumeo_free(void *ctx);
LUMEO_API int32_t lumeo_set_event_handler(void *ctx, LumeoEventCallback callback, void *userData);
LUMEO_API int32_t lumeo_free_event(void *ctx, LumeoEventNative *event);
LUMEO_API int32_t lumeo_client_create(void *ctx, const char *workspaceDir, const char *ignoreDirectoriesJson,
                                      char **outClientId);
LUMEO_API int32_t lumeo_client_start(void *ctx, const char *clientId);
LUMEO_API int32_t lumeo_client_stop(void *ctx, const char *clientId);
LUMEO_API int32_t lumeo_search(void *ctx, const char *clientId, const char *query, const char *optionsJson,
                               char **outJson);
LUMEO_API int32_t lumeo_index_status(void *ctx, const char *clientId, char **outJson);
LUMEO_API char *lumeo_get_last_error(void *ctx);
LUMEO_API void lumeo_free_string(char *text);

#ifdef __cplusplus
}
#endif
