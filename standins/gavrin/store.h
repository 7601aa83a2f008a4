#pragma once
// Persistence of the stand-in engine: sessions, their history items and the
// automation jobs, in tables of their own inside the database file the
// application names. Every statement binds its values; one lock serialises use.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace gavrin {

using Json = nlohmann::ordered_json;

struct SessionRecord {
    std::string id;
    std::string displayName;
    std::string workspaceDir;
    std::string status = "pending";
    std::string model;
    std::string expertId;
    int64_t createdAt = 0;
    int64_t updatedAt = 0;
    bool automation = false;
    std::string jobId;

    Json toJson() const;
};

struct JobRecord {
    std::string id;
    std::string name;
    std::string schedule;
    std::string prompt;
    std::string model;
    std::string workspaceDir;
    bool enabled = true;
    int64_t createdAt = 0;
    int64_t lastRunAt = 0;

    Json toJson() const;
};

class Store {
public:
    // Nothing when the file cannot be opened or is not a usable database.
    static std::unique_ptr<Store> open(const std::string &path);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool insertSession(const SessionRecord &s);
    std::optional<SessionRecord> session(const std::string &id);
    // Most recently updated first.
    std::vector<SessionRecord> sessions(bool automation);
    bool renameSession(const std::string &id, const std::string &displayName, int64_t now);
    bool updateSessionStatus(const std::string &id, const std::string &status, int64_t now);
    // Records the turn's model and expert, and names an unnamed session.
    bool updateSessionTurn(const std::string &id, const std::string &model, const std::string &expertId,
                           const std::string &nameIfUnnamed, int64_t now);
    bool deleteSession(const std::string &id);

    bool appendHistory(const std::string &sessionId, const Json &item);
    // The same with the item given as its text.
    bool appendHistoryText(const std::string &sessionId, const std::string &itemText);
    // The position of the session's last item (0 when it has none), and the
    // removal of every item after such a position.
    int64_t lastHistoryPosition(const std::string &sessionId);
    bool removeHistoryAfter(const std::string &sessionId, int64_t position);
    // The last `max` items (all when max < 0), oldest first, as one JSON array
    // in a buffer from malloc that the caller frees; null when it cannot be read.
    char *historyArray(const std::string &sessionId, int max);

    bool insertJob(const JobRecord &j);
    std::optional<JobRecord> job(const std::string &id);
    std::vector<JobRecord> jobs();
    bool updateJob(const JobRecord &j); // every field but lastRunAt
    bool markJobRun(const std::string &id, int64_t at);
    bool deleteJob(const std::string &id);

private:
    explicit Store(sqlite3 *db) : db_(db) {}
    bool exec(const char *sql);
    std::vector<SessionRecord> selectSessions(const char *sql, const std::string *bind);
    std::vector<JobRecord> selectJobs(const char *sql, const std::string *bind);

    sqlite3 *db_;
    std::mutex mutex_;
};

} // namespace gavrin
