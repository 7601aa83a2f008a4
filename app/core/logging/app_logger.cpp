/*
 * Writes every log line to standard output and, from Warning up, to a log file, through one
 * SharedLogger created on first use. Each line carries a millisecond timestamp, the level and the
 * message, plus an optional error after " | ". An optional test observer sees each line under the
 * console lock. A background thread flushes the file output every 2 seconds and checks its size
 * every 30th tick. The upload path flushes before reporting the current file.
 */
#include "core/logging/app_logger.h"

#include "core/logging/log_file_output.h"
#include "core/storage/directories.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The file goes out with feedback: warnings and errors only. The trace of
// every request, poll and engine event, and the replies logged whole, stay on
// the console.
constexpr LogLevel kFileMinLevel = LogLevel::Warning;

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    // Reached only for a value outside the enum.
    return "INFO";
}

// Set without a lock; log reads it under m_consoleMutex.
std::function<void(const QString &)> g_observer;

// Owns the file output and a small thread that flushes every 2 s and checks
// the size every 60 s; it lives until the process ends.
class SharedLogger {
public:
    // The output is started and size-checked before the thread exists, so run never sees it
    // unstarted.
    SharedLogger() : m_output(AppLogger::clientLogDirectory())
    {
        m_output.start();
        m_output.checkSize();
        m_thread = std::thread([this] { run(); });
    }

    ~SharedLogger()
    {
        {
            // m_stop is set under the mutex before notifying, so run cannot miss the wake-up. The
            // destructor then joins the thread and does a final flush on its own thread.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        m_output.flush();
    }

    void log(LogLevel level, const QString &message, const QString &error)
    {
        QString line = QStringLiteral("%1 [%2] %3")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                QLatin1String(levelName(level)), message);
        if (!error.isEmpty())
            line += QStringLiteral(" | ") + error;
        {
            // One lock covers both the console write and the observer, so lines from different
            // threads neither interleave nor reach the observer out of order.
            std::lock_guard lock(m_consoleMutex);
            const QByteArray utf8 = line.toUtf8();
            std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            if (g_observer)
                g_observer(line);
        }
        // Debug and Info lines stay on the console.
        if (level >= kFileMinLevel)
            m_output.append(line);
    }

    void flush() { m_output.flush(); }

private:
    void run()
    {
        int ticks = 0;
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // Wakes after 2 s, or at once when m_stop is set; the predicate also guards against
            // spurious wake-ups.
            m_wake.wait_for(lock, std::chrono::seconds(2), [this] { return m_stop; });
            if (m_stop)
                break;
            // The mutex is released during file work, so the destructor can set m_stop without
            // waiting for a flush.
            lock.unlock();
            m_output.flush();
            // 30 ticks of 2 s each, so the size is checked about once a minute.
            if (++ticks % 30 == 0)
                m_output.checkSize();
            lock.lock();
        }
    }

    LogFileOutput m_output;
    std::mutex m_consoleMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

SharedLogger &shared()
{
    // Created by the first logger call; as a function-local static it is destroyed at process
    // exit, which stops the thread.
    static SharedLogger instance;
    return instance;
}

} // namespace

namespace logger {
void log(LogLevel level, const QString &message, const QString &error) { shared().log(level, message, error); }
void debug(const QString &message) { log(LogLevel::Debug, message); }
void info(const QString &message) { log(LogLevel::Info, message); }
void warning(const QString &message, const QString &error) { log(LogLevel::Warning, message, error); }
void error(const QString &message, const QString &err) { log(LogLevel::Error, message, err); }
void flush() { shared().flush(); }
void setObserverForTesting(std::function<void(const QString &line)> observer) { g_observer = std::move(observer); }
} // namespace logger

QString AppLogger::clientLogDirectory() { return QDir(resolveGavrinBaseDir()).filePath(QStringLiteral("client_logs")); }

QString AppLogger::clientLogFilePath()
{
    return QDir(clientLogDirectory()).filePath(QLatin1String(LogFileOutput::kCurrentFileName));
}

QCoro::Task<std::optional<QString>> AppLogger::getUploadableClientLogFile()
{
    try {
        // Flushes first so the file holds every line logged so far. Any exception, including one
        // from the flush, gives nullopt, as does a missing or empty file.
        logger::flush();
        const QFileInfo info(clientLogFilePath());
        if (info.exists() && info.isFile() && info.size() > 0)
            co_return info.absoluteFilePath();
    } catch (...) {
    }
    co_return std::nullopt;
}
