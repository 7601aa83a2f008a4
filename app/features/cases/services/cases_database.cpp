/*
 * Keeps the cases in an SQLite table behind one worker thread. CasesDatabase wraps each request as
 * a job and posts it to a thread started by the first post. The caller gets a coroutine task that
 * resolves with the job's result or fails with a CasesStoreError. CasesConnection lives only on
 * that thread: it opens the file lazily, creates the schema on a new file and runs the SQL. Before
 * a store's first job, a one-time import of the legacy cases kept in preferences is queued. Each
 * write answers with the whole list read again and sorted newest updatedAt first.
 */
#include "features/cases/services/cases_database.h"

#include "core/logging/app_logger.h"
#include "core/storage/directories.h"
#include "core/storage/preferences.h"
#include "core/storage/private_files.h"
#include "core/util/completion.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace {

// Tags and session ids are kept as JSON array text in their columns. Times are kept as integer
// milliseconds.
const char *const kCreateTable = "CREATE TABLE IF NOT EXISTS \"case_entries\" ("
                                 "\"id\" TEXT NOT NULL, "
                                 "\"name\" TEXT NOT NULL, "
                                 "\"workspace_dir\" TEXT NOT NULL, "
                                 "\"tags\" TEXT NOT NULL DEFAULT '[]', "
                                 "\"created_at\" INTEGER NOT NULL, "
                                 "\"updated_at\" INTEGER NOT NULL, "
                                 "\"session_ids\" TEXT NOT NULL DEFAULT '[]', "
                                 "PRIMARY KEY (\"id\"))";

const char *const kSelectAll =
    "SELECT id, name, workspace_dir, tags, created_at, updated_at, session_ids FROM case_entries";
const char *const kSelectOne =
    "SELECT id, name, workspace_dir, tags, created_at, updated_at, session_ids FROM case_entries WHERE id = ?";
const char *const kInsert =
    "INSERT INTO case_entries (id, name, workspace_dir, tags, created_at, updated_at, session_ids) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// Appended to kInsert so that persist replaces every column of a row with the same id, created_at
// included. Without it, a duplicate id fails on the primary key.
const char *const kUpsertTail =
    " ON CONFLICT(id) DO UPDATE SET name = excluded.name, workspace_dir = excluded.workspace_dir, "
    "tags = excluded.tags, created_at = excluded.created_at, updated_at = excluded.updated_at, "
    "session_ids = excluded.session_ids";
const char *const kDelete = "DELETE FROM case_entries WHERE id = ?";

// Gives each CasesDatabase its own connection name. QSqlDatabase names are shared across the
// process, so two stores on different files must not share one.
QAtomicInteger<quint64> g_connectionSerial;

// What the user can do about a failure with this SQLite result code.
QString userTextOf(int sqliteCode)
{
    // Only the primary code in the low byte is compared, so an extended code still falls under its
    // base case, such as SQLITE_IOERR.
    switch (sqliteCode & 0xff) {
    case SQLITE_FULL:
        return user_failure::kDiskFull;
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开案件数据，请检查磁盘空间和用户目录的读写权限后重试");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("案件数据无法写入，请检查用户目录的读写权限后重试");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("案件数据正被占用，请稍后重试");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("案件数据文件已损坏，请联系客服处理");
    case SQLITE_IOERR:
        return QStringLiteral("读写磁盘出错，请检查磁盘后重试");
    default:
        return user_failure::kRetryLater;
    }
}

// The driver's failure with SQLite's result code, which it keeps as text.
CasesStoreError storeError(const QSqlError &error)
{
    bool isCode = false;
    // A code that is not a number, an empty one included, gives 0, which userTextOf maps to the
    // retry-later text.
    const int code = error.nativeErrorCode().toInt(&isCode);
    return CasesStoreError(error.text().toStdString(), isCode ? code : 0);
}

// A failed BEGIN or COMMIT: the driver reports these without SQLite's code,
// which is still on the connection until the next statement runs.
CasesStoreError transactionError(const QSqlDatabase &db)
{
    const QSqlError error = db.lastError();
    // A code the driver did supply is used as it is.
    if (!error.nativeErrorCode().isEmpty())
        return storeError(error);
    const QVariant handle = db.driver()->handle();
    // The raw handle is read only when the driver really holds an sqlite3 pointer. Otherwise the
    // error goes out with whatever code it carries.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return storeError(error);
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        return storeError(error);
    // The extended code is passed on. userTextOf masks it down to the primary code when it picks
    // the user text.
    return CasesStoreError(error.text().toStdString(), sqlite3_extended_errcode(connection));
}

// A bound null QString would be stored as SQL NULL and break NOT NULL.
QString nonNull(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }

QString encodeStringList(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(json::toStd(s));
    return json::dumpString(out);
}

// The common stored form, a compact array of plain strings, read without a
// JSON parser; nullopt hands anything else (escapes, spaces, other values) to it.
std::optional<QStringList> decodePlainStringArray(QStringView text)
{
    // Fast path. Text with any backslash or control character is refused, so every quote found
    // must be a delimiter and nothing needs unescaping. ["a","b"] gives [a, b] and [] gives an
    // empty list; ["a", "b"] with a space falls through to the parser.
    if (text.size() < 2 || text.front() != u'[' || text.back() != u']')
        return std::nullopt;
    for (QChar ch : text) {
        if (ch == u'\\' || ch.unicode() < 0x20)
            return std::nullopt;
    }
    QStringList out;
    const qsizetype end = text.size() - 1;
    qsizetype i = 1;
    if (i == end)
        return out;
    while (true) {
        if (text[i] != u'"')
            return std::nullopt;
        const qsizetype close = text.indexOf(u'"', i + 1);
        // The closing quote must come before the final ']'; an unclosed string means the text is
        // not in this form.
        if (close < 0 || close >= end)
            return std::nullopt;
        out.append(text.mid(i + 1, close - i - 1).toString());
        i = close + 1;
        if (i == end)
            return out;
        if (text[i] != u',')
            return std::nullopt;
        ++i;
    }
}

// Each element's text form, untrimmed and with nothing dropped (null reads
// "null"); anything but a JSON array gives an empty list.
QStringList decodeStringList(const QString &text)
{
    // The parser path keeps every element, unlike CaseInfo::fromJson. A stored list therefore
    // reads back with its blanks and untrimmed values.
    if (std::optional<QStringList> plain = decodePlainStringArray(text))
        return std::move(*plain);
    const std::optional<Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_array())
        return {};
    QStringList out;
    out.reserve(static_cast<qsizetype>(parsed->size()));
    for (const Json &element : *parsed)
        out.append(element.is_null() ? QStringLiteral("null") : json::text(element));
    return out;
}

} // namespace

// The user text is chosen from the code, while `cause` keeps the raw driver or SQLite message.
CasesStoreError::CasesStoreError(const std::string &cause, int sqliteCode)
    : UserFacingError(userTextOf(sqliteCode), cause), sqliteCode(sqliteCode)
{}

// The worker side: owns the QSQLITE connection. Every method runs on the
// database's worker thread only.
class CasesConnection {
public:
    CasesConnection(QString filePath, QString connectionName)
        : m_filePath(std::move(filePath)), m_name(std::move(connectionName))
    {}

    ~CasesConnection() { close(); }

    QSqlDatabase db()
    {
        // An open connection is fetched again by name rather than kept in a member, so close() can
        // remove it without a lingering copy here.
        if (m_open)
            return QSqlDatabase::database(m_name, false);
        // User-only, and so are the journals SQLite makes beside it (they take the file's mode).
        if (!private_files::prepareFile(m_filePath))
            throw CasesStoreError("cannot create " + m_filePath.toStdString(), SQLITE_CANTOPEN);
        {
            // Reuses the name when an earlier failed open left it registered. The local copy lives
            // only inside this block.
            QSqlDatabase db = QSqlDatabase::contains(m_name)
                                  ? QSqlDatabase::database(m_name, false)
                                  : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(m_filePath);
            // A failed open or schema setup leaves m_open false, so the next call starts again
            // from file preparation.
            if (!db.open())
                throw storeError(db.lastError());
            try {
                ensureSchema(db);
            } catch (...) {
                db.close();
                throw;
            }
        }
        m_open = true;
        return QSqlDatabase::database(m_name, false);
    }

    void close()
    {
        // A second call, or a call before any open, finds no registered name and returns.
        if (!QSqlDatabase::contains(m_name))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
        m_open = false;
    }

    // Read straight through the SQLite handle under the connection: the list
    // is read whole on every change, and going cell by cell through QVariant
    // costs about as much as the reading itself.
    QList<CaseInfo> loadAll()
    {
        sqlite3 *handle = sqliteHandle();
        sqlite3_stmt *statement = nullptr;
        // The statement is prepared on each call and finalized below, on the error path as well.
        if (sqlite3_prepare_v2(handle, kSelectAll, -1, &statement, nullptr) != SQLITE_OK)
            throw CasesStoreError(sqlite3_errmsg(handle), sqlite3_errcode(handle));
        const auto text = [statement](int column) {
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
        };
        QList<CaseInfo> out;
        int status = SQLITE_ROW;
        // A row with an out-of-range time is logged and skipped; the remaining rows still load.
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            CaseInfo info;
            info.id = text(0);
            try {
                info.createdAt = checkedCaseTime(sqlite3_column_int64(statement, 4));
                info.updatedAt = checkedCaseTime(sqlite3_column_int64(statement, 5));
            } catch (const CaseTimeRangeError &e) {
                skippedRow(info.id, e);
                continue;
            }
            info.name = text(1);
            info.workspaceDir = text(2);
            info.tags = decodeStringList(text(3));
            info.sessionIds = decodeStringList(text(6));
            out.append(std::move(info));
        }
        // The message and code are taken before sqlite3_finalize, so they describe the step that
        // failed.
        const std::string error = status == SQLITE_DONE ? std::string() : sqlite3_errmsg(handle);
        const int code = sqlite3_errcode(handle);
        sqlite3_finalize(statement);
        if (!error.empty())
            throw CasesStoreError(error, code);
        // A stable sort, so cases with equal updatedAt keep the order in which the query returned
        // them.
        std::stable_sort(out.begin(), out.end(),
                         [](const CaseInfo &a, const CaseInfo &b) { return a.updatedAt > b.updatedAt; });
        return out;
    }

    std::optional<CaseInfo> findOne(const QString &caseId)
    {
        QSqlQuery q = prepared(kSelectOne);
        q.addBindValue(nonNull(caseId));
        exec(q);
        // An unknown id gives none. A row whose stored time is out of range also gives none,
        // through fromRow.
        if (!q.next())
            return std::nullopt;
        return fromRow(q);
    }

    void persist(const CaseInfo &info, bool replaceExisting)
    {
        // With replaceExisting false the statement is a plain INSERT, so an existing id fails with
        // a constraint error instead of being overwritten.
        QSqlQuery q = prepared(replaceExisting ? QByteArray(kInsert) + kUpsertTail : QByteArray(kInsert));
        q.addBindValue(nonNull(info.id));
        q.addBindValue(nonNull(info.name));
        q.addBindValue(nonNull(info.workspaceDir));
        q.addBindValue(encodeStringList(info.tags));
        q.addBindValue(info.createdAt);
        q.addBindValue(info.updatedAt);
        q.addBindValue(encodeStringList(info.sessionIds));
        exec(q);
    }

    void deleteOne(const QString &caseId)
    {
        QSqlQuery q = prepared(kDelete);
        q.addBindValue(nonNull(caseId));
        exec(q);
    }

    // Runs `body` inside one transaction; rolls back when it throws.
    template <typename F>
    void transaction(F &&body)
    {
        QSqlDatabase d = db();
        // A failed BEGIN is reported with the code read from the connection, as transactionError
        // describes.
        if (!d.transaction())
            throw transactionError(d);
        try {
            body();
        } catch (...) {
            // Rolls back, then rethrows the body's own exception, so the caller sees the original
            // failure.
            d.rollback();
            throw;
        }
        if (!d.commit()) {
            // The error is read before rollback, because the rollback would replace the
            // connection's last error.
            const CasesStoreError error = transactionError(d);
            d.rollback();
            throw error;
        }
    }

private:
    static void ensureSchema(QSqlDatabase &db)
    {
        QSqlQuery version(db);
        // user_version is 0 on a new file. Any other value returns at once, and nothing else is
        // checked or changed.
        if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next())
            throw storeError(version.lastError());
        const int current = version.value(0).toInt();
        version.finish();
        if (current != 0)
            return;
        // A new file: create the table and record the schema version together.
        if (!db.transaction())
            throw transactionError(db);
        QSqlQuery q(db);
        // The table and the version number are written in one transaction, so neither can be left
        // without the other.
        if (!q.exec(QString::fromLatin1(kCreateTable)) ||
            !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(CasesDatabase::kSchemaVersion))) {
            // Copied before finish and rollback, so the error reported is the statement's own.
            const QSqlError error = q.lastError();
            q.finish();
            db.rollback();
            throw storeError(error);
        }
        q.finish();
        if (!db.commit()) {
            const CasesStoreError error = transactionError(db);
            db.rollback();
            throw error;
        }
    }

    QSqlQuery prepared(const QByteArray &sql)
    {
        // db() opens the file on first use, so preparing any statement may throw the open or
        // schema error.
        QSqlQuery q(db());
        if (!q.prepare(QString::fromLatin1(sql)))
            throw storeError(q.lastError());
        return q;
    }

    static void exec(QSqlQuery &q)
    {
        if (!q.exec())
            throw storeError(q.lastError());
    }

    static void skippedRow(const QString &id, const CaseTimeRangeError &e)
    {
        AppLogger::warning(QStringLiteral("案件记录 %1 的时间超出范围，已跳过").arg(id), QString::fromUtf8(e.what()));
    }

    // Throws rather than returning null, so loadAll never hands sqlite3 a missing handle.
    sqlite3 *sqliteHandle()
    {
        const QVariant handle = db().driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 ||
            !*static_cast<sqlite3 *const *>(handle.constData()))
            throw CasesStoreError("the case store is not an SQLite connection", 0);
        return *static_cast<sqlite3 *const *>(handle.constData());
    }

    // One row as a case; none when a stored time is out of range.
    static std::optional<CaseInfo> fromRow(const QSqlQuery &q)
    {
        CaseInfo info;
        // Reads columns in the same order as kSelectOne, as loadAll does through the raw handle.
        info.id = q.value(0).toString();
        try {
            info.createdAt = checkedCaseTime(q.value(4).toLongLong());
            info.updatedAt = checkedCaseTime(q.value(5).toLongLong());
        } catch (const CaseTimeRangeError &e) {
            skippedRow(info.id, e);
            return std::nullopt;
        }
        info.name = q.value(1).toString();
        info.workspaceDir = q.value(2).toString();
        info.tags = decodeStringList(q.value(3).toString());
        info.sessionIds = decodeStringList(q.value(6).toString());
        return info;
    }

    QString m_filePath;
    QString m_name;
    bool m_open = false;
};

namespace {

// Copies the cases of earlier versions (a preference) into the table, once:
// a failed copy leaves the flag unset, so the next start tries again, and the
// cases are still in the preference.
void importLegacyCases(CasesConnection &connection)
{
    // The flag is read on every call but set only after a successful copy. An empty or undecodable
    // preference also sets it, since nothing is left to copy.
    if (Preferences::get(prefs::casesMigrated))
        return;
    const QList<CaseInfo> legacy = CaseInfo::decodeList(Preferences::get(prefs::legacyCases));
    if (!legacy.isEmpty()) {
        try {
            // All legacy cases go in one transaction, so a failure leaves none of them written.
            // Replace mode lets a legacy id overwrite a row already in the table.
            connection.transaction([&] {
                for (const CaseInfo &info : legacy)
                    connection.persist(info, true);
            });
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("旧版案件导入失败，下次启动时重试"), QString::fromUtf8(e.what()));
            return;
        }
    }
    Preferences::set(prefs::casesMigrated, true);
}

} // namespace

CasesDatabase &CasesDatabase::instance()
{
    // Never destroyed: the shell closes it at exit, and its worker thread must
    // not be joined during static destruction after the application is gone.
    static CasesDatabase *const store = new CasesDatabase(defaultDatabasePath());
    return *store;
}

QString CasesDatabase::defaultDatabasePath() { return QDir(resolveGavrinBaseDir()).filePath(kDatabaseFileName); }

// The connection name carries the serial: the first store in the process gets orvanta_cases_0 and
// the next gets orvanta_cases_1. The thread is not started here.
CasesDatabase::CasesDatabase(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)),
      m_connection(std::make_shared<CasesConnection>(
          m_filePath, QStringLiteral("orvanta_cases_%1").arg(g_connectionSerial.fetchAndAddRelaxed(1))))
{
    m_thread.setObjectName(QStringLiteral("orvanta-cases-db"));
    // Created without a parent so it can be moved to the worker thread; the inbox runs its jobs
    // through this object on that thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_jobs = ThreadInbox<Job>::open(m_context, [](Job &&job) { job(); });
}

CasesDatabase::~CasesDatabase()
{
    // A store that never posted a job never started its thread, so there is nothing to close
    // there.
    if (m_thread.isRunning()) {
        // Queued after every job posted so far: they all run, then the
        // connection closes on its own thread and the loop ends.
        std::shared_ptr<CasesConnection> connection = m_connection;
        m_jobs->post([connection] {
            connection->close();
            QThread::currentThread()->quit();
        });
        // Blocks until every queued job and the final close have run.
        m_thread.wait();
    }
    m_jobs->close();
    delete m_context;
}

void CasesDatabase::post(Job job)
{
    // The first post starts the worker, so a store that is never used never creates a thread.
    if (!m_thread.isRunning())
        m_thread.start();
    m_jobs->post(std::move(job));
}

template <typename T>
QCoro::Task<T> CasesDatabase::run(std::function<T(CasesConnection &)> job)
{
    // Queued once per store, just ahead of that store's first job.
    if (!std::exchange(m_legacyImportQueued, true))
        post([connection = m_connection] { importLegacyCases(*connection); });
    auto answer = Completion<T>::create();
    // Every exception is turned into a CasesStoreError on the worker, so callers see one error
    // type with user text. Failures of any other kind get code 0 and the retry-later text.
    post([answer, connection = m_connection, job = std::move(job)] {
        try {
            answer->resolve(job(*connection));
        } catch (const CasesStoreError &e) {
            answer->reject(std::make_exception_ptr(e));
        } catch (const std::exception &e) {
            answer->reject(std::make_exception_ptr(CasesStoreError(e.what(), 0)));
        } catch (...) {
            answer->reject(std::make_exception_ptr(CasesStoreError("unknown error", 0)));
        }
    });
    // Suspends until the worker resolves or rejects `answer`.
    const T result = co_await Completion<T>::wait(answer);
    co_return result;
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::loadAll()
{
    return run<QList<CaseInfo>>([](CasesConnection &c) { return c.loadAll(); });
}

QCoro::Task<> CasesDatabase::importAll(QList<CaseInfo> cases)
{
    // The task is named before it is awaited: g++ 12 destroys a lambda
    // temporary twice when it sits in a co_await expression.
    auto written = run<bool>([cases = std::move(cases)](CasesConnection &c) {
        c.transaction([&] {
            for (const CaseInfo &info : cases)
                c.persist(info, true);
        });
        return true;
    });
    co_await std::move(written);
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::upsert(CaseInfo info)
{
    return run<QList<CaseInfo>>([info = std::move(info)](CasesConnection &c) {
        // No transaction here: a single INSERT … ON CONFLICT writes the row, and the list is read
        // back afterwards.
        c.persist(info, true);
        return c.loadAll();
    });
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::insertNew(CaseInfo info)
{
    return run<QList<CaseInfo>>([info = std::move(info)](CasesConnection &c) {
        c.persist(info, false);
        return c.loadAll();
    });
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::saveDetails(CaseInfo info)
{
    return run<QList<CaseInfo>>([info = std::move(info)](CasesConnection &c) {
        // Reading the stored sessions and writing the row happen in one transaction. If no row has
        // this id, the case is written with its own session ids.
        c.transaction([&] {
            CaseInfo toWrite = info;
            if (const std::optional<CaseInfo> stored = c.findOne(info.id))
                toWrite.sessionIds = stored->sessionIds;
            c.persist(toWrite, true);
        });
        return c.loadAll();
    });
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::deleteCase(QString caseId)
{
    return run<QList<CaseInfo>>([caseId = std::move(caseId)](CasesConnection &c) {
        c.deleteOne(caseId);
        return c.loadAll();
    });
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::appendSessionId(QString caseId, QString sessionId)
{
    return run<QList<CaseInfo>>([caseId = std::move(caseId), sessionId = std::move(sessionId)](CasesConnection &c) {
        c.transaction([&] {
            const std::optional<CaseInfo> stored = c.findOne(caseId);
            // For an unknown case or a key already present, nothing is written and updatedAt stays
            // as it was, but the list is still read and returned.
            if (!stored || stored->sessionIds.contains(sessionId))
                return;
            c.persist(stored->copyWith({.updatedAt = QDateTime::currentMSecsSinceEpoch(),
                                        .sessionIds = QStringList(stored->sessionIds) << sessionId}),
                      true);
        });
        return c.loadAll();
    });
}

QCoro::Task<QList<CaseInfo>> CasesDatabase::removeSessionId(QString caseId, QString sessionId)
{
    return run<QList<CaseInfo>>([caseId = std::move(caseId), sessionId = std::move(sessionId)](CasesConnection &c) {
        c.transaction([&] {
            const std::optional<CaseInfo> stored = c.findOne(caseId);
            if (!stored || !stored->sessionIds.contains(sessionId))
                return;
            QStringList remaining = stored->sessionIds;
            // removeOne drops only the first match: [a, b, a] without a gives [b, a].
            remaining.removeOne(sessionId);
            c.persist(stored->copyWith({.updatedAt = QDateTime::currentMSecsSinceEpoch(), .sessionIds = remaining}),
                      true);
        });
        return c.loadAll();
    });
}

QCoro::Task<> CasesDatabase::close()
{
    // Runs on the worker after the jobs queued before it. A later job opens the file again through
    // db().
    auto closed = run<bool>([](CasesConnection &c) {
        c.close();
        return true;
    });
    co_await std::move(closed);
}
