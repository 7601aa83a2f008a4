// Start-up benchmark: process start to first painted frame of the host
// against an empty Qt window, in one run, printed as a ratio, with the peak
// memory of both.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample {
    double ms = 0;
    long peakKb = 0;
    bool ok = false;
};

Sample runOnce(const QString &program, const QString &home, const QString &firstFrameOf = QStringLiteral("1"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_BENCH_FIRST_FRAME"), firstFrameOf);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    p.start(program, {});
    Sample s;
    QByteArray out;
    while (p.waitForReadyRead(30000)) {
        out += p.readAllStandardOutput();
        if (out.contains("FIRST_FRAME") && s.ms == 0)
            s.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (out.contains("PEAK_RSS") && out.endsWith('\n'))
            break;
    }
    p.waitForFinished(30000);
    out += p.readAllStandardOutput();
    const int i = out.indexOf("PEAK_RSS ");
    if (i >= 0)
        s.peakKb = out.mid(i + 9).split(' ').first().trimmed().toLong();
    s.ok = s.ms > 0;
    return s;
}

// Managed runtimes as an earlier run leaves them, so start-up goes past the
// bootstrap screen to the login screen.
void installManagedRuntimes(const QString &home)
{
    const QString base = home + QStringLiteral("/.orvanta/binaries");
    const std::pair<QString, QByteArray> runtimes[] = {
        {base + QStringLiteral("/python/versions/3.13.12/bin/python3"), "#!/bin/sh\necho Python 3.13.12\n"},
        {base + QStringLiteral("/node/versions/22.22.2/bin/node"), "#!/bin/sh\necho v22.22.2\n"},
    };
    for (const auto &[path, script] : runtimes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(script);
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString bin = QStringLiteral(ORVANTA_BIN_DIR);
    std::vector<double> hostMs, baseMs, loginMs;
    long hostPeak = 0, basePeak = 0;
    for (int i = 0; i < rounds; ++i) {
        QTemporaryDir home;
        const Sample b = runOnce(bin + QStringLiteral("/empty_window"), home.path());
        const Sample h = runOnce(bin + QStringLiteral("/dorvik"), home.path());
        QTemporaryDir loginHome;
        installManagedRuntimes(loginHome.path());
        const Sample l = runOnce(bin + QStringLiteral("/dorvik"), loginHome.path(), QStringLiteral("loginScreen"));
        if (!b.ok || !h.ok || !l.ok) {
            std::fprintf(stderr, "round %d failed (baseline ok=%d, host ok=%d, login ok=%d)\n", i, b.ok, h.ok, l.ok);
            return 1;
        }
        loginMs.push_back(l.ms);
        baseMs.push_back(b.ms);
        hostMs.push_back(h.ms);
        hostPeak = std::max(hostPeak, h.peakKb);
        basePeak = std::max(basePeak, b.peakKb);
    }
    const double hb = median(hostMs), bb = median(baseMs);
    std::printf("startup first frame: dorvik %.1f ms, empty window %.1f ms, ratio %.2f (median of %d)\n", hb, bb,
                bb > 0 ? hb / bb : 0.0, rounds);
    const double lb = median(loginMs);
    std::printf("login screen first frame (stand-in engines): dorvik %.1f ms, empty window %.1f ms, ratio %.2f\n", lb,
                bb, bb > 0 ? lb / bb : 0.0);
    std::printf("peak memory: dorvik %ld kB, empty window %ld kB, ratio %.2f\n", hostPeak, basePeak,
                basePeak > 0 ? static_cast<double>(hostPeak) / static_cast<double>(basePeak) : 0.0);
    return 0;
}
