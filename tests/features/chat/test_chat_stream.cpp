// A long reply streamed into the chat screen against the stand-in engine: the
// window stays responsive while it comes in, and the whole reply is shown;
// the live row grown in place shows what the whole text shows.
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/chat_screen.h"
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "features/chat/ui/timeline/chat_timeline_rows.h"
#include "features/chat/ui/timeline/chat_timeline_view.h"
#include "support/engine_test_support.h"
#include "support/test_main.h"
#include "ui/markdown/markdown_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kTickMs = 16;
constexpr qint64 kFrozenMs = 1000;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A timer due every 16 ms on the UI thread, and a thread that watches it: a
// frozen event loop cannot report its own freeze, so the watcher ends the
// process with a failure once the timer is a whole second late.
class FreezeWatch {
public:
    FreezeWatch()
    {
        m_lastTick = steadyMs();
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = steadyMs();
            m_longestLateMs = std::max(m_longestLateMs, now - m_lastTick.load() - kTickMs);
            m_lastTick = now;
        });
        m_timer.start(kTickMs);
        m_watcher = std::thread([this] {
            while (!m_done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const qint64 late = steadyMs() - m_lastTick.load() - kTickMs;
                if (late > kFrozenMs) {
                    std::fprintf(stderr, "FAIL!  : the event loop has not run for %lld ms while the reply streamed\n",
                                 static_cast<long long>(late + kTickMs));
                    std::fflush(stderr);
                    std::_Exit(1);
                }
            }
        });
    }
    ~FreezeWatch()
    {
        m_done = true;
        m_watcher.join();
    }
    qint64 longestLateMs() const { return m_longestLateMs; }

private:
    QTimer m_timer;
    std::atomic<qint64> m_lastTick;
    std::atomic<bool> m_done = false;
    qint64 m_longestLateMs = 0;
    std::thread m_watcher;
};

} // namespace

class ChatStreamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!testsupport::openEngineAtHome().isEmpty());
        ChatMessageBubble::warmUp();
    }

    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    // 20,000 one-character deltas, typed and sent through the input bar: a
    // timer due every 16 ms is never a whole second late, and the reply ends
    // in full in the timeline.
    void aLongReplyLeavesTheWindowResponsive()
    {
        const QString folder = testsupport::processHome() + QStringLiteral("/ws-stream");
        QDir().mkpath(folder);
        const QString session =
            testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("长回复"), folder));
        ChatScreen screen(session, true);
        screen.resize(1100, 760);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        ChatController *c = screen.controller();
        QTRY_VERIFY(!c->state().isHistoryLoading);
        c->setSelectedModelId(QStringLiteral("orvanta-chat"));

        const int deltas = 20000;
        screen.inputBar()->inputField()->setPlainText(QStringLiteral("[burst:%1]").arg(deltas));
        qint64 longestLateMs = 0;
        {
            FreezeWatch watch;
            QTest::keyClick(screen.inputBar()->inputField(), Qt::Key_Return);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !c->transcript().messages.isEmpty() && !c->state().isProcessing &&
                           !c->transcript().streamingText;
                },
                120000));
            longestLateMs = watch.longestLateMs();
        }
        QVERIFY2(longestLateMs < kFrozenMs,
                 qPrintable(QStringLiteral("the 16 ms timer was %1 ms late").arg(longestLateMs)));

        const QString reply = QStringLiteral("收到：[burst:%1]").arg(deltas) + QString(deltas, QLatin1Char('x'));
        QCOMPARE(c->transcript().messages.last().role, QStringLiteral("assistant"));
        QCOMPARE(c->transcript().messages.last().content, reply);
        ChatTimelineView *timeline = screen.timeline();
        timeline->scrollToBottom();
        auto *bubble = timeline->rowWidget(timeline->rowCount() - 1)->findChild<ChatMessageBubble *>();
        QVERIFY(bubble);
        QCOMPARE(bubble->markdownView()->markdown(), reply);
    }

    // The live row grown piece by piece shows what a bubble given the whole
    // text shows, a text that turns into a status label included.
    void aGrowingLiveRowShowsWhatTheWholeTextShows_data()
    {
        QTest::addColumn<QStringList>("pieces");
        // Held elsewhere: the text is the source's (the controller's), and
        // neither the row nor the bubble keeps a copy of it while it grows as
        // plain text (a label is bound anew, and small).
        QTest::addColumn<bool>("heldElsewhere");
        QTest::addColumn<bool>("plain");
        for (const bool held : {false, true}) {
            const char *how = held ? ", held elsewhere" : "";
            QTest::addRow("paragraphs%s", how)
                << QStringList{"  \n开头", "第一段\n\n", "第二段  ", "\n\n- 列表", "项\n"} << held << true;
            QTest::addRow("white space, then text%s", how) << QStringList{"甲  ", "  \n", "\t", "乙"} << held << true;
            QTest::addRow("ends cancelled%s", how) << QStringList{"已有内容", "\n", "用户已取消"} << held << false;
            QTest::addRow("grows into a label%s", how) << QStringList{"生", "成失败"} << held << false;
        }
    }
    void aGrowingLiveRowShowsWhatTheWholeTextShows()
    {
        QFETCH(QStringList, pieces);
        QFETCH(bool, heldElsewhere);
        QFETCH(bool, plain);
        ChatTimelineView view;
        view.resize(900, 600);
        view.show();
        QString text = pieces.first();
        text.detach();
        if (heldElsewhere)
            view.setLiveTextSource([&text] { return text; });
        ChatTimelineState state;
        state.streamingText = text;
        state.liveMessageId = QStringLiteral("reply-1");
        view.setRows(chat_timeline::buildRows(state));
        state = {};
        for (const QString &piece : pieces.mid(1)) {
            text += piece;
            view.extendLiveText(text);
        }
        auto *live = view.rowWidget(view.rowCount() - 1)->findChild<ChatMessageBubble *>();
        QVERIFY(live);
        if (heldElsewhere) {
            // The Markdown view took its own copy as it grew; a copy kept by
            // the row or the bubble would share the text still.
            if (plain)
                QVERIFY(text.isDetached());
            QVERIFY(view.row(view.rowCount() - 1).liveText.isNull());
            QCOMPARE(view.row(view.rowCount() - 1).liveLength, text.size());
        } else {
            QCOMPARE(view.row(view.rowCount() - 1).liveText, text);
        }

        ChatMessageBubble whole;
        Message message;
        message.id = QStringLiteral("whole");
        message.role = QStringLiteral("assistant");
        message.content = text;
        whole.setMessage(message, {.showAssistantHeader = true, .streaming = true});
        QCOMPARE(live->message().content, text);
        QCOMPARE(live->content(), whole.content());
        if (whole.markdownView() && whole.markdownView()->isVisibleTo(&whole)) {
            QCOMPARE(live->markdownView()->markdown(), whole.markdownView()->markdown());
            QCOMPARE(live->markdownView()->blockDocumentCount(), whole.markdownView()->blockDocumentCount());
            QCOMPARE(live->heightForWidth(700), whole.heightForWidth(700));
        }
    }
};

ORVANTA_TEST_MAIN(ChatStreamTest)
#include "test_chat_stream.moc"
