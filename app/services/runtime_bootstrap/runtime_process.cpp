/*
 * Runs one program with its arguments and awaits it without blocking. A QProcess is started, its
 * state changes are awaited until it stops or the deadline passes, and it is killed on timeout.
 * The result is a RuntimeProcessOutcome that succeeded() and combinedOutput() then read.
 */
#include "services/runtime_bootstrap/runtime_process.h"

#include "core/util/next_signal.h"

#include <QDeadlineTimer>
#include <QProcess>

QString RuntimeProcessOutcome::combinedOutput() const
{
    return (QString::fromUtf8(standardOutput) + QString::fromUtf8(standardError)).trimmed();
}

QCoro::Task<RuntimeProcessOutcome> runRuntimeProcess(QString program, QStringList arguments,
                                                     std::chrono::milliseconds timeout)
{
    RuntimeProcessOutcome outcome;
    QProcess process;
    bool failedToStart = false;
    // A start failure is reported only through this signal, so a flag records it; the wait loop
    // below ends once the state falls back to NotRunning.
    QObject::connect(&process, &QProcess::errorOccurred, [&failedToStart](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart = true;
    });
    process.start(program, arguments, QIODevice::ReadOnly);

    const QDeadlineTimer deadline(timeout);
    // stateChanged reaches NotRunning both when it fails to start and when it ends.
    while (process.state() != QProcess::NotRunning) {
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (left.count() <= 0 || !(co_await nextSignal(&process, &QProcess::stateChanged, left))) {
            // The process may have stopped just as the time ran out. Only one still running counts
            // as timed out, and its kill is awaited, blocking, for up to 5 s.
            if (process.state() == QProcess::NotRunning)
                break;
            outcome.timedOut = true;
            process.kill();
            process.waitForFinished(5000);
            break;
        }
    }
    outcome.started = !failedToStart;
    if (failedToStart) {
        outcome.startError = process.errorString();
        co_return outcome;
    }
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    // A crash or a timeout leaves exitCode at -1, so succeeded() is false for both.
    if (!outcome.timedOut && process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    co_return outcome;
}
