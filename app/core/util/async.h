#pragma once
// Helpers around QCoro tasks.
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace async {

// Waits without blocking the event loop.
QCoro::Task<> delay(std::chrono::milliseconds duration);

// Starts a task whose result nobody awaits; an escaping exception is logged
// with `tag` instead of terminating the process.
void detach(QCoro::Task<> task, QString tag = QString());

} // namespace async
