// The chat page's book of kept screens: switching, new chats, promotion of a
// draft, and the two clean-ups (deleted sessions, recycled task sessions).
#include "features/chat/controllers/chat_workspace_entries.h"
#include "support/test_main.h"

namespace {

using Inputs = ChatWorkspaceEntries::Inputs;

QStringList refs(const ChatWorkspaceEntries &e)
{
    QStringList out;
    for (const auto &entry : e.entries())
        out << entry.sessionRef;
    return out;
}

int idOf(const ChatWorkspaceEntries &e, const QString &ref) { return e.find(ref) ? e.find(ref)->id : -1; }

ChatHistorySessionList listed(const QStringList &keys)
{
    ChatHistorySessionList sessions;
    for (const QString &key : keys) {
        ChatHistorySession session;
        session.sessionKey = key;
        sessions << session;
    }
    return sessions;
}

Inputs at(const QString &key, int newSignal = 0, int recycle = 0)
{
    return Inputs{key, newSignal, recycle, {}, {}, {}};
}

} // namespace

class TestChatWorkspaceEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysAreNormalised_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("ref");
        QTest::newRow("blank") << QString() << QStringLiteral("__draft__");
        QTest::newRow("spaces") << QStringLiteral("   ") << QStringLiteral("__draft__");
        QTest::newRow("trimmed") << QStringLiteral(" s1 ") << QStringLiteral("s1");
        QTest::newRow("draft") << QStringLiteral("__draft__") << QStringLiteral("__draft__");
    }
    void keysAreNormalised()
    {
        QFETCH(QString, key);
        QFETCH(QString, ref);
        QCOMPARE(ChatWorkspaceEntries::normalize(key), ref);
    }

    // Opening sessions adds entries in order; going back reuses the entry.
    void switchingKeepsEveryOpenedScreen()
    {
        ChatWorkspaceEntries e(QStringLiteral("a"), 0, 0, {});
        const int a = idOf(e, QStringLiteral("a"));
        e.step(at(QStringLiteral("b")));
        QCOMPARE(e.activeRef(), QStringLiteral("b"));
        e.step(at(QStringLiteral(" a ")));
        QCOMPARE(refs(e), (QStringList{"a", "b"}));
        QCOMPARE(e.activeRef(), QStringLiteral("a"));
        QCOMPARE(idOf(e, QStringLiteral("a")), a);
        QCOMPARE(e.visibleEntry()->sessionRef, QStringLiteral("a"));
    }

    // A new chat shows the draft at once and asks for the key to follow; the
    // same draft entry serves every new chat until it is promoted.
    void newChatSignalAndPromotion()
    {
        ChatWorkspaceEntries e(QStringLiteral("a"), 3, 0, {});
        QVERIFY(!e.step(at(QStringLiteral("a"), 3)).resetKeyToDraft);
        // Raised while the key still names a session: that session stays one
        // more frame, until the key follows.
        QVERIFY(e.step(at(QStringLiteral("a"), 4)).resetKeyToDraft);
        QCOMPARE(e.activeRef(), QStringLiteral("a"));
        QCOMPARE(refs(e), (QStringList{"a", "__draft__"}));
        QVERIFY(!e.step(at(QString(), 4)).resetKeyToDraft); // seen once
        QCOMPARE(e.activeRef(), QStringLiteral("__draft__"));
        const int draft = idOf(e, QStringLiteral("__draft__"));
        QVERIFY(e.step(at(QString(), 6)).resetKeyToDraft); // several raises count once
        QCOMPARE(idOf(e, QStringLiteral("__draft__")), draft);

        QVERIFY(e.promote(QStringLiteral("__draft__"), QStringLiteral("s9")));
        QCOMPARE(idOf(e, QStringLiteral("s9")), draft); // the same screen
        QCOMPARE(e.activeRef(), QStringLiteral("s9"));
        QCOMPARE(refs(e), (QStringList{"a", "s9"}));
        e.step(at(QStringLiteral("s9"), 6));
        QCOMPARE(refs(e), (QStringList{"a", "s9"})); // no second screen for the key

        e.step(at(QString(), 7));
        QVERIFY(idOf(e, QStringLiteral("__draft__")) != draft); // a fresh draft
        QVERIFY(!e.promote(QStringLiteral("x"), QStringLiteral(" x ")));
    }

    // Promoting onto a key that has a screen replaces that screen in place.
    void promotionOntoAKeptKey()
    {
        ChatWorkspaceEntries e(QStringLiteral("a"), 0, 0, {});
        e.step(at(QStringLiteral("b")));
        e.step(at(QStringLiteral("c")));
        const int b = idOf(e, QStringLiteral("b"));
        QVERIFY(e.promote(QStringLiteral("b"), QStringLiteral("a")));
        QCOMPARE(refs(e), (QStringList{"a", "c"}));
        QCOMPARE(idOf(e, QStringLiteral("a")), b);
        // A key without entry gets one.
        QVERIFY(e.promote(QStringLiteral("zz"), QStringLiteral("d")));
        QCOMPARE(refs(e), (QStringList{"a", "c", "d"}));
    }

    // Deleted sessions lose their screens; the draft, the active session and
    // streaming ones stay.
    void deletedSessionsAreDropped()
    {
        ChatWorkspaceEntries e(QString(), 0, 0, {});
        for (const char *key : {"a", "b", "c", "d"})
            e.step(at(QString::fromLatin1(key)));
        Inputs inputs = at(QStringLiteral("d"));
        inputs.plainSessions = listed({QStringLiteral("a")});
        inputs.streamingSessions = {QStringLiteral(" c ")};
        e.step(inputs);
        QCOMPARE(refs(e), (QStringList{"__draft__", "a", "c", "d"}));
        // Not loaded yet: nothing is dropped.
        e.step(at(QStringLiteral("b")));
        QCOMPARE(refs(e), (QStringList{"__draft__", "a", "c", "d", "b"}));
    }

    // Task sessions get screens; a recycle drops those that left the set
    // unless they stream, and the active one falls back to the open key.
    void recycledTaskSessions()
    {
        ChatWorkspaceEntries e(QStringLiteral("t1"), 0, 0, {QStringLiteral("t1"), QStringLiteral("t2")});
        Inputs inputs = at(QStringLiteral("t1"));
        inputs.taskSessions = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"),
                               QStringLiteral("__draft__")};
        e.step(inputs);
        QCOMPARE(refs(e), (QStringList{"t1", "t2", "t3"}));

        inputs = at(QStringLiteral("main"), 0, 1);
        inputs.taskSessions = {QStringLiteral("t3")};
        inputs.streamingSessions = {QStringLiteral("t2")};
        e.step(inputs);
        QCOMPARE(refs(e), (QStringList{"t2", "t3", "main"}));
        QCOMPARE(e.activeRef(), QStringLiteral("main"));

        // The same signal again changes nothing.
        inputs.taskSessions = {};
        e.step(inputs);
        QCOMPARE(refs(e), (QStringList{"t2", "t3", "main"}));
    }
};

ORVANTA_TEST_MAIN(TestChatWorkspaceEntries)
#include "test_chat_workspace_entries.moc"
