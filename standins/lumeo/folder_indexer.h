#pragma once
// The index of one folder (one client): a thread that scans the folder, indexes
// new and changed text files, drops deleted ones, then polls for changes, and
// reports its progress as status payloads.
#include "index_store.h"
#include "search_options.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace lumeo {

using Json = nlohmann::ordered_json;

// Compact JSON text; bytes that are not UTF-8 (file names) are replaced, never thrown on.
std::string toText(const Json &json);

struct IndexerSettings {
    std::string clientId;
    std::string workspaceDir; // as given: echoed in every status
    std::filesystem::path root;
    std::set<std::string> ignoredNames; // folder names skipped at any depth
    std::filesystem::path indexRoot;    // never indexed, should it lie inside the folder
    std::filesystem::path databaseFile;
    std::chrono::milliseconds pollInterval{1000};
};

class FolderIndexer {
public:
    using StatusSink = std::function<void(const std::string &payloadJson)>;

    FolderIndexer(IndexerSettings settings, StatusSink sink);
    ~FolderIndexer();
    FolderIndexer(const FolderIndexer &) = delete;
    FolderIndexer &operator=(const FolderIndexer &) = delete;

    bool open(std::string &error);
    void start();
    void stop(); // joins the thread
    Json status();
    Json search(const std::string &query, const SearchOptions &options);

private:
    struct Progress {
        bool running = false;
        bool updating = false;
        bool scanning = false;
        bool processing = false;
        std::int64_t pendingCount = 0;
        std::string path;
        IndexCounts counts;
    };

    void run();
    void update(bool initial);
    std::optional<std::map<std::string, FileStamp>> scan();
    void indexFile(const std::string &relative, const FileStamp &stamp);
    bool waitForStop(std::chrono::milliseconds interval);
    bool stopRequested();
    void setProgress(const std::function<void(Progress &)> &change);
    void publish(const std::string &reason);
    void writeProgress(Json &out, const Progress &progress) const;

    const IndexerSettings m_settings;
    const StatusSink m_sink;
    IndexStore m_store;

    std::mutex m_controlMutex; // start and stop one at a time
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stop = false;

    std::mutex m_progressMutex;
    Progress m_progress;
    std::int64_t m_sequence = 0;
};

} // namespace lumeo
