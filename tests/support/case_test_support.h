#pragma once
// Helpers of the case tests: a case with every field set, a start from no
// cases, a store of its own for each test case, ids, and the sqlite3 tool's
// view of a database file.
#include "core/state/provider.h"
#include "features/cases/models/case_info.h"
#include "features/cases/providers/cases_providers.h"
#include "features/cases/services/cases_database.h"
#include "support/async_wait.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace casestest {

// Name "案件 <id>", folder "/work/<id>", two tags, created at 1000 ms.
inline CaseInfo makeCase(const QString &id, qint64 updatedMs = 1000, QStringList sessions = {})
{
    CaseInfo c;
    c.id = id;
    c.name = QStringLiteral("案件 ") + id;
    c.workspaceDir = QStringLiteral("/work/") + id;
    c.tags = {QStringLiteral("合同"), QStringLiteral("劳动")};
    c.createdAt = 1000;
    c.updatedAt = updatedMs;
    c.sessionIds = std::move(sessions);
    return c;
}

// A fresh provider scope and the process's case store emptied.
inline void startWithNoCases()
{
    ProviderScope::current().reset();
    CasesDatabase &store = CasesDatabase::instance();
    for (const CaseInfo &c : testsupport::await(store.loadAll()))
        testsupport::await(store.deleteCase(c.id));
}

// A case store of one test case: a fresh provider scope and an empty store
// file in a folder of its own, given to the case providers. Going, it resets
// the providers and closes the store.
class ScopedCaseStore {
public:
    ScopedCaseStore()
    {
        ProviderScope::current().reset();
        m_store = std::make_unique<CasesDatabase>(path());
        casesDatabaseProvider().set(m_store.get());
    }
    ~ScopedCaseStore()
    {
        ProviderScope::current().reset();
        testsupport::await(m_store->close());
    }
    ScopedCaseStore(const ScopedCaseStore &) = delete;
    ScopedCaseStore &operator=(const ScopedCaseStore &) = delete;

    CasesDatabase &store() const { return *m_store; }
    QString path() const { return m_dir.filePath(QStringLiteral("orvanta_cases.db")); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CasesDatabase> m_store;
};

inline QStringList idsOf(const QList<CaseInfo> &cases)
{
    QStringList ids;
    for (const CaseInfo &c : cases)
        ids << c.id;
    return ids;
}

// Runs the sqlite3 command-line tool on a database file; "<failed>" when it fails.
inline QString sqlite(const QString &path, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), QStringList{QStringLiteral("-batch"), path} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<failed>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace casestest
