/*
 * Tests the chat's shared state providers and the plain helpers around them. Before each test the
 * provider scope is reset, so values set by one test do not carry into the next. The first tests
 * check starting values, the rules for marking sessions as streaming or completed, and which
 * provider writes signal even when the value repeats. Later tests check draft and hidden session
 * keys, how engine session records become history entries, and how the session list providers
 * load, keep their cached list, and reload when the task set, the case data or the raw engine list
 * changes.
 */
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_session_lists.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QSignalSpy>

namespace {
// Builds a bare engine session record with only the id, display name and update time filled in;
// every other field keeps its default.
GavrinSessionInfo info(const QString &id, const QString &name = QString(), qint64 updatedAt = 0)
{
    GavrinSessionInfo i;
    i.sessionId = id;
    i.displayName = name;
    i.updatedAt = updatedAt;
    return i;
}
// The optional from fromSessionInfo is dereferenced without a check, so callers must pass a key or
// a name that is not blank; readingEngineSessions shows that a blank key with a blank name gives
// no value.
ChatHistorySession session(const QString &key, const QString &name = QString())
{
    return *ChatHistorySession::fromSessionInfo(info(key, name));
}
// Keys come out in list order, so a comparison against this list also checks the order.
QStringList keysOf(const ChatHistorySessionList &list)
{
    QStringList keys;
    for (const auto &s : list)
        keys << s.sessionKey;
    return keys;
}
} // namespace

class TestChatStateProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Resets the current provider scope before each test function, so every test starts from the
    // providers' first values.
    void init() { ProviderScope::current().reset(); }

    void initialValues()
    {
        // A fresh scope points at the draft key, has no selected card, and every session set and
        // card list is empty.
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QVERIFY(chatEventsProvider().value()); // events are signals: no count to start from
        QVERIFY(chatStreamingSessionsProvider().value().isEmpty());
        QVERIFY(chatCompletedSessionsProvider().value().isEmpty());
        QVERIFY(chatEphemeralTaskSessionsProvider().value().isEmpty());
        QVERIFY(sessionResultCardsProvider().value().isEmpty());
        QVERIFY(!selectedResultCardProvider().value());
    }

    void streamingSetIsReplacedNotEdited()
    {
        auto &streaming = chatStreamingSessionsProvider();
        QSignalSpy changed(&streaming, &ProviderBase::changed);
        // Both the draft key and a key of only spaces are refused: no signal fires and the set
        // stays empty.
        markChatSessionStreaming(QStringLiteral("__draft__"));
        markChatSessionStreaming(QStringLiteral("   "));
        QCOMPARE(changed.count(), 0);
        QVERIFY(streaming.value().isEmpty());

        markChatSessionStreaming(QStringLiteral("s1"));
        const SessionKeySet seen = streaming.value(); // what a watcher kept
        markChatSessionStreaming(QStringLiteral("s2"));
        // Two signals, one for s1 and one for s2; the refused keys above added none.
        QCOMPARE(changed.count(), 2);
        // The copy taken after s1 still holds only s1, because marking s2 built a new set instead
        // of editing the shared one.
        QCOMPARE(seen, SessionKeySet{QStringLiteral("s1")});
        QCOMPARE(streaming.value(), (SessionKeySet{QStringLiteral("s1"), QStringLiteral("s2")}));
        markChatSessionStreaming(QStringLiteral("s2")); // no change, no signal
        QCOMPARE(changed.count(), 2);

        // Forgetting s1 removes it from both the streaming set and the completed set, while s2 and
        // s3 stay where they were.
        chatCompletedSessionsProvider().set({QStringLiteral("s1"), QStringLiteral("s3")});
        forgetChatSessionMarks(QStringLiteral("s1"));
        QCOMPARE(streaming.value(), SessionKeySet{QStringLiteral("s2")});
        QCOMPARE(chatCompletedSessionsProvider().value(), SessionKeySet{QStringLiteral("s3")});
        unmarkChatSessionStreaming(QStringLiteral("s2"));
        QVERIFY(streaming.value().isEmpty());

        markChatSessionStreaming(QStringLiteral("s4"));
        // One call empties both the streaming set and the completed set.
        clearChatSessionMarks();
        QVERIFY(streaming.value().isEmpty());
        QVERIFY(chatCompletedSessionsProvider().value().isEmpty());
    }

    // Unlike the streaming set, these two providers signal on every set, even when the same card
    // list is set twice in a row, so each spy counts two.
    void cardsAndSelectionAlwaysNotify()
    {
        ResultCardData card;
        card.id = QStringLiteral("c1");
        card.cardType = QStringLiteral("case_search");
        QSignalSpy cards(&sessionResultCardsProvider(), &ProviderBase::changed);
        QSignalSpy selected(&selectedResultCardProvider(), &ProviderBase::changed);
        sessionResultCardsProvider().set({card});
        sessionResultCardsProvider().set({card});
        selectedResultCardProvider().set(card);
        selectedResultCardProvider().set(std::nullopt);
        QCOMPARE(cards.count(), 2);
        QCOMPARE(selected.count(), 2);
    }

    void draftKeys()
    {
        // Keys are trimmed before the check, and an empty key counts as a draft too.
        QVERIFY(isDraftSessionKey(QStringLiteral("__draft__")));
        QVERIFY(isDraftSessionKey(QStringLiteral(" __draft__ ")));
        QVERIFY(isDraftSessionKey(QString()));
        QVERIFY(!isDraftSessionKey(QStringLiteral("s1")));
    }

    // By these rows, a key is hidden when its first colon-separated part is agent and its third is
    // cron or subagent, in any letter case; cron in another part, a different first part, or too
    // few parts keep it shown.
    void hiddenEngineKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("cron job") << "agent:main:cron:job1" << true;
        QTest::newRow("sub-agent any case") << "AGENT:x:SubAgent:1:2" << true;
        QTest::newRow("workflow session") << "agent:main:main" << false;
        QTest::newRow("two parts") << "agent:cron" << false;
        QTest::newRow("not agent") << "x:y:cron:z" << false;
        QTest::newRow("cron in the second part") << "agent:cron:x:y" << false;
        QTest::newRow("plain id") << "5f0c-11" << false;
    }
    void hiddenEngineKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, hidden);
        // The rule is checked directly and through listedAgentSessions, which must drop exactly
        // the hidden keys.
        QCOMPARE(isHiddenEngineSessionKey(key), hidden);
        const ChatHistorySessionList listed = listedAgentSessions({session(key)});
        QCOMPARE(listed.isEmpty(), hidden);
    }

    void readingEngineSessions()
    {
        // A blank id with a blank name gives no session at all, whatever the update time.
        QVERIFY(!ChatHistorySession::fromSessionInfo(info(QStringLiteral("  "), QStringLiteral(" "), 5)));
        GavrinSessionInfo full = info(QStringLiteral(" s1 "), QStringLiteral("  "));
        full.workspaceDir = QStringLiteral("/w");
        full.model = QStringLiteral("m");
        full.expertId = QStringLiteral("e");
        const auto blankName = ChatHistorySession::fromSessionInfo(full);
        QVERIFY(blankName);
        QCOMPARE(blankName->sessionKey, QStringLiteral("s1"));
        // A name of only spaces falls back to the default label, and the default update time of
        // zero gives no date.
        QCOMPARE(blankName->label(), QStringLiteral("未命名对话"));
        QVERIFY(!blankName->updatedAt);
        QCOMPARE(blankName->workspaceDir, QStringLiteral("/w"));
        QCOMPARE(blankName->model, QStringLiteral("m"));
        QCOMPARE(blankName->expertId, QStringLiteral("e"));
        // An empty id with a real name still gives a session; the name is trimmed, and a negative
        // time gives no date.
        const auto nameOnly = ChatHistorySession::fromSessionInfo(info({}, QStringLiteral(" 合同 "), -3));
        QCOMPARE(nameOnly->label(), QStringLiteral("合同"));
        QVERIFY(!nameOnly->updatedAt);
        // A time in milliseconds since the epoch is kept as given, while the largest qint64 gives
        // no date.
        const auto dated = ChatHistorySession::fromSessionInfo(info(QStringLiteral("s"), {}, 1700000000000));
        QCOMPARE(dated->updatedAt->toMSecsSinceEpoch(), qint64(1700000000000));
        QVERIFY(!ChatHistorySession::fromSessionInfo(info(QStringLiteral("s"), {}, std::numeric_limits<qint64>::max()))
                     ->updatedAt);
    }

    // Reading a loaded list through future() leaves the cached list in place.
    void cachedListSurvivesReads()
    {
        // The loader returns two sessions; the second await and the later state read must both
        // still see two.
        ChatSessionListProvider provider([]() -> QCoro::Task<ChatHistorySessionList> {
            co_return ChatHistorySessionList{session(QStringLiteral("a")), session(QStringLiteral("b"))};
        });
        QCOMPARE(testsupport::await(provider.future()).size(), 2);
        QCOMPARE(testsupport::await(provider.future()).size(), 2);
        QCOMPARE(provider.state().data->size(), 2);
    }

    void listsAreEmptyWithoutAnEngine()
    {
        // The test relies on no engine client being initialized, so the providers below must
        // settle on an empty list with no error and not stay loading.
        QVERIFY(!GavrinClient::isInitialized());
        // Asking the engine here would fail ("not initialized") and show as an error state.
        for (ChatSessionListProvider *provider :
             {&rawAgentSessionsProvider(), &caseChatSessionsProvider(), &chatHistorySessionsProvider()}) {
            QVERIFY(testsupport::await(provider->future()).isEmpty());
            QVERIFY(!provider->state().error);
            QVERIFY(!provider->state().loading);
        }
    }

    void chatListReloadsWhenItsInputsChange()
    {
        auto &cases = casesProvider();
        (void)testsupport::await(cases.future());
        // A case is created first so that the session appended later has a case to belong to; the
        // awaits before the spies let each list settle, so the spies count only the reloads that
        // follow.
        const CaseInfo aCase = testsupport::await(cases.create(QStringLiteral("案件"), {}, QStringLiteral("/tmp/a")));
        auto &chats = chatHistorySessionsProvider();
        auto &caseChats = caseChatSessionsProvider();
        (void)testsupport::await(chats.future());
        (void)testsupport::await(caseChats.future());

        // A reload shows as changes (loading, then the new value).
        QSignalSpy chatChanges(&chats, &ProviderBase::changed);
        QSignalSpy caseChanges(&caseChats, &ProviderBase::changed);
        // Changing the ephemeral task set reloads the chat list: two changes, one for loading and
        // one for the new value.
        chatEphemeralTaskSessionsProvider().set({QStringLiteral("t1")});
        (void)testsupport::await(chats.future());
        QCOMPARE(chatChanges.count(), 2);
        // Appending a session to the case also reloads the chat list, while the case list does not
        // move.
        testsupport::await(cases.appendSession(aCase.id, QStringLiteral("c1")));
        (void)testsupport::await(chats.future());
        QCOMPARE(chatChanges.count(), 4);
        QCOMPARE(caseChanges.count(), 0); // the case list only follows the raw list

        // Invalidating the raw engine list reloads both lists that follow it, with two more
        // changes on each.
        rawAgentSessionsProvider().invalidate();
        (void)testsupport::await(chats.future());
        (void)testsupport::await(caseChats.future());
        QCOMPARE(chatChanges.count(), 6);
        QCOMPARE(caseChanges.count(), 2);
        QVERIFY(!chats.state().error);
    }

    void plainChatListLeavesOutCaseAndTaskSessions()
    {
        // Five sessions: a plain one, a case session, a task session, one with no key, and another
        // plain one.
        const ChatHistorySessionList all{session(QStringLiteral("a")), session(QStringLiteral("case1")),
                                         session(QStringLiteral("task1")), session(QString(), QStringLiteral("无键")),
                                         session(QStringLiteral("b"))};
        // Task keys are trimmed before matching and the blank task key matches nothing; the
        // keyless session stays, and the order is kept.
        const ChatHistorySessionList plain =
            plainChatSessions(all, {QStringLiteral(" task1 "), QStringLiteral("  ")}, {QStringLiteral("case1")});
        QCOMPARE(keysOf(plain), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    }
};

ORVANTA_TEST_MAIN(TestChatStateProviders)
#include "test_chat_state_providers.moc"
