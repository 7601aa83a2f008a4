#pragma once
// What the benchmarks that drive the real chat screen share: waiting for a
// task or a condition as the app's event loop runs, the longest stall of the
// UI thread, and the process's resident memory.
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace bench {

inline constexpr int kTickMs = 16;

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs the event loop as the app does until `done` holds (checked every tick).
inline void runUntil(const std::function<bool()> &done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(kTickMs);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

// A timer due every tick; its latest lateness is the longest stall.
class StallProbe : public QObject {
public:
    double longestMs = 0;
    void start()
    {
        longestMs = 0;
        m_last.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            longestMs = std::max(longestMs, m_last.nsecsElapsed() / 1e6 - kTickMs);
            m_last.start();
        });
        m_timer.start(kTickMs);
    }
    void stop()
    {
        // A stall still going on counts too.
        longestMs = std::max(longestMs, m_last.nsecsElapsed() / 1e6 - kTickMs);
        m_timer.stop();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_last;
};

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
inline qint64 statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Resets the high-water mark of resident memory to what is resident now.
inline void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

} // namespace bench
