/*
 * Registers a logger observer that appends each line as UTF-8 plus a newline to one mutex-guarded
 * buffer; consoleLog returns a copy of it.
 */
#include "support/console_log.h"

#include "core/logging/app_logger.h"

#include <QMutex>
#include <QString>

namespace {
QMutex g_mutex;
QByteArray g_lines;
} // namespace

namespace testsupport {

void recordConsoleLog()
{
    logger::setObserverForTesting([](const QString &line) {
        QMutexLocker lock(&g_mutex);
        g_lines += line.toUtf8() + '\n';
    });
}

QByteArray consoleLog()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

} // namespace testsupport
