#pragma once
// One engine context (what lumeo_init hands out): its settings, the folder
// indexes (clients) it made, the event dispatcher and the last failure text.
#include "event_dispatcher.h"
#include "folder_indexer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumeo {

struct EngineConfig {
    std::filesystem::path indexRoot; // where the index databases live
    bool ownsIndexRoot = false;      // a temporary folder, removed with the context
    std::chrono::milliseconds pollInterval{1000};
};

// Checks the three provider configurations and prepares the index folder.
// Besides what the application sends, the file parser configuration may hold
// "index_dir" (text) and "poll_interval_ms" (integer); the environment
// variable LUMEO_POLL_INTERVAL_MS also sets the interval.
std::optional<EngineConfig> parseEngineConfig(const char *fileParserJson, const char *embeddingJson,
                                              const char *rerankerJson);

class EngineContext {
public:
    explicit EngineContext(EngineConfig config);
    ~EngineContext();
    EngineContext(const EngineContext &) = delete;
    EngineContext &operator=(const EngineContext &) = delete;

    // Each call below clears the last error and, on failure, sets it and returns the status.
    std::int32_t createClient(const char *workspaceDir, const char *ignoreDirectoriesJson, std::string &clientId);
    std::int32_t startClient(const char *clientId);
    std::int32_t stopClient(const char *clientId);
    std::int32_t search(const char *clientId, const char *query, const char *optionsJson, std::string &answer);
    std::int32_t status(const char *clientId, std::string &answer);
    std::int32_t fail(std::int32_t status, const std::string &message);
    void clearError();
    std::string lastError();

    EventDispatcher &events() { return m_events; }
    // Removes the handler, stops every client, then the dispatcher; no callback runs afterwards.
    void shutdown();

private:
    std::int32_t withClient(const char *clientId, const std::function<std::int32_t(FolderIndexer &)> &action);

    const EngineConfig m_config;
    std::mutex m_errorMutex;
    std::string m_lastError;
    EventDispatcher m_events; // declared before the clients: they post to it until they are gone
    std::mutex m_clientsMutex;
    std::map<std::string, std::shared_ptr<FolderIndexer>> m_clients;
    bool m_shutDown = false;
};

} // namespace lumeo
