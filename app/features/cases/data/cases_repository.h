#pragma once
// The single case store: reads and writes `case_entries` and, once, copies the
// cases that earlier versions kept in the preferences store into it. Every
// write answers with the fresh list of all cases; nothing is cached.
#include "features/cases/data/cases_database.h"
#include "features/cases/models/case_info.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class CasesRepository {
public:
    static inline const QString kLegacyCasesKey = QStringLiteral("orvanta_cases_v1");
    static inline const QString kMigratedFlagKey = QStringLiteral("orvanta_cases_migrated_v1");
    static inline const QString kDatabaseFileName = QStringLiteral("orvanta_cases.db");

    // The process-wide store on `<base>/orvanta_cases.db`, created at first use.
    static CasesRepository &instance();
    static QString defaultDatabasePath();

    // A store on its own file (the process uses instance(); tests build their own).
    explicit CasesRepository(QString databasePath);

    CasesRepository(const CasesRepository &) = delete;
    CasesRepository &operator=(const CasesRepository &) = delete;

    QString databasePath() const { return m_database.filePath(); }

    // All cases, newest `updatedAt` first.
    QCoro::Task<QList<CaseInfo>> loadAll();
    // Inserts the case or replaces every column of the row with its id.
    QCoro::Task<QList<CaseInfo>> upsert(CaseInfo info);
    // Inserts a new case; fails instead of replacing a row with the same id.
    QCoro::Task<QList<CaseInfo>> insertNew(CaseInfo info);
    // Stores an edited case; the stored session ids win over the given ones.
    QCoro::Task<QList<CaseInfo>> saveDetails(CaseInfo info);
    QCoro::Task<QList<CaseInfo>> deleteCase(QString caseId);
    // Adds the key at the end of the case's session ids (no-op when the case
    // is unknown or already holds it); updates `updatedAt` when it writes.
    QCoro::Task<QList<CaseInfo>> appendSessionId(QString caseId, QString sessionId);
    // Removes the key's first occurrence (no-op when not held).
    QCoro::Task<QList<CaseInfo>> removeSessionId(QString caseId, QString sessionId);
    QCoro::Task<> close();

private:
    QCoro::Task<> ensureMigrated();

    CasesDatabase m_database;
    bool m_migrated = false;
};
