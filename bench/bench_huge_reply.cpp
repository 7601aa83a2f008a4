// Huge reply benchmark: the chat screen as `./dev run` shows it (title bar,
// timeline, input bar), a message sent with Enter, and the stand-in engine
// streaming back one huge reply (a scene of the engine, about 20,000 deltas),
// for each of: a 1 MB run with no break (base64), a 5 MB table, a 5 MB
// paragraph, 100,000 links, 100,000 autolinks, 20,000 footnotes, 100,000
// inline HTML tags, 100,000 headings, and four replies under the most a reply
// shows, shown whole: 25,000 one-line paragraphs (250,000 characters), a
// 3,000-row table, and 250,000 characters of tiny code boxes and of one-line
// quotes (blocks that each need a document of their own). Then the chat is left (its screen
// closed) and opened again from the history. Printed for the reply and for
// the reopening:
// - the longest UI stall: how late a timer due every 16 ms fired (goal: under
//   100 ms);
// - the peak memory of the process (its high-water mark, reset before each
//   phase) above the empty screen's (measured after an ordinary question
//   was answered), beside the goal: five times the reply's size;
// - beside it, the engine library's own peak for the same step (the turn,
//   the history read), above its memory before the turn, measured in a
//   process of its own that drives only its C interface (BENCH_ENGINE_ONLY=1):
//   the engine lives in this process, so what it holds counts in the peak
//   above;
// - the memory after leaving the chat, beside the memory before it came
//   (goal: within 50 MB).
// A phase that has not drawn the whole reply after BENCH_LIMIT_S seconds
// (default 120) is cut short and marked so. Arguments: the cases to run
// (run, table, paragraph, links, autolinks, footnotes, html, lines, rows,
// codes, quotes, headings; settled for the rows below).
// BENCH_NO_SCREEN=1 measures the engine with its bridge (the client, no
// screen) instead. With BENCH_EXIT_AFTER=stream (or reopen) the process exits right after that
// phase of its first case, with the reply still shown: under a heap profiler,
// what is "leaked" then is what showing the reply holds; BENCH_EXIT_AFTER=empty
// exits with the empty screen shown, what those are compared with. With
// BENCH_TRACE_MEMORY=1 the resident memory (anonymous and file pages) and
// the heap are printed every 20 ms, to see when in a phase its peak comes;
// with BENCH_MALLOC_INFO=1 the allocator's heaps, after streaming.
//
// Then (argument `settled`, or no argument) a reply that is one table of 40,
// 60 and 300 rows, streamed in, settled and left open without input, at
// 1280x860 and 1600x1000: the UI thread's CPU time over 5 s as a share of one
// core (goal: at most 5 %), with the list at its end and at its top, live and
// reopened from the history.
#include "chat_screen_bench_support.h"
#include "core/util/json.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/chat_screen.h"
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "features/chat/ui/timeline/chat_timeline_view.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_ffi.h"
#include "ui/look/appearance.h"
#include "ui/markdown/markdown_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace bench;

const QSize kWindow(1280, 860);
constexpr size_t kDeltas = 20000;

// Resident and peak memory of the process, in MB.
double rssMb() { return statusKb("VmRSS") / 1024.0; }
double peakMb() { return statusKb("VmHWM") / 1024.0; }

// With BENCH_STALLS=<ms>: every event the UI thread took longer than that
// for is listed (class of the receiver, event type, time).
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    double traceOverMs = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (traceOverMs <= 0 || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = clock.nsecsElapsed() / 1e6;
        if (ms > traceOverMs)
            std::fprintf(stderr, "SLOW %.1f ms: %s event %d\n", ms, receiver->metaObject()->className(), type);
        return result;
    }

private:
    int m_depth = 0;
};

struct Case {
    QString name;
    QString what;
    std::function<std::string()> make;
    std::string text = {};
};

std::string base64Run(size_t size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(size, 'A');
    quint32 x = 12345;
    for (char &c : out) {
        x = x * 1103515245 + 12345;
        c = alphabet[(x >> 16) & 63];
    }
    return out;
}

// Each text is made only when its case runs.
std::vector<Case> cases()
{
    std::vector<Case> all;
    all.push_back({QStringLiteral("run"), QStringLiteral("1 MB run, no break"), [] { return base64Run(1000000); }});
    all.push_back({QStringLiteral("table"), QStringLiteral("5 MB table"), [] {
                       std::string t = "| 条款 | 约定 | 风险 | 说明 |\n|---|---|---|---|\n";
                       for (size_t i = 0; t.size() < 5000000; ++i)
                           t += "| 第 " + std::to_string(i) + " 条 | 万分之五/日 | 可能被认定过高 | see clause " +
                                std::to_string(i) + " |\n";
                       return t;
                   }});
    all.push_back({QStringLiteral("paragraph"), QStringLiteral("5 MB paragraph"), [] {
                       std::string t;
                       for (size_t i = 0; t.size() < 5000000; ++i)
                           t += "the lease clause " + std::to_string(i) + " sets a penalty of **five** per day" +
                                (i % 8 == 7 ? "\n" : " ");
                       return t;
                   }});
    all.push_back({QStringLiteral("links"), QStringLiteral("100,000 links"), [] {
                       std::string t;
                       for (int i = 0; i < 100000; ++i)
                           t += "[条款 " + std::to_string(i) + "](https://example.org/c/" + std::to_string(i) + ") ";
                       return t;
                   }});
    all.push_back({QStringLiteral("autolinks"), QStringLiteral("100,000 autolinks"), [] {
                       std::string t;
                       for (int i = 0; i < 100000; ++i)
                           t += "https://example.org/c/" + std::to_string(i) + " ";
                       return t;
                   }});
    all.push_back({QStringLiteral("footnotes"), QStringLiteral("20,000 footnotes"), [] {
                       std::string refs;
                       std::string defs;
                       for (int i = 1; i <= 20000; ++i) {
                           refs += "见注" + std::to_string(i) + "[^" + std::to_string(i) + "] ";
                           defs += "[^" + std::to_string(i) + "]: 注释 " + std::to_string(i) + "\n";
                       }
                       return refs + "\n\n" + defs;
                   }});
    all.push_back({QStringLiteral("html"), QStringLiteral("100,000 inline tags"), [] {
                       std::string t;
                       for (int i = 0; i < 50000; ++i)
                           t += "<span>条款" + std::to_string(i) + "</span> ";
                       return t;
                   }});
    // Replies under the most characters a reply shows: shown whole.
    all.push_back({QStringLiteral("lines"), QStringLiteral("25,000 paragraphs"), [] {
                       std::string t;
                       char line[32];
                       for (int i = 1; i <= 25000; ++i) {
                           std::snprintf(line, sizeof line, "第%05d段。\n\n", i);
                           t += line;
                       }
                       return t;
                   }});
    all.push_back({QStringLiteral("rows"), QStringLiteral("3,000-row table"), [] {
                       std::string t = "| 序号 | 条款 | 约定 |\n|---|---|---|\n";
                       for (int i = 1; i <= 3000; ++i)
                           t += "| " + std::to_string(i) + " | 第 " + std::to_string(i) + " 条 | 万分之五/日 |\n";
                       return t;
                   }});
    // Blocks that each need a document of their own, under the most shown.
    all.push_back({QStringLiteral("codes"), QStringLiteral("17,857 code boxes"), [] {
                       std::string t;
                       char box[32];
                       for (int i = 1; i <= 17857; ++i) {
                           std::snprintf(box, sizeof box, "```\n%05d\n```\n", i);
                           t += box;
                       }
                       return t;
                   }});
    all.push_back({QStringLiteral("quotes"), QStringLiteral("20,833 quotes"), [] {
                       std::string t;
                       char quote[32];
                       for (int i = 1; i <= 20833; ++i) {
                           std::snprintf(quote, sizeof quote, "> 第%05d条。\n\n", i);
                           t += quote;
                       }
                       return t;
                   }});
    all.push_back({QStringLiteral("headings"), QStringLiteral("100,000 headings"), [] {
                       std::string t;
                       for (int i = 0; i < 100000; ++i)
                           t += "# 第 " + std::to_string(i) + " 条\n";
                       return t;
                   }});
    return all;
}

// The Markdown of the timeline's last row.
MarkdownView *lastRowMarkdown(ChatScreen &screen)
{
    ChatTimelineView *timeline = screen.timeline();
    QWidget *row = timeline->rowWidget(timeline->rowCount() - 1);
    auto *bubble = row ? row->findChild<ChatMessageBubble *>() : nullptr;
    return bubble ? bubble->markdownView() : nullptr;
}

struct Phase {
    double stallMs = 0;
    double peakMb = 0;
    double seconds = 0;
    bool complete = false;
};

class Bench {
public:
    explicit Bench(QString base) : m_base(std::move(base)) {}

    std::unique_ptr<ChatScreen> show(const QString &session)
    {
        auto screen = std::make_unique<ChatScreen>(session, true);
        screen->resize(kWindow);
        screen->show();
        return screen;
    }

    QString newSession(const QString &name)
    {
        const QString folder = m_base + QStringLiteral("/ws-") + name;
        QDir().mkpath(folder);
        return wait(GavrinClient::instance().sessionCreate(name, folder));
    }

    // Everything shown: the reply ended (or the history loaded) and its
    // Markdown has no block left to build.
    static bool drawn(ChatScreen &screen, bool sent)
    {
        ChatController *c = screen.controller();
        if (c->state().isHistoryLoading || c->state().isProcessing || c->transcript().streamingText)
            return false;
        if (c->transcript().messages.size() < (sent ? 2 : 1))
            return false;
        const MarkdownView *view = lastRowMarkdown(screen);
        return view && view->pendingBlockCount() == 0;
    }

    Phase measure(const std::function<void()> &start, ChatScreen *&screen, bool sent, int limitMs)
    {
        Phase phase;
        resetPeak();
        QTimer trace;
        QElapsedTimer since;
        since.start();
        if (qEnvironmentVariableIsSet("BENCH_TRACE_MEMORY")) {
            const auto print = [&] {
                const struct mallinfo2 heap = mallinfo2();
                std::fprintf(
                    stderr,
                    "%6lld ms  rss %6.1f MB (anon %6.1f, file %5.1f)  heap in use %6.1f MB, mapped %6.1f MB, free %6.1f MB\n",
                    since.elapsed(), rssMb(), statusKb("RssAnon") / 1024.0, statusKb("RssFile") / 1024.0,
                    double(heap.uordblks) / 1048576.0, double(heap.hblkhd) / 1048576.0,
                    double(heap.fordblks) / 1048576.0);
            };
            print();
            QObject::connect(&trace, &QTimer::timeout, print);
            trace.start(20);
        }
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        start();
        runUntil([&] { return screen && drawn(*screen, sent); }, limitMs);
        phase.complete = screen && drawn(*screen, sent);
        // A few more frames: the paints after the last block.
        runUntil([] { return false; }, 300);
        probe.stop();
        phase.seconds = clock.nsecsElapsed() / 1e9;
        phase.stallMs = probe.longestMs;
        phase.peakMb = peakMb();
        return phase;
    }

    static void settle()
    {
        runUntil([] { return false; }, 1500);
    }

private:
    QString m_base;
};

QString figure(const Phase &p)
{
    return p.complete ? QStringLiteral("%1").arg(p.stallMs, 0, 'f', 0)
                      : QStringLiteral(">%1 s").arg(p.seconds, 0, 'f', 0);
}

// The calling thread's CPU time, in ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A reply of one table of `rows` rows under its header, six columns.
std::string tableReply(int rows)
{
    std::string t = "| 序号 | 条款 | 约定 | 风险 | 依据 | 建议 |\n|---|---|---|---|---|---|\n";
    for (int i = 0; i < rows; ++i)
        t += "| " + std::to_string(i + 1) + " | 第 " + std::to_string(i + 1) +
             " 条 | 逾期付款按日万分之五计违约金 | 可能被认定过高 | 民法典第五百八十五条 | 约定上限 |\n";
    return t;
}

// The share of one core the UI thread takes over `ms` with no input, in %
// (the event loop runs with no timer of the benchmark's own).
double idleShare(int ms)
{
    const auto idle = [](int forMs) {
        QEventLoop loop;
        QTimer::singleShot(forMs, &loop, &QEventLoop::quit);
        loop.exec();
    };
    idle(1000); // the paints of the last change
    const double before = threadCpuMs();
    idle(ms);
    return (threadCpuMs() - before) * 100.0 / ms;
}

// BENCH_ENGINE_ONLY=1: the engine library alone, through its C interface
// with no bridge and no screen (records are given back by a thread of their
// own, as a host must): what the engine itself holds while it streams the
// reply and while it reads the history back.
int engineAlone(const std::vector<Case> &chosen, const QString &base,
                const std::function<QString(const Case &)> &scenePath)
{
    GavrinFFI ffi;
    ffi.loadLibrary();
    const QByteArray dir = QFile::encodeName(base);
    const QByteArray db = QFile::encodeName(base + QStringLiteral("/engine-alone.db"));
    void *ctx = ffi.resolve<gavrin_c::InitFn>("gavrin_init")(dir.constData(), dir.constData(), db.constData());
    if (!ctx)
        return 1;
    const auto freeEvent = ffi.resolve<gavrin_c::FreeEventFn>("gavrin_free_event");
    const auto freeString = ffi.resolve<gavrin_c::FreeStringFn>("gavrin_free_string");
    struct Records {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<GavrinAgentEventNative *> queue;
        bool ending = false;
    } records;
    std::thread giver([&] {
        std::unique_lock lock(records.mutex);
        for (;;) {
            records.changed.wait(lock, [&] { return records.ending || !records.queue.empty(); });
            if (records.queue.empty())
                return;
            GavrinAgentEventNative *record = records.queue.front();
            records.queue.pop_front();
            lock.unlock();
            freeEvent(ctx, record);
            lock.lock();
            records.changed.notify_all();
        }
    });
    ffi.resolve<gavrin_c::SetEventHandlerFn>("gavrin_set_event_handler")(
        ctx,
        [](GavrinAgentEventNative *record, void *data) {
            auto *r = static_cast<Records *>(data);
            std::lock_guard lock(r->mutex);
            r->queue.push_back(record);
            r->changed.notify_all();
        },
        &records);
    const auto drained = [&] {
        std::unique_lock lock(records.mutex);
        records.changed.wait(lock, [&] { return records.queue.empty(); });
    };
    std::printf("The engine alone (no bridge, no screen): peak above the memory before the turn\n");
    for (const Case &c : chosen) {
        qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(scenePath(c)));
        char *id = nullptr;
        ffi.resolve<gavrin_c::SessionCreateFn>("gavrin_session_create")(ctx, "bench", dir.constData(), &id);
        const QByteArray message = QStringLiteral("[huge:%1]").arg(c.name).toUtf8();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double before = rssMb();
        resetPeak();
        GavrinAgentResponseNative reply{};
        ffi.resolve<gavrin_c::ProcessMessageFn>("gavrin_session_process_message")(ctx, id, message.constData(), "bench",
                                                                                  nullptr, nullptr, &reply);
        freeString(reply.content);
        freeString(reply.sessionId);
        freeString(reply.status);
        drained();
        const double turn = peakMb() - before;
        // The chat hands free pages back after a long turn; so does this.
        malloc_trim(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        resetPeak();
        char *history = nullptr;
        ffi.resolve<gavrin_c::GetHistoryFn>("gavrin_session_get_history")(ctx, id, -1, &history);
        freeString(history);
        // Above the memory before the turn, as the screen's reopening is:
        // what the engine keeps after the turn (its database's cache) is
        // still held when the history is read.
        std::printf("%-20s %8.2f MB | turn +%.1f MB, history +%.1f MB\n", qPrintable(c.what), c.text.size() / 1048576.0,
                    turn, peakMb() - before);
        std::fflush(stdout);
        freeString(id);
    }
    ffi.resolve<gavrin_c::FreeFn>("gavrin_free")(ctx);
    {
        std::lock_guard lock(records.mutex);
        records.ending = true;
        records.changed.notify_all();
    }
    giver.join();
    return 0;
}

// The engine's own peaks (turn, history) for one case, from a process of its
// own that runs it with BENCH_ENGINE_ONLY; negative when it could not run.
std::pair<double, double> engineAloneFigures(const QString &caseName)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BENCH_ENGINE_ONLY"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {caseName});
    if (!child.waitForFinished(120000))
        return {-1, -1};
    static const QRegularExpression figures(QStringLiteral("turn \\+([0-9.]+) MB, history \\+([0-9.]+) MB"));
    const QRegularExpressionMatch m = figures.match(QString::fromUtf8(child.readAllStandardOutput()));
    return m.hasMatch() ? std::pair{m.captured(1).toDouble(), m.captured(2).toDouble()} : std::pair{-1.0, -1.0};
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int limitMs =
        (qEnvironmentVariableIsSet("BENCH_LIMIT_S") ? qEnvironmentVariableIntValue("BENCH_LIMIT_S") : 120) * 1000;

    std::vector<Case> chosen;
    bool settledRows = argc <= 1;
    for (int i = 1; i < argc; ++i)
        settledRows = settledRows || qstrcmp(argv[i], "settled") == 0;
    for (Case &c : cases()) {
        bool wanted = argc <= 1;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || c.name == QString::fromLocal8Bit(argv[i]);
        if (wanted) {
            c.text = c.make();
            chosen.push_back(std::move(c));
        }
    }
    // Each reply is a scene of the stand-in engine, in about 20,000 deltas, in
    // a scenes file of its own: the engine reads the file for the turn it
    // plays, so each case pays for its own reply only.
    const auto scenePath = [&home](const Case &c) {
        return home.path() + QStringLiteral("/scenes-%1.json").arg(c.name);
    };
    for (const Case &c : chosen) {
        const Json scene = {
            {"message", "[huge:" + c.name.toStdString() + "]"},
            {"steps", Json::array({{{"say", c.text}, {"chunk", std::max<size_t>(4, c.text.size() / kDeltas)}}})}};
        std::ofstream out(scenePath(c).toStdString());
        out << Json{{"scenes", Json::array({scene})}}.dump();
    }

    if (qEnvironmentVariableIsSet("BENCH_ENGINE_ONLY"))
        return engineAlone(chosen, home.path(), scenePath);

    TracingApplication app(argc, argv);
    app.traceOverMs = qEnvironmentVariableIntValue("BENCH_STALLS");
    ui::installAppearance();
    ChatMessageBubble::warmUp();
    const QString base = home.path() + QStringLiteral("/.orvanta");
    QDir().mkpath(base);
    if (!wait(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db")))) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    Bench bench(base);

    // The empty screen's memory, once the app has answered an ordinary
    // question: the code and fonts a reply first brings in are not the huge
    // reply's.
    double emptyMb = 0;
    {
        auto screen = bench.show(bench.newSession(QStringLiteral("ordinary")));
        ChatScreen *raw = screen.get();
        runUntil([&] { return !raw->controller()->state().isHistoryLoading; }, 10000);
        raw->controller()->setSelectedModelId(QStringLiteral("bench"));
        ChatInputField *field = raw->inputBar()->inputField();
        field->setPlainText(QStringLiteral("这份租赁合同的违约金条款有什么风险？"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        runUntil([&] { return Bench::drawn(*raw, true); }, 30000);
    }
    Bench::settle();
    {
        auto screen = bench.show(bench.newSession(QStringLiteral("empty")));
        Bench::settle();
        emptyMb = rssMb();
        if (qgetenv("BENCH_EXIT_AFTER") == "empty")
            std::exit(0);
    }
    Bench::settle();
    std::printf("Huge replies through the chat screen (%dx%d); the empty screen: %.0f MB; a phase is cut after %d s\n",
                kWindow.width(), kWindow.height(), emptyMb, limitMs / 1000);
    std::printf("Peaks are above the empty screen; \"engine\": the engine library's own peak for the same step\n"
                "above its memory before the turn, run alone in a process of its own (no bridge, no screen)\n");
    std::printf("%-20s %6s | %7s %6s %6s | %7s %6s %6s | %6s | %6s %6s\n", "reply", "size", "stream", "peak", "engine",
                "reopen", "peak", "engine", "goal", "before", "after");
    std::printf("%-20s %6s | %7s %6s %6s | %7s %6s %6s | %6s | %6s %6s\n", "", "(MB)", "stall", "(MB)", "(MB)", "stall",
                "(MB)", "(MB)", "(MB)", "(MB)", "leaving");
    std::printf("%-20s %6s | %7s %6s %6s | %7s %6s %6s | %6s | %6s %6s\n", "", "", "(ms)", "", "", "(ms)", "", "", "",
                "", "");
    std::fflush(stdout);
    for (const Case &c : chosen) {
        // Set while no turn runs: the engine reads it as a turn starts.
        qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(scenePath(c)));
        if (qEnvironmentVariableIsSet("BENCH_NO_SCREEN")) {
            // The engine and its bridge alone: the same turn and history read
            // with no screen, so what the engine holds is told from the screen's share.
            const QString session = bench.newSession(QStringLiteral("bare-") + c.name);
            Bench::settle();
            const double before = rssMb();
            resetPeak();
            wait(GavrinClient::instance().sessionProcessMessage(QStringLiteral("[huge:%1]").arg(c.name),
                                                                QStringLiteral("bench"), session, std::nullopt,
                                                                std::nullopt, GavrinClient::ReplyText::Dropped));
            Bench::settle();
            const double turnPeak = peakMb();
            const double beforeHistory = rssMb();
            resetPeak();
            const QList<Json> history = wait(GavrinClient::instance().sessionGetHistory(session, -1));
            const double historyPeak = peakMb();
            std::printf("%-20s %8.2f | engine and bridge alone, peak above %.0f MB: turn +%.0f MB, history "
                        "(%lld items) +%.0f MB\n",
                        qPrintable(c.what), c.text.size() / 1048576.0, before, turnPeak - before,
                        qlonglong(history.size()), historyPeak - beforeHistory);
            std::fflush(stdout);
            continue;
        }
        const double sizeMb = c.text.size() / 1048576.0;
        const QString session = bench.newSession(QStringLiteral("huge-") + c.name);
        Bench::settle();
        const double before = rssMb();
        ChatScreen *raw = nullptr;
        std::unique_ptr<ChatScreen> screen = bench.show(session);
        raw = screen.get();
        runUntil([&] { return !raw->controller()->state().isHistoryLoading; }, 10000);
        raw->controller()->setSelectedModelId(QStringLiteral("bench"));
        const Phase streamed = bench.measure(
            [&] {
                ChatInputField *field = raw->inputBar()->inputField();
                field->setPlainText(QStringLiteral("[huge:%1]").arg(c.name));
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(field, &enter);
            },
            raw, true, limitMs);
        if (qEnvironmentVariableIsSet("BENCH_MALLOC_INFO"))
            malloc_info(0, stderr);
        if (qgetenv("BENCH_EXIT_AFTER") == "stream")
            std::exit(0);
        // Left: the screen goes; a reply still coming is stopped first.
        if (raw->controller()->state().isProcessing) {
            wait(GavrinClient::instance().sessionStop(session));
            runUntil([&] { return !raw->controller()->state().isProcessing; }, 30000);
        }
        screen.reset();
        raw = nullptr;
        Bench::settle();
        const Phase reopened = bench.measure(
            [&] {
                screen = bench.show(session);
                raw = screen.get();
            },
            raw, false, limitMs);
        if (qgetenv("BENCH_EXIT_AFTER") == "reopen")
            std::exit(0);
        screen.reset();
        raw = nullptr;
        Bench::settle();
        const double after = rssMb();
        const auto [engineTurn, engineHistory] = engineAloneFigures(c.name);
        std::printf("%-20s %6.2f | %7s %+6.1f %+6.1f | %7s %+6.1f %+6.1f | %+6.1f | %6.0f %6.0f\n", qPrintable(c.what),
                    sizeMb, qPrintable(figure(streamed)), streamed.peakMb - emptyMb, engineTurn,
                    qPrintable(figure(reopened)), reopened.peakMb - emptyMb, engineHistory, 5 * sizeMb, before, after);
        std::fflush(stdout);
    }
    if (settledRows) {
        double emptyShare = 0;
        {
            auto screen = bench.show(bench.newSession(QStringLiteral("idle")));
            runUntil([&] { return !screen->controller()->state().isHistoryLoading; }, 10000);
            emptyShare = idleShare(5000);
        }
        std::printf("\nA settled reply of one table left open without input: the UI thread's CPU time over 5 s, "
                    "in %% of one core (goal <= 5 %%; an empty chat: %.1f %%)\n",
                    emptyShare);
        std::printf("%-16s %10s | %8s %8s | %8s %8s\n", "reply", "window", "live", "", "reopened", "");
        std::printf("%-16s %10s | %8s %8s | %8s %8s\n", "", "", "at end", "at top", "at end", "at top");
        std::fflush(stdout);
        for (const int rows : {40, 60, 300}) {
            const std::string text = tableReply(rows);
            const QString name = QStringLiteral("table%1").arg(rows);
            const QString scenes = home.path() + QStringLiteral("/scenes-%1.json").arg(name);
            const Json scene = {{"message", "[settled:" + name.toStdString() + "]"},
                                {"steps", Json::array({{{"say", text}, {"chunk", 24}}})}};
            std::ofstream(scenes.toStdString()) << Json{{"scenes", Json::array({scene})}}.dump();
            qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(scenes));
            for (const QSize window : {QSize(1280, 860), QSize(1600, 1000)}) {
                const QString session = bench.newSession(QStringLiteral("%1-%2").arg(name).arg(window.width()));
                double shares[4] = {};
                for (int pass = 0; pass < 2; ++pass) {
                    auto screen = std::make_unique<ChatScreen>(session, true);
                    screen->resize(window);
                    screen->show();
                    ChatScreen *raw = screen.get();
                    runUntil([&] { return !raw->controller()->state().isHistoryLoading; }, 10000);
                    if (pass == 0) {
                        raw->controller()->setSelectedModelId(QStringLiteral("bench"));
                        ChatInputField *field = raw->inputBar()->inputField();
                        field->setPlainText(QStringLiteral("[settled:%1]").arg(name));
                        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                        QApplication::sendEvent(field, &enter);
                    }
                    runUntil([&] { return Bench::drawn(*raw, pass == 0); }, limitMs);
                    shares[pass * 2] = idleShare(5000);
                    raw->timeline()->scrollToTop();
                    shares[pass * 2 + 1] = idleShare(5000);
                }
                std::printf("%-16s %10s | %7.1f%% %7.1f%% | %7.1f%% %7.1f%%\n",
                            qPrintable(QStringLiteral("%1-row table").arg(rows)),
                            qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())), shares[0],
                            shares[1], shares[2], shares[3]);
                std::fflush(stdout);
            }
        }
    }
    wait(GavrinClient::shutdown());
    return 0;
}
