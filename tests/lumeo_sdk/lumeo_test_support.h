#pragma once
// Helpers of the knowledge index tests: folders of text files and failure texts.
#include "support/async_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace lumeotest {
inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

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
