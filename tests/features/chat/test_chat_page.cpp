// The chat page driven through its widgets against the stand-in engine and
// service: the empty state, a conversation with a tool call, a card and an
// approval, the input bar with attachments and its pickers, the workspace
// host keeping one screen per session, and a long timeline that keeps its
// widget count bounded.
#include "core/navigation/navigation_item.h"
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/chat_flow_test_support.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/ui/bubbles/chat_approval_inline_card.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "features/chat/ui/bubbles/chat_tool_call_bubble.h"
#include "features/chat/ui/chat_empty_state.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "features/chat/ui/chat_screen.h"
#include "features/chat/ui/chat_title_bar.h"
#include "features/chat/ui/chat_workspace_host.h"
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "features/chat/ui/sidebar/chat_right_sidebar.h"
#include "features/chat/ui/timeline/chat_timeline_view.h"
#include "features/expert/providers/expert_providers.h"
#include "features/expert/public/expert_avatar.h"
#include "features/feedback/controllers/feedback_form_controller.h"
#include "features/feedback/ui/feedback_dialog.h"
#include "services/tex/tex_renderer.h"
#include "support/long_replies.h"
#include "support/paint_counter.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "ui/look/motion.h"
#include "ui/markdown/markdown_view.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/network_image.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>

using chatflowtest::waitFor;
using testsupport::await;

using chatflowtest::rendered;

namespace {

const QSize kPage(1100, 760);

QList<Json> historyCalls() { return gavrintest::tracedCalls(QStringLiteral("gavrin_session_get_history")); }

QString newSession(const QString &name, const QString &text)
{
    const QString folder = testsupport::processHome() + QStringLiteral("/ws-") + name;
    QDir().mkpath(folder);
    const QString id = await(GavrinClient::instance().sessionCreate(name, folder));
    await(GavrinClient::instance().sessionProcessMessage(text, QStringLiteral("openai-compatible/orvanta-chat"), id));
    return id;
}

QStringList makeFiles(const QString &dir, int count, int from = 0)
{
    QDir().mkpath(dir);
    QStringList paths;
    for (int i = from; i < from + count; ++i) {
        const QString path = dir + QStringLiteral("/证据材料%1.pdf").arg(i + 1, 2, 10, QLatin1Char('0'));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("pdf");
        paths << path;
    }
    return paths;
}

QMimeData *filesMime(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

void dragEnter(QWidget *target, QMimeData *mime)
{
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
}

void drop(QWidget *target, const QStringList &paths)
{
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    dragEnter(target, mime.get());
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Waits for a kit menu to open and hands it over.
QMenu *openedMenu(const QString &name)
{
    QMenu *menu = nullptr;
    const bool open = QTest::qWaitFor(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->objectName() == name && menu->isVisible();
        },
        5000);
    return open ? menu : nullptr;
}

// Calls `seen` with every widget about to paint, while it lives.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void(QWidget *)> seen) : m_seen(std::move(seen))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && target->isWidgetType())
            m_seen(static_cast<QWidget *>(target));
        return false;
    }

private:
    std::function<void(QWidget *)> m_seen;
};

// A scenes file for the stand-in engine in which `message` is answered with
// `reply` in steps of 20,000 characters; its path, or empty when it could not
// be written.
QString replyScene(const QString &name, const QString &message, const QString &reply)
{
    const QString path = testsupport::processHome() + QStringLiteral("/%1-scenes.json").arg(name);
    const Json scene = {{"message", json::toStd(message)},
                        {"steps", Json::array({{{"say", json::toStd(reply)}, {"chunk", 20000}}})}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray::fromStdString(Json{{"scenes", Json::array({scene})}}.dump()));
    return path;
}

bool formulasDone()
{
    return QTest::qWaitFor([] { return texRendererProvider().get().pendingCount() == 0; }, 20000);
}

} // namespace

class TestChatPage : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsFrozen(true);
        ChatApprovalRouter::instance();
        QVERIFY(m_env.start());
        chatflowtest::prepareForPictures();
    }

    void init()
    {
        ProviderScope::current().reset();
        // The sidebar has its own tests; its folder path is a fresh temporary
        // one each run, so the page's pictures leave it closed.
        rightSidebarVisibleProvider().set(false);
        m_env.service->reset();
        SnackBarHost::instance().hideCurrent();
    }

    void cleanupTestCase() { m_env.stop(); }

    // A new chat: the title bar without sidebar controls, the welcome and the
    // suggestions; a suggestion fills the composer and sends nothing.
    void emptyStateOfANewChat()
    {
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.content(), ChatScreen::Content::empty);
        QVERIFY(!screen.titleBar()->sidebarToggle()->isVisible());
        QVERIFY(screen.inputBar()->folderPicker()->isVisible());
        QCOMPARE(screen.inputBar()->modelPicker()->text(), QStringLiteral("Orvanta 对话"));
        QCOMPARE(screen.inputBar()->expertPicker()->text(), QStringLiteral("选择专家"));
        QVERIFY(!screen.inputBar()->voiceButton()->isEnabled());
        ORVANTA_VERIFY_SCREENSHOT(screen, kPage, "chat_page", "empty");

        const qsizetype turns = gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message")).size();
        const auto chips = screen.emptyState()->findChildren<ui::Chip *>();
        QCOMPARE(chips.size(), 6);
        QTest::mouseClick(chips[2], Qt::LeftButton);
        QCOMPARE(screen.inputBar()->inputField()->toPlainText(), QStringLiteral("制定一个计划"));
        QCOMPARE(screen.controller()->composerText(), QStringLiteral("制定一个计划"));
        QTest::qWait(50);
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message")).size(), turns);
    }

    // The chosen model's picture is asked for only once the page has been
    // drawn: a page built but not yet on screen fetches nothing and leaves the
    // slot blank (no sound wave that the picture would then replace); once
    // shown, the picture arrives. A second page finds it at hand at once.
    void theModelPictureIsFetchedOnceThePageIsDrawn()
    {
        const QString modelList = Preferences::string(QStringLiteral("vantry_model_list"));
        const QString path = QStringLiteral("/images/solid-2255AA-28.png");
        Json pictured = json::parse(modelList).value_or(Json::array());
        pictured[0]["modelIconUrl"] = (m_env.service->baseUrl() + path.mid(1)).toStdString();
        Preferences::setValue(QStringLiteral("vantry_model_list"), json::dumpString(pictured));
        auto restore = qScopeGuard([&] { Preferences::setValue(QStringLiteral("vantry_model_list"), modelList); });

        auto picture = [](ChatScreen &screen) {
            return screen.inputBar()->modelPicker()->findChild<ui::NetworkImage *>(QStringLiteral("modelIcon"));
        };
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        QTest::qWait(50);
        QVERIFY(picture(screen));
        QVERIFY(picture(screen)->isHidden());
        QCOMPARE(m_env.service->requestsTo(path).size(), size_t(0));

        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_COMPARE(picture(screen)->state(), ui::NetworkImage::State::loaded);
        QVERIFY(picture(screen)->isVisible());
        QCOMPARE(m_env.service->requestsTo(path).size(), size_t(1));

        ChatScreen second(QString(), true);
        QVERIFY(!picture(second)->isHidden());
        QCOMPARE(picture(second)->state(), ui::NetworkImage::State::loaded);
    }

    // A turn with text, a tool call, a card and an approval, sent from the
    // composer; the approval stands in the last tool-call bubble, "运行"
    // answers it, and the finished round gets its action bar.
    void aConversationWithToolCardAndApproval()
    {
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // A lease review as the stand-in engine plays it for this message: a
        // read, the review card and an export that waits for approval.
        screen.inputBar()->inputField()->setPlainText(
            QStringLiteral("请帮我审阅这份房屋租赁合同，重点看押金、维修责任和违约金条款。"));
        QTest::mouseClick(screen.inputBar()->sendButton(), Qt::LeftButton);

        ChatController *c = screen.controller();
        QVERIFY(waitFor([&] { return c->asks().isApprovalPending; }));
        QVERIFY(!c->state().isNewSession);
        rendered();
        QCOMPARE(screen.inputBar()->sendButton()->toolTip(), QStringLiteral("停止生成"));
        QVERIFY(!screen.inputBar()->modelPicker()->isEnabled());
        ChatTimelineView *timeline = screen.timeline();
        const int last = timeline->rowCount() - 1;
        QCOMPARE(timeline->row(last).kind, ChatTimelineRow::Kind::toolCallBubble);
        QVERIFY(timeline->row(last).approval.has_value());
        QTRY_VERIFY(screen.findChild<ChatApprovalInlineCard *>(QStringLiteral("__approval_bubble__")));
        QVERIFY(formulasDone());
        ORVANTA_VERIFY_SCREENSHOT(screen, kPage, "chat_page", "conversation_approval");

        auto *card = screen.findChild<ChatApprovalInlineCard *>(QStringLiteral("__approval_bubble__"));
        auto *run = card->findChildren<ui::Button *>().last();
        QCOMPARE(run->text(), QStringLiteral("运行"));
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(waitFor([&] { return chatflowtest::idle(*c) && !c->state().isHistoryLoading; }));
        QVERIFY(waitFor([&] { return !screen.findChild<ChatApprovalInlineCard *>(); }));
        rendered();
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_session_set_approval")).last()["args"]["decision"],
                 Json(0));
        QCOMPARE(screen.inputBar()->sendButton()->toolTip(), QStringLiteral("发送消息"));
        QVERIFY(!screen.inputBar()->folderPicker()->isVisible()); // the session exists now

        // The reply's round ends with the action bar; copy takes its texts.
        int bar = -1;
        for (int i = 0; i < timeline->rowCount(); ++i)
            if (timeline->row(i).actionBar)
                bar = i;
        QCOMPARE(bar, timeline->rowCount() - 1);
        screen.copyRound(timeline->row(bar).index);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.startsWith(QStringLiteral("好的，我先通读合同全文")), qPrintable(copied));
        QVERIFY(copied.contains(QStringLiteral("\n\n已导出《房屋租赁合同审查意见.docx》")));
        QVERIFY(timeline->row(bar).copied);
        QVERIFY(formulasDone());
        QTest::qWait(50);
        // The sidebar stays hidden once the draft is a session, and the toggle says so.
        QVERIFY(!rightSidebarVisibleProvider().value());
        QCOMPARE(screen.titleBar()->sidebarToggle()->toolTip(), QStringLiteral("打开侧边栏"));
        ORVANTA_VERIFY_SCREENSHOT(screen, kPage, "chat_page", "conversation_done");

        // Its feedback button opens the feedback dialog with the session's folder.
        QWidget *feedbackButton = nullptr;
        for (QWidget *b : screen.findChildren<QWidget *>(QStringLiteral("chat_round_feedback")))
            if (b->isVisible())
                feedbackButton = b;
        QVERIFY(feedbackButton);
        QTest::mouseClick(feedbackButton, Qt::LeftButton);
        FeedbackDialog *feedback = nullptr;
        QTRY_VERIFY((feedback = screen.window()->findChild<FeedbackDialog *>()));
        QCOMPARE(feedback->form()->workspaceDir().value_or(QString()),
                 currentSessionWorkspaceDirProvider().value().trimmed());
        QTest::mouseClick(feedback->findChild<QWidget *>(QStringLiteral("dialogClose")), Qt::LeftButton);
        QTRY_VERIFY(!screen.window()->findChild<FeedbackDialog *>());

        // A card tap selects it for the right sidebar's result tab.
        int cardRow = -1;
        for (int i = 0; i < timeline->rowCount(); ++i)
            if (timeline->row(i).kind == ChatTimelineRow::Kind::resultCard)
                cardRow = i;
        QVERIFY(cardRow >= 0);
        screen.selectResultCard(*timeline->row(cardRow).item()->resultCard());
        QCOMPARE(rightSidebarTabProvider().value(), RightSidebarTab::skillResult);
        QVERIFY(rightSidebarVisibleProvider().value());
        QTRY_VERIFY(screen.findChild<ChatRightSidebar *>() && screen.findChild<ChatRightSidebar *>()->isVisible());
        QTRY_VERIFY(timeline->row(cardRow).selected);
        QCOMPARE(screen.titleBar()->sidebarToggle()->toolTip(), QStringLiteral("关闭侧边栏"));
        // "新建聊天" outside a case closes the sidebar and asks for a draft.
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        QTest::mouseClick(screen.titleBar()->newChatButton(), Qt::LeftButton);
        QCOMPARE(signal.count(), 1);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QVERIFY(!rightSidebarVisibleProvider().value());
    }

    // A session opened from the list: the centred spinner while its history
    // loads, then the last 20 messages under the show-more item, which brings
    // the earlier ones.
    void historyLoadingAndTheShowMoreItem()
    {
        const QStringList questions{QStringLiteral("员工入职三个月未签劳动合同，公司需要承担什么责任？"),
                                    QStringLiteral("二倍工资差额从哪一天开始计算？"),
                                    QStringLiteral("员工主张的加班费需要提供哪些证据？"),
                                    QStringLiteral("公司以“不能胜任工作”为由辞退，需要走哪些程序？"),
                                    QStringLiteral("经济补偿金的计算基数包括奖金吗？"),
                                    QStringLiteral("劳动仲裁的时效是多久？"),
                                    QStringLiteral("仲裁期间员工还能主张未休年假工资吗？"),
                                    QStringLiteral("公司规章制度没有公示，能作为解除依据吗？"),
                                    QStringLiteral("竞业限制补偿金没有按月支付，协议还有效吗？"),
                                    QStringLiteral("试用期内解除劳动合同需要提前通知吗？"),
                                    QStringLiteral("社保断缴期间发生工伤，由谁承担费用？"),
                                    QStringLiteral("请帮我整理一份劳动仲裁申请书的要点。")};
        const QString id = newSession(QStringLiteral("劳动争议咨询"), questions.first());
        for (const QString &question : questions.mid(1))
            await(GavrinClient::instance().sessionProcessMessage(question,
                                                                 QStringLiteral("openai-compatible/orvanta-chat"), id));

        // The engine takes its time with the history, so the spinner can be seen.
        qputenv("GAVRIN_STANDIN_DELAY", "gavrin_session_get_history=1500");
        ChatScreen screen(id, true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_COMPARE(screen.content(), ChatScreen::Content::loading);
        // The title comes with the session list, which can land a turn after
        // the spinner: the picture is of both.
        QTRY_COMPARE(screen.titleBar()->title(), QStringLiteral("劳动争议咨询"));
        ORVANTA_VERIFY_SCREENSHOT(screen, kPage, "chat_page", "history_loading");
        qunsetenv("GAVRIN_STANDIN_DELAY");

        ChatController *c = screen.controller();
        QVERIFY(waitFor([&] { return !c->state().isHistoryLoading && c->transcript().messages.size() == 24; }));
        QTRY_COMPARE(screen.content(), ChatScreen::Content::list);
        // Scrolled up to the item, as the user would.
        ChatTimelineView *timeline = screen.timeline();
        QTRY_VERIFY(timeline->verticalScrollBar()->maximum() > 0);
        // The screen keeps following the end for a while after the load (it
        // tries again while the rows settle); scroll up once it has stopped.
        QTRY_VERIFY(timeline->verticalScrollBar()->value() == timeline->verticalScrollBar()->maximum());
        QTest::qWait(1500);
        timeline->scrollToTop();
        ui::Button *more = nullptr;
        const auto inView = [&] {
            more = screen.findChild<ui::Button *>(QStringLiteral("chat_show_more"));
            if (!more || !more->isVisible())
                return false;
            const QPoint at = more->mapTo(timeline->viewport(), QPoint(0, 0));
            return timeline->viewport()->rect().contains(QRect(at, more->size()));
        };
        QTRY_VERIFY(inView());
        QCOMPARE(more->text(), QStringLiteral("加载更早消息（剩余 4 条）"));
        QVERIFY(formulasDone());
        QTest::qWait(50);
        QVERIFY(inView());
        ORVANTA_VERIFY_SCREENSHOT(screen, kPage, "chat_page", "history_show_more");
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(waitFor([&] { return c->transcript().visibleStartIndex == 0; }));
        QTRY_VERIFY(!screen.findChild<ui::Button *>(QStringLiteral("chat_show_more")) ||
                    !screen.findChild<ui::Button *>(QStringLiteral("chat_show_more"))->isVisible());
    }

    // A reply of a megabyte is built over several turns of the event loop
    // after its turn has ended: the list still ends at its end once it is
    // built, as a short reply's does.
    void aLongReplyEndsAtItsEnd()
    {
        QString reply;
        for (int i = 0; reply.size() < 1000000; ++i)
            reply += QStringLiteral("第%1条 承租人应当按照约定的方法使用租赁物，对租赁物有妥善保管的义务；"
                                    "因保管不善造成租赁物毁损、灭失的，应当承担赔偿责任。\n\n")
                         .arg(i);
        reply += QStringLiteral("以上为全部条款的逐条分析。");
        const QString scenes = replyScene(QStringLiteral("long-reply"), QStringLiteral("逐条分析全部条款"), reply);
        QVERIFY(!scenes.isEmpty());
        const QByteArray before = qgetenv("GAVRIN_STANDIN_SCENES");
        qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(scenes));
        // The end of the turn scrolls as on screen: animated.
        ui::setAnimationsFrozen(false);
        const auto restore = qScopeGuard([&] {
            qputenv("GAVRIN_STANDIN_SCENES", before);
            ui::setAnimationsFrozen(true);
        });

        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.inputBar()->inputField()->setPlainText(QStringLiteral("请逐条分析全部条款"));
        QTest::mouseClick(screen.inputBar()->sendButton(), Qt::LeftButton);
        ChatController *c = screen.controller();
        QVERIFY(waitFor([&] { return !c->state().isNewSession && chatflowtest::idle(*c); }, 60000));
        ChatMessageBubble *bubble = nullptr;
        QVERIFY(waitFor(
            [&] {
                bubble = nullptr;
                for (ChatMessageBubble *b : screen.findChildren<ChatMessageBubble *>())
                    if (b->isVisible() && b->markdownView() && b->markdownView()->heldTextLength() > 500000)
                        bubble = b;
                return bubble && bubble->markdownView()->pendingBlockCount() == 0 &&
                       bubble->markdownView()->pendingLayoutCount() == 0;
            },
            60000));
        QScrollBar *bar = screen.timeline()->verticalScrollBar();
        // The list has settled at its end (the animation done): the reply's last line is in view.
        QTest::qWait(800);
        QVERIFY2(bar->maximum() > 0 && bar->value() >= bar->maximum() - 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
    }

    // A long reply opened again shows its end at once: the spinner stays until
    // the reply can show its end, the first paint of the reply shows its last
    // lines directly above its round's icons, and so does every paint while
    // the blocks above them are built (a paint at a height the list has not
    // followed yet would show another part of the reply there).
    void aReopenedLongReplyShowsItsEndAtOnce_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("last");
        QTest::newRow("25,000 short paragraphs")
            << testsupport::shortParagraphs(25000) << QStringLiteral("第25000段。");
        QTest::newRow("a 5,000-row table") << testsupport::numberedTable(5000) << QStringLiteral("第 5000 条");
        QString draft;
        for (int i = 1; i <= 600; ++i)
            draft += QStringLiteral("## 第 %1 条\n\n承租人应当按照约定的方法使用租赁物，对租赁物有妥善保管的义务。\n\n")
                         .arg(i);
        QTest::newRow("a draft read at once") << draft << QStringLiteral("对租赁物有妥善保管的义务");
    }
    void aReopenedLongReplyShowsItsEndAtOnce()
    {
        QFETCH(QString, reply);
        QFETCH(QString, last);
        const QString scenes = replyScene(QStringLiteral("reopened-reply"), QStringLiteral("逐条列出全部条款"), reply);
        QVERIFY(!scenes.isEmpty());
        const QByteArray before = qgetenv("GAVRIN_STANDIN_SCENES");
        qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(scenes));
        const QString id = newSession(QStringLiteral("条款清单"), QStringLiteral("逐条列出全部条款"));
        qputenv("GAVRIN_STANDIN_SCENES", before);

        ChatScreen screen(id, true);
        ChatTimelineView *timeline = screen.timeline();
        // What is wrong with each paint of the reply as it is painted (empty: nothing).
        QStringList paints;
        MarkdownView *view = nullptr;
        PaintWatch watch([&](QWidget *painted) {
            auto *markdown = qobject_cast<MarkdownView *>(painted);
            if (!markdown || !timeline->isAncestorOf(markdown) || markdown->heldTextLength() < reply.size() / 2)
                return;
            view = markdown;
            QString failure;
            const QScrollBar *bar = timeline->verticalScrollBar();
            const int documents = markdown->blockDocumentCount();
            const QWidget *row = timeline->rowWidget(timeline->rowCount() - 1);
            const QWidget *icons = row ? row->findChild<QWidget *>(QStringLiteral("chat_round_action_bar")) : nullptr;
            const QWidget *viewport = timeline->viewport();
            if (bar->value() != bar->maximum())
                failure = QStringLiteral("the list at %1 of %2").arg(bar->value()).arg(bar->maximum());
            else if (documents == 0 || !markdown->blockText(documents - 1).contains(last))
                failure = QStringLiteral("its last lines read \"%1\"")
                              .arg(documents ? markdown->blockText(documents - 1).right(40) : QString());
            else if (markdown->heightForWidth(markdown->width()) != markdown->height())
                failure = QStringLiteral("painted %1 high in a place %2 high")
                              .arg(markdown->heightForWidth(markdown->width()))
                              .arg(markdown->height());
            else if (!icons || !icons->isVisible() ||
                     markdown->mapTo(viewport, QPoint(0, markdown->height())).y() >
                         icons->mapTo(viewport, QPoint()).y() ||
                     icons->mapTo(viewport, QPoint(0, icons->height())).y() > viewport->height())
                failure = QStringLiteral("its icons are not in view under it");
            paints.append(failure);
        });
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(
            waitFor([&] { return view && view->pendingBlockCount() == 0 && view->pendingLayoutCount() == 0; }, 60000));
        QTest::qWait(200);
        QVERIFY(!paints.isEmpty());
        for (qsizetype i = 0; i < paints.size(); ++i)
            QVERIFY2(paints[i].isEmpty(),
                     qPrintable(QStringLiteral("paint %1 of %2: %3").arg(i + 1).arg(paints.size()).arg(paints[i])));
        QCOMPARE(screen.content(), ChatScreen::Content::list);
    }

    // Sent with Enter: a message the engine refuses stays in the field, to be
    // sent again; one it takes leaves the field empty.
    void aMessageThatCannotBeSentStaysInTheField()
    {
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        ChatInputField *field = screen.inputBar()->inputField();
        ChatController *c = screen.controller();
        const qsizetype turns = gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message")).size();
        field->setFocus();
        field->setPlainText(QStringLiteral("请起草答辩状"));
        qputenv("GAVRIN_STANDIN_FAIL", "gavrin_session_process_message");
        auto unfail = qScopeGuard([] { qunsetenv("GAVRIN_STANDIN_FAIL"); });
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([&] { return !c->state().isNewSession && chatflowtest::idle(*c); }));
        rendered();
        QVERIFY(c->transcript().messages.last().content.startsWith(ChatController::kTurnFailedPrefix));
        QCOMPARE(field->toPlainText(), QStringLiteral("请起草答辩状"));

        unfail.dismiss();
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([&] {
            return gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message")).size() == turns + 2 &&
                   chatflowtest::idle(*c);
        }));
        rendered();
        QCOMPARE(c->transcript().messages.last().content, QStringLiteral("收到：请起草答辩状"));
        QCOMPARE(field->toPlainText(), QString());
    }

    // Attachments by drag and drop: the red border while files hover, ten at
    // most, duplicates ignored; then the three pickers' menus.
    void inputBarAttachmentsAndPickers()
    {
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        ChatInputBar *bar = screen.inputBar();
        ChatController *c = screen.controller();
        const QString dir = testsupport::processHome() + QStringLiteral("/drops");
        const QStringList files = makeFiles(dir, 12);

        std::unique_ptr<QMimeData> hovering(filesMime(files.mid(0, 1)));
        dragEnter(bar, hovering.get());
        QVERIFY(c->composer().isDragHovering);
        rendered();
        ORVANTA_VERIFY_SCREENSHOT(*bar, bar->size(), "chat_input_bar", "drag_hover");
        QDragLeaveEvent leave;
        QApplication::sendEvent(bar, &leave);
        QVERIFY(!c->composer().isDragHovering);

        QStringList messages;
        connect(&SnackBarHost::instance(), &SnackBarHost::messageShown, this, [&](const QString &t) { messages << t; });
        drop(bar, files.mid(0, 9));
        QCOMPARE(c->composer().pendingAttachments.size(), 9);
        QVERIFY(messages.isEmpty());
        drop(bar, files.mid(9, 3));
        QCOMPARE(c->composer().pendingAttachments, files.mid(0, 10));
        QCOMPARE(messages, QStringList{QStringLiteral("最多可添加 10 个附件")});
        QTRY_COMPARE(bar->attachmentHeaderText(), QStringLiteral("附件 10/10"));
        QVERIFY(!bar->attachButton()->isEnabled());

        c->removeAttachmentAt(9);
        c->removeAttachmentAt(8);
        messages.clear();
        drop(bar, {files[0], files[1]}); // only pending files: nothing, no message
        QVERIFY(messages.isEmpty());
        drop(bar, {files[0], files[11]});
        QCOMPARE(c->composer().pendingAttachments.size(), 9);
        QCOMPARE(c->composer().pendingAttachments.last(), files[11]);
        QCOMPARE(messages, QStringList{QStringLiteral("重复附件已自动忽略")});

        c->removeAttachmentAt(8);
        for (int i = 0; i < 5; ++i)
            c->removeAttachmentAt(3);
        QTRY_COMPARE(bar->attachmentHeaderText(), QStringLiteral("附件 3/10"));
        QVERIFY(bar->attachButton()->isEnabled());
        ORVANTA_VERIFY_SCREENSHOT(screen, kPage, "chat_page", "input_attachments");

        // The model menu: the two stand-in models with their pictures (the
        // first one's from the service, the second without one), the chosen
        // one checked; a click on an entry chooses it.
        const QString modelList = Preferences::string(QStringLiteral("vantry_model_list"));
        Json pictured = json::parse(modelList).value_or(Json::array());
        pictured[0]["modelIconUrl"] =
            (m_env.service->baseUrl() + QStringLiteral("experts/avatars/ip-counsel.png")).toStdString();
        Preferences::setValue(QStringLiteral("vantry_model_list"), json::dumpString(pictured));
        c->loadModelOptions();
        async::detach(bar->openModelMenu());
        QMenu *menu = openedMenu(QStringLiteral("chat_model_menu"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        const auto icons = menu->findChildren<ui::NetworkImage *>(QStringLiteral("modelIcon"));
        QCOMPARE(icons.size(), 2);
        QTRY_COMPARE(icons[0]->state(), ui::NetworkImage::State::loaded);
        QCOMPARE(icons[1]->state(), ui::NetworkImage::State::empty);
        QCOMPARE(menu->findChildren<QWidget *>(QStringLiteral("menuRowCheck")).size(), 1);
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "chat_input_bar", "model_menu");
        QTest::mouseClick(menu->findChildren<QWidget *>(QStringLiteral("modelMenuEntry")).last(), Qt::LeftButton);
        QTRY_COMPARE(c->composer().selectedModelId.value_or(QString()), QStringLiteral("orvanta-reasoner"));
        QCOMPARE(Preferences::string(QStringLiteral("vantry_selected_model_id")), QStringLiteral("orvanta-reasoner"));
        QTRY_COMPARE(bar->modelPicker()->text(), QStringLiteral("Orvanta 推理"));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        Preferences::setValue(QStringLiteral("vantry_model_list"), modelList);
        c->loadModelOptions();

        // The expert menu: "不使用专家" checked, the summon submenu with the
        // recent experts (avatar, title and name; the name alone without a
        // title); choosing one there selects it.
        // The service lists one of them without a title.
        m_env.service->setState({{"expertOverrides", {{"criminal-defense", {{"expertTitle", ""}}}}}});
        expertListProvider().invalidate();
        testsupport::await(recentSummonedExpertIdsProvider().addRecent(QStringLiteral("criminal-defense")));
        testsupport::await(recentSummonedExpertIdsProvider().addRecent(QStringLiteral("contract-reviewer")));
        QVERIFY(!testsupport::await(expertListProvider().future()).isEmpty());
        QTRY_VERIFY(!expertListProvider().state().loading);
        async::detach(bar->openExpertMenu());
        menu = openedMenu(QStringLiteral("chat_expert_menu"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("不使用专家"));
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("召唤专家"));
        QCOMPARE(menu->findChildren<QWidget *>(QStringLiteral("menuRowCheck")).size(), 1);
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "chat_input_bar", "expert_menu");
        QMenu *summon = menu->actions().last()->menu();
        QVERIFY(summon);
        summon->popup(menu->mapToGlobal(menu->actionGeometry(menu->actions().last()).topRight()));
        QVERIFY(openedMenu(QStringLiteral("chat_expert_summon_menu")));
        const auto experts = summon->findChildren<QWidget *>(QStringLiteral("chatExpertEntry"));
        QCOMPARE(experts.size(), 2);
        QCOMPARE(experts[0]->findChildren<ExpertAvatar *>().size(), 1);
        QCOMPARE(experts[0]->findChildren<QLabel *>().size(), 2); // 合同审查专家 / 林律师
        QCOMPARE(experts[1]->findChildren<QLabel *>().size(), 1); // 赵律师
        // Both avatars drawn before the picture, however busy the machine.
        for (QWidget *expert : experts)
            QTRY_COMPARE(expert->findChild<ui::NetworkImage *>()->state(), ui::NetworkImage::State::loaded);
        ORVANTA_VERIFY_SCREENSHOT(*summon, summon->size(), "chat_input_bar", "expert_summon_menu");
        QTest::mouseClick(experts[0], Qt::LeftButton);
        QTRY_VERIFY(c->composer().selectedExpert);
        QCOMPARE(c->composer().selectedExpert->expertId, QStringLiteral("contract-reviewer"));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        c->selectExpertFromMenu(std::nullopt);

        // The folder menu of a new chat.
        async::detach(bar->openFolderMenu());
        menu = openedMenu(QStringLiteral("chat_folder_menu"));
        QVERIFY(menu);
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "chat_input_bar", "folder_menu");
        menu->close();
        QTest::qWait(20);
        c->chooseWorkingDirectory(dir + QStringLiteral("/missing"), QStringLiteral("该工作空间已不可用，请重新选择"));
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("该工作空间已不可用，请重新选择"));
        c->chooseWorkingDirectory(dir + QStringLiteral("/"), QStringLiteral("该工作空间已不可用，请重新选择"));
        QTRY_COMPARE(bar->folderPicker()->text(), QStringLiteral("drops"));

        // Leaving for another page drops the pending files.
        currentNavigationProvider().set(NavigationItem::expert);
        QVERIFY(c->composer().pendingAttachments.isEmpty());
    }

    // A draft taller than the input's 180 px scrolls inside it, with its bar
    // on the right from the first look; a short draft shows none.
    void aLongDraftScrollsWithItsBar()
    {
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        ChatInputField *field = screen.inputBar()->inputField();
        field->setPlainText(QStringLiteral("请审查这份房屋租赁合同"));
        QVERIFY(!testsupport::shownVerticalBar(field));
        field->setPlainText(
            QStringLiteral("请审查下面这份房屋租赁合同的主要条款，指出对承租人不利之处并给出修改建议：\n"
                           "第一条 租赁期限自2024年3月1日起至2025年2月28日止，共十二个月。\n"
                           "第二条 月租金人民币6500元，每三个月支付一次，于每期首月5日前支付。\n"
                           "第三条 承租人应于签约时支付押金13000元，租期届满无损坏的，出租人于十日内退还。\n"
                           "第四条 租赁期间房屋及附属设施的维修由承租人负责，费用由承租人承担。\n"
                           "第五条 承租人逾期支付租金超过三日的，出租人有权解除合同并不予退还押金。\n"
                           "第六条 未经出租人书面同意，承租人不得转租。\n"
                           "第七条 租赁期内出租人出售房屋的，承租人应无条件配合看房。\n"
                           "第八条 因本合同发生的争议，由出租人住所地人民法院管辖。\n"
                           "第九条 本合同一式两份，双方各执一份，自双方签字之日起生效。\n"
                           "另外请说明押金条款是否符合当地规定，以及第四条维修责任的划分是否合理。"));
        QTRY_COMPARE(field->height(), 180);
        QTRY_VERIFY(testsupport::shownVerticalBar(field));
        QCOMPARE(field->verticalScrollBar()->value(), 0);
        // The bar grows around the field once the screen has laid it out.
        ChatInputBar *bar = screen.inputBar();
        QTRY_COMPARE(bar->height(), bar->sizeHint().height());
        rendered();
        ORVANTA_VERIFY_SCREENSHOT(*bar, bar->size(), "chat_input_bar", "long_draft");
    }

    // Files dropped on the message text are attached as anywhere else on the
    // bar: the draft keeps its text and gets no file address. The events go
    // to the window, which picks the widget under the drop as the desktop's do.
    void filesDroppedOnTheTextAreAttached()
    {
        ChatScreen screen(QString(), true);
        screen.resize(kPage);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        ChatController *c = screen.controller();
        ChatInputField *field = screen.inputBar()->inputField();
        field->setPlainText(QStringLiteral("请审查这份合同"));
        const QStringList files = makeFiles(testsupport::processHome() + QStringLiteral("/text-drops"), 1);
        std::unique_ptr<QMimeData> mime(filesMime(files));
        const QPoint at = field->viewport()->mapTo(&screen, field->viewport()->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(screen.windowHandle(), &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(c->composer().isDragHovering);
        QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(screen.windowHandle(), &dropped);
        QCOMPARE(c->composer().pendingAttachments, files);
        QVERIFY(!c->composer().isDragHovering);
        QCOMPARE(field->toPlainText(), QStringLiteral("请审查这份合同"));
    }

    // The host keeps one screen per opened session: going back shows the same
    // screen without loading its history again; a draft keeps its screen when
    // its first message creates the session. Case chat without a case shows
    // the guide instead.
    void theHostKeepsOneScreenPerSession()
    {
        const QString a = newSession(QStringLiteral("甲会话"), QStringLiteral("甲的问题"));
        const QString b = newSession(QStringLiteral("乙会话"), QStringLiteral("乙的问题"));
        chatSessionKeyProvider().set(a);
        ChatWorkspaceHost host;
        host.resize(kPage);
        host.show();
        ChatScreen *screenA = host.visibleScreen();
        QVERIFY(screenA);
        QVERIFY(waitFor([&] { return screenA->controller()->transcript().messages.size() == 2; }));

        chatSessionKeyProvider().set(b);
        QTRY_VERIFY(host.visibleScreen() && host.visibleScreen() != screenA);
        ChatScreen *screenB = host.visibleScreen();
        QVERIFY(waitFor([&] { return screenB->controller()->transcript().messages.size() == 2; }));
        QVERIFY(!screenA->controller()->state().isActive);
        const qsizetype loads = historyCalls().size();

        chatSessionKeyProvider().set(a);
        QTRY_COMPARE(host.visibleScreen(), screenA);
        QTest::qWait(100);
        QCOMPARE(historyCalls().size(), loads); // kept alive, not reloaded
        QCOMPARE(host.screenFor(b), screenB);
        QVERIFY(screenA->controller()->state().isActive);

        // A new chat, then its first message: the same screen under the new key.
        screenA->createNewChat();
        QTRY_COMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QTRY_VERIFY(host.visibleScreen() && host.visibleScreen() != screenA && host.visibleScreen() != screenB);
        ChatScreen *draft = host.visibleScreen();
        QVERIFY(chatflowtest::sendAndWait(*draft->controller(), QStringLiteral("新的问题")));
        const QString created = draft->controller()->state().sessionKey;
        QVERIFY(created != QStringLiteral("__draft__"));
        QTRY_COMPARE(chatSessionKeyProvider().value(), created);
        QTRY_COMPARE(host.screenFor(created), draft);
        QCOMPARE(host.visibleScreen(), draft);
        QVERIFY(!host.screenFor(QStringLiteral("__draft__")));

        // Case chat without a case: the guide, no screens; back to chat: screens again.
        currentNavigationProvider().set(NavigationItem::caseChat);
        selectedCaseIdProvider().set(std::nullopt);
        QTRY_VERIFY(host.showsCaseGuide());
        QTRY_COMPARE(host.findChildren<ChatScreen *>().size(), 0);
        currentNavigationProvider().set(NavigationItem::chat);
        QTRY_VERIFY(!host.showsCaseGuide());
        QTRY_VERIFY(host.visibleScreen());
        QCOMPARE(host.visibleScreen()->controller()->state().sessionKey, created);
    }

    // Thousands of items: widgets only near the viewport, from the bottom to the top.
    void aLongTimelineBuildsOnlyVisibleRows()
    {
        QList<Message> messages;
        for (int i = 0; i < 5000; ++i) {
            Message m;
            m.id = QStringLiteral("m%1").arg(i);
            m.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
            m.content = QStringLiteral("第 %1 条消息").arg(i);
            m.timestamp = LocalDateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + qint64(i) * 1000);
            messages << m;
        }
        ChatTimelineState state;
        state.timeline = std::make_shared<const ChatTimeline>(ChatTimelineBuilder::merge(messages, {}, {}));
        ChatTimelineView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setRows(chat_timeline::buildRows(state));
        QCOMPARE(view.rowCount(), 5000);
        view.scrollToBottom();
        QApplication::processEvents();
        QScrollBar *bar = view.verticalScrollBar();
        for (int value = bar->maximum(); value > 0; value -= 400) {
            bar->setValue(value);
            QApplication::processEvents();
        }
        bar->setValue(0);
        QApplication::processEvents();
        QVERIFY2(view.createdRowCount() < 80, qPrintable(QString::number(view.createdRowCount())));
        QVERIFY(view.liveRowCount() < 60);
    }

    // A reply of one long table, settled in the list, costs nothing while
    // nobody touches it, at its end or at its top: its parts are laid out in
    // steps until they are done, and then nothing paints again; no guessed
    // height is left under its last part.
    void aSettledTableCostsNothing_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QSize>("window");
        QTest::newRow("40 rows at 1280x860") << 40 << QSize(1280, 860);
        QTest::newRow("60 rows at 1600x1000") << 60 << QSize(1600, 1000);
        QTest::newRow("300 rows at 1280x860") << 300 << QSize(1280, 860);
    }
    void aSettledTableCostsNothing()
    {
        QFETCH(int, rows);
        QFETCH(QSize, window);
        QString table = QStringLiteral("| 序号 | 条款 | 约定 | 风险 | 依据 | 建议 |\n|---|---|---|---|---|---|\n");
        for (int i = 1; i <= rows; ++i)
            table +=
                QStringLiteral("| %1 | 第 %1 条 | 逾期付款按日万分之五计违约金 | 可能被认定过高 | 民法典第五百八十五条 "
                               "| 约定上限 |\n")
                    .arg(i);
        QList<Message> messages;
        for (const QString &content : {QStringLiteral("请列出全部条款"), table}) {
            Message m;
            m.id = QStringLiteral("m%1").arg(messages.size());
            m.role = messages.isEmpty() ? QStringLiteral("user") : QStringLiteral("assistant");
            m.content = content;
            m.timestamp = LocalDateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + messages.size() * 1000);
            messages << m;
        }
        ChatTimelineState state;
        state.timeline = std::make_shared<const ChatTimeline>(ChatTimelineBuilder::merge(messages, {}, {}));
        // The list as the chat page sets it for the window's width.
        ChatTimelineView view;
        const ChatResponsiveLayout layout = ChatResponsiveLayout::forWidth(window.width());
        view.setContentMargins(layout.listPadding);
        view.setMaxContentWidth(int(layout.contentMaxWidth));
        view.resize(window);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setRows(chat_timeline::buildRows(state));
        view.scrollToBottom();
        MarkdownView *markdown = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QWidget *row = view.rowWidget(view.rowCount() - 1);
                auto *bubble = row ? row->findChild<ChatMessageBubble *>() : nullptr;
                markdown = bubble ? bubble->markdownView() : nullptr;
                return markdown && markdown->pendingBlockCount() == 0;
            },
            10000));
        testsupport::PaintCounter counter(markdown);
        for (const bool top : {false, true}) {
            if (top)
                view.scrollToTop();
            // Laid out in steps, and painted as they come, then no more.
            QVERIFY(counter.settles());
            QCOMPARE(markdown->pendingLayoutCount(), 0);
            // As tall as its laid-out parts: nothing under the last one.
            QCOMPARE(markdown->height(), markdown->heightForWidth(markdown->width()));
        }
    }

    // A reply's rows that scrolled away keep none of its documents in the
    // list's pool (a long reply's are megabytes); bound again, they show it.
    void rowsScrolledAwayLetGoOfTheirReplies()
    {
        QString reply;
        for (int p = 0; p < 30; ++p)
            reply += QStringLiteral("第 %1 段：违约金**过高**，可以请求调整。\n\n").arg(p);
        QList<Message> messages;
        for (int i = 0; i < 40; ++i) {
            Message m;
            m.id = QStringLiteral("m%1").arg(i);
            m.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
            m.content = i % 2 ? reply : QStringLiteral("问题 %1").arg(i);
            m.timestamp = LocalDateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + qint64(i) * 1000);
            messages << m;
        }
        ChatTimelineState state;
        state.timeline = std::make_shared<const ChatTimeline>(ChatTimelineBuilder::merge(messages, {}, {}));
        ChatTimelineView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setRows(chat_timeline::buildRows(state));
        view.scrollToBottom();
        QApplication::processEvents();
        view.verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        int pooled = 0;
        for (ChatMessageBubble *bubble : view.findChildren<ChatMessageBubble *>()) {
            if (!bubble->parentWidget()->isHidden())
                continue;
            ++pooled;
            QVERIFY(!bubble->markdownView() || bubble->markdownView()->blockDocumentCount() == 0);
        }
        QVERIFY(pooled > 0);
        view.scrollToBottom();
        QApplication::processEvents();
        const int last = view.rowCount() - 1;
        auto *bubble = view.rowWidget(last)->findChild<ChatMessageBubble *>();
        QVERIFY(bubble && bubble->markdownView());
        QCOMPARE(bubble->markdownView()->blockDocumentCount(), 30);
    }
};

ORVANTA_TEST_MAIN(TestChatPage)
#include "test_chat_page.moc"
