#pragma once
// The page of the navigation items chat and case chat: one ChatScreen per
// opened session, kept alive in a stack so a reply streaming into one session
// goes on while another is shown, and coming back shows the screen as it was
// left. A draft's screen becomes the screen of the session created from it.
// While case chat is chosen without a case, the case guide stands in for the
// screens. The bookkeeping is ChatWorkspaceEntries; this widget makes the
// screens follow it.
#include "features/chat/controllers/chat_workspace_entries.h"

#include <QHash>
#include <QWidget>

class ChatScreen;
class EmptyCaseGuide;
class QStackedLayout;
namespace ui {
class RenderQueue;
}

class ChatWorkspaceHost : public QWidget {
    Q_OBJECT
public:
    explicit ChatWorkspaceHost(QWidget *parent = nullptr);
    ~ChatWorkspaceHost() override;

    const ChatWorkspaceEntries &entries() const { return m_entries; }
    // The screen kept for a (normalised) session key, or none.
    ChatScreen *screenFor(const QString &sessionRef) const;
    ChatScreen *visibleScreen() const;
    int screenCount() const { return int(m_screens.size()); }
    bool showsCaseGuide() const;

private:
    void build();
    void handleSessionPromoted(const QString &oldKey, const QString &newKey);
    void resetRightSidebarOnSessionSwitch(const QString &previous, const QString &next);
    void dropScreens();

    ChatWorkspaceEntries m_entries;
    QHash<int, ChatScreen *> m_screens; // by entry id
    QStackedLayout *m_stack = nullptr;
    EmptyCaseGuide *m_guide = nullptr;
    ui::RenderQueue *m_build = nullptr;
    QString m_lastKey;
    // New-chat and recycle events heard so far; the entries compare them
    // with what they saw at their last step.
    int m_newChats = 0;
    int m_recycles = 0;
};
