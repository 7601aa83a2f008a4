#pragma once
// Child processes of the runtime provisioning: always a program with an
// argument list (never a shell), awaited without blocking the main thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

struct RuntimeProcessOutcome {
    bool started = false;
    QString startError;    // why it did not start (errno text included)
    bool timedOut = false; // killed after the time limit
    int exitCode = -1;     // -1 unless it exited normally
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
    // Standard output followed by standard error, trimmed.
    QString combinedOutput() const;
};

QCoro::Task<RuntimeProcessOutcome> runRuntimeProcess(QString program, QStringList arguments,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(60));
