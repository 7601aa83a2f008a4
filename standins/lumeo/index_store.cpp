/*
 * Keeps one folder's index in SQLite. A files table holds each path's stamp, success flag and
 * chunk count. A chunks table maps chunk ids to a path and a line range. An FTS5 trigram table
 * stores the text under a rowid equal to the chunk id. Every public method takes m_mutex, so index
 * writes and searches never use the connection at the same time. putFile and removeFile run inside
 * BEGIN IMMEDIATE and roll back at the first failed step. search gathers candidate bodies, looks
 * up each chunk's path and lines, and ranks the chunks by term coverage.
 */
#include "index_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace lumeo {
namespace {

// Rows a single search looks at; beyond that the stand-in's ranking gives up.
constexpr int kCandidateCap = 20000;
// Terms shorter than a trigram cannot use the FTS index and are found by a scan.
constexpr std::size_t kTrigram = 3;

// Owns one prepared statement for its scope and finalizes it on destruction. A failed prepare
// leaves m_stmt null, so step reports SQLITE_ERROR and run returns false, and callers' loops end
// or fail without any special check.
class Statement {
public:
    Statement(sqlite3 *db, const std::string &sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void bind(int index, const std::string &text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string need not outlive the
        // call.
        sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    // Meant for statements that return no rows; anything but SQLITE_DONE, a row included, counts
    // as failure. The immediate reset lets the same statement be rebound and run again, as putFile
    // does once per chunk.
    bool run()
    {
        const bool done = step() == SQLITE_DONE;
        sqlite3_reset(m_stmt);
        return done;
    }
    void reset() { sqlite3_reset(m_stmt); }
    std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    // Copies by byte count rather than up to the first NUL; a NULL column gives an empty string.
    std::string text(int col) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        return data ? std::string(data, std::size_t(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Wraps a term as an FTS5 string and doubles each embedded quote, so operators and punctuation in
// a query are matched literally; for example a"b becomes "a""b".
std::string ftsPhrase(const std::string &term)
{
    std::string quoted = "\"";
    for (char c : term) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// Counts non-overlapping matches by resuming after each one, so "aa" occurs twice in "aaaa", not
// three times.
std::size_t occurrences(const std::string &haystack, const std::string &needle)
{
    std::size_t count = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + needle.size()))
        ++count;
    return count;
}

} // namespace

IndexStore::~IndexStore() { sqlite3_close_v2(m_db); }

bool IndexStore::open(const std::filesystem::path &file, std::string &error)
{
    std::lock_guard lock(m_mutex);
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed before m_db
    // is cleared.
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = "cannot open the index database";
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    // Waits up to five seconds for a lock held by another connection before a statement gives up
    // as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // The index can always be rebuilt from the folder, so commits need not reach the disk.
    const bool ok = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=OFF") &&
                    exec("CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, mtime_ns INTEGER NOT NULL,"
                         " size INTEGER NOT NULL, ok INTEGER NOT NULL, chunks INTEGER NOT NULL)") &&
                    exec("CREATE TABLE IF NOT EXISTS chunks(id INTEGER PRIMARY KEY, path TEXT NOT NULL,"
                         " start_line INTEGER NOT NULL, end_line INTEGER NOT NULL)") &&
                    exec("CREATE INDEX IF NOT EXISTS chunks_path ON chunks(path)") &&
                    exec("CREATE VIRTUAL TABLE IF NOT EXISTS chunk_text USING fts5(body, tokenize='trigram')");
    if (!ok) {
        error = "cannot prepare the index database (full-text search unavailable?)";
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    return ok;
}

bool IndexStore::exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Returns every stored path with the stamp it was indexed at, failed files included, so unchanged
// files can be recognised by comparing stamps.
std::map<std::string, FileStamp> IndexStore::files()
{
    std::lock_guard lock(m_mutex);
    std::map<std::string, FileStamp> result;
    Statement query(m_db, "SELECT path, mtime_ns, size FROM files");
    while (query.step() == SQLITE_ROW)
        result[query.text(0)] = FileStamp{query.integer(1), query.integer(2)};
    return result;
}

// Deletes a path's text rows by chunk id, then its chunk rows; the text must go first because the
// ids can only be read from the chunks table. The caller holds m_mutex and has begun a
// transaction, and a false result makes the caller roll back.
bool IndexStore::removeChunksLocked(const std::string &path)
{
    Statement ids(m_db, "SELECT id FROM chunks WHERE path = ?1");
    ids.bind(1, path);
    Statement removeText(m_db, "DELETE FROM chunk_text WHERE rowid = ?1");
    while (ids.step() == SQLITE_ROW) {
        removeText.bind(1, ids.integer(0));
        if (!removeText.run())
            return false;
    }
    Statement removeMeta(m_db, "DELETE FROM chunks WHERE path = ?1");
    removeMeta.bind(1, path);
    return removeMeta.run();
}

bool IndexStore::putFile(const std::string &path, const FileStamp &stamp, bool ok, const std::vector<TextChunk> &chunks)
{
    std::lock_guard lock(m_mutex);
    // IMMEDIATE takes the write lock up front, so any wait for the lock happens here rather than
    // partway through the inserts.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Old chunks are removed first so a re-indexed file keeps no stale rows; a failed file, passed
    // with no chunks, ends up with none.
    bool done = removeChunksLocked(path);
    Statement meta(m_db, "INSERT INTO chunks(path, start_line, end_line) VALUES(?1, ?2, ?3)");
    Statement body(m_db, "INSERT INTO chunk_text(rowid, body) VALUES(?1, ?2)");
    for (auto chunk = chunks.begin(); done && chunk != chunks.end(); ++chunk) {
        meta.bind(1, path);
        meta.bind(2, std::int64_t(chunk->startLine));
        meta.bind(3, std::int64_t(chunk->endLine));
        done = meta.run();
        if (!done)
            break;
        // The text row reuses the new chunk id as its rowid, which is how search maps a match back
        // to its path and lines.
        body.bind(1, std::int64_t(sqlite3_last_insert_rowid(m_db)));
        body.bind(2, chunk->body);
        done = body.run();
    }
    if (done) {
        Statement file(m_db,
                       "INSERT OR REPLACE INTO files(path, mtime_ns, size, ok, chunks) VALUES(?1, ?2, ?3, ?4, ?5)");
        file.bind(1, path);
        file.bind(2, stamp.mtimeNs);
        file.bind(3, stamp.size);
        file.bind(4, std::int64_t(ok ? 1 : 0));
        file.bind(5, std::int64_t(chunks.size()));
        done = file.run();
    }
    // A failed step or commit rolls back, so the previously stored version of the file stays
    // intact.
    if (done && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    return false;
}

bool IndexStore::removeFile(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    Statement file(m_db, "DELETE FROM files WHERE path = ?1");
    file.bind(1, path);
    if (removeChunksLocked(path) && file.run() && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    return false;
}

// ok is stored as 0 or 1, so sum(ok) counts indexed files and sum(1 - ok) counts failed ones;
// coalesce turns the NULL sums of an empty table into 0. For example, files with ok 1, 1, 0 and
// chunks 4, 2, 0 give {2, 1, 6}.
IndexCounts IndexStore::counts()
{
    std::lock_guard lock(m_mutex);
    IndexCounts counts;
    Statement query(m_db, "SELECT coalesce(sum(ok), 0), coalesce(sum(1 - ok), 0), coalesce(sum(chunks), 0) FROM files");
    if (query.step() == SQLITE_ROW)
        counts = IndexCounts{query.integer(0), query.integer(1), query.integer(2)};
    return counts;
}

std::vector<SearchHit> IndexStore::search(const std::vector<std::string> &terms, const std::string &pathPrefix,
                                          std::size_t maxHits)
{
    std::lock_guard lock(m_mutex);
    std::unordered_map<std::int64_t, std::string> bodies;
    std::string matchExpr;
    std::vector<std::string> shortTerms;
    for (const std::string &term : terms) {
        // Terms of three or more code points are ORed into one trigram MATCH. Shorter terms, such
        // as a two-character CJK pair, cannot form a trigram and go to the substring scan below.
        if (codePointCount(term) >= kTrigram)
            matchExpr += (matchExpr.empty() ? "" : " OR ") + ftsPhrase(term);
        else
            shortTerms.push_back(term);
    }
    // Keyed by rowid, so a chunk returned by both queries is kept only once.
    const auto collect = [&](Statement &query) {
        while (query.step() == SQLITE_ROW)
            bodies.emplace(query.integer(0), query.text(1));
    };
    const std::string cap = " LIMIT " + std::to_string(kCandidateCap);
    if (!matchExpr.empty()) {
        Statement query(m_db, "SELECT rowid, body FROM chunk_text WHERE chunk_text MATCH ?1" + cap);
        query.bind(1, matchExpr);
        collect(query);
    }
    if (!shortTerms.empty()) {
        std::string where;
        for (std::size_t i = 0; i < shortTerms.size(); ++i)
            where += (i ? " OR " : "") + std::string("instr(lower(body), ?") + std::to_string(i + 1) + ") > 0";
        Statement query(m_db, "SELECT rowid, body FROM chunk_text WHERE " + where + cap);
        for (std::size_t i = 0; i < shortTerms.size(); ++i)
            query.bind(int(i + 1), shortTerms[i]);
        collect(query);
    }

    std::vector<SearchHit> hits;
    Statement row(m_db, "SELECT path, start_line, end_line FROM chunks WHERE id = ?1");
    for (auto &[id, body] : bodies) {
        row.bind(1, id);
        // A text row without a matching chunk row is skipped, and the statement is reset so it can
        // be rebound for the next id.
        if (row.step() != SQLITE_ROW) {
            row.reset();
            continue;
        }
        SearchHit hit{row.text(0), int(row.integer(1)), int(row.integer(2)), std::move(body), 0};
        row.reset();
        // rfind at position 0 is a prefix test; an empty prefix matches every path.
        if (hit.path.rfind(pathPrefix, 0) != 0)
            continue;
        // Share of the terms found, plus a little for how often they occur.
        const std::string folded = asciiLower(hit.body);
        std::size_t matched = 0, total = 0;
        for (const std::string &term : terms) {
            const std::size_t n = occurrences(folded, term);
            matched += n > 0;
            total += n;
        }
        // Two terms, one found 3 times and one absent, give 0.9*1/2 + 0.1*3/10 = 0.48. Ten or more
        // occurrences in total add the full 0.1.
        const double raw =
            0.9 * double(matched) / double(terms.size()) + 0.1 * double(std::min<std::size_t>(total, 10)) / 10.0;
        // Scores are rounded to four decimals, so near-equal scores tie exactly and fall through
        // to ordering by path and then start line.
        hit.score = std::round(raw * 10000.0) / 10000.0;
        hits.push_back(std::move(hit));
    }
    std::sort(hits.begin(), hits.end(), [](const SearchHit &a, const SearchHit &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.path != b.path ? a.path < b.path : a.startLine < b.startLine;
    });
    if (hits.size() > maxHits)
        hits.resize(maxHits);
    return hits;
}

} // namespace lumeo
