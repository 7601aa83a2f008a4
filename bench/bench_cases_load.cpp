// Case list benchmark: loadAll of 10,000 cases through the case store against
// a plain SELECT * of the same table by the sqlite3 command-line tool, in one
// run, printed as a ratio.
#include "features/cases/services/cases_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <qcoro/qcorotask.h>
#include <vector>

namespace {

constexpr int kCases = 10000;

// Takes the vector by value because it sorts it. An odd count gives the middle value, an even
// count gives the upper of the two middles, and an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QList<CaseInfo> sampleCases()
{
    QList<CaseInfo> cases;
    // Creation times are one minute apart and end about now.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - qint64(kCases) * 60000;
    for (int i = 0; i < kCases; ++i) {
        CaseInfo c;
        // base × 1000 + i is distinct for each i within a run.
        c.id = QStringLiteral("case_%1").arg(base * 1000 + i);
        c.name = QStringLiteral("张三诉李四买卖合同纠纷 %1").arg(i);
        c.workspaceDir = QStringLiteral("/home/user/Orvanta/2026-12-14-10-00-%1").arg(i);
        c.tags = {QStringLiteral("合同"), QStringLiteral("民事"), QStringLiteral("一审")};
        c.createdAt = base + qint64(i) * 60000;
        // (i × 7919) % 3600 spreads the update offsets over 0..3599 seconds: i = 1 gives 719 s.
        c.updatedAt = c.createdAt + qint64((i * 7919) % 3600) * 1000;
        for (int s = 0; s < 5; ++s)
            c.sessionIds << QStringLiteral("agent:main:case-%1-%2").arg(i).arg(s);
        cases.append(c);
    }
    return cases;
}

} // namespace

int main(int argc, char *argv[])
{
    // The store's one-time import reads the preferences: keep them out of the user's home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QCoreApplication app(argc, argv);
    // The number of timed rounds comes from the first argument, is at least 1, and defaults to 9.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QString path = QDir(home.path()).filePath(QStringLiteral("orvanta_cases.db"));
    {
        // The filling store lives in its own scope, so it is closed and destroyed before the
        // measured store opens the same file.
        CasesDatabase fill(path);
        QCoro::waitFor(fill.importAll(sampleCases()));
        QCoro::waitFor(fill.close());
    }

    CasesDatabase store(path);
    if (QCoro::waitFor(store.loadAll()).size() != kCases) { // warm-up: open, schema check, page cache
        std::fprintf(stderr, "unexpected case count\n");
        return 1;
    }
    std::vector<double> storeMs, cliMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<CaseInfo> cases = QCoro::waitFor(store.loadAll());
        // nsecsElapsed keeps sub-millisecond precision in the recorded times.
        storeMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

        QProcess cli;
        t.restart();
        // The sqlite3 time includes starting the process, since the timer restarts before start().
        cli.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-batch"), path, QStringLiteral("SELECT * FROM case_entries;")});
        cli.waitForFinished(60000);
        const QByteArray out = cli.readAllStandardOutput();
        cliMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        // In -batch list mode sqlite3 prints one line per row, so a full read shows kCases
        // newlines.
        if (cli.exitCode() != 0 || out.count('\n') != kCases || cases.size() != kCases) {
            std::fprintf(stderr, "round %d failed\n", i);
            return 1;
        }
    }
    QCoro::waitFor(store.close());
    // A ratio above 1 means loadAll was slower than the command-line query.
    const double s = median(storeMs), c = median(cliMs);
    std::printf("cases loadAll of %d cases: %.1f ms; sqlite3 SELECT *: %.1f ms; ratio %.2f (median of %d)\n", kCases, s,
                c, c > 0 ? s / c : 0.0, rounds);
    // A ratio is reported only when the command-line time is positive; otherwise that limit reads
    // as not met.
    std::printf("limits: loadAll <= 50 ms: %s; ratio <= 1.5: %s\n", s <= 50 ? "met" : "NOT MET",
                c > 0 && s / c <= 1.5 ? "met" : "NOT MET");
    return 0;
}
