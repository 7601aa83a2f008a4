/*
 * Turns a snapshot of the sidebar's inputs into rows. current() reads each shared provider once,
 * and build() then works only from that snapshot. build() indexes the engine's sessions by key,
 * together with their lower-cased labels. For each case it uses the trimmed, lower-cased query to
 * decide whether the case shows, whether it is expanded and which sessions it lists. A case that
 * matches only through session titles is forced open and lists only the matching sessions.
 * sessionsOfCase does the key lookup and the newest-first ordering.
 */
#include "features/chat/controllers/case_sidebar_view_state.h"

#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_session_providers.h"

#include <QHash>
#include <algorithm>
#include <functional>

namespace {

// `query` arrives already trimmed and lower-cased. It is never empty here, because build() tests
// isEmpty() first and short-circuits.
bool caseMatchesItself(const CaseInfo &info, const QString &query)
{
    if (info.name.toLower().contains(query) || info.workspaceDir.toLower().contains(query))
        return true;
    return std::any_of(info.tags.cbegin(), info.tags.cend(),
                       [&query](const QString &tag) { return tag.toLower().contains(query); });
}

// The engine's sessions of a case: its stored keys that pass `keep`, each
// replaced by the engine's session (keys the engine does not list are
// dropped), newest first and sessions without a time last.
ChatHistorySessionList sessionsOfCase(const CaseInfo &info, const QHash<QString, ChatHistorySession> &byKey,
                                      const std::function<bool(const QString &)> &keep)
{
    ChatHistorySessionList sessions;
    // Sessions start in the order of info.sessionIds, and stable_sort keeps that order among
    // sessions with equal times or with no time at all.
    for (const QString &key : info.sessionIds) {
        if (!keep(key))
            continue;
        const auto found = byKey.constFind(key);
        if (found != byKey.cend())
            sessions << *found;
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const ChatHistorySession &a, const ChatHistorySession &b) {
        // If either time is missing, a goes first only when it has a time and b has none, and two
        // untimed sessions compare equal. For example, the times 5, none, 9 sort to 9, 5, none.
        if (!a.updatedAt || !b.updatedAt)
            return a.updatedAt.has_value() && !b.updatedAt.has_value();
        return *a.updatedAt > *b.updatedAt;
    });
    return sessions;
}

} // namespace

CaseSidebarInputs CaseSidebarInputs::current(const QString &searchQuery)
{
    CaseSidebarInputs in;
    in.cases = casesProvider().currentCases();
    in.expandedCaseIds = expandedCaseIdsProvider().value();
    in.selectedCaseId = selectedCaseIdProvider().value();
    in.navigation = currentNavigationProvider().value();
    in.chatSessionKey = chatSessionKeyProvider().value();
    // A list that failed or is still loading leaves `sessions` unset. build() reads that as "not
    // there yet" and keeps expanded cases at Sessions::hidden.
    const AsyncValue<ChatHistorySessionList> &sessions = caseChatSessionsProvider().state();
    if (sessions.data && !sessions.error)
        in.sessions = *sessions.data;
    in.streamingSessions = chatStreamingSessionsProvider().value();
    in.searchQuery = searchQuery;
    return in;
}

CaseSidebarViewState CaseSidebarViewState::build(const CaseSidebarInputs &in)
{
    // The query is normalised once, so "  Foo " matches a case named "foo bar". Every other
    // comparison lower-cases its own side.
    const QString query = in.searchQuery.trimmed().toLower();
    const bool caseChat = in.navigation == NavigationItem::caseChat;

    QHash<QString, ChatHistorySession> byKey;
    QHash<QString, QString> titles; // key -> lower-cased label
    if (in.sessions) {
        for (const ChatHistorySession &s : *in.sessions) {
            byKey.insert(s.sessionKey, s);
            titles.insert(s.sessionKey, s.label().toLower());
        }
    }
    // A key the engine does not list gives an empty title, which never contains the non-empty
    // query this lambda is only used with.
    const auto titleMatches = [&titles, &query](const QString &key) { return titles.value(key).contains(query); };

    CaseSidebarViewState view;
    // This is based on the unfiltered cases, so a search that hides every case still shows the
    // header button.
    view.showHeaderAdd = !in.cases.isEmpty();
    for (const CaseInfo &info : in.cases) {
        CaseSidebarCaseRow row;
        row.info = info;
        bool onlyBySessions = false;
        // There are three outcomes. No query or a direct match keeps the user's expand state. A
        // match only in a session title opens the case. Anything else drops the row.
        if (query.isEmpty() || caseMatchesItself(info, query)) {
            row.expanded = in.expandedCaseIds.contains(info.id);
        } else if (std::any_of(info.sessionIds.cbegin(), info.sessionIds.cend(), titleMatches)) {
            row.expanded = true;
            onlyBySessions = true;
        } else {
            continue;
        }
        // The case row itself is selected only for the draft session in case-chat navigation. A
        // real session selects its own session row instead.
        row.selected = caseChat && in.selectedCaseId == info.id && in.chatSessionKey == kDraftSessionKey;
        if (row.expanded) {
            // A case with no stored keys shows "none" even while the engine's list is missing.
            // With keys but no list, the state stays hidden.
            if (info.sessionIds.isEmpty()) {
                row.sessionState = CaseSidebarCaseRow::Sessions::none;
            } else if (in.sessions) {
                const ChatHistorySessionList sessions = sessionsOfCase(
                    info, byKey, [&](const QString &key) { return !onlyBySessions || titleMatches(key); });
                for (const ChatHistorySession &s : sessions) {
                    CaseSidebarSessionRow sessionRow;
                    sessionRow.session = s;
                    sessionRow.selected = caseChat && in.chatSessionKey == s.sessionKey;
                    sessionRow.streaming = in.streamingSessions.contains(s.sessionKey);
                    row.sessions << sessionRow;
                }
                // Keys the engine does not list, or that the search filtered out, can leave this
                // empty, which shows as "none".
                row.sessionState =
                    row.sessions.isEmpty() ? CaseSidebarCaseRow::Sessions::none : CaseSidebarCaseRow::Sessions::listed;
            }
        }
        view.cases << row;
    }
    view.showNoMatch = !query.isEmpty() && view.cases.isEmpty();
    view.showAddCase = query.isEmpty();
    return view;
}
