/*
 * Keeps the in-memory case list in step with the store. The constructor's loader reads all cases.
 * Every change method hands the store's write task to publish, which sets the list the store
 * answered. If the write throws, publish's co_await passes the exception on, and the list stays as
 * it was.
 */
#include "features/cases/providers/cases_notifier.h"

#include <QDateTime>
#include <QPointer>
#include <atomic>
#include <chrono>

CasesNotifier::CasesNotifier(CasesDatabase &database)
    : AsyncProvider<QList<CaseInfo>>([&database] { return database.loadAll(); }), m_database(database)
{}

QList<CaseInfo> CasesNotifier::currentCases()
{
    const AsyncValue<QList<CaseInfo>> &s = state();
    // A list that is held together with an error is not returned, so a failed refresh reads as
    // empty.
    return s.data && !s.error ? *s.data : QList<CaseInfo>();
}

qint64 CasesNotifier::nextCaseMicros()
{
    // Two cases made within one microsecond must still get distinct ids.
    static std::atomic<qint64> last{0};
    const qint64 now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    qint64 previous = last.load();
    qint64 next = now;
    do {
        // Takes the clock when it has moved past the last id, and otherwise one more than the
        // last: two calls within microsecond T give T and T+1. The loop retries when another
        // thread changed `last` in the meantime.
        next = now > previous ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QCoro::Task<> CasesNotifier::publish(QCoro::Task<QList<CaseInfo>> write)
{
    // The notifier may be destroyed while the write is pending. The guard keeps the answer from
    // being set on an object that is gone.
    QPointer<CasesNotifier> self(this);
    QList<CaseInfo> cases = co_await std::move(write);
    if (self)
        self->setData(std::move(cases));
}

QCoro::Task<CaseInfo> CasesNotifier::create(QString name, QStringList tags, QString workspaceDir)
{
    const qint64 micros = nextCaseMicros();
    // Floor division: a time before the epoch still rounds down.
    const qint64 nowMs = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    CaseInfo info;
    info.id = QStringLiteral("case_%1").arg(micros);
    info.name = std::move(name);
    info.workspaceDir = std::move(workspaceDir);
    info.tags = std::move(tags);
    info.createdAt = nowMs;
    info.updatedAt = nowMs;
    co_await publish(m_database.insertNew(info));
    co_return info;
}

QCoro::Task<> CasesNotifier::save(CaseInfo info)
{
    co_await publish(m_database.saveDetails(info.copyWith({.updatedAt = QDateTime::currentMSecsSinceEpoch()})));
}

QCoro::Task<> CasesNotifier::deleteCase(QString caseId) { co_await publish(m_database.deleteCase(std::move(caseId))); }

QCoro::Task<> CasesNotifier::appendSession(QString caseId, QString sessionId)
{
    co_await publish(m_database.appendSessionId(std::move(caseId), std::move(sessionId)));
}

QCoro::Task<> CasesNotifier::removeSession(QString caseId, QString sessionId)
{
    co_await publish(m_database.removeSessionId(std::move(caseId), std::move(sessionId)));
}
