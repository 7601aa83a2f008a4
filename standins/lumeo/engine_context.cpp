/*
 * Turns the three provider configurations into an EngineConfig and runs an engine context that
 * owns folder indexers under generated client ids. Each public call clears the last error.
 * withClient then finds the indexer under m_clientsMutex and runs the call's action outside that
 * lock, and fail records any failure text. Indexers report progress as "lumeo.knowledge.status"
 * events through the context's dispatcher. shutdown runs once, and the destructor also calls it:
 * it empties the client map, stops the indexers and the dispatcher, and removes a temporary index
 * folder.
 */
#include "engine_context.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumeo {
namespace {

// Inclusive bounds for the poll interval, from 10 ms up to one hour (3600 * 1000 ms). Both the
// environment variable and "poll_interval_ms" are checked against them.
constexpr std::int64_t kMinPollMs = 10;
constexpr std::int64_t kMaxPollMs = 3600 * 1000;

// Client ids are unique in the process, so a rebuilt engine never reuses one.
std::atomic<std::uint64_t> g_nextClient{1};

// Parsing does not throw. Malformed text, or a null pointer read as empty text, gives a value that
// is not an object, so the result is nullopt.
std::optional<Json> parseObject(const char *text)
{
    Json doc = Json::parse(text ? text : "", nullptr, false);
    if (!doc.is_object())
        return std::nullopt;
    return doc;
}

// True only for a non-empty string member; a number, null or empty string under the key counts as
// missing.
bool hasText(const Json &config, const char *key)
{
    const auto it = config.find(key);
    return it != config.end() && it->is_string() && !it->get<std::string>().empty();
}

// Accepted only when the whole value is a base-10 integer within bounds. "250" gives 250, while
// "250ms" (trailing text), "5" (below 10) or an empty value give nothing, so the default or the
// configuration applies.
std::optional<std::int64_t> pollFromEnvironment()
{
    const char *value = std::getenv("LUMEO_POLL_INTERVAL_MS");
    if (!value || !*value)
        return std::nullopt;
    char *end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    if (*end != '\0' || ms < kMinPollMs || ms > kMaxPollMs)
        return std::nullopt;
    return ms;
}

// The hash is printed as 16 zero-padded lowercase hex digits, so every name has the same length;
// the buffer holds those 16 digits and the terminator.
std::string hexDigest(const std::string &text)
{
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a: a stable file name per folder
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

} // namespace

// All three inputs must be JSON objects with non-empty "base_url" and "api_key", and embedding and
// reranker also need "model". The interval starts at 1000 ms, the environment overrides it, and
// "poll_interval_ms" overrides both. An out-of-range configured value rejects the whole
// configuration, while a bad environment value is only ignored.
std::optional<EngineConfig> parseEngineConfig(const char *fileParserJson, const char *embeddingJson,
                                              const char *rerankerJson)
{
    const auto fileParser = parseObject(fileParserJson);
    const auto embedding = parseObject(embeddingJson);
    const auto reranker = parseObject(rerankerJson);
    if (!fileParser || !embedding || !reranker)
        return std::nullopt;
    for (const Json *config : {&*fileParser, &*embedding, &*reranker}) {
        if (!hasText(*config, "base_url") || !hasText(*config, "api_key"))
            return std::nullopt;
    }
    if (!hasText(*embedding, "model") || !hasText(*reranker, "model"))
        return std::nullopt;

    EngineConfig config;
    if (const auto poll = pollFromEnvironment())
        config.pollInterval = std::chrono::milliseconds(*poll);
    if (const auto poll = fileParser->find("poll_interval_ms"); poll != fileParser->end()) {
        if (!poll->is_number_integer() || poll->get<std::int64_t>() < kMinPollMs ||
            poll->get<std::int64_t>() > kMaxPollMs)
            return std::nullopt;
        config.pollInterval = std::chrono::milliseconds(poll->get<std::int64_t>());
    }
    std::error_code ec;
    // An explicit index_dir is made absolute, normalised and created if absent. It is kept at
    // shutdown because ownsIndexRoot stays false.
    if (const auto dir = fileParser->find("index_dir"); dir != fileParser->end()) {
        if (!hasText(*fileParser, "index_dir"))
            return std::nullopt;
        config.indexRoot = std::filesystem::absolute(dir->get<std::string>(), ec).lexically_normal();
        // The comma expression runs create_directories and then tests its error code; the last
        // check rejects a path that exists as a plain file.
        if (ec || (std::filesystem::create_directories(config.indexRoot, ec), ec) ||
            !std::filesystem::is_directory(config.indexRoot, ec))
            return std::nullopt;
    } else {
        // Without index_dir a fresh folder is made under TMPDIR or /tmp. mkdtemp rewrites the
        // trailing XXXXXX in a writable NUL-terminated buffer, hence the vector copy.
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumeo-index-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            return std::nullopt;
        config.indexRoot = std::filesystem::path(buffer.data()).lexically_normal();
        config.ownsIndexRoot = true;
    }
    return config;
}

EngineContext::EngineContext(EngineConfig config) : m_config(std::move(config)) {}

EngineContext::~EngineContext() { shutdown(); }

void EngineContext::shutdown()
{
    // Swapping the map out under the lock makes a second call return early and makes createClient
    // refuse new clients, while the indexers are stopped without holding the lock.
    std::map<std::string, std::shared_ptr<FolderIndexer>> clients;
    {
        std::lock_guard lock(m_clientsMutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
        clients.swap(m_clients);
    }
    // The handler is removed before the stops, so the "stopped" events the indexers publish are
    // dropped rather than delivered.
    m_events.setHandler(nullptr, nullptr);
    for (auto &entry : clients)
        entry.second->stop();
    m_events.shutdown();
    // Releases the context's references; an indexer still in use by a withClient action on another
    // thread lives until that action returns.
    clients.clear();
    if (m_config.ownsIndexRoot) {
        std::error_code ec;
        std::filesystem::remove_all(m_config.indexRoot, ec);
    }
}

std::int32_t EngineContext::fail(std::int32_t status, const std::string &message)
{
    std::lock_guard lock(m_errorMutex);
    m_lastError = message;
    return status;
}

void EngineContext::clearError()
{
    std::lock_guard lock(m_errorMutex);
    m_lastError.clear();
}

std::string EngineContext::lastError()
{
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

// The workspace must be an existing directory, and ignoreDirectoriesJson must be a JSON array
// whose non-string entries are skipped. The database name hashes the weakly canonical root, so two
// clients on the same folder get the same "<indexRoot>/workspace-<16 hex digits>.sqlite".
std::int32_t EngineContext::createClient(const char *workspaceDir, const char *ignoreDirectoriesJson,
                                         std::string &clientId)
{
    clearError();
    namespace fs = std::filesystem;
    const std::string dir = workspaceDir ? workspaceDir : "";
    if (dir.empty())
        return fail(LUMEO_ERROR_INVALID_PARAMETER, "workspace directory is empty");
    const Json ignored = Json::parse(ignoreDirectoriesJson ? ignoreDirectoriesJson : "", nullptr, false);
    if (!ignored.is_array())
        return fail(LUMEO_ERROR_INVALID_PARAMETER, "ignored directories must be a JSON array of folder names");
    std::error_code ec;
    const fs::path root = fs::absolute(dir, ec).lexically_normal();
    if (ec || !fs::is_directory(root, ec))
        return fail(LUMEO_ERROR_INVALID_PARAMETER, "workspace directory not found: " + dir);

    IndexerSettings settings;
    settings.clientId = "lumeo-client-" + std::to_string(g_nextClient++);
    settings.workspaceDir = dir;
    // After normalisation a root such as "/data/ws/" keeps an empty filename, so its parent
    // "/data/ws" is used instead.
    settings.root = root.has_filename() ? root : root.parent_path();
    for (const Json &name : ignored) {
        if (name.is_string())
            settings.ignoredNames.insert(name.get<std::string>());
    }
    settings.indexRoot = m_config.indexRoot;
    settings.databaseFile =
        m_config.indexRoot / ("workspace-" + hexDigest(fs::weakly_canonical(root, ec).string()) + ".sqlite");
    settings.pollInterval = m_config.pollInterval;

    // The sink captures this, so every indexer must stop before the context goes away; shutdown
    // does that.
    auto indexer = std::make_shared<FolderIndexer>(
        settings, [this](const std::string &payload) { m_events.post("lumeo.knowledge.status", payload); });
    // open runs before the clients lock is taken. If shutdown began in the meantime, the opened
    // indexer is discarded and the call fails with NOT_INITIALIZED.
    std::string error;
    if (!indexer->open(error))
        return fail(LUMEO_ERROR_GENERIC, error);
    std::lock_guard lock(m_clientsMutex);
    if (m_shutDown)
        return fail(LUMEO_ERROR_NOT_INITIALIZED, "the engine is shutting down");
    m_clients[settings.clientId] = indexer;
    clientId = settings.clientId;
    return LUMEO_OK;
}

// A null, empty or unknown id fails with INVALID_PARAMETER. The copied shared_ptr keeps the
// indexer alive through the action, even if shutdown clears the map meanwhile.
std::int32_t EngineContext::withClient(const char *clientId, const std::function<std::int32_t(FolderIndexer &)> &action)
{
    clearError();
    const std::string id = clientId ? clientId : "";
    std::shared_ptr<FolderIndexer> client;
    {
        std::lock_guard lock(m_clientsMutex);
        const auto it = m_clients.find(id);
        if (it != m_clients.end())
            client = it->second;
    }
    if (!client)
        return fail(LUMEO_ERROR_INVALID_PARAMETER,
                    id.empty() ? std::string("client id is empty") : "unknown client: " + id);
    // Outside the lock: a long search or stop on one client does not hold up the others.
    return action(*client);
}

std::int32_t EngineContext::startClient(const char *clientId)
{
    return withClient(clientId, [](FolderIndexer &client) {
        client.start();
        return LUMEO_OK;
    });
}

std::int32_t EngineContext::stopClient(const char *clientId)
{
    return withClient(clientId, [](FolderIndexer &client) {
        client.stop();
        return LUMEO_OK;
    });
}

std::int32_t EngineContext::search(const char *clientId, const char *query, const char *optionsJson,
                                   std::string &answer)
{
    // The query is checked through queryTerms, so a query that yields no terms counts as empty. A
    // request with both search kinds disabled passes and gets an empty result list.
    return withClient(clientId, [&](FolderIndexer &client) -> std::int32_t {
        const std::string text = query ? query : "";
        if (queryTerms(text).empty())
            return fail(LUMEO_ERROR_INVALID_PARAMETER, "query is empty");
        std::string error;
        const auto options = parseSearchOptions(optionsJson, error);
        if (!options)
            return fail(LUMEO_ERROR_INVALID_PARAMETER, error);
        // Only text search exists here; a request for vector search alone cannot be served.
        if (!options->enableTextSearch && options->enableVectorSearch)
            return fail(LUMEO_ERROR_NOT_IMPLEMENTED, "vector search is not available in this engine");
        answer = toText(client.search(text, *options));
        return LUMEO_OK;
    });
}

std::int32_t EngineContext::status(const char *clientId, std::string &answer)
{
    return withClient(clientId, [&](FolderIndexer &client) {
        answer = toText(client.status());
        return LUMEO_OK;
    });
}

} // namespace lumeo
