#include "features/cases/data/cases_repository.h"

#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/directories.h"

#include <QDir>
#include <exception>

CasesRepository &CasesRepository::instance()
{
    // Never destroyed: the shell closes it at exit, and its worker thread must
    // not be joined during static destruction after the application is gone.
    static CasesRepository *const store = new CasesRepository(defaultDatabasePath());
    return *store;
}

QString CasesRepository::defaultDatabasePath()
{
    return QDir(resolveGavrinBaseDir()).filePath(kDatabaseFileName);
}

CasesRepository::CasesRepository(QString databasePath) : m_database(std::move(databasePath)) {}

QCoro::Task<> CasesRepository::ensureMigrated()
{
    // Set before any wait so the import runs at most once per process.
    if (m_migrated)
        co_return;
    m_migrated = true;
    if (Preferences::boolean(kMigratedFlagKey))
        co_return;
    const QList<CaseInfo> legacy = CaseInfo::decodeList(Preferences::string(kLegacyCasesKey));
    if (!legacy.isEmpty()) {
        try {
            co_await m_database.importAll(legacy);
        } catch (const std::exception &e) {
            // Left unflagged so the next start tries again; the cases are still in the preference.
            AppLogger::warning(QStringLiteral("旧版案件导入失败，下次启动时重试"), QString::fromUtf8(e.what()));
            co_return;
        }
    }
    Preferences::setValue(kMigratedFlagKey, true);
}

QCoro::Task<QList<CaseInfo>> CasesRepository::loadAll()
{
    co_await ensureMigrated();
    co_return co_await m_database.loadAll();
}

QCoro::Task<QList<CaseInfo>> CasesRepository::upsert(CaseInfo info)
{
    co_await ensureMigrated();
    co_return co_await m_database.upsert(std::move(info));
}

QCoro::Task<QList<CaseInfo>> CasesRepository::insertNew(CaseInfo info)
{
    co_await ensureMigrated();
    co_return co_await m_database.insertNew(std::move(info));
}

QCoro::Task<QList<CaseInfo>> CasesRepository::saveDetails(CaseInfo info)
{
    co_await ensureMigrated();
    co_return co_await m_database.saveDetails(std::move(info));
}

QCoro::Task<QList<CaseInfo>> CasesRepository::deleteCase(QString caseId)
{
    co_await ensureMigrated();
    co_return co_await m_database.deleteCase(std::move(caseId));
}

QCoro::Task<QList<CaseInfo>> CasesRepository::appendSessionId(QString caseId, QString sessionId)
{
    co_await ensureMigrated();
    co_return co_await m_database.appendSessionId(std::move(caseId), std::move(sessionId));
}

QCoro::Task<QList<CaseInfo>> CasesRepository::removeSessionId(QString caseId, QString sessionId)
{
    co_await ensureMigrated();
    co_return co_await m_database.removeSessionId(std::move(caseId), std::move(sessionId));
}

QCoro::Task<> CasesRepository::close() { co_await m_database.close(); }
