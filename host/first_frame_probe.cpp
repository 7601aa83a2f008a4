#include "first_frame_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <cstdio>

namespace {

QByteArray statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0);
    return "0";
}

} // namespace

QStringList FirstFrameProbe::heavyLibraries(const QByteArray &maps)
{
    static const char *const kMarkers[] = {"libQt6WebEngine", "libQt6Quick", "libQt6Qml.",
                                           "libQt6OpenGL",    "libGLX_mesa", "libEGL_mesa",
                                           "_dri.so",         "libLLVM",     "libgallium"};
    QSet<QString> found;
    for (const QByteArray &line : maps.split('\n')) {
        const int slash = line.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArray file = line.mid(slash + 1);
        for (const char *marker : kMarkers)
            if (file.contains(marker))
                found.insert(QString::fromLatin1(file));
    }
    QStringList names = found.values();
    names.sort();
    return names;
}

FirstFrameProbe::FirstFrameProbe(QString target, bool stay) : m_target(std::move(target)), m_stay(stay) {}

void FirstFrameProbe::installFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("ORVANTA_BENCH_FIRST_FRAME"))
        return;
    auto *probe = new FirstFrameProbe(qEnvironmentVariable("ORVANTA_BENCH_FIRST_FRAME"),
                                      qEnvironmentVariableIsSet("ORVANTA_BENCH_STAY"));
    probe->setParent(qApp);
    qApp->installEventFilter(probe);
}

bool FirstFrameProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_done && isTarget(watched)) {
        m_done = true;
        // After this frame's paint has finished.
        QTimer::singleShot(0, this, [this] { report(); });
    }
    return QObject::eventFilter(watched, event);
}

bool FirstFrameProbe::isTarget(QObject *watched) const
{
    if (m_target.isEmpty() || m_target == QLatin1String("1"))
        return true;
    for (QObject *o = watched; o; o = o->parent())
        if (o->objectName() == m_target)
            return true;
    return false;
}

void FirstFrameProbe::report()
{
    QFile file(QStringLiteral("/proc/self/status"));
    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile maps(QStringLiteral("/proc/self/maps"));
    const QStringList heavy = heavyLibraries(maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray());
    std::printf("FIRST_FRAME\nRSS_ANON %s\nPEAK_RSS %s\nHEAVY_LIBS %s\n", statusField(status, "RssAnon").constData(),
                statusField(status, "VmHWM").constData(),
                heavy.isEmpty() ? "-" : qPrintable(heavy.join(QLatin1Char(','))));
    std::fflush(stdout);
    if (!m_stay)
        QCoreApplication::exit(0);
}
