#pragma once
// Helpers of the knowledge index tests: failure texts.
#include "support/async_wait.h"
#include "support/test_files.h"

#include "support/qt_test.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumeotest {
// The text of the task's failure; empty when it succeeds.
template <typename T>
QString failureText(QCoro::Task<T> task)
{
    try {
        testsupport::await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
} // namespace lumeotest
