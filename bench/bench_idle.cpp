// Idle benchmark: the host signed in at its main frame, with cases and
// sessions, left without input. Prints the CPU time it used (as a share of
// one core) and how its private memory (RssAnon) moved over the period.
// `bench_idle [seconds]` (default 120), after 15 s for start-up work to settle.
#include "startup_bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace benchsupport;

int main(int argc, char *argv[])
{
    ensureKeyring(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, atoi(argv[1])) : 120;
    StandinService service;
    Home home;
    home.installManagedRuntimes();
    if (!service.isRunning() || !home.storeLogin() || !home.addCasesAndSessions(5, 3)) {
        std::fprintf(stderr, "could not prepare the home\n");
        return 1;
    }
    const QString dorvik = binDir() + QStringLiteral("/dorvik");
    std::unique_ptr<QProcess> running;
    const Frame frame = runToFirstFrame(dorvik, home, QStringLiteral("mainNavigationScreen"), &service, &running);
    if (!frame.ok || !running) {
        std::fprintf(stderr, "the main frame did not show\n");
        return 1;
    }
    const qint64 pid = running->processId();
    // Its output is not read: keep the pipe from filling up.
    running->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(running.get(), &QProcess::readyReadStandardOutput, running.get(),
                     [p = running.get()] { p->readAllStandardOutput(); });
    QObject::connect(running.get(), &QProcess::readyReadStandardError, running.get(),
                     [p = running.get()] { p->readAllStandardError(); });
    const auto pause = [](int ms) {
        QDeadlineTimer until(ms);
        while (!until.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(50);
        }
    };
    pause(15000);
    const double cpuBefore = cpuMs(pid);
    const long anonBefore = rssAnonKb(pid);
    pause(seconds * 1000);
    const double cpuAfter = cpuMs(pid);
    const long anonAfter = rssAnonKb(pid);
    const bool alive = running->state() == QProcess::Running;
    running->terminate();
    if (!running->waitForFinished(10000))
        running->kill();
    if (!alive || anonBefore == 0) {
        std::fprintf(stderr, "the host ended during the idle period\n");
        return 1;
    }
    const double used = cpuAfter - cpuBefore;
    std::printf("idle at the main frame (5 cases, 18 sessions), %d s without input:\n", seconds);
    std::printf("  CPU time %.0f ms = %.3f %% of one core (goal <= 0.5 %%)\n", used, used / (seconds * 10.0));
    std::printf("  RssAnon %.1f MB -> %.1f MB (%+.1f MB)\n", anonBefore / 1024.0, anonAfter / 1024.0,
                (anonAfter - anonBefore) / 1024.0);
    return 0;
}
