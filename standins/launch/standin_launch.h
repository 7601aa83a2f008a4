#pragma once
// Starts the stand-in service as a child process on a free loopback port.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace standin {

// Starts `program` with "--port 0 --log <logPath>" and `extraArguments`, and
// reads the port it announces on its first line ("PORT <n>"). 0 when it did
// not start or announced none within ten seconds.
quint16 startOnFreePort(QProcess &process, const QString &program, const QString &logPath,
                        const QStringList &extraArguments = {});

// Ends a service started above and waits for it.
void stop(QProcess &process);

} // namespace standin
