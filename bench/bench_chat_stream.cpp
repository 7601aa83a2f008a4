// Streamed reply benchmark: the chat screen as `./dev run` shows it (title
// bar, timeline, input bar) with an earlier reply above, a message typed and
// sent with Enter, and the stand-in engine's `[draft:N]` reply (N deltas of a
// Markdown draft: headings, paragraphs, lists, tables, code, quotes) coming
// back through the engine bridge, for N = 1,000, 10,000 and 50,000. Printed:
// - the longest UI stall: how late a timer due every 16 ms fired while the
//   reply streamed (baseline: the same timer on the idle screen), and the
//   same counted in the UI thread's CPU time, which other work on a loaded
//   machine does not inflate;
// - the UI thread's time per delta near the 100th and near the last one: the
//   time of every event the UI thread handled (events of other threads are
//   not counted), shared out over the deltas the reply's bubble finished
//   drawing in it and in the events after it (the screen's update, layout and
//   paint), averaged over 100 deltas; a delta counts as drawn once the bubble
//   has built the blocks up to its text (a flood is built over several turns
//   of the event loop), and the time after the last one is drawn is no
//   delta's;
// - the time from a click on stop, once half the deltas are on screen, to the
//   stop reaching the engine (the engine's call trace; baseline: a stop during
//   a slow reply).
// With BENCH_STALLS=<ms>, every tick later than that lists the events that
// ran before it (class of the receiver, event type, blocks the reply had
// built before and after, wall and CPU time).
#include "chat_screen_bench_support.h"
#include "core/util/json.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/chat_screen.h"
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "features/chat/ui/timeline/chat_timeline_view.h"
#include "gavrin_sdk/gavrin_client.h"
#include "ui/look/appearance.h"
#include "ui/markdown/markdown_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The shared waiting; this benchmark keeps a stall probe of its own that also
// counts the UI thread's CPU time.
using bench::kTickMs;
using bench::runUntil;
using bench::wait;

const QString kModel = QStringLiteral("bench");
const QSize kWindow(1280, 860);

// The calling thread's CPU time.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Times every event the UI thread handles at the top level. The engine's
// threads run event loops too, and their events come through here as well.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void(qint64 ns)> handled;
    // With BENCH_STALLS set: the events of the current tick interval, so a
    // late tick can tell what ran in it.
    struct Handled {
        QString what;
        qint64 wallNs;
        qint64 cpuNs;
    };
    std::vector<Handled> interval;
    bool traceEvents = false;
    // What the trace adds to an event's name (the blocks the reply built in it).
    std::function<QString()> traceState;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth > 0 || !handled)
            return nested(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const qint64 cpu0 = threadCpuNs();
        const int type = event->type();
        const QString before = traceEvents && traceState ? traceState() : QString();
        const bool result = nested(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        if (traceEvents && ns > 200000)
            interval.push_back(Handled{QStringLiteral("%1 %2 %3->%4")
                                           .arg(QString::fromLatin1(receiver->metaObject()->className()))
                                           .arg(type)
                                           .arg(before, traceState ? traceState() : QString()),
                                       ns, threadCpuNs() - cpu0});
        handled(ns);
        return result;
    }

private:
    bool nested(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        return result;
    }
    int m_depth = 0;
};

// A timer due every 16 ms; its latest lateness is the longest stall. On a
// machine other work loads, the UI thread waits for a core too: the lateness
// counted in the UI thread's own CPU time is what a quiet machine would show
// (at most the lateness itself).
class StallProbe : public QObject {
public:
    std::function<void(double lateMs, double lateCpuMs)> onTick;
    double longestMs = 0;
    double longestCpuMs = 0;

    void start()
    {
        longestMs = 0;
        longestCpuMs = 0;
        m_last.start();
        m_lastCpuNs = threadCpuNs();
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double late = m_last.nsecsElapsed() / 1e6 - kTickMs;
            const qint64 cpuNs = threadCpuNs();
            const double lateCpu = std::min(late, (cpuNs - m_lastCpuNs) / 1e6 - kTickMs);
            longestMs = std::max(longestMs, late);
            longestCpuMs = std::max(longestCpuMs, lateCpu);
            m_last.start();
            m_lastCpuNs = cpuNs;
            if (onTick)
                onTick(late, lateCpu);
        });
        m_timer.start(kTickMs);
    }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_last;
    qint64 m_lastCpuNs = 0;
};

struct Batch {
    int from = 0; // deltas drawn before it
    int to = 0;   // deltas drawn after it
    qint64 ns = 0;
};

// The Markdown of the timeline's last row (the live reply, then its message).
MarkdownView *lastRowMarkdown(ChatScreen &screen)
{
    ChatTimelineView *timeline = screen.timeline();
    QWidget *row = timeline->rowWidget(timeline->rowCount() - 1);
    auto *bubble = row ? row->findChild<ChatMessageBubble *>() : nullptr;
    return bubble ? bubble->markdownView() : nullptr;
}

// UI time per delta over deltas [a, b), in microseconds.
double costPerDelta(const std::vector<Batch> &batches, int a, int b)
{
    double ns = 0;
    for (const Batch &batch : batches) {
        const int overlap = std::min(b, batch.to) - std::max(a, batch.from);
        if (overlap > 0)
            ns += double(batch.ns) * overlap / (batch.to - batch.from);
    }
    return ns / (b - a) / 1000.0;
}

std::optional<qint64> stopReachedEngineAt(const QString &tracePath, const QString &session)
{
    QFile file(tracePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<qint64> at;
    while (!file.atEnd()) {
        const auto line = json::parse(file.readLine());
        if (!line || json::textAt(*line, "call") != QStringLiteral("gavrin_session_stop"))
            continue;
        const Json *args = json::find(*line, "args");
        if (args && json::textAt(*args, "sessionId") == session)
            at = (*line)["ts"].get<qint64>();
    }
    return at;
}

struct Run {
    double longestStallMs = 0;
    double longestCpuStallMs = 0;
    double cost100Us = 0;
    double costLastUs = 0;
    double seconds = 0;
    int deltas = 0;
    std::optional<qint64> stopMs;
    bool complete = false;
};

class Bench {
public:
    Bench(TimedApplication &app, QString base, QString tracePath)
        : m_app(app), m_base(std::move(base)), m_tracePath(std::move(tracePath))
    {}

    // A session with one earlier reply, shown in a chat screen.
    std::unique_ptr<ChatScreen> openScreen(const QString &name)
    {
        const QString folder = m_base + QStringLiteral("/ws-") + name;
        QDir().mkpath(folder);
        const QString session = wait(GavrinClient::instance().sessionCreate(name, folder));
        wait(GavrinClient::instance().sessionProcessMessage(QStringLiteral("上一份审查意见 [draft:300]"),
                                                            QStringLiteral("openai-compatible/bench"), session));
        auto screen = std::make_unique<ChatScreen>(session, true);
        screen->resize(kWindow);
        screen->show();
        ChatController *c = screen->controller();
        runUntil([c] { return !c->state().isHistoryLoading && c->transcript().messages.size() >= 2; }, 10000);
        runUntil([] { return false; }, 200); // the first paints
        c->setSelectedModelId(kModel);
        return screen;
    }

    // Types `text` and sends it with Enter; with `stopAtDelta`, clicks stop
    // once that many deltas are on screen. Ends when the turn has.
    Run send(ChatScreen &screen, const QString &text, std::optional<int> stopAtDelta = {})
    {
        ChatController *c = screen.controller();
        const QString session = c->state().sessionKey;
        Run run;
        int deltas = 0;
        std::vector<qsizetype> reached; // the reply's length after each delta
        QObject scope;
        GavrinClient::addEventListener(&scope, [&](const GavrinAgentEvent &e) {
            if (e.eventType == QStringLiteral("agent.message_delta") &&
                json::textAt(e.payload, "sessionId") == session) {
                ++deltas;
                reached.push_back((reached.empty() ? 0 : reached.back()) + json::textAt(e.payload, "delta").size());
            }
        });
        // Deltas handed to the screen, and those of them its bubble has drawn.
        int shown = 0;
        QObject::connect(c, &ChatController::streamingTextGrew, &scope, [&] { shown = deltas; });
        for (ProviderBase *provider : std::initializer_list<ProviderBase *>{
                 &c->stateProvider(), &c->transcriptProvider(), &c->composerProvider(), &c->asksProvider()})
            QObject::connect(provider, &ProviderBase::changed, &scope, [&] { shown = deltas; });
        const auto ended = [&] { return deltas > 0 && !c->state().isProcessing && !c->transcript().streamingText; };
        const auto drawn = [&] {
            const MarkdownView *view = lastRowMarkdown(screen);
            if (!view)
                return ended() ? shown : 0;
            if (view->pendingBlockCount() == 0)
                return shown;
            // Not yet built: the text from the first pending block on.
            const auto upTo = std::upper_bound(reached.begin(), reached.end(), view->builtTextLength());
            return std::min(shown, int(upTo - reached.begin()));
        };
        std::vector<Batch> batches;
        bool allDrawn = false;
        m_app.handled = [&](qint64 ns) {
            if (allDrawn)
                return;
            const int now = drawn();
            if (batches.empty() || now > batches.back().to)
                batches.push_back(Batch{batches.empty() ? 0 : batches.back().to, now, ns});
            else
                batches.back().ns += ns;
            allDrawn = ended() && now == deltas;
        };
        qint64 clickedAtMs = 0;
        StallProbe probe;
        const double traceOverMs = qEnvironmentVariableIntValue("BENCH_STALLS");
        m_app.traceEvents = traceOverMs > 0;
        m_app.interval.clear();
        m_app.traceState = [&] {
            const MarkdownView *view = lastRowMarkdown(screen);
            return view ? QStringLiteral("b%1").arg(view->blocksBuilt()) : QString();
        };
        probe.onTick = [&](double late, double lateCpu) {
            if (m_app.traceEvents) {
                if (late > traceOverMs) {
                    std::fprintf(stderr, "STALL %.1f ms late (%.1f ms UI CPU) at delta %d/%d\n", late, lateCpu, deltas,
                                 drawn());
                    for (const auto &h : m_app.interval)
                        std::fprintf(stderr, "   %-40s %7.2f ms wall %7.2f ms cpu\n", qPrintable(h.what),
                                     h.wallNs / 1e6, h.cpuNs / 1e6);
                }
                m_app.interval.clear();
                m_app.traceState = [&] {
                    const MarkdownView *view = lastRowMarkdown(screen);
                    return view ? QStringLiteral("b%1").arg(view->blocksBuilt()) : QString();
                };
            }
            // The click lands between two turns of the event loop, as a user's would.
            if (stopAtDelta && !clickedAtMs && deltas >= *stopAtDelta) {
                clickedAtMs = QDateTime::currentMSecsSinceEpoch();
                screen.inputBar()->findChild<QAbstractButton *>(QStringLiteral("chat_send_button"))->click();
            }
        };
        ChatInputField *field = screen.inputBar()->inputField();
        field->setPlainText(text);
        QElapsedTimer clock;
        clock.start();
        probe.start();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        runUntil([&] { return ended() && drawn() == deltas; }, 30 * 60 * 1000);
        probe.stop();
        m_app.handled = nullptr;
        m_app.traceState = nullptr;
        run.seconds = clock.nsecsElapsed() / 1e9;
        run.longestStallMs = probe.longestMs;
        run.longestCpuStallMs = probe.longestCpuMs;
        run.deltas = deltas;
        run.complete = !c->state().isProcessing;
        // The echo of the message streams first; the draft's deltas follow it.
        if (qEnvironmentVariableIsSet("BENCH_DUMP"))
            for (const Batch &b : batches)
                std::fprintf(stderr, "BATCH %d %d %.1f\n", b.from, b.to, b.ns / 1000.0);
        if (qEnvironmentVariableIsSet("BENCH_BATCHES")) {
            for (const Batch &batch : batches)
                std::fprintf(stderr, "batch %d..%d %.1f ms\n", batch.from, batch.to, batch.ns / 1e6);
        }
        if (deltas >= 200) {
            run.cost100Us = costPerDelta(batches, 50, 150);
            run.costLastUs = costPerDelta(batches, deltas - 100, deltas);
        }
        if (clickedAtMs) {
            if (const auto at = stopReachedEngineAt(m_tracePath, session))
                run.stopMs = *at - clickedAtMs;
        }
        return run;
    }

    static double idleStallMs()
    {
        StallProbe probe;
        probe.start();
        runUntil([] { return false; }, 2000);
        probe.stop();
        return probe.longestMs;
    }

private:
    TimedApplication &m_app;
    QString m_base;
    QString m_tracePath;
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    const QString tracePath = home.path() + QStringLiteral("/engine-trace.jsonl");
    qputenv("GAVRIN_STANDIN_TRACE", QFile::encodeName(tracePath));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    ui::installAppearance();
    ChatMessageBubble::warmUp();
    const QString base = home.path() + QStringLiteral("/.orvanta");
    QDir().mkpath(base);
    if (!wait(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db")))) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    Bench bench(app, base, tracePath);

    // Baselines: the idle screen's timer, and a stop during a slow reply.
    double idleStall = 0;
    double slowStop = 0;
    {
        auto screen = bench.openScreen(QStringLiteral("baseline"));
        idleStall = Bench::idleStallMs();
        const Run slow = bench.send(*screen, QStringLiteral("慢速回复 [slow]"), 3);
        slowStop = slow.stopMs.value_or(-1);
    }
    std::printf("Streamed reply through the chat screen (%dx%d); baselines: idle screen's 16 ms timer at most %.1f ms "
                "late, stop during a slow reply reaches the engine in %.0f ms\n",
                kWindow.width(), kWindow.height(), idleStall, slowStop);
    std::printf("%8s  %10s  %10s  %12s  %12s  %12s  %12s  %9s\n", "deltas", "longest", "(UI CPU)", "per delta",
                "per delta", "last/100th", "stop to", "whole");
    std::printf("%8s  %10s  %10s  %12s  %12s  %12s  %12s  %9s\n", "", "stall (ms)", "(ms)", "~100th (us)", "~last (us)",
                "", "engine (ms)", "reply (s)");
    const std::vector<int> sizes =
        argc > 1 ? std::vector<int>{QString::fromLocal8Bit(argv[1]).toInt()} : std::vector<int>{1000, 10000, 50000};
    for (int n : sizes) {
        auto screen = bench.openScreen(QStringLiteral("full-%1").arg(n));
        const Run full = bench.send(*screen, QStringLiteral("起草一份长合同审查意见 [draft:%1]").arg(n));
        auto stopScreen = bench.openScreen(QStringLiteral("stop-%1").arg(n));
        const Run stopped = bench.send(*stopScreen, QStringLiteral("起草一份长合同审查意见 [draft:%1]").arg(n), n / 2);
        std::printf("%8d  %10.1f  %10.1f  %12.2f  %12.2f  %11.2fx  %12s  %9.2f%s\n", n, full.longestStallMs,
                    full.longestCpuStallMs, full.cost100Us, full.costLastUs,
                    full.cost100Us > 0 ? full.costLastUs / full.cost100Us : 0.0,
                    stopped.stopMs ? qPrintable(QString::number(*stopped.stopMs)) : "-", full.seconds,
                    full.complete ? "" : " (did not finish)");
        std::fflush(stdout);
    }
    wait(GavrinClient::shutdown());
    return 0;
}
