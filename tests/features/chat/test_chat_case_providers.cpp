// The chat's view of cases: the case of the open chat and entering a case.
#include "core/navigation/navigation_item.h"
#include "core/state/watch.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/test_main.h"

#include <QSignalSpy>

using casestest::makeCase;
using testsupport::await;

class TestChatCaseProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every test starts from an empty case store, so providers and cases do not carry over between
    // tests.
    void init() { casestest::startWithNoCases(); }

    void enterCase()
    {
        QSignalSpy expandedChanges(&expandedCaseIdsProvider(), &ProviderBase::changed);
        // An existing expanded entry means entering a case must add to the set, not replace it;
        // this set is the first of the spied changes.
        expandedCaseIdsProvider().set({QStringLiteral("case_other")});
        // A non-draft key ensures that entering the case visibly changes the key to the draft.
        chatSessionKeyProvider().set(QStringLiteral("agent:main:9"));
        QSignalSpy newChats(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        // Record the order in which the four providers change and the event comes.
        QStringList order;
        auto record = [&order](ProviderBase &p, const char *name) {
            QObject::connect(&p, &ProviderBase::changed, &p, [&order, name] { order << QLatin1String(name); });
        };
        record(selectedCaseIdProvider(), "selected");
        record(currentNavigationProvider(), "navigation");
        record(chatSessionKeyProvider(), "key");
        record(expandedCaseIdsProvider(), "expanded");
        QObject::connect(&chatEventsProvider().get(), &ChatEvents::newChatStarted, &chatEventsProvider().get(),
                         [&order] { order << QStringLiteral("signal"); });
        const auto enterCase = [](const QString &id) { startChat(ChatStart::inCase(id)); };
        enterCase(QStringLiteral("case_1"));
        // The selection changes first, then the navigation, the key and the expanded set, and only
        // then is the new-chat signal emitted.
        QCOMPARE(order, (QStringList{"selected", "navigation", "key", "expanded", "signal"}));
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QCOMPARE(newChats.count(), 1);
        QCOMPARE(selectedCaseIdProvider().value(), std::optional<QString>(QStringLiteral("case_1")));
        QCOMPARE(expandedCaseIdsProvider().value(),
                 (QSet<QString>{QStringLiteral("case_other"), QStringLiteral("case_1")}));
        // Two changes: the set call above plus the one addition made by entering the case.
        QCOMPARE(expandedChanges.count(), 2);
        // Entering an expanded case again leaves the set as it was.
        enterCase(QStringLiteral("case_1"));
        QCOMPARE(expandedCaseIdsProvider().value(),
                 (QSet<QString>{QStringLiteral("case_other"), QStringLiteral("case_1")}));
        // The set is left alone for an already expanded case, yet a new chat still starts each
        // time.
        QCOMPARE(expandedChanges.count(), 2);
        QCOMPARE(newChats.count(), 2);
    }

    void currentSessionCaseFollowsTheChatKey()
    {
        auto &cases = casesProvider();
        (void)testsupport::await(cases.future());
        const CaseInfo owner = testsupport::await(cases.create(QStringLiteral("甲"), {}, QStringLiteral("/tmp/a")));
        const CaseInfo other = testsupport::await(cases.create(QStringLiteral("乙"), {}, QStringLiteral("/tmp/b")));
        testsupport::await(cases.appendSession(owner.id, QStringLiteral("agent:main:7")));
        selectedCaseIdProvider().set(other.id);
        chatSessionKeyProvider().set(QStringLiteral("__draft__"));
        // A draft key has no owning session, so the current case falls back to the selected one.
        QCOMPARE(currentSessionCaseProvider().value()->id, other.id);
        chatSessionKeyProvider().set(QStringLiteral("agent:main:7"));
        QCOMPARE(currentSessionCaseProvider().value()->id, owner.id);
        chatSessionKeyProvider().set(QStringLiteral("agent:main:8"));
        // An unknown key yields no case even though a case is selected; the selection is only a
        // fallback for drafts.
        QVERIFY(!currentSessionCaseProvider().value().has_value());
        // The session moves to the other case: the owner follows.
        testsupport::await(cases.removeSession(owner.id, QStringLiteral("agent:main:8")));
        testsupport::await(cases.appendSession(other.id, QStringLiteral("agent:main:8")));
        // The result is derived from the cases' session lists, so moving the session changes its
        // owner without resetting the key.
        QCOMPARE(currentSessionCaseProvider().value()->id, other.id);
    }

    void currentSessionCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("expected"); // "" for none
        QTest::newRow("draft follows selection") << "__draft__" << true << "sel";
        QTest::newRow("draft without selection") << "__draft__" << false << "";
        // Empty and blank keys, and the padded draft key, all count as a draft.
        QTest::newRow("empty key follows selection") << "" << true << "sel";
        QTest::newRow("blank key follows selection") << "   " << true << "sel";
        QTest::newRow("padded draft follows selection") << " __draft__ " << true << "sel";
        // Both cases list k1, and the first case in list order wins.
        QTest::newRow("owner of the key, first in list order") << "k1" << true << "a";
        QTest::newRow("key is trimmed") << "  k2 " << false << "b";
        QTest::newRow("unknown key ignores selection") << "k9" << true << "";
    }

    void currentSessionCase()
    {
        QFETCH(QString, key);
        QFETCH(bool, selected);
        QFETCH(QString, expected);
        const QList<CaseInfo> cases{makeCase(QStringLiteral("a"), 1000, {QStringLiteral("k0"), QStringLiteral("k1")}),
                                    makeCase(QStringLiteral("b"), 1000, {QStringLiteral("k1"), QStringLiteral("k2")})};
        const std::optional<CaseInfo> sel =
            selected ? std::optional<CaseInfo>(makeCase(QStringLiteral("sel"))) : std::nullopt;
        // The pure resolver is tested directly with hand-built cases, separately from the
        // providers.
        const std::optional<CaseInfo> got = resolveCurrentSessionCase(key, cases, sel);
        QCOMPARE(got ? got->id : QString(), expected);
    }

    void enteringACaseIsOneChange()
    {
        // Five writes: a watcher of each, and of a value derived from three of
        // them, hears of the step once.
        chatSessionKeyProvider().set(QStringLiteral("agent:main:9"));
        // The value depends on three of the providers that entering a case writes, so intermediate
        // states would surface as extra summaries.
        DerivedProvider<QString> summary(
            [] {
                return selectedCaseIdProvider().value().value_or(QString()) + QLatin1Char('|') +
                       chatSessionKeyProvider().value() + QLatin1Char('|') +
                       navigationItemLabel(currentNavigationProvider().value());
            },
            {&selectedCaseIdProvider(), &chatSessionKeyProvider(), &currentNavigationProvider()});
        QObject owner;
        QStringList summaries;
        int keyCalls = 0, expandedCalls = 0;
        // Each watcher is called once on registration with the current value, which gives each
        // count its first entry.
        watch(summary, &owner, [&](const QString &s) { summaries << s; });
        watch(chatSessionKeyProvider, &owner, [&] { ++keyCalls; });
        watch(expandedCaseIdsProvider, &owner, [&] { ++expandedCalls; });
        startChat(ChatStart::inCase(QStringLiteral("case_1")));
        // Only the starting and final summaries appear, so the five writes reach watchers as one
        // change with no half-done state.
        QCOMPARE(summaries, (QStringList{"|agent:main:9|新聊天", "case_1|__draft__|案件任务"}));
        // One call at registration plus one for the step, although the key was written as part of
        // several writes.
        QCOMPARE(keyCalls, 2);
        QCOMPARE(expandedCalls, 2);
    }
};

ORVANTA_TEST_MAIN(TestChatCaseProviders)
#include "test_chat_case_providers.moc"
