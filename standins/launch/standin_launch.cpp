#include "standin_launch.h"

namespace standin {

quint16 startOnFreePort(QProcess &process, const QString &program, const QString &logPath,
                        const QStringList &extraArguments)
{
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath}
                         + extraArguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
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
