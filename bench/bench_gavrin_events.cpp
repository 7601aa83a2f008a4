// Engine event benchmark.
//  1. Throughput: a burst of deltas from the stand-in engine through the
//     engine worker and the client to a main-thread listener.
//  2. Latency: events handed over exactly as the engine's callback does (an
//     event record, relayed by the worker's callback code), timed to the
//     main-thread receiver; the baseline is a bare cross-thread Qt post. The
//     two alternate event by event from one thread, 20,000 a second each, so
//     whatever else the machine does hits both alike, and the first of each
//     are a warm-up left out of the figures. Each clock starts just before its
//     hand-off: the records are made beforehand, as an engine has its record
//     ready when it calls back. The measured events run as five rounds, one
//     after another; besides the figures over all of them, each round's
//     ratios and the median round's p99 ratio show how far one run spreads.
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_ffi.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_worker.h"
#include "gavrin_sdk/gavrin_worker_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

qint64 nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0, rate = 0;
    size_t count = 0;
};

Stats summarise(std::vector<double> latenciesMs, double seconds)
{
    Stats s;
    s.count = latenciesMs.size();
    if (latenciesMs.empty())
        return s;
    std::sort(latenciesMs.begin(), latenciesMs.end());
    s.p50 = latenciesMs[latenciesMs.size() / 2];
    s.p99 = latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * 99 / 100)];
    s.max = latenciesMs.back();
    s.rate = seconds > 0 ? double(latenciesMs.size()) / seconds : 0;
    return s;
}

// Calls `post(i)` for i in [0, count) at `perSecond` from the calling thread.
template <typename Post>
void paced(int count, int perSecond, Post post)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto due = start + std::chrono::nanoseconds(qint64(i) * 1000000000LL / perSecond);
        while (Clock::now() < due)
            std::this_thread::yield();
        post(i);
    }
}

double throughputRun(const QString &sessionId, int burst)
{
    GavrinClient &client = GavrinClient::instance();
    int received = 0;
    qint64 firstNs = 0, lastNs = 0;
    QObject scope;
    GavrinClient::addEventListener(&scope, [&](const GavrinAgentEvent &e) {
        if (e.eventType != QStringLiteral("agent.message_delta") || json::textAt(e.payload, "sessionId") != sessionId)
            return;
        const qint64 t = nowNs();
        if (!received)
            firstNs = t;
        lastNs = t;
        ++received;
    });
    // "收到：" and the first line stream first; the burst follows.
    const auto reply = wait(client.sessionProcessMessage(QStringLiteral("[burst:%1]").arg(burst),
                                                         QStringLiteral("openai-compatible/bench"), sessionId));
    (void)reply;
    spinUntil([&] { return received >= burst; }, 60000);
    const double seconds = double(lastNs - firstNs) / 1e9;
    return seconds > 0 ? double(received) / seconds : 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QCoreApplication app(argc, argv);
    const QString base = home.path() + QStringLiteral("/.orvanta");
    QDir().mkpath(base);

    // ---- 1. throughput through the whole client path ----
    if (!wait(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db")))) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    const QString session = wait(GavrinClient::instance().sessionCreate(QStringLiteral("bench"), QString()));
    const int burst = 100000;
    std::vector<double> rates;
    for (int round = 0; round < 3; ++round)
        rates.push_back(throughputRun(session, burst));
    std::sort(rates.begin(), rates.end());
    wait(GavrinClient::shutdown());

    // ---- 2. latency at 20,000 events/s: worker path and a bare Qt post, alternating ----
    const int perSecond = 20000; // each path
    const int warmUp = 2000;
    const int rounds = 5;
    const int perRound = 8000;                    // each path
    const int count = warmUp + rounds * perRound; // each path
    std::vector<qint64> workerSentNs(count), baseSentNs(count);
    std::vector<double> workerLatency, baseLatency;
    workerLatency.reserve(count);
    baseLatency.reserve(count);
    // The records as an engine hands them over. The relay offers each back with
    // gavrin_free_event; the stand-in keeps only its own records, so these are freed here.
    std::vector<GavrinAgentEventNative *> records(count);
    for (int i = 0; i < count; ++i) {
        auto *event = static_cast<GavrinAgentEventNative *>(std::calloc(1, sizeof(GavrinAgentEventNative)));
        event->eventType = strdup("agent.message_delta");
        event->payload =
            strdup(QStringLiteral(R"({"sessionId":"bench","delta":"x","seq":%1})").arg(i).toUtf8().constData());
        records[i] = event;
    }
    GavrinInboxHandle workerInbox;
    bool engineReady = false;
    QObject receiver;
    GavrinInboxHandle mainInbox = GavrinInbox::open(&receiver, [&](GavrinInboxMessage &&m) {
        if (GavrinInboxHandle *announced = m.as<GavrinInboxHandle>()) {
            workerInbox = *announced;
            return;
        }
        if (GavrinWorkerReply *reply = m.as<GavrinWorkerReply>())
            engineReady = !reply->error;
        const std::optional<GavrinAgentEvent> event = m.takeEvent();
        if (!event)
            return;
        const qint64 now = nowNs();
        const Json *seq = json::find(event->payload, "seq");
        if (seq && seq->is_number_integer())
            workerLatency.push_back(double(now - workerSentNs[seq->get<std::size_t>()]) / 1e6);
    });
    GavrinWorkerThread::start(mainInbox, GavrinTimeouts{});
    spinUntil([&] { return workerInbox != nullptr; }, 5000);
    workerInbox->post(GavrinWorkerRequest{
        -1, GavrinTypedRequest<GavrinWorkerMessageType::initialize>{{base, QString(), base + "/latency.db"}}});
    if (!spinUntil([&] { return engineReady; }, 5000)) {
        std::fprintf(stderr, "worker did not initialise\n");
        return 1;
    }
    QElapsedTimer span;
    span.start();
    std::thread producer([&] {
        paced(2 * count, 2 * perSecond, [&](int slot) {
            const int i = slot / 2;
            if (slot % 2 == 0) {
                workerSentNs[i] = nowNs();
                GavrinWorker::relayEvent(records[i]);
            } else {
                baseSentNs[i] = nowNs();
                QMetaObject::invokeMethod(
                    &receiver,
                    [&baseLatency, &baseSentNs, i] { baseLatency.push_back(double(nowNs() - baseSentNs[i]) / 1e6); },
                    Qt::QueuedConnection);
            }
        });
    });
    spinUntil([&] { return workerLatency.size() >= size_t(count) && baseLatency.size() >= size_t(count); }, 60000);
    producer.join();
    const double seconds = double(span.nsecsElapsed()) / 1e9;
    const Stats worker = summarise({workerLatency.begin() + warmUp, workerLatency.end()}, seconds);
    const Stats base0 = summarise({baseLatency.begin() + warmUp, baseLatency.end()}, seconds);
    // Each path receives its events in the order they were sent: a round is a
    // stretch of consecutive ones.
    struct Round {
        Stats worker, base;
        double p50Ratio = 0, p99Ratio = 0;
    };
    std::vector<Round> perRoundStats;
    for (int r = 0; r < rounds; ++r) {
        const int from = warmUp + r * perRound, to = from + perRound;
        Round round{summarise({workerLatency.begin() + from, workerLatency.begin() + to}, 0),
                    summarise({baseLatency.begin() + from, baseLatency.begin() + to}, 0)};
        round.p50Ratio = round.base.p50 > 0 ? round.worker.p50 / round.base.p50 : 0;
        round.p99Ratio = round.base.p99 > 0 ? round.worker.p99 / round.base.p99 : 0;
        perRoundStats.push_back(round);
    }
    std::vector<double> p99Ratios;
    for (const Round &round : perRoundStats)
        p99Ratios.push_back(round.p99Ratio);
    std::sort(p99Ratios.begin(), p99Ratios.end());
    workerInbox->post(GavrinWorkerRequest{0, GavrinTypedRequest<GavrinWorkerMessageType::shutdown>{}});
    mainInbox->close();
    for (GavrinAgentEventNative *record : records) {
        std::free(record->eventType);
        std::free(record->payload);
        std::free(record);
    }

    std::printf("engine events, stand-in -> engine callback -> client -> main-thread listener (burst of %d, 3 runs)\n",
                burst);
    std::printf("  throughput: median %.0f events/s (min %.0f, max %.0f); goal >= 20000\n", rates[1], rates[0],
                rates[2]);
    std::printf(
        "latency at %d events/s each path, alternating, %d events each after %d warm-up, engine callback -> main "
        "thread\n",
        perSecond, count - warmUp, warmUp);
    std::printf("  worker path: p50 %.3f ms, p99 %.3f ms, max %.3f ms, received %zu; goal p99 < 5 ms\n", worker.p50,
                worker.p99, worker.max, worker.count);
    std::printf("  baseline (bare cross-thread Qt post): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", base0.p50, base0.p99,
                base0.max);
    std::printf("  ratio worker/baseline: p50 %.2f, p99 %.2f\n", base0.p50 > 0 ? worker.p50 / base0.p50 : 0,
                base0.p99 > 0 ? worker.p99 / base0.p99 : 0);
    std::printf("  %d rounds of %d events each path, one after another:\n", rounds, perRound);
    for (int r = 0; r < rounds; ++r) {
        const Round &round = perRoundStats[size_t(r)];
        std::printf("    round %d: ratio p50 %.2f, p99 %.2f (worker p99 %.3f ms, baseline p99 %.3f ms)\n", r + 1,
                    round.p50Ratio, round.p99Ratio, round.worker.p99, round.base.p99);
    }
    std::printf("  median round's p99 ratio: %.2f (min %.2f, max %.2f); goal <= 1.5\n", p99Ratios[rounds / 2],
                p99Ratios.front(), p99Ratios.back());
    return 0;
}
