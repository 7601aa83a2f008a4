// Oversized tool-call benchmark: the chat page as `./dev run` shows it, a
// message typed and sent with Enter, and the stand-in engine answering with
// one tool call far larger than usual: arguments of 100,000 keys, inside the
// call's "input" (`[wide-tool:100000]`) or as members of the event's payload
// itself (`[flat-tool:100000]`, and `[flat-tool:1000000]`), one argument of
// 10 MB (`[long-tool:10000000]`), an input of 30 MB of small items
// (`[items-tool:31457280]`, `{"k":1}` each), and a case search result card
// listing 100,000 cases (`[case-card:100000]`, 15 MB). The call comes through
// the engine bridge as a live event; after the turn the screen reloads the
// session's history, which holds the call again. Then the bubble is opened,
// so its rows are laid out and painted (a card is selected instead, so the
// right sidebar shows its detail), and the chat is left: its screen stays in
// the page, hidden, as the app keeps the screen of every chat opened. Last,
// the chat is opened again in a screen of its own, as after a restart, which
// reads the history alone. Printed per case:
// - the longest UI stall: how late a timer due every 16 ms fired from the
//   send until the history was shown (baseline: the same timer on the idle
//   screen), while the bubble opened, and while the chat opened again;
// - the time from the send until the call's event reached the client (the
//   engine bridge had read it), until its bubble or card showed, and until
//   the turn and the history reload were done;
// - the peak of the process's resident memory above what it held before the
//   send (the kernel's high-water mark, reset before each case), and above
//   what it held before the chat opened again;
// - the resident memory once the chat was left.
// Last, the memory before the cases (an ordinary chat with a small tool call
// was opened and left first), after leaving them, BENCH_AFTER_S seconds later
// (default 70; goal: within 50 MB of before), and once their screens are
// closed. With BENCH_EXIT_LEFT=1 the process exits right after leaving the
// chats: under a heap profiler, what is "leaked" then is what they hold.
#include "chat_screen_bench_support.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/bubbles/chat_tool_call_bubble.h"
#include "features/chat/ui/chat_screen.h"
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "gavrin_sdk/gavrin_client.h"
#include "ui/look/appearance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace bench;

const QSize kWindow(1280, 860);

ChatToolCallBubble *toolCallBubble(ChatScreen &screen)
{
    const auto bubbles = screen.findChildren<ChatToolCallBubble *>();
    for (ChatToolCallBubble *bubble : bubbles)
        if (bubble->isVisible())
            return bubble;
    return nullptr;
}

struct Result {
    double stallMs = 0;
    double openStallMs = 0;
    double eventMs = -1;
    double shownMs = -1;
    double doneMs = 0;
    double peakMb = 0;
    double leftMb = 0;
    double reopenStallMs = 0;
    double reopenPeakMb = 0;
    bool complete = false;
};

double rssMb() { return statusKb("VmRSS") / 1024.0; }

// Lets the app settle: deleted widgets go, a trim after them runs.
void settle()
{
    runUntil([] { return false; }, 2000);
}

// The window's chat page: as the app's, it keeps the screen of every
// session opened in a stack and shows one; a chat left stays there, hidden
// and inactive. An empty page shows when no chat does.
struct ChatPage {
    QStackedWidget stack;
    QWidget empty;
    std::vector<std::pair<QString, ChatScreen *>> screens;

    ChatPage()
    {
        stack.addWidget(&empty);
        stack.resize(kWindow);
        stack.show();
    }
    ChatScreen *open(const QString &session)
    {
        auto *screen = new ChatScreen(session, true, &stack);
        stack.addWidget(screen);
        stack.setCurrentWidget(screen);
        screens.emplace_back(session, screen);
        return screen;
    }
    void leave()
    {
        stack.setCurrentWidget(&empty);
        for (const auto &[session, screen] : screens)
            screen->setInputs(session, false);
    }
    void close()
    {
        for (const auto &[session, screen] : screens) {
            stack.removeWidget(screen);
            delete screen;
        }
        screens.clear();
    }
};

bool historyShown(ChatController *c) { return !c->state().isHistoryLoading; }

// The chat, once left, opened again in a screen of its own, until its history shows.
void reopen(const QString &session, ChatPage &page, Result &r)
{
    resetPeak();
    const qint64 before = statusKb("VmRSS");
    StallProbe probe;
    probe.start();
    ChatController *c = page.open(session)->controller();
    runUntil([c] { return historyShown(c) && !c->transcript().messages.isEmpty(); }, 10 * 60 * 1000);
    runUntil([] { return false; }, 300); // the history's paint
    probe.stop();
    r.reopenStallMs = probe.longestMs;
    r.reopenPeakMb = (statusKb("VmHWM") - before) / 1024.0;
    page.leave();
    settle();
}

Result runCase(const QString &base, const QString &name, const QString &message, ChatPage &page)
{
    const QString folder = base + QStringLiteral("/ws-") + name;
    QDir().mkpath(folder);
    const QString session = wait(GavrinClient::instance().sessionCreate(name, folder));
    ChatScreen *screen = page.open(session);
    ChatController *c = screen->controller();
    runUntil([c] { return historyShown(c); }, 10000);
    runUntil([] { return false; }, 200);
    c->setSelectedModelId(QStringLiteral("bench"));

    Result r;
    ChatInputField *field = screen->inputBar()->inputField();
    field->setPlainText(message);
    resetPeak();
    const qint64 before = statusKb("VmRSS");
    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    const QMetaObject::Connection toolEvent =
        QObject::connect(&GavrinClient::instance(), &GavrinClient::eventReceived, [&](const GavrinAgentEvent &event) {
            if (r.eventMs < 0 && event.eventType == QLatin1String("agent.tool_call"))
                r.eventMs = clock.nsecsElapsed() / 1e6;
        });
    probe.start();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    bool sent = false;
    const auto done = [&] {
        if (r.shownMs < 0 && (!c->transcript().toolCallBubbles.isEmpty() || !c->transcript().resultCards.isEmpty()))
            r.shownMs = clock.nsecsElapsed() / 1e6;
        sent = sent || c->state().isProcessing;
        // The turn has ended, and the history reload it started has been shown.
        return sent && !c->state().isProcessing && historyShown(c) && r.shownMs >= 0 &&
               c->transcript().messages.size() >= 2;
    };
    runUntil(done, 10 * 60 * 1000);
    runUntil([] { return false; }, 300); // the reload's paint
    r.doneMs = clock.nsecsElapsed() / 1e6;
    probe.stop();
    r.stallMs = probe.longestMs;
    r.complete = done();
    QObject::disconnect(toolEvent);

    // Opening the bubble lays out and paints its rows; a card opens in the right sidebar.
    StallProbe openProbe;
    openProbe.start();
    if (ChatToolCallBubble *bubble = toolCallBubble(*screen))
        bubble->setExpanded(true);
    else if (!c->transcript().resultCards.isEmpty())
        screen->selectResultCard(c->transcript().resultCards.last());
    runUntil([] { return false; }, 500);
    openProbe.stop();
    r.openStallMs = openProbe.longestMs;
    r.peakMb = (statusKb("VmHWM") - before) / 1024.0;
    page.leave();
    settle();
    r.leftMb = rssMb();
    reopen(session, page, r);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installAppearance();
    ChatMessageBubble::warmUp();
    const QString base = home.path() + QStringLiteral("/.orvanta");
    QDir().mkpath(base);
    if (!wait(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db")))) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    // An ordinary tool call first: the code and fonts a chat first brings in
    // count as the idle memory, not as the oversized calls'.
    ChatPage page;
    runCase(base, QStringLiteral("ordinary"), QStringLiteral("列出文件 [tool:bash ls]"), page);
    double idleStall = 0;
    {
        StallProbe probe;
        probe.start();
        runUntil([] { return false; }, 2000);
        probe.stop();
        idleStall = probe.longestMs;
    }
    const double idleMb = rssMb();
    std::printf(
        "Oversized tool call through the chat screen (%dx%d); baseline: idle 16 ms timer at most %.1f ms late\n",
        kWindow.width(), kWindow.height(), idleStall);
    std::printf("%-26s  %11s  %10s  %9s  %9s  %9s  %9s  %9s  %9s  %9s\n", "case", "stall (ms)", "open stall",
                "event at", "shown at", "done at", "peak RSS", "left", "reopened", "reopened");
    std::printf("%-26s  %11s  %10s  %9s  %9s  %9s  %9s  %9s  %9s  %9s\n", "", "send..shown", "(ms)", "(ms)", "(ms)",
                "(ms)", "(+MB)", "(MB)", "stall (ms)", "peak (+MB)");
    struct Case {
        const char *name;
        const char *message;
    };
    const Case cases[] = {{"100,000 keys", "写入配置 [wide-tool:100000]"},
                          {"100,000 keys in payload", "写入配置 [flat-tool:100000]"},
                          {"one 10 MB argument", "执行长命令 [long-tool:10000000]"},
                          {"30 MB of small items", "写入清单 [items-tool:31457280]"},
                          {"card of 100,000 cases", "检索类案 [case-card:100000]"},
                          {"1,000,000 keys in payload", "写入配置 [flat-tool:1000000]"}};
    for (int index = 0; index < int(std::size(cases)); ++index) {
        // One case only when its number is given (peaks are clearest in a fresh process).
        if (argc > 1 && QString::fromLocal8Bit(argv[1]).toInt() != index)
            continue;
        const Case &item = cases[index];
        const Result r = runCase(base, QStringLiteral("case-%1").arg(index), QString::fromUtf8(item.message), page);
        std::printf("%-26s  %11.1f  %10.1f  %9.0f  %9.0f  %9.0f  %9.0f  %9.0f  %9.1f  %9.0f%s\n", item.name, r.stallMs,
                    r.openStallMs, r.eventMs, r.shownMs, r.doneMs, r.peakMb, r.leftMb, r.reopenStallMs, r.reopenPeakMb,
                    r.complete ? "" : " (did not finish)");
        std::fflush(stdout);
    }
    const double leftMb = rssMb();
    if (qEnvironmentVariableIsSet("BENCH_EXIT_LEFT"))
        std::exit(0);
    const int afterS = qEnvironmentVariableIsSet("BENCH_AFTER_S") ? qEnvironmentVariableIntValue("BENCH_AFTER_S") : 70;
    runUntil([] { return false; }, afterS * 1000);
    const double laterMb = rssMb();
    page.close();
    settle();
    std::printf("memory: %.0f MB before the cases (an ordinary chat left), %.0f MB after leaving them, %.0f MB %d s "
                "later, %.0f MB once their screens are closed (goal: within 50 MB of before)\n",
                idleMb, leftMb, laterMb, afterS, rssMb());
    wait(GavrinClient::shutdown());
    return 0;
}
