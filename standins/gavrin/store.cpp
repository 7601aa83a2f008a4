#include "store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace gavrin {
namespace {

// One prepared statement with positional binding; finalised on scope exit.
class Stmt {
public:
    // A failed prepare leaves stmt_ null. Every later bind then does nothing and step reports
    // SQLITE_ERROR, so callers see a bad statement only as a false run() or an empty result.
    Stmt(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    // Finalising a null statement is a no-op in SQLite, so the failed-prepare case needs no check
    // here. Copying is deleted so each statement is finalised exactly once.
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // Parameters are filled in call order. index_ is pre-incremented, so the first bind fills
    // placeholder 1, where SQLite's numbering starts. SQLITE_TRANSIENT makes SQLite copy the text,
    // so the string may be destroyed before step().
    Stmt &bind(const std::string &v)
    {
        if (stmt_)
            sqlite3_bind_text(stmt_, ++index_, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // A text that outlives the statement, bound without SQLite's own copy of it.
    Stmt &bindInPlace(const std::string &v)
    {
        // With SQLITE_STATIC, SQLite keeps only the pointer. The string must therefore stay alive
        // and unchanged until the statement has been stepped or finalised.
        if (stmt_)
            sqlite3_bind_text(stmt_, ++index_, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    Stmt &bind(int64_t v)
    {
        if (stmt_)
            sqlite3_bind_int64(stmt_, ++index_, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // Only SQLITE_DONE counts as success. An INSERT whose SELECT produces no row still succeeds,
    // and a statement that returns a row does not.
    bool run() { return step() == SQLITE_DONE; }
    std::string text(int col) const
    {
        const auto *p = sqlite3_column_text(stmt_, col);
        // The length comes from sqlite3_column_bytes, read after column_text, so text with
        // embedded NUL bytes is kept whole. A NULL column gives an empty string.
        return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }

private:
    sqlite3_stmt *stmt_ = nullptr;
    int index_ = 0;
};

// Every row of a query with at most one bound text, read by `read`.
template <typename Row, typename Read>
std::vector<Row> selectRows(sqlite3 *db, const std::string &sql, const std::string *bind, Read read)
{
    // A statement that fails to prepare yields no rows, so a query error looks the same as an
    // empty result.
    Stmt st(db, sql.c_str());
    if (bind)
        st.bind(*bind);
    std::vector<Row> out;
    while (st.step() == SQLITE_ROW)
        out.push_back(read(st));
    return out;
}

template <typename Row>
std::optional<Row> firstOf(std::vector<Row> rows)
{
    // The vector is taken by value so the first row can be moved out. Lookups by primary key
    // return at most one row anyway.
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// Counts what a serializer writes.
class ByteCounter : public nlohmann::detail::output_adapter_protocol<char> {
public:
    // Nothing is stored; only lengths are summed, so the counting pass needs no memory for the
    // text.
    void write_character(char) override { ++size; }
    void write_characters(const char *, std::size_t length) override { size += length; }
    size_t size = 0;
};

// The item as stored: compact, invalid UTF-8 replaced. Its size is counted
// first, so a huge item is written once into room of its size rather than
// copied each time the text grows.
std::string dumpItem(const Json &item)
{
    using Serializer = nlohmann::detail::serializer<Json>;
    // The serializer takes its output adapter as a shared pointer; the counter stays reachable
    // through it afterwards, so its size can be read.
    auto counter = std::make_shared<ByteCounter>();
    // Both passes use the same settings: compact, no ASCII escaping, invalid UTF-8 replaced. The
    // counted size therefore equals the written length, and the reserve below is exact.
    Serializer(counter, ' ', Json::error_handler_t::replace).dump(item, false, false, 0);
    std::string text;
    text.reserve(counter->size);
    Serializer(nlohmann::detail::output_adapter<char>(text), ' ', Json::error_handler_t::replace)
        .dump(item, false, false, 0);
    return text;
}

// A text built in a buffer from malloc, handed out as it is. It grows by
// realloc, which moves the pages of a large buffer rather than copying them.
class MallocText {
public:
    MallocText() = default;
    ~MallocText() { std::free(data_); }
    MallocText(const MallocText &) = delete;
    MallocText &operator=(const MallocText &) = delete;

    // `count` more bytes at the end, for the caller to fill; null when out of memory.
    char *extend(size_t count)
    {
        // Growth at least doubles the capacity. For example, capacity 100 with size 90, extended
        // by 30, grows to max(120, 200) = 200, so a run of small appends costs amortised constant
        // time.
        if (size_ + count > capacity_) {
            const size_t wanted = std::max(size_ + count, capacity_ * 2);
            char *grown = static_cast<char *>(std::realloc(data_, wanted));
            // When realloc fails it leaves the old block in place, so data_ still owns it and the
            // destructor frees it.
            if (!grown)
                return nullptr;
            data_ = grown;
            capacity_ = wanted;
        }
        // The returned pointer is valid only until the next extend, because realloc may move the
        // buffer.
        char *at = data_ + size_;
        size_ += count;
        return at;
    }
    bool append(std::string_view text)
    {
        char *at = extend(text.size());
        if (at)
            std::memcpy(at, text.data(), text.size());
        return at != nullptr;
    }
    // The text, ended by a NUL, for the caller to free; null when out of memory.
    char *release()
    {
        // The NUL is appended as a counted byte through a one-character view, so release reuses
        // append's growth and out-of-memory handling.
        if (!append(std::string_view("", 1)))
            return nullptr;
        // exchange leaves data_ null, so ownership passes to the caller and the destructor's free
        // does nothing.
        return std::exchange(data_, nullptr);
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// These column orders fix the indexes read in selectSessions and selectJobs. Reordering or adding
// a column means changing the matching lambda.
constexpr const char *kSessionColumns =
    "id, display_name, workspace_dir, status, model, expert_id, created_at, updated_at, automation, job_id";
constexpr const char *kJobColumns =
    "id, name, schedule, prompt, model, workspace_dir, enabled, created_at, last_run_at";

} // namespace

// id is exposed as sessionId. The automation flag is not included.
Json SessionRecord::toJson() const
{
    return Json{{"sessionId", id},        {"displayName", displayName}, {"status", status},
                {"updatedAt", updatedAt}, {"createdAt", createdAt},     {"workspaceDir", workspaceDir},
                {"model", model},         {"expertId", expertId},       {"jobId", jobId}};
}

// workspace_dir keeps a snake_case key, while the other keys are camelCase.
Json JobRecord::toJson() const
{
    return Json{{"id", id},           {"name", name},           {"schedule", schedule},
                {"prompt", prompt},   {"model", model},         {"workspace_dir", workspaceDir},
                {"enabled", enabled}, {"createdAt", createdAt}, {"lastRunAt", lastRunAt}};
}

std::unique_ptr<Store> Store::open(const std::string &path)
{
    sqlite3 *db = nullptr;
    // FULLMUTEX serialises the connection itself. Store also holds mutex_ around each statement,
    // so sqlite3_changes counts the statement just run and not one from another thread.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed;
        // closing null is a no-op.
        sqlite3_close(db);
        return nullptr;
    }
    // A statement waits up to 5000 ms for a lock held by another connection to the same file
    // before it reports busy.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<Store> store(new Store(db));
    // The && chain stops at the first statement that fails; later statements are not run.
    const bool ready = store->exec("CREATE TABLE IF NOT EXISTS gavrin_sessions ("
                                   " id TEXT PRIMARY KEY, display_name TEXT NOT NULL, workspace_dir TEXT NOT NULL,"
                                   " status TEXT NOT NULL, model TEXT NOT NULL, expert_id TEXT NOT NULL,"
                                   " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,"
                                   " automation INTEGER NOT NULL, job_id TEXT NOT NULL)") &&
                       store->exec("CREATE TABLE IF NOT EXISTS gavrin_history ("
                                   " seq INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL,"
                                   " item TEXT NOT NULL)") &&
                       store->exec("CREATE INDEX IF NOT EXISTS gavrin_history_session"
                                   " ON gavrin_history(session_id, seq)") &&
                       store->exec("CREATE TABLE IF NOT EXISTS gavrin_jobs ("
                                   " id TEXT PRIMARY KEY, name TEXT NOT NULL, schedule TEXT NOT NULL,"
                                   " prompt TEXT NOT NULL, model TEXT NOT NULL, workspace_dir TEXT NOT NULL,"
                                   " enabled INTEGER NOT NULL, created_at INTEGER NOT NULL,"
                                   " last_run_at INTEGER NOT NULL)")
                       // A turn that was running when the last engine ended never finished.
                       && store->exec("UPDATE gavrin_sessions SET status = 'failed' WHERE status = 'running'");
    // Returning null destroys the store, whose destructor closes db_.
    if (!ready)
        return nullptr;
    return store;
}

Store::~Store() { sqlite3_close(db_); }

// Runs without mutex_; in the code shown, only open calls it, before the store is handed out.
bool Store::exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Store::insertSession(const SessionRecord &s)
{
    std::lock_guard lock(mutex_);
    // A duplicate id violates the primary key, so run() returns false and no row is added.
    return Stmt(db_, "INSERT INTO gavrin_sessions (id, display_name, workspace_dir, status, model, expert_id,"
                     " created_at, updated_at, automation, job_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(s.id)
        .bind(s.displayName)
        .bind(s.workspaceDir)
        .bind(s.status)
        .bind(s.model)
        .bind(s.expertId)
        .bind(s.createdAt)
        .bind(s.updatedAt)
        .bind(int64_t(s.automation ? 1 : 0))
        .bind(s.jobId)
        .run();
}

// `where` is pasted into the SQL text as it stands, so it is a fixed clause. A value goes through
// `bind`, which fills the clause's single placeholder.
std::vector<SessionRecord> Store::selectSessions(const char *where, const std::string *bind)
{
    std::lock_guard lock(mutex_);
    return selectRows<SessionRecord>(db_, std::string("SELECT ") + kSessionColumns + " FROM gavrin_sessions " + where,
                                     bind, [](const Stmt &st) {
                                         SessionRecord s;
                                         s.id = st.text(0);
                                         s.displayName = st.text(1);
                                         s.workspaceDir = st.text(2);
                                         s.status = st.text(3);
                                         s.model = st.text(4);
                                         s.expertId = st.text(5);
                                         s.createdAt = st.integer(6);
                                         s.updatedAt = st.integer(7);
                                         s.automation = st.integer(8) != 0;
                                         s.jobId = st.text(9);
                                         return s;
                                     });
}

std::optional<SessionRecord> Store::session(const std::string &id)
{
    return firstOf(selectSessions("WHERE id = ?", &id));
}

std::vector<SessionRecord> Store::sessions(bool automation)
{
    // rowid DESC orders sessions with equal updatedAt so that the later-inserted row comes first.
    return selectSessions(automation ? "WHERE automation = 1 ORDER BY updated_at DESC, rowid DESC"
                                     : "WHERE automation = 0 ORDER BY updated_at DESC, rowid DESC",
                          nullptr);
}

bool Store::renameSession(const std::string &id, const std::string &displayName, int64_t now)
{
    std::lock_guard lock(mutex_);
    Stmt st(db_, "UPDATE gavrin_sessions SET display_name = ?, updated_at = ? WHERE id = ?");
    // sqlite3_changes > 0 makes an update of an unknown id return false. Holding the lock keeps
    // another statement from running between run() and this count.
    return st.bind(displayName).bind(now).bind(id).run() && sqlite3_changes(db_) > 0;
}

bool Store::updateSessionStatus(const std::string &id, const std::string &status, int64_t now)
{
    std::lock_guard lock(mutex_);
    Stmt st(db_, "UPDATE gavrin_sessions SET status = ?, updated_at = ? WHERE id = ?");
    return st.bind(status).bind(now).bind(id).run() && sqlite3_changes(db_) > 0;
}

bool Store::updateSessionTurn(const std::string &id, const std::string &model, const std::string &expertId,
                              const std::string &nameIfUnnamed, int64_t now)
{
    std::lock_guard lock(mutex_);
    // The CASE fills display_name only when it is empty. For example, '' becomes nameIfUnnamed,
    // while an existing name such as 'Plans' stays.
    Stmt st(db_, "UPDATE gavrin_sessions SET model = ?, expert_id = ?, status = 'running', updated_at = ?,"
                 " display_name = CASE WHEN display_name = '' THEN ? ELSE display_name END WHERE id = ?");
    return st.bind(model).bind(expertId).bind(now).bind(nameIfUnnamed).bind(id).run() && sqlite3_changes(db_) > 0;
}

bool Store::deleteSession(const std::string &id)
{
    std::lock_guard lock(mutex_);
    // History rows are deleted first and that result is ignored. The return value reflects only
    // whether the session row existed.
    Stmt(db_, "DELETE FROM gavrin_history WHERE session_id = ?").bind(id).run();
    Stmt st(db_, "DELETE FROM gavrin_sessions WHERE id = ?");
    return st.bind(id).run() && sqlite3_changes(db_) > 0;
}

bool Store::appendHistory(const std::string &sessionId, const Json &item)
{
    // dumpItem serialises compactly with invalid UTF-8 replaced, so the stored text always parses
    // back.
    return appendHistoryText(sessionId, dumpItem(item));
}

bool Store::appendHistoryText(const std::string &sessionId, const std::string &text)
{
    std::lock_guard lock(mutex_);
    // A turn that outlives its deleted session leaves no orphan rows.
    Stmt st(db_, "INSERT INTO gavrin_history (session_id, item)"
                 " SELECT ?, ? WHERE EXISTS (SELECT 1 FROM gavrin_sessions WHERE id = ?)");
    // The session id is bound twice, once for the inserted column and once for the EXISTS test.
    // When the session is gone, no row is added, yet run() still sees SQLITE_DONE and this returns
    // true.
    return st.bind(sessionId).bindInPlace(text).bind(sessionId).run();
}

int64_t Store::lastHistoryPosition(const std::string &sessionId)
{
    std::lock_guard lock(mutex_);
    // COALESCE turns the NULL MAX of an empty history into 0. AUTOINCREMENT seqs start at 1, so 0
    // lies below every real item.
    Stmt st(db_, "SELECT COALESCE(MAX(seq), 0) FROM gavrin_history WHERE session_id = ?");
    st.bind(sessionId);
    return st.step() == SQLITE_ROW ? st.integer(0) : 0;
}

bool Store::removeHistoryAfter(const std::string &sessionId, int64_t position)
{
    std::lock_guard lock(mutex_);
    // Deletes only this session's rows. For example, position 41 removes seq 42 and later, so a
    // position taken from lastHistoryPosition drops everything appended since.
    return Stmt(db_, "DELETE FROM gavrin_history WHERE session_id = ? AND seq > ?")
        .bind(sessionId)
        .bind(position)
        .run();
}

char *Store::historyArray(const std::string &sessionId, int max)
{
    std::lock_guard lock(mutex_);
    // Only seqs are collected here. Because seq is an INTEGER PRIMARY KEY it is the rowid, which
    // the blob calls below take.
    std::vector<int64_t> rows;
    {
        // The inner query takes the newest `max` seqs, and the outer one puts them back oldest
        // first.
        Stmt st(db_, "SELECT seq FROM (SELECT seq FROM gavrin_history WHERE session_id = ?"
                     " ORDER BY seq DESC LIMIT ?) ORDER BY seq ASC");
        // In SQLite, LIMIT -1 means no limit, so every negative max becomes -1.
        st.bind(sessionId).bind(int64_t(max < 0 ? -1 : max));
        while (st.step() == SQLITE_ROW)
            rows.push_back(st.integer(0));
    }
    // Each item is read straight into the array (a reply may be megabytes),
    // not first into a value of its own.
    MallocText out;
    if (!out.append("["))
        return nullptr;
    sqlite3_blob *blob = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        // One blob handle is opened on the first row and then reopened on each later rowid, rather
        // than opening a new handle per item. The trailing 0 opens it read-only.
        const int opened = blob ? sqlite3_blob_reopen(blob, rows[i])
                                : sqlite3_blob_open(db_, "main", "gavrin_history", "item", rows[i], 0, &blob);
        char *at = nullptr;
        // A comma goes before every item but the first. extend reserves exactly the blob's byte
        // count, and the read copies the stored text into it unchanged, so each item must already
        // be JSON text.
        if (opened == SQLITE_OK && (i == 0 || out.append(",")))
            at = out.extend(static_cast<size_t>(sqlite3_blob_bytes(blob)));
        // Any failure, whether opening, growing or reading, closes the handle and returns null.
        // MallocText's destructor then frees the partial buffer.
        if (!at || sqlite3_blob_read(blob, at, sqlite3_blob_bytes(blob), 0) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            return nullptr;
        }
    }
    // With no rows, blob is still null here; sqlite3_blob_close accepts null, so an empty history
    // yields "[]".
    sqlite3_blob_close(blob);
    if (!out.append("]"))
        return nullptr;
    // release appends the closing NUL and hands the buffer to the caller, who frees it.
    return out.release();
}

bool Store::insertJob(const JobRecord &j)
{
    std::lock_guard lock(mutex_);
    return Stmt(db_, "INSERT INTO gavrin_jobs (id, name, schedule, prompt, model, workspace_dir, enabled, created_at,"
                     " last_run_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(j.id)
        .bind(j.name)
        .bind(j.schedule)
        .bind(j.prompt)
        .bind(j.model)
        .bind(j.workspaceDir)
        .bind(int64_t(j.enabled ? 1 : 0))
        .bind(j.createdAt)
        .bind(j.lastRunAt)
        .run();
}

std::vector<JobRecord> Store::selectJobs(const char *where, const std::string *bind)
{
    std::lock_guard lock(mutex_);
    // Like selectSessions, the clause is pasted in and any value is bound.
    return selectRows<JobRecord>(db_, std::string("SELECT ") + kJobColumns + " FROM gavrin_jobs " + where, bind,
                                 [](const Stmt &st) {
                                     JobRecord j;
                                     j.id = st.text(0);
                                     j.name = st.text(1);
                                     j.schedule = st.text(2);
                                     j.prompt = st.text(3);
                                     j.model = st.text(4);
                                     j.workspaceDir = st.text(5);
                                     j.enabled = st.integer(6) != 0;
                                     j.createdAt = st.integer(7);
                                     j.lastRunAt = st.integer(8);
                                     return j;
                                 });
}

std::optional<JobRecord> Store::job(const std::string &id) { return firstOf(selectJobs("WHERE id = ?", &id)); }

// Oldest job first; rowid orders jobs with equal createdAt by insertion.
std::vector<JobRecord> Store::jobs() { return selectJobs("ORDER BY created_at ASC, rowid ASC", nullptr); }

bool Store::updateJob(const JobRecord &j)
{
    std::lock_guard lock(mutex_);
    // created_at and last_run_at are not in the SET list, so they keep their stored values.
    Stmt st(db_, "UPDATE gavrin_jobs SET name = ?, schedule = ?, prompt = ?, model = ?, workspace_dir = ?,"
                 " enabled = ? WHERE id = ?");
    st.bind(j.name).bind(j.schedule).bind(j.prompt).bind(j.model).bind(j.workspaceDir);
    st.bind(int64_t(j.enabled ? 1 : 0)).bind(j.id);
    return st.run() && sqlite3_changes(db_) > 0;
}

bool Store::markJobRun(const std::string &id, int64_t at)
{
    std::lock_guard lock(mutex_);
    Stmt st(db_, "UPDATE gavrin_jobs SET last_run_at = ? WHERE id = ?");
    // Returns false for an unknown id, since no row changes.
    return st.bind(at).bind(id).run() && sqlite3_changes(db_) > 0;
}

bool Store::deleteJob(const std::string &id)
{
    std::lock_guard lock(mutex_);
    Stmt st(db_, "DELETE FROM gavrin_jobs WHERE id = ?");
    // Only the job row is removed; sessions whose jobId names it are left as they are.
    return st.bind(id).run() && sqlite3_changes(db_) > 0;
}

} // namespace gavrin
