// Start-up benchmark: process start to first painted frame of the host
// against an empty Qt window, in one run, printed as a ratio, with the peak
// memory of both.
#include <QCoreApplication>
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

Sample runOnce(const QString &program, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVANTA_BENCH_FIRST_FRAME"), QStringLiteral("1"));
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
    std::vector<double> hostMs, baseMs;
    long hostPeak = 0, basePeak = 0;
    for (int i = 0; i < rounds; ++i) {
        QTemporaryDir home;
        const Sample b = runOnce(bin + QStringLiteral("/empty_window"), home.path());
        const Sample h = runOnce(bin + QStringLiteral("/dorvik"), home.path());
        if (!b.ok || !h.ok) {
            std::fprintf(stderr, "round %d failed (baseline ok=%d, host ok=%d)\n", i, b.ok, h.ok);
            return 1;
        }
        baseMs.push_back(b.ms);
        hostMs.push_back(h.ms);
        hostPeak = std::max(hostPeak, h.peakKb);
        basePeak = std::max(basePeak, b.peakKb);
    }
    const double hb = median(hostMs), bb = median(baseMs);
    std::printf("startup first frame: dorvik %.1f ms, empty window %.1f ms, ratio %.2f (median of %d)\n", hb, bb,
                bb > 0 ? hb / bb : 0.0, rounds);
    std::printf("peak memory: dorvik %ld kB, empty window %ld kB, ratio %.2f\n", hostPeak, basePeak,
                basePeak > 0 ? static_cast<double>(hostPeak) / static_cast<double>(basePeak) : 0.0);
    return 0;
}
