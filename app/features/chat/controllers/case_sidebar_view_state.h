#pragma once
// What the sidebar's case group shows for the current state and search text:
// which cases, expanded or not, which of their sessions, which row is
// selected, and the rows under the cases. A plain function of its inputs, so
// the search rules are checked without a window.
#include "core/navigation/navigation_item.h"
#include "features/cases/models/case_info.h"
#include "features/chat/models/chat_history_session.h"
#include "features/chat/providers/chat_state_providers.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

struct CaseSidebarInputs {
    QList<CaseInfo> cases; // newest first; empty while loading or failed
    QSet<QString> expandedCaseIds;
    std::optional<QString> selectedCaseId;
    NavigationItem navigation = NavigationItem::chat;
    QString chatSessionKey;
    std::optional<ChatHistorySessionList> sessions; // none while loading or failed
    SessionKeySet streamingSessions;
    QString searchQuery; // as typed

    // The shared providers' values (starts the loads it reads).
    static CaseSidebarInputs current(const QString &searchQuery);
};

struct CaseSidebarSessionRow {
    ChatHistorySession session;
    bool selected = false;
    bool streaming = false;

    bool operator==(const CaseSidebarSessionRow &) const = default;
};

struct CaseSidebarCaseRow {
    // What follows an expanded case row.
    enum class Sessions {
        hidden, // collapsed, or the engine's list is not there yet
        none,   // "暂无对话"
        listed,
    };

    CaseInfo info;
    bool expanded = false;
    bool selected = false;
    Sessions sessionState = Sessions::hidden;
    QList<CaseSidebarSessionRow> sessions;

    bool operator==(const CaseSidebarCaseRow &) const = default;
};

struct CaseSidebarViewState {
    QList<CaseSidebarCaseRow> cases;
    bool showHeaderAdd = false; // the header's "新建案件" button: any case exists
    bool showNoMatch = false;   // "无匹配案件"
    bool showAddCase = false;   // the "添加新案件" row: only without a search

    static CaseSidebarViewState build(const CaseSidebarInputs &inputs);
};
