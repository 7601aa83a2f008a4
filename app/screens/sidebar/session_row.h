#pragma once
// One row of "你的聊天" (the kit's session row): a busy spinner, a green dot
// when idle or an empty space; the label (accent colour when selected); the
// relative time, which gives way to the more-actions button while the
// pointer is over the row or its menu is open. Rows are reused for other
// sessions (bind).
#include "features/chat/models/chat_history_session.h"
#include "ui/lists/session_list_row.h"

struct SessionRowState {
    ChatHistorySession session;
    bool isStreaming = false;
    bool isSelected = false;
};

class SessionRow : public ui::SessionListRow {
    Q_OBJECT
public:
    explicit SessionRow(QWidget *parent = nullptr);

    void bind(const SessionRowState &state);
    const ChatHistorySession &session() const { return m_state.session; }
    bool hasActions() const { return !m_state.session.sessionKey.trimmed().isEmpty(); }

Q_SIGNALS:
    void tapped(const ChatHistorySession &session);
    // The more-actions button: the row pins its actions until menuClosed().
    void moreRequested(SessionRow *row);

private:
    SessionRowState m_state;
};
