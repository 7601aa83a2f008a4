#include "standin_launch.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace standin {

quint16 startOnFreePort(QProcess &process, const QString &program, const QString &logPath,
                        const QStringList &extraArguments)
{
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath} +
                         extraArguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A caller that dies without stopping the service (an uncaught exception,
    // a crash) takes the service with it instead of leaving it behind.
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the line above took effect.
        if (getppid() != parent)
            _exit(1);
    });
    process.start();
    if (!process.waitForStarted(10000))
        return 0;
    QByteArray out;
    while (!out.contains('\n') && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    return line.startsWith("PORT ") ? static_cast<quint16>(line.mid(5).toUInt()) : 0;
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished(5000);
}

} // namespace standin
