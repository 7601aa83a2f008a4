// Knowledge index benchmark through the App's runtime and the engine library:
// the time to index a folder of 2,000 text files against reading them once,
// and the search latency against a status round trip on the same worker.
#include "core/util/async.h"
#include "lumeo_sdk/lumeo_client.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "services/lumeo_workspace/lumeo_workspace_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// For an even count this takes the upper of the two middle values; an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Index size × 95 / 100 in integer math: 200 samples give index 190 and 1 sample gives 0. The
    // min is a bound on that index.
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

double msSince(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Seed 7 makes the 5,000 words the same on every run. Each is 4 to 9 lowercase letters, since
// bounded(6) yields 0 to 5, and repeats are possible.
QStringList vocabulary()
{
    QStringList words;
    QRandomGenerator rng(7);
    for (int i = 0; i < 5000; ++i) {
        QString w;
        const int len = 4 + int(rng.bounded(6));
        for (int j = 0; j < len; ++j)
            w += QChar(u'a' + char16_t(rng.bounded(26)));
        words << w;
    }
    return words;
}

// Files go round robin into 20 subfolders (doc i into folder i % 20), with 250 words each drawn
// with seed 11. A file that fails to open is skipped without a message.
void writeCorpus(const QString &root, int files, const QStringList &words)
{
    QRandomGenerator rng(11);
    for (int i = 0; i < files; ++i) {
        const QString sub = root + QStringLiteral("/folder%1").arg(i % 20);
        QDir().mkpath(sub);
        QFile f(sub + QStringLiteral("/doc%1.txt").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            continue;
        QStringList text;
        for (int w = 0; w < 250; ++w)
            text << words[int(rng.bounded(words.size()))];
        f.write(text.join(QLatin1Char(' ')).toUtf8());
    }
}

// Baseline for indexing: read every file once and split it into words.
double readAllOnce(const QString &root)
{
    // Walks only one level of subfolders, which is the layout writeCorpus makes. Splitting the
    // text into words adds parsing to the raw read cost.
    QElapsedTimer t;
    t.start();
    qsizetype words = 0;
    const QDir top(root);
    for (const QString &sub : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir d(top.filePath(sub));
        for (const QString &name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                words += QString::fromUtf8(f.readAll()).split(QLatin1Char(' ')).size();
        }
    }
    (void)words;
    return msSince(t);
}

// Prints the message of any std::exception the task throws and gives nullopt, so main can test the
// result and exit with 1.
template <typename T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    co_return std::nullopt;
}

// The same for a task with no value: true on success, false after printing the error.
QCoro::Task<bool> attemptVoid(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    co_return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Both counts come from the arguments and are at least 1.
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int searches = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    QTemporaryDir home;
    // Points HOME at a temporary directory for the run, so anything this process reads or writes
    // under HOME is kept apart and removed with the directory.
    qputenv("HOME", home.path().toUtf8());
    QTemporaryDir corpus;
    const QStringList words = vocabulary();
    writeCorpus(corpus.path(), files, words);
    // Measured before the runtime starts, so indexing work cannot overlap the baseline read.
    const double readMs = readAllOnce(corpus.path());

    const Json configs = buildLumeoProviderConfigs(QStringLiteral("bench-token"));
    if (!QCoro::waitFor(LumeoRuntime::initialize(configs["fileParser"], configs["embedding"], configs["reranker"]))) {
        std::fprintf(stderr, "the knowledge runtime did not start\n");
        return 1;
    }
    auto client = QCoro::waitFor(attempt(LumeoClient::open(corpus.path(), {})));
    if (!client)
        return 1;
    QElapsedTimer indexTimer;
    // The timer starts before start(), so the index time includes the start call as well as the
    // polling.
    indexTimer.start();
    if (!QCoro::waitFor(attemptVoid((*client)->start())))
        return 1;
    // Polls every 20 ms until the count reaches the number of files and no scanning, processing or
    // pending work is left. After 600,000 ms (10 minutes) it gives up.
    while (true) {
        const auto status = QCoro::waitFor(attempt((*client)->status()));
        if (!status)
            return 1;
        if (status->indexedFileCount >= files && !status->scanning && !status->processing && status->pendingCount == 0)
            break;
        if (indexTimer.elapsed() > 600000) {
            std::fprintf(stderr, "indexing did not finish within 10 minutes\n");
            return 1;
        }
        QCoro::waitFor(async::delay(20ms));
    }
    const double indexMs = msSince(indexTimer);

    // Text search, vector search and rerank are all on, so the latency covers the whole search
    // path.
    LumeoSearchOptions options;
    options.limit = 8;
    options.exactLimit = 20;
    options.vectorLimit = 20;
    options.rerankLimit = 10;
    options.enableTextSearch = true;
    options.enableVectorSearch = true;
    options.enableRerank = true;
    options.includeText = true;
    options.includeScores = true;
    // Seed 3 gives the same two-word queries from the vocabulary on every run.
    QRandomGenerator rng(3);
    std::vector<double> searchMs, statusMs;
    for (int i = 0; i < searches; ++i) {
        const QString query =
            words[int(rng.bounded(words.size()))] + QLatin1Char(' ') + words[int(rng.bounded(words.size()))];
        // Each search is followed by a status call on the same client; that round trip is the
        // baseline that search latency is compared against.
        QElapsedTimer t;
        t.start();
        if (!QCoro::waitFor(attempt((*client)->search(query, options))))
            return 1;
        searchMs.push_back(msSince(t));
        t.restart();
        if (!QCoro::waitFor(attempt((*client)->status())))
            return 1;
        statusMs.push_back(msSince(t));
    }
    (void)QCoro::waitFor(attemptVoid((*client)->stop()));
    (*client)->dispose();
    // Shutdown goes stop, client dispose, runtime dispose, then up to 30 s for retired workers;
    // the results of stop and the wait are ignored.
    QCoro::waitFor(LumeoRuntime::dispose());
    (void)QCoro::waitFor(LumeoRuntime::waitForRetiredWorkers(30s));

    // A read time of 0 prints a ratio of 0 rather than dividing by zero; the search ratio below
    // does the same.
    std::printf("knowledge index of %d files: %.1f ms, reading them once %.1f ms, ratio %.2f\n", files, indexMs, readMs,
                readMs > 0 ? indexMs / readMs : 0.0);
    const double sm = median(searchMs), bm = median(statusMs);
    std::printf(
        "search latency: median %.2f ms, p95 %.2f ms; status round trip median %.2f ms; ratio %.2f (%d searches)\n", sm,
        percentile95(searchMs), bm, bm > 0 ? sm / bm : 0.0, searches);
    return 0;
}
