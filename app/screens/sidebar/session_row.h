#pragma once
// One row of "你的聊天": a busy spinner, a green dot when idle or an empty
// space; the label (accent colour when selected); the relative time, which
// gives way to the more-actions button while the pointer is over the row or
// its menu is open. Rows are reused for other sessions (bind).
#include "features/chat/models/chat_history_session.h"

#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QLabel;
namespace ui {
class ElidedLabel;
class HoverReveal;
class IconButton;
class Spinner;
}

struct SessionRowState {
    ChatHistorySession session;
    bool isStreaming = false;
    bool isSelected = false;
};

class SessionRow : public QWidget {
    Q_OBJECT
public:
    explicit SessionRow(QWidget *parent = nullptr);

    void bind(const SessionRowState &state);
    const ChatHistorySession &session() const { return m_state.session; }
    bool hasActions() const { return !m_state.session.sessionKey.trimmed().isEmpty(); }
    QWidget *moreButton() const;

Q_SIGNALS:
    void tapped(const ChatHistorySession &session);
    // The more-actions button: the row pins its actions until menuClosed().
    void moreRequested(SessionRow *row);

public:
    void setMenuOpen(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SessionRowState m_state;
    ui::Spinner *m_spinner = nullptr;
    QWidget *m_dot = nullptr;
    ui::ElidedLabel *m_label = nullptr;
    QLabel *m_time = nullptr;
    ui::IconButton *m_more = nullptr;
    ui::HoverReveal *m_reveal = nullptr;
    QVariantAnimation m_timeFade;
};
