#pragma once
// waitFor never returns when the awaited task throws, so a failing store call
// is awaited through this wrapper, which turns the error into text.
#include "features/cases/data/cases_database.h"
#include "support/async_wait.h"

#include <QString>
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

} // namespace casestest
