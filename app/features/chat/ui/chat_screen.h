#pragma once
// The page of one chat session: the title bar, the message list (or the
// empty state of a new chat, or the progress of a history load), the
// question overlay above the input bar, the input bar, and at the right the
// right sidebar. Its conversation (ChatController) lives as long as the
// screen: the workspace host keeps one screen per open session. The screen
// renders from the conversation's providers, once per turn of the event loop.
#include "features/chat/ui/timeline/chat_timeline.h"

#include <QSet>
#include <QWidget>

class ChatAskUserQuestionOverlay;
class ChatController;
class ChatEmptyState;
class ChatInputBar;
class ChatRightSidebar;
class ChatScrollFollower;
class ChatTimelineView;
class ChatTitleBar;
class QStackedWidget;
class QVBoxLayout;
namespace ui {
class RenderQueue;
}
struct ResultCardData;

class ChatScreen : public QWidget {
    Q_OBJECT
public:
    enum class Content {
        list,
        empty,
        loading,
        nothing
    };

    ChatScreen(const QString &sessionKey, bool isActive, QWidget *parent = nullptr);
    ~ChatScreen() override;

    // The host's inputs changed (session switch, activation).
    void setInputs(const QString &sessionKey, bool isActive);

    ChatController *controller() const { return m_controller; }
    ChatTitleBar *titleBar() const { return m_titleBar; }
    ChatTimelineView *timeline() const { return m_timeline; }
    ChatEmptyState *emptyState() const { return m_emptyState; }
    ChatInputBar *inputBar() const { return m_inputBar; }
    ChatAskUserQuestionOverlay *questionOverlay() const { return m_overlay; }
    // Where the right sidebar stands (shown or hidden with it).
    QWidget *rightSidebarSlot() const { return m_sidebarSlot; }
    Content content() const { return m_content; }

    // The round action bar's buttons and a card's tap (also for tests).
    void copyRound(int index);
    void openFeedback();
    void selectResultCard(const ResultCardData &card);
    // The title bar's "新建聊天".
    void createNewChat();

    // The main column's minimum beside the right sidebar's smallest width:
    // a sidebar dragged wide gives up width before the page overflows.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The conversation's key changed (draft promoted, or another session id).
    void sessionPromoted(const QString &oldKey, const QString &newKey);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshTimeline();
    void refreshOverlay();
    void refreshChrome();
    void placeOverlay();
    // The spinner over the pages: while the history loads, and while the
    // list waits for a long reply at its end to be read to its end.
    void placeSpinner();
    void fitSidebar();
    bool isDraftOutsideCase() const;

    ChatController *m_controller;
    ChatTimelineBuilder m_builder;
    QSet<int> m_copiedRounds;
    Content m_content = Content::nothing;
    bool m_awaitingEnd = false;
    ChatTitleBar *m_titleBar = nullptr;
    QStackedWidget *m_contentStack = nullptr;
    ChatTimelineView *m_timeline = nullptr;
    ChatEmptyState *m_emptyState = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_blankPage = nullptr;
    QWidget *m_overlayHost = nullptr;
    ChatAskUserQuestionOverlay *m_overlay = nullptr;
    QString m_overlayCallId;
    QWidget *m_inputHost = nullptr;
    ChatInputBar *m_inputBar = nullptr;
    QWidget *m_sidebarSlot = nullptr;
    ChatRightSidebar *m_sidebar = nullptr;
    QVBoxLayout *m_mainColumn = nullptr;
    ChatScrollFollower *m_follower = nullptr;
    ui::RenderQueue *m_render = nullptr;
};
