// What the sidebar's case group shows: the search rules, the session lists of
// expanded cases and the selected rows.
#include "features/chat/controllers/case_sidebar_view_state.h"
#include "support/case_test_support.h"
#include "support/test_main.h"

namespace {

// A time of zero or less leaves updatedAt unset; sessionLists uses such untimed sessions to check
// that they sort after the timed ones.
ChatHistorySession session(const QString &key, const QString &name, qint64 updatedMs = 0)
{
    ChatHistorySession s;
    s.sessionKey = key;
    s.displayName = name;
    if (updatedMs > 0)
        s.updatedAt = QDateTime::fromMSecsSinceEpoch(updatedMs);
    return s;
}

// Starts from casestest::makeCase with the id and the session keys, then sets the name, folder and
// tags that the search rows match against.
CaseInfo caseWith(const QString &id, const QString &name, const QString &folder, QStringList tags, QStringList sessions)
{
    CaseInfo c = casestest::makeCase(id, 1000, std::move(sessions));
    c.name = name;
    c.workspaceDir = folder;
    c.tags = std::move(tags);
    return c;
}

// Four cases and the engine's sessions of them; "ghost" is stored but not listed.
CaseSidebarInputs fixture()
{
    // The fixture is arranged for the search rows. c2's tag "ABC 工资" and c3's folder "AbcRental"
    // both contain "abc", so that query shows "c2 c3". c3 has no sessions at all, and c4 also
    // stores "ghost", which the engine list lacks.
    CaseSidebarInputs in;
    in.cases = {
        caseWith("c1", "Alpha 合同纠纷", "/cases/one", {"采购"}, {"s1", "s2"}),
        caseWith("c2", "劳动争议", "/cases/two", {"ABC 工资"}, {"s3"}),
        caseWith("c3", "租赁", "/Users/x/AbcRental", {}, {}),
        caseWith("c4", "婚姻", "/cases/four", {}, {"s5", "s6", "ghost"}),
    };
    // These times decide the order of session lists. s6 (6000) is newer than s5 (5000), so an
    // expanded c4 lists "s6,s5". s2's blank name makes it an untitled session. "other" belongs to
    // no case, so its matching title must not bring any case up.
    in.sessions = ChatHistorySessionList{session("s1", "起草答辩状", 3000), session("s2", "  ", 2000),
                                         session("s3", "证据清单", 1000),   session("s5", "调解方案", 5000),
                                         session("s6", "证据目录", 6000),   session("other", "证据 别处", 9000)};
    // A plain chat page on the draft key selects no row, so the search rows only check filtering
    // and expansion.
    in.navigation = NavigationItem::chat;
    in.chatSessionKey = kDraftSessionKey;
    return in;
}

// "c2[s3] c3": shown cases in order; an expanded one with its listed
// sessions, "[暂无对话]" when none, "[…]" while the list is not there.
QString describe(const CaseSidebarViewState &view)
{
    QStringList parts;
    for (const CaseSidebarCaseRow &row : view.cases) {
        QString part = row.info.id;
        if (row.expanded) {
            // Each state gets its own marker, so one expected string tells an empty list apart
            // from one not yet there.
            switch (row.sessionState) {
            case CaseSidebarCaseRow::Sessions::hidden:
                part += QStringLiteral("[…]");
                break;
            case CaseSidebarCaseRow::Sessions::none:
                part += QStringLiteral("[暂无对话]");
                break;
            case CaseSidebarCaseRow::Sessions::listed: {
                QStringList keys;
                for (const CaseSidebarSessionRow &s : row.sessions)
                    keys << s.session.sessionKey;
                part += QLatin1Char('[') + keys.join(QLatin1Char(',')) + QLatin1Char(']');
                break;
            }
            }
        }
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestCaseSidebarViewState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the query, the user-expanded case ids, the describe() string expected, and
    // whether the no-match text and the add-case entry show.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("noMatch");
        QTest::addColumn<bool>("addCase");
        // Sessions of an expanded case: newest first; the ghost key is not shown.
        QTest::newRow("empty query, all shown") << "" << QStringList{"c4"} << "c1 c2 c3 c4[s6,s5]" << false << true;
        // The query is only blanks, so it filters nothing, and c3 opens to its empty marker.
        QTest::newRow("blank query counts as empty")
            << "   " << QStringList{"c3"} << "c1 c2 c3[暂无对话] c4" << false << true;
        QTest::newRow("by name, any case, blanks around") << "  ALPHA " << QStringList{} << "c1" << false << false;
        QTest::newRow("by tag") << "abc 工" << QStringList{} << "c2" << false << false;
        QTest::newRow("by folder") << "abcrental" << QStringList{} << "c3" << false << false;
        QTest::newRow("name, tag and folder together") << "abc" << QStringList{} << "c2 c3" << false << false;
        QTest::newRow("by own name, user-expanded: every session")
            << "劳动" << QStringList{"c2"} << "c2[s3]" << false << false;
        QTest::newRow("by own name, collapsed stays collapsed") << "婚姻" << QStringList{} << "c4" << false << false;
        // "证据" matches s3 ("证据清单") and s6 ("证据目录") but not s5 ("调解方案"). c2 and c4 open without
        // being expanded, each listing only its matching session. "证据 别处" is left out because its
        // session "other" belongs to no case.
        QTest::newRow("by session title only: forced open, matches only")
            << "证据" << QStringList{} << "c2[s3] c4[s6]" << false << false;
        QTest::newRow("session title matching ignores the user's collapse")
            << "调解" << QStringList{} << "c4[s5]" << false << false;
        // s2's name is only blanks, so it is matched by the untitled label rather than by its
        // stored name.
        QTest::newRow("untitled sessions by their label") << "未命名" << QStringList{} << "c1[s2]" << false << false;
        // Expanding c1 does not keep it on screen when nothing matches; the list is empty and the
        // no-match text shows.
        QTest::newRow("no match") << "xyz" << QStringList{"c1"} << "" << true << false;
        QTest::newRow("a session outside the cases matches no case") << "别处" << QStringList{} << "" << true << false;
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expanded);
        QFETCH(QString, shown);
        QFETCH(bool, noMatch);
        QFETCH(bool, addCase);
        CaseSidebarInputs in = fixture();
        in.searchQuery = query;
        // build takes the expanded ids as a set, so the row's list is turned into one.
        in.expandedCaseIds = QSet<QString>(expanded.cbegin(), expanded.cend());
        const CaseSidebarViewState view = CaseSidebarViewState::build(in);
        QCOMPARE(describe(view), shown);
        QCOMPARE(view.showNoMatch, noMatch);
        QCOMPARE(view.showAddCase, addCase);
        QVERIFY2(view.showHeaderAdd, "the header's add button counts all cases");

        // Clearing the search gives back the stored expansion.
        in.searchQuery.clear();
        // A search only opens cases for the current view. With the query cleared, each row is
        // expanded exactly when the user expanded it, even a case that a session match had opened.
        for (const CaseSidebarCaseRow &row : CaseSidebarViewState::build(in).cases)
            QCOMPARE(row.expanded, expanded.contains(row.info.id));
    }

    void sessionLists()
    {
        CaseSidebarInputs in = fixture();
        in.expandedCaseIds = {"c1", "c3", "c4"};
        // Sessions without a time come after all others, in stored order.
        in.sessions =
            ChatHistorySessionList{session("s1", "a"), session("s2", "b", 100), session("s5", "c"), session("s6", "d")};
        // c1: s2 has a time (100) and s1 has none, so the order is s2,s1. c4: neither s5 nor s6
        // has a time, so they stay in stored order s5,s6. c3 has no sessions and shows the empty
        // marker.
        QCOMPARE(describe(CaseSidebarViewState::build(in)), QStringLiteral("c1[s2,s1] c2 c3[暂无对话] c4[s5,s6]"));

        // Only stored keys that the engine no longer lists: "暂无对话".
        in.sessions = ChatHistorySessionList{session("s1", "a")};
        // c4 stores s5, s6 and ghost, but none of them is in the engine list now, so it counts as
        // having no sessions rather than as still loading.
        QCOMPARE(describe(CaseSidebarViewState::build(in)), QStringLiteral("c1[s1] c2 c3[暂无对话] c4[暂无对话]"));

        // While the engine's list is loading (or failed) nothing shows under a
        // case with sessions; a case without any still says so.
        in.sessions.reset();
        // Resetting the optional list stands for the engine list being absent. Cases that store
        // session keys show the loading marker, while c3, which stores none, still shows the empty
        // one.
        QCOMPARE(describe(CaseSidebarViewState::build(in)), QStringLiteral("c1[…] c2 c3[暂无对话] c4[…]"));

        // No cases: neither the header's add button nor a match.
        CaseSidebarInputs none;
        const CaseSidebarViewState empty = CaseSidebarViewState::build(none);
        // With no cases, the add-case entry still shows, but the header button and the no-match
        // text do not.
        QVERIFY(empty.cases.isEmpty() && !empty.showHeaderAdd && empty.showAddCase && !empty.showNoMatch);
    }

    void selectionAndStreaming_data()
    {
        QTest::addColumn<int>("navigation");
        QTest::addColumn<QString>("selectedCase");
        QTest::addColumn<QString>("chatKey");
        QTest::addColumn<QString>("selectedRows");
        // The column holds a plain int, which is turned back into a NavigationItem in the test
        // body.
        const int caseChat = int(NavigationItem::caseChat), chat = int(NavigationItem::chat);
        // On a case chat with the draft key, the selected case's own row is the one marked.
        QTest::newRow("new chat of the case") << caseChat << "c1"
                                              << "__draft__"
                                              << "c1";
        // Once a session of the case is open, its session row is marked instead of the case row.
        QTest::newRow("a session of the case") << caseChat << "c1"
                                               << "s1"
                                               << "s1";
        QTest::newRow("case chat, nothing selected") << caseChat << ""
                                                     << "__draft__"
                                                     << "";
        // On the plain chat page, a stored selected case marks nothing.
        QTest::newRow("plain chat page") << chat << "c1"
                                         << "__draft__"
                                         << "";
        QTest::newRow("plain chat of a case session") << chat << ""
                                                      << "s1"
                                                      << "";
    }
    void selectionAndStreaming()
    {
        QFETCH(int, navigation);
        QFETCH(QString, selectedCase);
        QFETCH(QString, chatKey);
        QFETCH(QString, selectedRows);
        CaseSidebarInputs in = fixture();
        in.expandedCaseIds = {"c1"};
        in.navigation = NavigationItem(navigation);
        // An empty string in the row means that no case is selected.
        in.selectedCaseId = selectedCase.isEmpty() ? std::nullopt : std::optional<QString>(selectedCase);
        in.chatSessionKey = chatKey;
        // Only s2 is streaming. The check below needs each listed session's streaming flag to
        // match that, whatever is selected.
        in.streamingSessions = {"s2"};
        const CaseSidebarViewState view = CaseSidebarViewState::build(in);
        QStringList selected;
        for (const CaseSidebarCaseRow &row : view.cases) {
            if (row.selected)
                selected << row.info.id;
            for (const CaseSidebarSessionRow &s : row.sessions) {
                if (s.selected)
                    selected << s.session.sessionKey;
                QCOMPARE(s.streaming, s.session.sessionKey == QStringLiteral("s2"));
            }
        }
        // Selected case ids and session keys are collected in display order and compared as one
        // string, so an extra or missing mark fails the row.
        QCOMPARE(selected.join(QLatin1Char(' ')), selectedRows);
    }
};

ORVANTA_TEST_MAIN(TestCaseSidebarViewState)
#include "test_case_sidebar_view_state.moc"
