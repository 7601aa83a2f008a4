/*
 * Keeps a text index of one folder current from a background thread. start launches run, which
 * calls update at once and again after each poll interval until stop. update compares a scan of
 * file sizes and modification times with the store, removes vanished files, reindexes new or
 * changed ones, and publishes status JSON through the sink at each stage. m_progress, guarded by
 * m_progressMutex, is the state that status, search and publish read. m_stop and its condition
 * variable end both the wait between rounds and long loops.
 */
#include "folder_indexer.h"

#include <algorithm>
#include <vector>

namespace lumeo {
namespace {

// Larger files are not read and count as failed.
constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;
// Progress while processing is reported at most this often; the first and the final state always.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string location(const SearchHit &hit)
{
    if (hit.startLine == hit.endLine)
        return "line " + std::to_string(hit.startLine);
    return "lines " + std::to_string(hit.startLine) + "-" + std::to_string(hit.endLine);
}

} // namespace

// Compact dump; invalid UTF-8 from file text or paths is replaced instead of throwing.
std::string toText(const Json &json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

FolderIndexer::FolderIndexer(IndexerSettings settings, StatusSink sink)
    : m_settings(std::move(settings)), m_sink(std::move(sink))
{}

FolderIndexer::~FolderIndexer() { stop(); }

bool FolderIndexer::open(std::string &error)
{
    if (!m_store.open(m_settings.databaseFile, error))
        return false;
    // The counts come from the existing database, so status is meaningful before start.
    setProgress([&](Progress &p) { p.counts = m_store.counts(); });
    return true;
}

void FolderIndexer::start()
{
    std::lock_guard control(m_controlMutex);
    // A second start is a no-op, and m_controlMutex keeps start and stop from running at the same
    // time.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = false;
    }
    // Busy from the start: a status read right after starting must not look ready.
    setProgress([](Progress &p) { p.running = p.updating = p.scanning = true; });
    m_thread = std::thread([this] { run(); });
}

void FolderIndexer::stop()
{
    std::lock_guard control(m_controlMutex);
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopChanged.notify_all();
    m_thread.join();
    // After the join no round is running, so progress is reset to idle with fresh counts before
    // "stopped" is published.
    setProgress([&](Progress &p) { p = Progress{false, false, false, false, 0, {}, m_store.counts()}; });
    publish("stopped");
}

bool FolderIndexer::waitForStop(std::chrono::milliseconds interval)
{
    std::unique_lock lock(m_stopMutex);
    // True as soon as stop is requested; false after the interval, which makes run begin another
    // round.
    return m_stopChanged.wait_for(lock, interval, [this] { return m_stop; });
}

bool FolderIndexer::stopRequested()
{
    std::lock_guard lock(m_stopMutex);
    return m_stop;
}

void FolderIndexer::run()
{
    bool initial = true;
    do {
        try {
            update(initial);
        } catch (...) {
            // A failed round (out of memory, file system trouble) is retried at the next poll.
        }
        initial = false;
    } while (!waitForStop(m_settings.pollInterval));
}

void FolderIndexer::update(bool initial)
{
    if (initial)
        publish("scanning");
    const auto snapshot = scan();
    if (!snapshot) {
        // The folder is unreadable right now (or we are stopping): keep the index as it is.
        if (initial && !stopRequested()) {
            setProgress([](Progress &p) { p.updating = p.scanning = false; });
            publish("unavailable");
        }
        return;
    }
    const auto known = m_store.files();
    std::vector<std::pair<std::string, FileStamp>> changed;
    for (const auto &[path, stamp] : *snapshot) {
        const auto it = known.find(path);
        if (it == known.end() || !(it->second == stamp))
            changed.emplace_back(path, stamp);
    }
    std::vector<std::string> removed;
    for (const auto &entry : known) {
        if (!snapshot->contains(entry.first))
            removed.push_back(entry.first);
    }
    // A later round with no differences publishes nothing; the first round always ends with
    // "ready", even for an empty folder.
    if (!initial && changed.empty() && removed.empty())
        return;

    for (const std::string &path : removed)
        m_store.removeFile(path);
    setProgress([&](Progress &p) {
        p.updating = true;
        p.scanning = false;
        p.processing = !changed.empty();
        p.pendingCount = std::int64_t(changed.size());
        p.path = changed.empty() ? std::string() : changed.front().first;
        p.counts = m_store.counts();
    });
    auto lastReport = std::chrono::steady_clock::now();
    if (!changed.empty())
        publish("processing");
    for (std::size_t i = 0; i < changed.size(); ++i) {
        // A stop partway keeps the files already indexed. The rest still differ from the store and
        // count as changed on the next start.
        if (stopRequested())
            return;
        const auto &[path, stamp] = changed[i];
        const auto now = std::chrono::steady_clock::now();
        // Reports are throttled to one per 100 ms. For example, at i = 400 of 1000 the report
        // shows pendingCount 600, including the file about to be read; file 0 is covered by the
        // report before the loop.
        if (i > 0 && now - lastReport >= kProgressInterval) {
            setProgress([&](Progress &p) {
                p.pendingCount = std::int64_t(changed.size() - i);
                p.path = path;
                p.counts = m_store.counts();
            });
            publish("processing");
            lastReport = now;
        }
        indexFile(path, stamp);
    }
    setProgress([&](Progress &p) {
        p.updating = p.scanning = p.processing = false;
        p.pendingCount = 0;
        p.path.clear();
        p.counts = m_store.counts();
    });
    publish(initial ? "ready" : "updated");
}

std::optional<std::map<std::string, FileStamp>> FolderIndexer::scan()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(m_settings.root, ec))
        return std::nullopt;
    std::map<std::string, FileStamp> files;
    fs::recursive_directory_iterator it(m_settings.root, fs::directory_options::skip_permission_denied, ec);
    std::size_t visited = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The stop flag is checked only every 256 entries, keeping the locking cost low in large
        // trees.
        if (++visited % 256 == 0 && stopRequested())
            return std::nullopt;
        const fs::directory_entry &entry = *it;
        std::error_code entryError;
        const fs::file_status status = entry.symlink_status(entryError);
        // Symbolic links are neither followed nor indexed.
        if (entryError || fs::is_symlink(status))
            continue;
        if (fs::is_directory(status)) {
            // An ignored name such as "node_modules" matches a directory at any depth. The index
            // folder is also skipped when it lies inside the workspace.
            if (m_settings.ignoredNames.contains(entry.path().filename().string()) ||
                entry.path() == m_settings.indexRoot)
                it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        const auto size = entry.file_size(entryError);
        const auto mtime = entry.last_write_time(entryError);
        if (entryError)
            continue;
        // Keys are root-relative paths with forward slashes, such as "src/main.cpp", stamped with
        // the modification time in nanoseconds and the size.
        files[entry.path().lexically_relative(m_settings.root).generic_string()] = FileStamp{
            std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count(), std::int64_t(size)};
    }
    // A walk cut short must not read as deleted files.
    if (ec)
        return std::nullopt;
    return files;
}

void FolderIndexer::indexFile(const std::string &relative, const FileStamp &stamp)
{
    const std::filesystem::path file = m_settings.root / relative;
    std::optional<std::string> text;
    // A file that is unsupported, unreadable or over 16 MiB is still stored with its stamp,
    // flagged false and with no chunks, so it is not retried until it changes.
    if (isSupportedTextFile(file))
        text = readTextFile(file, kMaxFileBytes);
    if (text)
        m_store.putFile(relative, stamp, true, chunkText(*text));
    else
        m_store.putFile(relative, stamp, false, {});
}

void FolderIndexer::setProgress(const std::function<void(Progress &)> &change)
{
    std::lock_guard lock(m_progressMutex);
    change(m_progress);
}

void FolderIndexer::writeProgress(Json &out, const Progress &p) const
{
    out["running"] = p.running;
    out["updating"] = p.updating;
    out["scanning"] = p.scanning;
    out["processing"] = p.processing;
    out["pendingCount"] = p.pendingCount;
    out["indexedFileCount"] = p.counts.indexedFiles;
    out["indexedChunkCount"] = p.counts.chunks;
    // Text search only: nothing is embedded.
    out["indexedEmbeddingCount"] = 0;
    out["failedFileCount"] = p.counts.failedFiles;
}

void FolderIndexer::publish(const std::string &reason)
{
    Json payload = Json::object();
    {
        std::lock_guard lock(m_progressMutex);
        payload["clientId"] = m_settings.clientId;
        payload["workspaceDir"] = m_settings.workspaceDir;
        writeProgress(payload, m_progress);
        payload["path"] = m_progress.path;
        // The sequence is raised under the lock, so successive payloads carry strictly increasing
        // numbers.
        payload["sequence"] = ++m_sequence;
        payload["reason"] = reason;
    }
    // The sink runs after the progress lock is released.
    m_sink(toText(payload));
}

Json FolderIndexer::status()
{
    Json status = Json::object();
    status["clientId"] = m_settings.clientId;
    status["workspaceDir"] = m_settings.workspaceDir;
    std::lock_guard lock(m_progressMutex);
    writeProgress(status, m_progress);
    return status;
}

Json FolderIndexer::search(const std::string &query, const SearchOptions &options)
{
    // A prefix may be given relative to the folder or as an absolute path inside it.
    std::string prefix = options.pathPrefix;
    // With workspaceDir "/w" and prefix "/w/src", the base is stripped to "/src"; the loop below
    // then removes the leading "/" or "./", giving "src".
    for (const std::string &base : {m_settings.workspaceDir, m_settings.root.string()}) {
        if (!base.empty() && prefix.rfind(base, 0) == 0) {
            prefix.erase(0, base.size());
            break;
        }
    }
    while (prefix.rfind("./", 0) == 0 || prefix.rfind("/", 0) == 0)
        prefix.erase(0, prefix.front() == '/' ? 1 : 2);

    Json results = Json::array();
    const std::vector<std::string> terms = queryTerms(query);
    if (options.enableTextSearch && !terms.empty()) {
        // The hit count is the smaller of the two limits; for example, 20 and 5 give 5.
        const auto maxHits = std::size_t(std::min(options.limit, options.exactLimit));
        for (SearchHit &hit : m_store.search(terms, prefix, maxHits)) {
            Json result = Json::object();
            result["path"] = hit.path;
            result["location"] = location(hit);
            if (options.includeText)
                result["text"] = std::move(hit.body);
            if (options.includeScores)
                result["score"] = hit.score;
            results.push_back(std::move(result));
        }
    }
    Json answer = Json::object();
    std::lock_guard lock(m_progressMutex);
    // The reported state is read at the time of the call: "stopped" when not running, "indexing"
    // while a round updates or files are pending, otherwise "ready".
    const bool busy = m_progress.updating || m_progress.pendingCount > 0;
    answer["status"] = !m_progress.running ? "stopped" : busy ? "indexing" : "ready";
    answer["query"] = query;
    answer["results"] = std::move(results);
    answer["indexedFileCount"] = m_progress.counts.indexedFiles;
    answer["indexedChunkCount"] = m_progress.counts.chunks;
    answer["pendingCount"] = m_progress.pendingCount;
    return answer;
}

} // namespace lumeo
