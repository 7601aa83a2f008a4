// Starting a chat: where each start lands, that the state is written as one
// step before the event comes, and what a start with an expert hands the draft.
#include "core/navigation/navigation_item.h"
#include "core/state/watch.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "features/expert/providers/expert_providers.h"
#include "support/test_main.h"

#include <QSignalSpy>

Q_DECLARE_METATYPE(ChatStart)

namespace {

Expert expertNamed(const QString &id)
{
    Expert e;
    e.expertId = id;
    e.expertName = id;
    return e;
}

} // namespace

class TestStartChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        ProviderScope::current().reset();
        selectedCaseIdProvider().set(QStringLiteral("case_old"));
        currentNavigationProvider().set(NavigationItem::expert);
        chatSessionKeyProvider().set(QStringLiteral("agent:main:1"));
    }

    void places_data()
    {
        QTest::addColumn<ChatStart>("start");
        QTest::addColumn<int>("navigation");
        QTest::addColumn<QString>("selectedCase"); // "" for none
        QTest::addColumn<bool>("expanded");
        const int expert = int(NavigationItem::expert), chat = int(NavigationItem::chat);
        const int caseChat = int(NavigationItem::caseChat);
        QTest::newRow("here keeps page and case") << ChatStart::here() << expert << "case_old" << false;
        QTest::newRow("plain chat leaves the case") << ChatStart::plainChat() << chat << "" << false;
        QTest::newRow("case guide has no case") << ChatStart::caseGuide() << caseChat << "" << false;
        QTest::newRow("in a case") << ChatStart::inCase(QStringLiteral("c1")) << caseChat << "c1" << true;
    }
    // Every start opens the draft; the place decides page, case and the
    // sidebar. Each provider is heard of once, and the event comes after
    // the state is published, so a listener reads the new state.
    void places()
    {
        QFETCH(ChatStart, start);
        QFETCH(int, navigation);
        QFETCH(QString, selectedCase);
        QFETCH(bool, expanded);
        QSignalSpy keyChanges(&chatSessionKeyProvider(), &ProviderBase::changed);
        QSignalSpy navigationChanges(&currentNavigationProvider(), &ProviderBase::changed);
        QStringList seenAtEvent;
        QObject::connect(&chatEventsProvider().get(), &ChatEvents::newChatStarted, this, [&] {
            seenAtEvent << chatSessionKeyProvider().value() << QString::number(keyChanges.count());
        });
        QSignalSpy newChats(&chatEventsProvider().get(), &ChatEvents::newChatStarted);

        startChat(start);

        QCOMPARE(newChats.count(), 1);
        QCOMPARE(seenAtEvent, (QStringList{kDraftSessionKey, QStringLiteral("1")}));
        QCOMPARE(int(currentNavigationProvider().value()), navigation);
        QCOMPARE(navigationChanges.count(), navigation == int(NavigationItem::expert) ? 0 : 1);
        QCOMPARE(selectedCaseIdProvider().value().value_or(QString()), selectedCase);
        QCOMPARE(expandedCaseIdsProvider().value().contains(QStringLiteral("c1")), expanded);
        QVERIFY(!pendingDraftExpertProvider().value());
        QVERIFY(!pendingDraftPromptProvider().value());

        // Again from the draft: the key stays, the event still comes.
        startChat(start);
        QCOMPARE(keyChanges.count(), 1);
        QCOMPARE(newChats.count(), 2);
    }

    // A start with an expert hands the draft the expert and the question; a
    // later summon without a question leaves no old question behind.
    void expertAndQuestionGoToTheDraft()
    {
        const Expert first = expertNamed(QStringLiteral("contract-reviewer"));
        startChat(ChatStart::plainChat().withExpert(first, QStringLiteral("请审查违约条款")));
        QCOMPARE(pendingDraftExpertProvider().value(), std::optional<Expert>(first));
        QCOMPARE(pendingDraftPromptProvider().value(), std::optional<QString>(QStringLiteral("请审查违约条款")));
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        QVERIFY(!selectedCaseIdProvider().value());

        const Expert second = expertNamed(QStringLiteral("ip-counsel"));
        startChat(ChatStart::plainChat().withExpert(second, std::nullopt));
        QCOMPARE(pendingDraftExpertProvider().value(), std::optional<Expert>(second));
        QVERIFY(!pendingDraftPromptProvider().value());
    }

    // A logout resets the scope: the next start emits on a fresh events
    // object, which a watch through the accessor follows.
    void eventsFollowAScopeReset()
    {
        QObject owner;
        int heard = 0;
        watch(chatEventsProvider, &owner, [&](ChatEvents *events) {
            QObject::connect(events, &ChatEvents::newChatStarted, &owner, [&heard] { ++heard; });
        });
        startChat(ChatStart::here());
        QCOMPARE(heard, 1);
        ProviderScope::current().reset();
        QCoreApplication::processEvents();
        startChat(ChatStart::here());
        QCOMPARE(heard, 2);
    }
};

ORVANTA_TEST_MAIN(TestStartChat)
#include "test_start_chat.moc"
