/*
 * Builds the chat page once in the constructor, then redraws it from its ChatController. A
 * RenderQueue watches the controller's four providers and calls refresh, which picks the content
 * page, rebuilds the timeline rows, swaps the question overlay and updates the input bar and
 * chrome. Global providers are watched separately and redo only the part they touch: history
 * sessions, sidebar visibility, cases, the selected card and navigation. Widths come from
 * ChatResponsiveLayout on each resize. The loading page is laid over the stack by hand and kept at
 * the stack's size by an event filter.
 */
#include "features/chat/ui/chat_screen.h"

#include "core/navigation/navigation_item.h"
#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/providers/session_workspace_dir.h"
#include "features/chat/public/start_chat.h"
#include "features/chat/ui/chat_empty_state.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "features/chat/ui/chat_title_bar.h"
#include "features/chat/ui/input_bar/chat_input_bar.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "features/chat/ui/question/chat_ask_user_question_overlay.h"
#include "features/chat/ui/sidebar/chat_right_sidebar.h"
#include "features/chat/ui/timeline/chat_scroll_follower.h"
#include "features/chat/ui/timeline/chat_timeline_rows.h"
#include "features/chat/ui/timeline/chat_timeline_view.h"
#include "features/feedback/public/show_feedback_dialog.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/spinner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long a copied round stays marked: 5000 ms, so copyRound's timer clears the mark after 5 s.
constexpr int kCopiedMs = 5000;

// The right sidebar of the page: the workspace files and the result cards.
// Built the first time it is shown, then kept (hidden with its slot).
ChatRightSidebar *buildRightSidebar(QWidget *parent) { return new ChatRightSidebar(parent); }

// The overlay's callbacks go through these so the controller is checked before each use; with no
// controller left, the task ends at once.
QCoro::Task<> skipFor(QPointer<ChatController> controller)
{
    if (controller)
        co_await controller->skipQuestionAnswers();
}

QCoro::Task<> submitFor(QPointer<ChatController> controller, QString text)
{
    if (controller)
        co_await controller->submitQuestionAnswers(text);
}

} // namespace

ChatScreen::ChatScreen(const QString &sessionKey, bool isActive, QWidget *parent)
    : QWidget(parent), m_controller(new ChatController(sessionKey, isActive, this))
{
    setObjectName(QStringLiteral("chat_screen"));
    // The white page is painted here: a style sheet of its own would be
    // cascaded into every widget of the page.

    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *left = new QVBoxLayout;
    m_mainColumn = left;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    // Stretch 1 gives the main column all the width the sidebar slot leaves.
    page->addLayout(left, 1);

    m_titleBar = new ChatTitleBar(this);
    connect(m_titleBar, &ChatTitleBar::newChatRequested, this, &ChatScreen::createNewChat);
    connect(m_titleBar, &ChatTitleBar::sidebarToggleRequested, this,
            [] { rightSidebarVisibleProvider().set(!rightSidebarVisibleProvider().value()); });
    left->addWidget(m_titleBar);

    m_contentStack = new QStackedWidget(this);
    m_timeline = new ChatTimelineView(m_contentStack);
    connect(m_timeline, &ChatTimelineView::showMoreRequested, m_controller, &ChatController::showMoreHistory);
    connect(m_timeline, &ChatTimelineView::copyRequested, this, &ChatScreen::copyRound);
    connect(m_timeline, &ChatTimelineView::feedbackRequested, this, &ChatScreen::openFeedback);
    connect(m_timeline, &ChatTimelineView::resultCardTapped, this, &ChatScreen::selectResultCard);
    connect(m_timeline, &ChatTimelineView::approvalDecided, m_controller, &ChatController::resolveApproval);
    // When the timeline reports it has opened, the spinner is placed again, which clears
    // m_awaitingEnd once isOpening is false.
    connect(m_timeline, &ChatTimelineView::opened, this, &ChatScreen::placeSpinner);
    m_contentStack->addWidget(m_timeline);
    m_emptyState = new ChatEmptyState(m_contentStack);
    // A suggestion replaces the composer text, puts the cursor at its end and focuses the field;
    // nothing is sent.
    connect(m_emptyState, &ChatEmptyState::suggestionChosen, this, [this](const QString &text) {
        ChatInputField *field = m_inputBar->inputField();
        field->setPlainText(text);
        field->moveCursor(QTextCursor::End);
        field->setFocus();
    });
    m_contentStack->addWidget(m_emptyState);
    m_blankPage = new QWidget(m_contentStack);
    m_contentStack->addWidget(m_blankPage);
    // The spinner lies over the pages: over a blank one while the history
    // loads, over the list while a long reply opened at its end is read to
    // its end (opaque, so nothing under it paints meanwhile).
    m_loadingPage = new QWidget(m_contentStack);
    // Auto-fill with a white Window colour is what makes this page opaque over the list.
    m_loadingPage->setAutoFillBackground(true);
    QPalette white = m_loadingPage->palette();
    white.setColor(QPalette::Window, QColor(theme::palette::white));
    m_loadingPage->setPalette(white);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addWidget(new ui::Spinner(28, m_loadingPage), 0, Qt::AlignCenter);
    // The page is never added to the stack; placeSpinner sizes it to the stack's rect, raises it
    // and shows it over the current page.
    m_loadingPage->hide();
    // The filter keeps the loading page at the stack's size on every resize, even while it is
    // hidden.
    m_contentStack->installEventFilter(this);
    left->addWidget(m_contentStack, 1);

    // The host stays hidden with an empty row until refreshOverlay puts a question overlay in it.
    m_overlayHost = new QWidget(this);
    m_overlayHost->setObjectName(QStringLiteral("chat_question_overlay_host"));
    auto *overlayRow = new QHBoxLayout(m_overlayHost);
    overlayRow->setContentsMargins(0, 0, 0, 0);
    m_overlayHost->hide();
    left->addWidget(m_overlayHost);

    m_inputHost = new QWidget(this);
    auto *inputRow = new QHBoxLayout(m_inputHost);
    m_inputBar = new ChatInputBar(m_controller, m_inputHost);
    // Stretches of 1 on each side with 100 for the bar center it, once placeOverlay caps its
    // width.
    inputRow->addStretch(1);
    inputRow->addWidget(m_inputBar, 100);
    inputRow->addStretch(1);
    left->addWidget(m_inputHost);

    // The slot stays empty and hidden until refreshChrome first wants the sidebar.
    m_sidebarSlot = new QWidget(this);
    m_sidebarSlot->setObjectName(QStringLiteral("chat_right_sidebar_slot"));
    auto *slot = new QHBoxLayout(m_sidebarSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_sidebarSlot->hide();
    page->addWidget(m_sidebarSlot);

    // The follower watches the timeline's scroll bar and reports whether the view is within
    // kAutoScrollZone; that turns the controller's auto-scroll on or off.
    m_follower = new ChatScrollFollower(
        m_timeline->verticalScrollBar(), ChatController::kAutoScrollZone,
        [c = QPointer<ChatController>(m_controller)](bool inZone) {
            if (c)
                c->setAutoScrollEnabled(inZone);
        },
        this);
    connect(m_controller, &ChatController::scrollToBottomRequested, m_follower, &ChatScrollFollower::scrollToBottom);
    // Changes of one turn of the event loop reach the screen as one render.
    m_render = new ui::RenderQueue(this, [this] { refresh(); });
    m_render->watch(m_controller->stateProvider(), m_controller->transcriptProvider(), m_controller->composerProvider(),
                    m_controller->asksProvider());
    // The live reply's text is the controller's: the timeline keeps no copy.
    m_timeline->setLiveTextSource([c = QPointer<ChatController>(m_controller)] {
        return c ? c->transcript().streamingText.value_or(QString()) : QString();
    });
    // Text appended to the live reply touches its row alone, not the screen.
    connect(m_controller, &ChatController::streamingTextGrew, this, [this] {
        // The row is handed the whole current text, and only while a live text exists.
        if (const auto &text = m_controller->transcript().streamingText)
            m_timeline->extendLiveText(*text);
    });
    connect(m_controller, &ChatController::sessionPromoted, this, &ChatScreen::sessionPromoted);
    connect(m_controller, &ChatController::snackBarRequested, this,
            [](const QString &text, int ms) { snackBarHostProvider().get().showMessage(text, ms); });

    watch(chatHistorySessionsProvider, this, [this] { refreshChrome(); });
    watch(rightSidebarVisibleProvider, this, [this] { refreshChrome(); });
    watch(currentSessionCaseProvider, this, [this] { refreshChrome(); });
    watch(selectedCaseProvider, this, [this] { refreshChrome(); });
    watch(selectedResultCardProvider, this, [this] { refreshTimeline(); });
    watch(chatStreamingSessionsProvider, this, [this] { m_inputBar->refresh(); });
    // Leaving for another page takes the pending files away.
    auto navigation = std::make_shared<std::optional<NavigationItem>>();
    watch(currentNavigationProvider, this, [this, navigation](NavigationItem item) {
        if (*navigation && **navigation != item)
            m_controller->discardPendingAttachments();
        *navigation = item;
    });
    // The first render runs now, not on the queue, so the page is filled before it is first shown.
    m_render->now();
}

ChatScreen::~ChatScreen()
{
    // The widgets go first: they reach the conversation until they are gone.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Forwarded as is; any change it makes to the controller's watched providers reaches the screen
// through the render queue.
void ChatScreen::setInputs(const QString &sessionKey, bool isActive) { m_controller->setInputs(sessionKey, isActive); }

bool ChatScreen::isDraftOutsideCase() const
{
    // True only for the draft key when the current session has no case; refreshChrome then hides
    // the sidebar and its controls.
    return m_controller->state().sessionKey == kDraftSessionKey && !currentSessionCaseProvider().value();
}

void ChatScreen::refresh()
{
    const Content before = m_content;
    const ChatConversationState &c = m_controller->state();
    // A pending approval counts as content even with an empty transcript, so the list shows it.
    const bool hasItems = m_controller->transcript().hasItems() || m_controller->asks().isApprovalPending;
    // The cases are checked in order. Any items win. A draft, new session that is not loading is
    // empty. An active session that is loading shows loading. Anything else, such as an inactive
    // session that is loading, shows the blank page.
    if (hasItems)
        m_content = Content::list;
    else if (!c.isHistoryLoading && c.sessionKey == kDraftSessionKey && c.isNewSession)
        m_content = Content::empty;
    else if (c.isHistoryLoading && c.isActive)
        m_content = Content::loading;
    else
        m_content = Content::nothing;
    // Indexed in Content's order. Loading and nothing both show the blank page; for loading,
    // placeSpinner adds the spinner over it.
    QWidget *pages[] = {m_timeline, m_emptyState, m_blankPage, m_blankPage};
    m_contentStack->setCurrentWidget(pages[int(m_content)]);
    refreshTimeline();
    // The list comes with a long reply at its end: it shows once the reply
    // can show its end, not the part of it read first.
    m_awaitingEnd = m_content == Content::list && (before == Content::list ? m_awaitingEnd : m_timeline->isOpening());
    // This runs after m_awaitingEnd is set, because placeSpinner reads that flag.
    placeSpinner();
    refreshOverlay();
    m_inputBar->refresh();
    refreshChrome();
}

void ChatScreen::refreshTimeline()
{
    const ChatTranscriptState &t = m_controller->transcript();
    ChatTimelineState state;
    // The rows are rebuilt from the whole transcript on each call; copyRound runs the same build,
    // so round indices match.
    state.timeline = m_builder.build(t.messages, t.toolCallBubbles, t.resultCards);
    state.visibleStartIndex = t.visibleStartIndex;
    state.streamingText = t.streamingText;
    state.liveMessageId = t.liveMessageId;
    state.pendingApproval = m_controller->asks().pendingApproval;
    state.loading = m_controller->state().isLoading;
    state.copiedRounds = m_copiedRounds;
    if (const auto &card = selectedResultCardProvider().value())
        state.selectedCardId = card->id;
    m_timeline->setRows(chat_timeline::buildRows(state));
}

void ChatScreen::refreshOverlay()
{
    const auto &entry = m_controller->asks().pendingQuestionEntry;
    const QString callId = entry ? entry->toolCallId : QString();
    // While the same question stays pending nothing is rebuilt: the call id matches, and an
    // overlay exists exactly when an entry does. With no entry and no overlay, both ids are empty
    // and it also returns.
    if (callId == m_overlayCallId && (m_overlay != nullptr) == entry.has_value())
        return;
    // Any other change deletes the old overlay, even when a new question follows at once.
    delete m_overlay;
    m_overlay = nullptr;
    m_overlayCallId = callId;
    if (!entry) {
        m_overlayHost->hide();
        return;
    }
    QPointer<ChatController> controller(m_controller);
    m_overlay = new ChatAskUserQuestionOverlay(
        entry->questionData, [controller] { return skipFor(controller); },
        [controller](QString text) { return submitFor(controller, std::move(text)); }, m_overlayHost);
    auto *row = static_cast<QHBoxLayout *>(m_overlayHost->layout());
    // The row is emptied of items, stretches included, because every build adds two new stretches
    // around the overlay.
    while (QLayoutItem *item = row->takeAt(0))
        delete item;
    row->addStretch(1);
    row->addWidget(m_overlay, 100);
    row->addStretch(1);
    m_overlayHost->show();
    // The new overlay is sized now rather than at the next resize.
    placeOverlay();
}

void ChatScreen::placeSpinner()
{
    // The wait ends once the timeline is no longer opening.
    if (m_awaitingEnd && !m_timeline->isOpening())
        m_awaitingEnd = false;
    const bool shown = m_content == Content::loading || m_awaitingEnd;
    if (shown) {
        // The geometry is set before raising and showing, so the page covers the stack at its
        // current size.
        m_loadingPage->setGeometry(m_contentStack->rect());
        m_loadingPage->raise();
    }
    m_loadingPage->setVisible(shown);
}

bool ChatScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contentStack && event->type() == QEvent::Resize)
        m_loadingPage->setGeometry(m_contentStack->rect());
    // Events are only observed here, never consumed.
    return QWidget::eventFilter(watched, event);
}

void ChatScreen::placeOverlay()
{
    // Every measure follows the window's width, not the screen's, because ChatResponsiveLayout::of
    // reads the window.
    const ChatResponsiveLayout layout = ChatResponsiveLayout::of(this);
    const QMargins pad = layout.composerPadding;
    m_inputBar->setMaximumWidth(int(layout.contentMaxWidth));
    // No top margin, so the input bar sits directly under the list or the overlay.
    m_inputHost->layout()->setContentsMargins(pad.left(), 0, pad.right(), pad.bottom());
    m_timeline->setContentMargins(layout.listPadding);
    m_timeline->setMaxContentWidth(int(layout.contentMaxWidth));
    m_emptyState->setMaxContentWidth(int(layout.emptyStateMaxWidth));
    if (!m_overlay)
        return;
    m_overlayHost->layout()->setContentsMargins(pad.left(), 0, pad.right(), 0);
    m_overlay->setMaximumWidth(int(layout.contentMaxWidth));
    // The overlay may use the height left between the title bar and the input host, never below 0:
    // e.g. 800 − 40 − 120 = 640.
    m_overlay->setAvailableHeight(std::max(0, height() - m_titleBar->height() - m_inputHost->sizeHint().height()));
}

void ChatScreen::refreshChrome()
{
    const QString key = m_controller->state().sessionKey;
    QString title;
    // A draft has an empty title.
    if (key != kDraftSessionKey) {
        const auto &sessions = chatHistorySessionsProvider().state();
        if (sessions.data)
            for (const ChatHistorySession &session : *sessions.data)
                if (session.sessionKey.trimmed() == key) {
                    title = session.label();
                    break;
                }
    }
    m_titleBar->setTitle(title);
    const bool draftOutside = isDraftOutsideCase();
    m_titleBar->setSidebarControlsShown(!draftOutside);
    const bool sidebarVisible = rightSidebarVisibleProvider().value();
    m_titleBar->setSidebarVisible(sidebarVisible);

    const bool showSidebar = sidebarVisible && !draftOutside;
    // The sidebar is built the first time it is wanted and kept afterwards; when it is not wanted,
    // only the slot is hidden.
    if (showSidebar && !m_sidebar) {
        m_sidebar = buildRightSidebar(m_sidebarSlot);
        if (m_sidebar) {
            m_sidebarSlot->layout()->addWidget(m_sidebar);
            // It is fitted at once, so a sidebar built on its first showing fits the current
            // width.
            fitSidebar();
        }
    }
    m_sidebarSlot->setVisible(showSidebar && m_sidebar);

    const auto &selectedCase = selectedCaseProvider().value();
    // With a case selected, the empty state names it and the folder picker is hidden.
    m_emptyState->setCaseName(selectedCase ? std::optional<QString>(selectedCase->name) : std::nullopt);
    m_inputBar->setFolderPickerShown(!selectedCase);
}

void ChatScreen::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), QColor(theme::palette::white)); }

void ChatScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The sidebar is fitted before the column's measures are placed, both for the new size.
    fitSidebar();
    placeOverlay();
}

QSize ChatScreen::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    // Only while the slot is shown does the hint add the sidebar's minimum width to the main
    // column's. isVisibleTo answers before the screen itself is shown.
    if (m_sidebarSlot->isVisibleTo(this))
        hint.setWidth(m_mainColumn->minimumSize().width() + int(kRightSidebarMinWidth));
    return hint;
}

void ChatScreen::fitSidebar()
{
    // The sidebar gets the screen's width and the width the main column needs at least.
    if (m_sidebar)
        m_sidebar->fitPage(width(), m_mainColumn->minimumSize().width());
}

void ChatScreen::copyRound(int index)
{
    const ChatTranscriptState &t = m_controller->transcript();
    // The build matches refreshTimeline's, so the index names the same round as the row that
    // asked.
    const auto timeline = m_builder.build(t.messages, t.toolCallBubbles, t.resultCards);
    const QString text = chat_timeline::roundContent(*timeline, index);
    // An empty round copies nothing and marks nothing.
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    m_copiedRounds.insert(index);
    refreshTimeline();
    // Each copy starts its own timer. A second copy of the same round within 5 s is unmarked when
    // the first timer fires.
    QTimer::singleShot(kCopiedMs, this, [this, index] {
        m_copiedRounds.remove(index);
        refreshTimeline();
    });
}

void ChatScreen::openFeedback()
{
    // The open session's folder: its engine session logs may go along.
    const QString folder = currentSessionWorkspaceDirProvider().value().trimmed();
    // An empty or blank folder is passed as nullopt; the dialog's task runs detached with the
    // "[Chat]" label.
    async::detach(showFeedbackDialog(this, folder.isEmpty() ? std::nullopt : std::optional<QString>(folder)),
                  QStringLiteral("[Chat]"));
}

void ChatScreen::selectResultCard(const ResultCardData &card)
{
    // The card, the skill-result tab and the sidebar's visibility are set under one batch.
    ProviderBatch batch;
    selectedResultCardProvider().set(card);
    rightSidebarTabProvider().set(RightSidebarTab::skillResult);
    rightSidebarVisibleProvider().set(true);
}

void ChatScreen::createNewChat()
{
    ProviderBatch batch;
    startChat(ChatStart::here());
    // Outside a case, a new chat also hides the sidebar; inside one, the sidebar stays as it was.
    if (!selectedCaseProvider().value())
        rightSidebarVisibleProvider().set(false);
}
