#pragma once
// The notifier of `casesProvider`: holds the list of all cases (newest first)
// and performs every change of a case through the case store. Each operation
// replaces the list with the one the store answered; on failure the previous
// list stays and the error reaches the caller.
#include "core/state/provider.h"
#include "features/cases/models/case_info.h"
#include "features/cases/services/cases_database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class CasesNotifier : public AsyncProvider<QList<CaseInfo>> {
public:
    explicit CasesNotifier(CasesDatabase &database);

    // The loaded list; empty while loading or after a failed load.
    QList<CaseInfo> currentCases();

    // A new case "case_<microseconds since the epoch>", created and updated now, no sessions.
    QCoro::Task<CaseInfo> create(QString name, QStringList tags, QString workspaceDir);
    // Stores an edited case with `updatedAt` = now. Its session ids are taken
    // from the store, so sessions linked while it was being edited are kept.
    QCoro::Task<> save(CaseInfo info);
    QCoro::Task<> deleteCase(QString caseId);
    QCoro::Task<> appendSession(QString caseId, QString sessionId);
    QCoro::Task<> removeSession(QString caseId, QString sessionId);

    // Microseconds since the epoch for a new id, strictly increasing in this process.
    static qint64 nextCaseMicros();

private:
    QCoro::Task<> publish(QCoro::Task<QList<CaseInfo>> write);

    CasesDatabase &m_database;
};
