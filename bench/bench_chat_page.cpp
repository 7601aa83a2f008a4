// Chat page benchmark.
// 1. Opening a session: its history (N items) turned into the timeline
//    (messages, tool-call bubbles, cards), the rows of the last 20 and the
//    first paint of the message list, for N = 1,250, 2,500 and 5,000 (goal:
//    at most 100 ms at 5,000, and linear in N).
// 2. Scrolling the whole 5,000-item timeline from the bottom to the top: the
//    longest frame of UI work (move, bind and measure the rows coming into
//    view, paint the viewport) and the widgets made (goal: no frame over 16 ms,
//    a bounded widget count).
#include "features/chat/controllers/chat_history_snapshot.h"
#include "features/chat/ui/timeline/chat_timeline_rows.h"
#include "features/chat/ui/timeline/chat_timeline_view.h"
#include "ui/look/appearance.h"
#include "ui/look/motion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>

namespace {

const QSize kViewport(1000, 800);

// Turns of four items: a question, a reply with a tool call, the tool's
// result, and a closing text.
QList<Json> history(int items)
{
    QList<Json> entries;
    for (int i = 0; entries.size() < items; ++i) {
        const std::string n = std::to_string(i);
        const qint64 t = 1741050902000 + qint64(i) * 10;
        entries << Json{
            {"id", "u" + n},
            {"timestamp", t},
            {"message", {{"role", "user"}, {"content", "第 " + n + " 个问题：这份合同的违约条款是否有效？"}}}};
        entries << Json{
            {"id", "a" + n},
            {"timestamp", t + 1},
            {"message",
             {{"role", "assistant"},
              {"content", Json::array({{{"type", "text"}, {"text", "我先检索合同中的相关条款。"}},
                                       {{"type", "tool_call"},
                                        {"id", "b" + n},
                                        {"name", "bash"},
                                        {"arguments", {{"command", "grep -n 违约 合同" + n + ".txt"}}}}})}}}};
        entries << Json{
            {"id", "r" + n},
            {"timestamp", t + 2},
            {"message",
             {{"role", "tool_result"}, {"tool_call_id", "b" + n}, {"tool_name", "bash"}, {"content", "12: 违约责任"}}}};
        entries << Json{
            {"id", "f" + n},
            {"timestamp", t + 3},
            {"message", {{"role", "assistant"}, {"content", "第十二条约定的违约金**过高**，可以请求调整。"}}}};
    }
    while (entries.size() > items)
        entries.removeLast();
    return entries;
}

ChatTimelineState stateOf(const ChatHistorySnapshot &snapshot, ChatTimelineBuilder &builder, int visibleStart)
{
    ChatTimelineState state;
    state.timeline = builder.build(snapshot.messages, snapshot.bubbles, snapshot.cards);
    state.visibleStartIndex = visibleStart;
    return state;
}

void paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    widget.render(&painter);
}

// Parse, rows, first paint of an opened session (ms).
double openSession(int items)
{
    const QList<Json> entries = history(items);
    QElapsedTimer clock;
    clock.start();
    const ChatHistorySnapshot snapshot = ChatHistorySnapshot::fromEntries(entries);
    ChatTimelineBuilder builder;
    const int start = std::max<int>(int(snapshot.messages.size()) - 20, 0);
    ChatTimelineView view;
    view.resize(kViewport);
    view.setRows(chat_timeline::buildRows(stateOf(snapshot, builder, start)));
    view.scrollToBottom();
    paint(view);
    return clock.nsecsElapsed() / 1e6;
}

// Counts the paints a widget gets, to show every scrolled frame was painted.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installAppearance();
    ui::setAnimationsFrozen(true);

    openSession(500); // warm fonts and caches
    std::printf("Opening a session (parse, timeline, last 20 rows, first paint):\n");
    for (int items : {1250, 2500, 5000}) {
        double best = 1e9;
        for (int round = 0; round < 5; ++round)
            best = std::min(best, openSession(items));
        std::printf("  %5d items: %7.1f ms (best of 5)\n", items, best);
    }

    const ChatHistorySnapshot snapshot = ChatHistorySnapshot::fromEntries(history(5000));
    ChatTimelineBuilder builder;
    ChatTimelineView view;
    view.resize(kViewport);
    view.show();
    view.setRows(chat_timeline::buildRows(stateOf(snapshot, builder, 0)));
    view.scrollToBottom();
    QApplication::processEvents();
    // The first paint belongs to opening the session (measured above); the
    // frames below are the scrolling ones.
    paint(view);
    QScrollBar *bar = view.verticalScrollBar();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    double longest = 0;
    int longestAt = 0;
    int frames = 0;
    int over = 0;
    QElapsedTimer clock;
    for (int value = bar->maximum() - 300; value >= 0; value -= 300) {
        clock.start();
        bar->setValue(value);
        // The frame as on screen: the posted update request paints the
        // window's backing store (only once; rendering into an image as well
        // would paint everything twice).
        QApplication::sendPostedEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (ms > longest) {
            longest = ms;
            longestAt = frames + 1;
        }
        over += ms > 16 ? 1 : 0;
        ++frames;
    }
    std::printf("Scrolling %lld rows bottom to top in %d frames (%d painted): longest frame %.1f ms (frame %d), "
                "%d over 16 ms; widgets made %d, bound at the end %d\n",
                static_cast<long long>(view.rowCount()), frames, counter.paints, longest, longestAt, over,
                view.createdRowCount(), view.liveRowCount());
    return 0;
}
