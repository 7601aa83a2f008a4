/*
 * Keeps one ChatScreen per entry of a ChatWorkspaceEntries list in a stacked layout and shows the
 * visible entry's screen. When case chat has no case selected, it shows an EmptyCaseGuide and no
 * screen at all. Provider changes, new-chat and recycle events and session promotions only request
 * a build. Each build feeds the current provider values and two event counts to the entries' step,
 * then makes, updates and drops screens to match. Screens are keyed by entry id, so a session
 * whose key changes keeps its screen.
 */
#include "features/chat/ui/chat_workspace_host.h"

#include "core/navigation/navigation_item.h"
#include "core/state/watch.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/public/start_chat.h"
#include "features/chat/ui/cases/empty_case_guide.h"
#include "features/chat/ui/chat_screen.h"
#include "ui/shell/render_queue.h"

#include <QPointer>
#include <QStackedLayout>
#include <QTimer>

namespace {

ChatWorkspaceEntries startEntries()
{
    // The entries start from the current key and task sessions, with both signal counts at 0.
    return ChatWorkspaceEntries(chatSessionKeyProvider().value(), 0, 0, chatEphemeralTaskSessionsProvider().value());
}

bool caseGuideWanted()
{
    return currentNavigationProvider().value() == NavigationItem::caseChat && !selectedCaseIdProvider().value();
}

} // namespace

ChatWorkspaceHost::ChatWorkspaceHost(QWidget *parent)
    : QWidget(parent), m_entries(startEntries()), m_lastKey(chatSessionKeyProvider().value())
{
    setObjectName(QStringLiteral("chatWorkspaceHost"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    build();

    m_build = new ui::RenderQueue(this, [this] { build(); });
    // Key changes are watched on their own, apart from m_build, because the sidebar reset needs
    // the previous key kept in m_lastKey.
    watch(chatSessionKeyProvider, this, [this](const QString &key) {
        resetRightSidebarOnSessionSwitch(m_lastKey, key);
        m_lastKey = key;
        m_build->request();
    });
    m_build->watch(currentNavigationProvider, selectedCaseIdProvider, chatEphemeralTaskSessionsProvider,
                   chatHistorySessionsProvider);
    // A logout makes a fresh events object: the watch connects to it.
    watch(chatEventsProvider, this, [this](ChatEvents *events) {
        // Each event only bumps a count and requests a build. build hands the counts to step as
        // newSessionSignal and recycleSignal, so several events in one turn lead to one build.
        connect(events, &ChatEvents::newChatStarted, this, [this] {
            ++m_newChats;
            m_build->request();
        });
        connect(events, &ChatEvents::taskSessionsRecycled, this, [this] {
            ++m_recycles;
            m_build->request();
        });
    });
}

ChatWorkspaceHost::~ChatWorkspaceHost() = default;

ChatScreen *ChatWorkspaceHost::screenFor(const QString &sessionRef) const
{
    const ChatWorkspaceEntries::Entry *entry = m_entries.find(ChatWorkspaceEntries::normalize(sessionRef));
    return entry ? m_screens.value(entry->id) : nullptr;
}

ChatScreen *ChatWorkspaceHost::visibleScreen() const
{
    if (showsCaseGuide())
        return nullptr;
    const ChatWorkspaceEntries::Entry *entry = m_entries.visibleEntry();
    return entry ? m_screens.value(entry->id) : nullptr;
}

bool ChatWorkspaceHost::showsCaseGuide() const { return m_guide && m_stack->currentWidget() == m_guide; }

void ChatWorkspaceHost::dropScreens()
{
    for (ChatScreen *screen : std::as_const(m_screens)) {
        m_stack->removeWidget(screen);
        screen->deleteLater();
    }
    m_screens.clear();
}

void ChatWorkspaceHost::build()
{
    // Case chat without a case: the guide, and no chat screen at all.
    if (caseGuideWanted()) {
        // Every screen is dropped, so leaving the guide later makes fresh screens for the entries.
        dropScreens();
        if (!m_guide) {
            m_guide = new EmptyCaseGuide(this);
            m_stack->addWidget(m_guide);
        }
        m_stack->setCurrentWidget(m_guide);
        return;
    }
    // The guide is destroyed as soon as it is not wanted and is made again the next time it is.
    if (m_guide) {
        m_stack->removeWidget(m_guide);
        m_guide->deleteLater();
        m_guide = nullptr;
    }

    ChatWorkspaceEntries::Inputs inputs;
    inputs.sessionKey = chatSessionKeyProvider().value();
    inputs.newSessionSignal = m_newChats;
    inputs.recycleSignal = m_recycles;
    inputs.taskSessions = chatEphemeralTaskSessionsProvider().value();
    inputs.streamingSessions = chatStreamingSessionsProvider().value();
    if (const auto &plain = chatHistorySessionsProvider().state(); plain.data)
        inputs.plainSessions = *plain.data;
    const ChatWorkspaceEntries::Outcome outcome = m_entries.step(inputs);
    // The draft is opened on the next turn of the event loop, after this build has finished with
    // the current entries.
    if (outcome.resetKeyToDraft)
        QTimer::singleShot(0, this, [] { openChat(kDraftSessionKey); });

    // Screens follow the entries: gone ones are dropped, new ones made, kept
    // ones told their (possibly new) key and whether they are shown.
    QSet<int> alive;
    const QString active = m_entries.activeRef();
    for (const ChatWorkspaceEntries::Entry &entry : m_entries.entries()) {
        alive.insert(entry.id);
        // An entry is active when its ref equals activeRef(); kept screens are told this on every
        // build.
        const bool isActive = entry.sessionRef == active;
        if (ChatScreen *screen = m_screens.value(entry.id)) {
            screen->setInputs(entry.sessionRef, isActive);
            continue;
        }
        auto *screen = new ChatScreen(entry.sessionRef, isActive, this);
        connect(screen, &ChatScreen::sessionPromoted, this, &ChatWorkspaceHost::handleSessionPromoted);
        m_screens.insert(entry.id, screen);
        m_stack->addWidget(screen);
    }
    // The second pass erases screens whose id no entry has; it runs after the first loop so that
    // alive is complete.
    for (auto it = m_screens.begin(); it != m_screens.end();) {
        if (alive.contains(it.key())) {
            ++it;
            continue;
        }
        m_stack->removeWidget(it.value());
        it.value()->deleteLater();
        it = m_screens.erase(it);
    }
    // With no visible entry, or no screen for it, the stack keeps its current widget.
    if (const ChatWorkspaceEntries::Entry *shown = m_entries.visibleEntry())
        if (ChatScreen *screen = m_screens.value(shown->id))
            m_stack->setCurrentWidget(screen);
}

void ChatWorkspaceHost::handleSessionPromoted(const QString &oldKey, const QString &newKey)
{
    // A promotion the entries refuse changes nothing. Otherwise the key provider takes the
    // normalized new key, and a build hands the kept screen its new ref.
    if (!m_entries.promote(oldKey, newKey))
        return;
    chatSessionKeyProvider().set(ChatWorkspaceEntries::normalize(newKey));
    m_build->request();
}

void ChatWorkspaceHost::resetRightSidebarOnSessionSwitch(const QString &previous, const QString &next)
{
    // Keys that are equal after normalizing count as the same session, so nothing is reset.
    if (ChatWorkspaceEntries::normalize(previous) == ChatWorkspaceEntries::normalize(next))
        return;
    // The five resets to the sidebar's state are made under one batch.
    ProviderBatch batch;
    rightSidebarTabProvider().set(RightSidebarTab::workspace);
    selectedResultCardProvider().set(std::nullopt);
    sessionResultCardsProvider().set({});
    openedFilesProvider().closeAll();
    activePreviewFileIndexProvider().set(std::nullopt);
}
