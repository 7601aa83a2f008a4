#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

enum class LogLevel {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3
};

// The shared logger: one per process, created on first use. Every event goes to
// the console and, at or above the file level, to the rotating client log in
// the base directory. Safe to call from any thread; never makes a caller fail.
namespace logger {
void log(LogLevel level, const QString &message, const QString &error = QString());
void debug(const QString &message);
void info(const QString &message);
void warning(const QString &message, const QString &error = QString());
void error(const QString &message, const QString &error = QString());
// Writes buffered lines now (tests, exit).
void flush();
// Hands every printed line to `observer` as well, in order, from the thread
// that logged it: tests read what the console showed (the file keeps only
// warnings and errors). Set before the first event.
void setObserverForTesting(std::function<void(const QString &line)> observer);
} // namespace logger

class AppLogger {
public:
    static void debug(const QString &message) { logger::debug(message); }
    static void info(const QString &message) { logger::info(message); }
    static void warning(const QString &message, const QString &error = QString()) { logger::warning(message, error); }
    static void error(const QString &message, const QString &error = QString()) { logger::error(message, error); }

    static QString clientLogDirectory();
    static QString clientLogFilePath();

    // The current log file when it exists and is not empty; none otherwise or on any failure.
    static QCoro::Task<std::optional<QString>> getUploadableClientLogFile();
};
