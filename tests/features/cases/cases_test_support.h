#pragma once
// Helpers of the case tests. waitFor never returns when the awaited task
// throws, so a failing store call is awaited through failureText, which turns
// the error into text.
#include "features/cases/data/cases_database.h"
#include "support/async_wait.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <exception>
#include <qcoro/qcorotask.h>

namespace casestest {

template <typename T>
QCoro::Task<QString> failureText(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const CasesStoreError &e) {
        co_return QStringLiteral("CasesStoreError: ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        co_return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    co_return QString();
}

// The store error of a call that must fail; empty when it succeeded.
template <typename T>
QString storeFailure(QCoro::Task<T> task)
{
    const QString text = testsupport::await(failureText(std::move(task)));
    return text.startsWith(QLatin1String("CasesStoreError: ")) ? text : QString();
}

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
