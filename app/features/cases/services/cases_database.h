#pragma once
// The single case store: one SQLite file with the table `case_entries`. Its
// connection lives on one dedicated worker thread; every call here posts one
// job to that thread and is awaited on the caller's (main) thread. Jobs run
// one at a time in the order they were posted, and only copied values cross.
// The first job of each database copies, once, the cases that earlier
// versions kept in the preferences store into it. Every write answers with the
// fresh list of all cases; nothing is cached.
#include "core/util/thread_inbox.h"
#include "core/util/user_failure.h"
#include "features/cases/models/case_info.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// A failed statement (open, read or write) of the case database: what() is
// SQLite's own text, the user's text says what to do about its result code.
class CasesStoreError : public UserFacingError {
public:
    // `sqliteCode` is SQLite's result code; 0 for a failure of another kind.
    CasesStoreError(const std::string &cause, int sqliteCode);
    int sqliteCode;
};

class CasesConnection;

class CasesDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;
    static inline const QString kDatabaseFileName = QStringLiteral("orvanta_cases.db");

    // The process-wide store on `<base>/orvanta_cases.db`, created at first use.
    // Screens reach it through casesDatabaseProvider.
    static CasesDatabase &instance();
    static QString defaultDatabasePath();

    // A store on its own file (the process uses instance(); tests build their
    // own). Opens nothing: the first job creates the folder and opens the file.
    explicit CasesDatabase(QString filePath, QObject *parent = nullptr);
    ~CasesDatabase() override;

    QString filePath() const { return m_filePath; }

    // Every row, newest `updatedAt` first. A row whose time is out of range is
    // skipped with a warning.
    QCoro::Task<QList<CaseInfo>> loadAll();
    // Inserts each case or replaces the row with its id, in order, as one
    // transaction (a later case with the same id wins).
    QCoro::Task<> importAll(QList<CaseInfo> cases);
    // Insert-or-replace of one case; returns all cases afterwards.
    QCoro::Task<QList<CaseInfo>> upsert(CaseInfo info);
    // Inserts a case under an id that no row has; fails when the id exists.
    QCoro::Task<QList<CaseInfo>> insertNew(CaseInfo info);
    // Writes an edited case but keeps the session ids stored for it, so links
    // added while the case was being edited survive.
    QCoro::Task<QList<CaseInfo>> saveDetails(CaseInfo info);
    QCoro::Task<QList<CaseInfo>> deleteCase(QString caseId);
    // Each is one read-modify-write transaction of the case's session ids.
    QCoro::Task<QList<CaseInfo>> appendSessionId(QString caseId, QString sessionId);
    QCoro::Task<QList<CaseInfo>> removeSessionId(QString caseId, QString sessionId);
    // Closes the connection once the jobs posted before it have run.
    QCoro::Task<> close();

private:
    using Job = std::function<void()>;

    // One job on the database thread, its answer awaited here.
    template <typename T>
    QCoro::Task<T> run(std::function<T(CasesConnection &)> job);
    void post(Job job);

    QString m_filePath;
    bool m_legacyImportQueued = false;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread; jobs run in its context
    std::shared_ptr<ThreadInbox<Job>> m_jobs;
    std::shared_ptr<CasesConnection> m_connection;
};
