#pragma once
// The test process's private resident memory (its heap and other anonymous
// pages, not the library and file pages the machine may drop and read back),
// and its peak while something runs.
#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace testsupport {

// RssAnon of this process in KiB; 0 when it cannot be read.
inline qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Samples the resident memory every few milliseconds while it lives (the
// event loop must run); growth() is the highest sample above the first one.
class ResidentPeak {
public:
    ResidentPeak() : m_before(residentKiB()), m_peak(m_before)
    {
        QObject::connect(&m_sampler, &QTimer::timeout, [this] { m_peak = std::max(m_peak, residentKiB()); });
        m_sampler.start(5);
    }
    qint64 growthKiB() const { return std::max(m_peak, residentKiB()) - m_before; }

private:
    QTimer m_sampler;
    qint64 m_before;
    qint64 m_peak;
};

} // namespace testsupport
