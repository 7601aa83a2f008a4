// The sidebar's rules and actions against the stand-in engine: row selection,
// navigation taps, search matching, renaming and deleting chats.
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "screen_test_support.h"
#include "screens/sidebar/sidebar_actions.h"
#include "support/engine_test_support.h"
#include "support/scripted_prompt.h"

#include <QSignalSpy>

using screentest::tracedCallNames;

namespace {

ChatHistorySession session(const QString &key, const QString &name)
{
    ChatHistorySession s;
    s.sessionKey = key;
    s.displayName = name;
    return s;
}

// Builds a rename prompt from savingPrompt that answers with `answer`, where std::nullopt means
// the user cancelled. It keeps no list of save answers, and when `offered` is given it records
// each initial name the dialog opens with.
RenamePrompt answerRename(std::optional<QString> answer, QStringList *offered = nullptr)
{
    // `offered` is captured by value as a pointer, so the list it points to must outlive every
    // call of the prompt.
    return testsupport::savingPrompt<QString, QString>(answer, nullptr, [offered](const QString &initial) {
        if (offered)
            offered->append(initial);
    });
}

// Nothing is shown on these paths: a message would be a failure.
FailureSink noFailure()
{
    // Any failure text the action reports becomes a test failure, with that text as the message.
    return [](QString message) { QFAIL(qPrintable(message)); };
}

ConfirmPrompt answerConfirm(bool answer, QStringList *texts = nullptr)
{
    // The coroutine has no await and finishes at once with the fixed answer.
    return [answer, texts](QString title, QString text) -> QCoro::Task<bool> {
        if (texts)
            texts->append(title + QStringLiteral("|") + text);
        co_return answer;
    };
}

QString displayNameInEngine(const QString &key)
{
    const QList<GavrinSessionInfo> sessions = testsupport::await(GavrinClient::instance().sessionList());
    for (const GavrinSessionInfo &info : sessions)
        if (info.sessionId == key)
            return info.displayName;
    return QStringLiteral("<gone>");
}

} // namespace

// Qt Test runs the private slots in declaration order. init runs before each test function and
// before each data row.
class TestSidebarActions : public QObject {
    Q_OBJECT
private:
    // Folder returned by openEngineAtHome. Each session created here uses it as its workspace.
    QString m_base;

    // Creates a session in the engine and returns its key.
    QString createSession(const QString &name)
    {
        return testsupport::await(GavrinClient::instance().sessionCreate(name, m_base));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the engine is opened, so the engine opened next sees it. rename() later reads
        // the trace back through tracedCallNames.
        qputenv("GAVRIN_STANDIN_TRACE", QFile::encodeName(screentest::tracePath()));
        m_base = testsupport::openEngineAtHome();
        // An empty base means the engine did not open, and no test can run.
        QVERIFY(!m_base.isEmpty());
    }

    // Clears every provider before each test and row, so page, session key and case choices never
    // carry over.
    void init() { ProviderScope::current().reset(); }

    // Stops the engine once, after the last test.
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    // Eleven rows, with workflow left out of the list, chat first and tasks last.
    void navigationRows()
    {
        const QList<NavigationItem> rows = sidebarNavigationItems();
        QCOMPARE(rows.size(), 11);
        QVERIFY(!rows.contains(NavigationItem::workflow));
        QCOMPARE(rows.first(), NavigationItem::chat);
        QCOMPARE(rows.last(), NavigationItem::tasks);
    }

    // The data rows give these rules. The chat row is highlighted only while the draft key is
    // open: a real session or a blank key leaves it off. The case row is highlighted only while no
    // case is selected. The expert row is highlighted whenever it is the current page, whatever
    // the key and case, and never from another page.
    void rowSelection_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("sessionKey");
        QTest::addColumn<QString>("selectedCase"); // empty: none
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        const int chat = int(NavigationItem::chat), caseChat = int(NavigationItem::caseChat);
        const int expert = int(NavigationItem::expert);
        QTest::newRow("chat row, draft open") << chat << "__draft__"
                                              << "" << chat << true;
        QTest::newRow("chat row, session open") << chat << "s1"
                                                << "" << chat << false;
        QTest::newRow("chat row, blank key") << chat << ""
                                             << "" << chat << false;
        QTest::newRow("case row, no case") << caseChat << "__draft__"
                                           << "" << caseChat << true;
        QTest::newRow("case row, case selected") << caseChat << "__draft__"
                                                 << "c1" << caseChat << false;
        QTest::newRow("expert row") << expert << "s1"
                                    << "c1" << expert << true;
        QTest::newRow("expert row elsewhere") << chat << "__draft__"
                                              << "" << expert << false;
    }
    void rowSelection()
    {
        QFETCH(int, current);
        QFETCH(QString, sessionKey);
        QFETCH(QString, selectedCase);
        QFETCH(int, row);
        QFETCH(bool, selected);
        currentNavigationProvider().set(NavigationItem(current));
        chatSessionKeyProvider().set(sessionKey);
        // An empty column becomes std::nullopt, meaning no case is selected.
        selectedCaseIdProvider().set(selectedCase.isEmpty() ? std::nullopt : std::optional<QString>(selectedCase));
        QCOMPARE(isNavigationItemSelected(NavigationItem(row)), selected);
    }

    // Tapping a chat row starts a new draft with no case; other rows only navigate.
    void navigationTaps()
    {
        // With a session and a case chosen, tapping skillStore changes only the page; the key and
        // case stay.
        currentNavigationProvider().set(NavigationItem::expert);
        chatSessionKeyProvider().set(QStringLiteral("s1"));
        selectedCaseIdProvider().set(QStringLiteral("c1"));
        handleNavigationTap(NavigationItem::skillStore);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::skillStore);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("s1"));
        QCOMPARE(selectedCaseIdProvider().value(), std::optional<QString>(QStringLiteral("c1")));

        // The spy starts before the caseChat tap so it counts only the draft that tap starts.
        QSignalSpy drafts(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        // caseChat behaves as a chat row: the key becomes "__draft__", the case is cleared and
        // newChatStarted fires once.
        handleNavigationTap(NavigationItem::caseChat);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QVERIFY(!selectedCaseIdProvider().value().has_value());
        QCOMPARE(drafts.count(), 1);

        // A session open in the chat page, then the chat row: a new draft, the row deselected.
        openSession(session(QStringLiteral("s2"), QStringLiteral("x")));
        // Matched by key alone, since the name passed here is empty.
        QVERIFY(isSessionSelected(session(QStringLiteral("s2"), QString())));
        // The tap replaces s2 with a new draft, and the chat row with the draft key open counts as
        // selected (see rowSelection).
        handleNavigationTap(NavigationItem::chat);
        QVERIFY(!isSessionSelected(session(QStringLiteral("s2"), QString())));
        QVERIFY(isNavigationItemSelected(NavigationItem::chat));
    }

    // The query is trimmed and compared without regard to case, so "  CONTRACT " keeps "Contract
    // review". A query of only spaces keeps every row. The blank-named session c is found through
    // its placeholder label rather than its empty name.
    void searchMatching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("empty") << "  " << QStringList{"a", "b", "c"};
        QTest::newRow("case and spaces") << "  CONTRACT " << QStringList{"a"};
        QTest::newRow("untitled label") << "未命名" << QStringList{"c"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void searchMatching()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        // Three rows: a Latin name, a Chinese name and a blank name.
        const ChatHistorySessionList sessions{session("a", "Contract review"), session("b", "租赁"), session("c", "")};
        QStringList keys;
        for (const ChatHistorySession &s : filterSessionsByQuery(sessions, query))
            keys.append(s.sessionKey);
        QCOMPARE(keys, kept);
        // The section shows exactly when the filtered list is non-empty. An empty list or
        // std::nullopt hides it for any query.
        QCOMPARE(shouldShowChatHistorySection(sessions, query), !kept.isEmpty());
        QVERIFY(!shouldShowChatHistorySection(ChatHistorySessionList{}, query));
        QVERIFY(!shouldShowChatHistorySection(std::nullopt, query));
    }

    void rename()
    {
        const QString key = createSession(QStringLiteral("合同审阅"));
        // Records the trace length so only calls made after this point are checked.
        const qsizetype traceBefore = tracedCallNames().size();
        QStringList offered;

        // Unchanged, cancelled: no engine call.
        testsupport::await(renameSession(session(key, QStringLiteral("合同审阅")),
                                         answerRename(QStringLiteral("合同审阅"), &offered), noFailure()));
        // Cancelling is the second path that must not reach the engine.
        testsupport::await(
            renameSession(session(key, QStringLiteral("合同审阅")), answerRename(std::nullopt), noFailure()));
        // Neither an unchanged name nor a cancel called gavrin_session_rename.
        QVERIFY(!tracedCallNames().mid(traceBefore).contains(QStringLiteral("gavrin_session_rename")));
        // Only the first call passed `offered`. The dialog opened with the session's current name.
        QCOMPARE(offered, QStringList{QStringLiteral("合同审阅")});

        // A real change is checked in the engine's list, not in local state.
        testsupport::await(renameSession(session(key, QStringLiteral("合同审阅")),
                                         answerRename(QStringLiteral("租赁合同")), noFailure()));
        QCOMPARE(displayNameInEngine(key), QStringLiteral("租赁合同"));

        // A blank name offers "未命名对话", and keeping it renames the session to it.
        const QString blank = createSession(QString());
        // Cleared so the check below sees only the blank session's dialog.
        offered.clear();
        testsupport::await(renameSession(session(blank, QString()),
                                         answerRename(QStringLiteral("未命名对话"), &offered), noFailure()));
        QCOMPARE(offered, QStringList{QStringLiteral("未命名对话")});
        // Keeping the offered label stores it as the session's real name.
        QCOMPARE(displayNameInEngine(blank), QStringLiteral("未命名对话"));
    }

    // Both keys are marked streaming and the open one completed, so the test can see each delete
    // remove its key from these sets.
    void deleteOpenAndOtherSessions()
    {
        const QString open = createSession(QStringLiteral("打开的"));
        const QString other = createSession(QStringLiteral("别的"));
        openSession(session(open, QStringLiteral("打开的")));
        chatStreamingSessionsProvider().set({open, other});
        chatCompletedSessionsProvider().set({open});
        QStringList texts;

        // Declined: nothing happens.
        testsupport::await(
            deleteSession(session(open, QStringLiteral("打开的")), answerConfirm(false, &texts), noFailure()));
        // The title and text quote the session's name. Declining stops before any engine call.
        QCOMPARE(texts, QStringList{QStringLiteral("删除对话|确定要删除“打开的”吗？此操作不可撤销。")});
        QCOMPARE(displayNameInEngine(open), QStringLiteral("打开的"));

        // Another session: the open chat stays.
        testsupport::await(deleteSession(session(other, QStringLiteral("别的")), answerConfirm(true), noFailure()));
        QCOMPARE(displayNameInEngine(other), QStringLiteral("<gone>"));
        // Deleting a session other than the open one leaves the open key in place.
        QCOMPARE(chatSessionKeyProvider().value(), open);
        // The deleted key is removed from the streaming set and the open key stays.
        QCOMPARE(chatStreamingSessionsProvider().value(), SessionKeySet{open});

        // The open session: a new draft takes its place.
        QSignalSpy drafts(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        testsupport::await(deleteSession(session(open, QStringLiteral("打开的")), answerConfirm(true), noFailure()));
        QCOMPARE(displayNameInEngine(open), QStringLiteral("<gone>"));
        // Deleting the open session replaces it with a draft and emits newChatStarted once.
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QCOMPARE(drafts.count(), 1);
        // Both sets drop the deleted key, and nothing else was in them.
        QVERIFY(chatStreamingSessionsProvider().value().isEmpty());
        QVERIFY(chatCompletedSessionsProvider().value().isEmpty());
    }

    // A key of only spaces (rename) or an empty key (delete) stops each action before its prompt,
    // so neither list gets an entry.
    void blankKeyOffersNoAction()
    {
        QStringList offered, texts;
        testsupport::await(renameSession(session(QStringLiteral("  "), QStringLiteral("x")),
                                         answerRename(QStringLiteral("y"), &offered), noFailure()));
        testsupport::await(
            deleteSession(session(QString(), QStringLiteral("x")), answerConfirm(true, &texts), noFailure()));
        QVERIFY(offered.isEmpty());
        QVERIFY(texts.isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestSidebarActions)
#include "test_sidebar_actions.moc"
