#include "services/startup/startup_trace.h"

#include "core/logging/app_logger.h"

#include <QDateTime>
#include <QFile>
#include <unistd.h>

namespace startup_trace {
namespace {

// When the process started, in ms since the epoch (from /proc: the host's own
// start, before App was loaded, counts too). /proc counts in clock ticks
// (10 ms); a launcher that timed the start itself (the start-up benchmark)
// gives its time instead.
qint64 processStartMs()
{
    bool given = false;
    const qint64 launched = qEnvironmentVariable("ORVANTA_BENCH_LAUNCHED_MS").toLongLong(&given);
    if (given && launched > 0)
        return launched;
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return QDateTime::currentMSecsSinceEpoch();
    const QByteArray text = stat.readAll();
    // The 22nd field, counted after the command name (which may hold spaces).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.size() > 19 ? fields[19].toDouble() : 0;
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    const double ageMs = upSeconds * 1000.0 - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(ageMs);
}

} // namespace

void mark(const QString &step)
{
    static const qint64 start = processStartMs();
    static qint64 last = start;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    AppLogger::debug(QStringLiteral("[Startup] 耗时 %1: %2 ms (+%3 ms)").arg(step).arg(now - start).arg(now - last));
    last = now;
}

} // namespace startup_trace
