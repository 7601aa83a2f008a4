#pragma once
// One session under an expanded case (the kit's session row): a spinner
// while a request is in flight, else a chat icon; the label (accent red when
// selected); the relative time, which gives way to the more-actions button
// while the pointer is over the row or its menu is open.
#include "features/chat/controllers/case_sidebar_view_state.h"
#include "ui/lists/session_list_row.h"

class CaseSessionRow : public ui::SessionListRow {
    Q_OBJECT
public:
    explicit CaseSessionRow(QWidget *parent = nullptr);

    void bind(const QString &caseId, const CaseSidebarSessionRow &row);
    const QString &caseId() const { return m_caseId; }
    const ChatHistorySession &session() const { return m_row.session; }
    bool isSelected() const { return m_row.selected; }
    bool isStreaming() const { return m_row.streaming; }

Q_SIGNALS:
    void tapped();

private:
    QString m_caseId;
    CaseSidebarSessionRow m_row;
};
