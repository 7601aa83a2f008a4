// Start-up benchmark: process start to the first painted frame of the host,
// of its login screen and of its signed-in main frame, each against an empty
// Qt window started in the same round; with the private memory (RssAnon) at
// each of those frames and the libraries a web page alone needs, if mapped.
//
// Login screen and main frame are measured on a repeat start (the home has
// been started once before, as a user's has), and the login screen on a first
// start as well. `bench_startup [rounds]`, median of the rounds. With
// ORVANTA_BENCH_TRACE set it prints the start-up steps of each round's
// login screen and signed-in starts, as the app logs them (set to "log": the
// whole log of those starts). ORVANTA_BENCH_WRAP runs each start of the host
// under a command ("perf record -g -o /tmp/%t.data", "strace -f -tt -o
// /tmp/%t.strace"; %t is the frame's target), the last start of a target
// leaving its file.
//
// The web page rows: the signed-in host, on an X server of the benchmark's
// own, is clicked on the legal consultation entry (its probe clicks it a
// moment after it shows) and reports the first frame of the page drawn with
// the page in it, counted from the click; beside it, in the same round, a
// bare web view (web_view_window) opened by a click loads the same page from
// the same stand-in service. The two alternate which goes first.
//
// For the starts that reach App's entry the column "after entry" gives the
// frame's time less the entry's, as the start's log gives it (process start
// to the entry): the part App's own steps take, less shaken by how busy the
// machine is while processes start. The benchmark gives each start the
// moment it launched it, from which the log then counts, so both times share
// one origin (to the ms).
#include "startup_bench_support.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

using namespace benchsupport;

namespace {

// App's entry in a start, in ms since the process started; < 0 when not logged.
double entryMs(const Frame &frame)
{
    static const QRegularExpression entry(QStringLiteral("应用库入口: (\\d+) ms"));
    for (const QString &line : startupTrace(frame))
        if (const QRegularExpressionMatch m = entry.match(line); m.hasMatch())
            return m.captured(1).toDouble();
    return -1;
}

struct Series {
    std::vector<double> ms;
    std::vector<double> rssAnonKb;
    std::vector<double> afterEntryMs;
    QString heavy;
    void add(const Frame &f, double entry)
    {
        ms.push_back(f.ms);
        if (entry >= 0)
            afterEntryMs.push_back(f.ms - entry);
        rssAnonKb.push_back(static_cast<double>(f.rssAnonKb));
        if (heavy.isEmpty() || heavy == QLatin1String("-"))
            heavy = f.heavyLibraries;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    ensureKeyring(argc, argv);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString dorvik = binDir() + QStringLiteral("/dorvik");
    const QString empty = binDir() + QStringLiteral("/empty_window");
    StandinService service;
    if (!service.isRunning()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    XServer display;
    if (!display.isRunning())
        std::fprintf(stderr, "no X server (Xvfb) started: the web page rows are left out\n");
    const QString webView = binDir() + QStringLiteral("/web_view_window");
    const auto clicking = [&display](const char *button) {
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("ORVANTA_BENCH_CLICK"), QString::fromLatin1(button));
        return env;
    };
    // The legal consultation entry of the sidebar, and the baseline's button.
    const Launch openPage{{}, clicking("navRow_2")};
    const Launch openBareView{{service.webHost() + QStringLiteral("/ai-law")}, clicking("openPage")};
    std::vector<double> bareViewMs, webPageMs, bareViewAnonKb, webPageAnonKb;
    const char *names[] = {"empty window", "first frame", "login screen (first start)", "login screen",
                           "signed-in main frame"};
    std::map<std::string, Series> series;
    for (int i = 0; i < rounds; ++i) {
        Home emptyHome, bareHome, loginHome, mainHome;
        loginHome.installManagedRuntimes();
        mainHome.installManagedRuntimes();
        const Frame base = runToFirstFrame(empty, emptyHome, QStringLiteral("1"));
        const Frame first = runToFirstFrame(dorvik, bareHome, QStringLiteral("1"), &service);
        const Frame loginFirst = runToFirstFrame(dorvik, loginHome, QStringLiteral("loginScreen"), &service);
        const double loginFirstEntry = entryMs(loginFirst);
        const Frame login = runToFirstFrame(dorvik, loginHome, QStringLiteral("loginScreen"), &service);
        const double loginEntry = entryMs(login);
        // The keyring is shared by all homes, and a home without a stored login
        // clears it on its first start (its storage version does not match):
        // store the login after those starts.
        if (!mainHome.storeLogin())
            return 1;
        (void)runToFirstFrame(dorvik, mainHome, QStringLiteral("mainNavigationScreen"), &service);
        const Frame signedIn = runToFirstFrame(dorvik, mainHome, QStringLiteral("mainNavigationScreen"), &service);
        if (qEnvironmentVariableIsSet("ORVANTA_BENCH_TRACE"))
            for (const auto &[name, frame] : {std::pair{"login screen", &login}, std::pair{"signed-in", &signedIn}})
                std::printf("round %d, %s start (frame at %.0f ms):\n  %s\n", i, name, frame->ms,
                            qPrintable(startupTrace(*frame).join(QStringLiteral("\n  "))));
        const Frame all[] = {base, first, loginFirst, login, signedIn};
        const double entries[] = {-1, -1, loginFirstEntry, loginEntry, entryMs(signedIn)};
        for (int k = 0; k < 5; ++k) {
            if (!all[k].ok) {
                std::fprintf(stderr, "round %d: no %s\n", i, names[k]);
                return 1;
            }
            series[names[k]].add(all[k], entries[k]);
        }
        if (!display.isRunning())
            continue;
        Home viewHome;
        Frame bare, page;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (i % 2 == 0))
                bare = runToFirstFrame(webView, viewHome, QStringLiteral("webView"), &service, nullptr, openBareView);
            else
                page =
                    runToFirstFrame(dorvik, mainHome, QStringLiteral("embeddedWebView"), &service, nullptr, openPage);
        }
        for (const auto &[name, frame] : {std::pair{"bare web view", &bare}, std::pair{"web page", &page}}) {
            if (frame->clickToFrameMs < 0) {
                std::fprintf(stderr, "round %d: no %s drawn after its click\n", i, name);
                return 1;
            }
        }
        bareViewMs.push_back(bare.clickToFrameMs);
        webPageMs.push_back(page.clickToFrameMs);
        bareViewAnonKb.push_back(static_cast<double>(bare.rssAnonKb));
        webPageAnonKb.push_back(static_cast<double>(page.rssAnonKb));
    }
    const double baseMs = median(series["empty window"].ms);
    const double baseAnon = median(series["empty window"].rssAnonKb);
    std::printf("start-up, median of %d rounds (empty window: %.1f ms, RssAnon %.1f MB)\n", rounds, baseMs,
                baseAnon / 1024.0);
    std::printf("%-28s %10s %7s %12s %13s %12s  %s\n", "frame", "ms", "ratio", "after entry", "RssAnon MB",
                "vs empty MB", "web engine / GL libraries mapped");
    for (const char *name : names) {
        Series &s = series[name];
        const double ms = median(s.ms);
        const double anon = median(s.rssAnonKb);
        const QByteArray afterEntry =
            s.afterEntryMs.empty() ? QByteArray("-") : QByteArray::number(median(s.afterEntryMs), 'f', 1);
        std::printf("%-28s %10.1f %7.2f %12s %13.1f %+12.1f  %s\n", name, ms, baseMs > 0 ? ms / baseMs : 0.0,
                    afterEntry.constData(), anon / 1024.0, (anon - baseAnon) / 1024.0, qPrintable(s.heavy));
    }
    if (bareViewMs.empty())
        return 0;
    const double bareMs = median(bareViewMs);
    const double bareAnon = median(bareViewAnonKb);
    std::printf("\nlegal consultation page drawn after its click, median of %d rounds (bare web view: %.1f ms, "
                "RssAnon %.1f MB)\n",
                rounds, bareMs, bareAnon / 1024.0);
    std::printf("%-28s %10s %7s %13s  %s\n", "frame", "ms", "ratio", "RssAnon MB", "each round, ms");
    for (const auto &[name, ms, anon] : {std::tuple{"bare web view", &bareViewMs, &bareViewAnonKb},
                                         std::tuple{"web page", &webPageMs, &webPageAnonKb}}) {
        QStringList each;
        for (const double v : *ms)
            each << QString::number(v, 'f', 0);
        const double m = median(*ms);
        std::printf("%-28s %10.1f %7.2f %13.1f  %s\n", name, m, bareMs > 0 ? m / bareMs : 0.0, median(*anon) / 1024.0,
                    qPrintable(each.join(QLatin1Char(' '))));
    }
    return 0;
}
