// The expert store without widgets: its list rules and the summon sequence
// against the stand-in service.
#include "core/navigation/navigation_item.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/controllers/expert_store_controller.h"
#include "features/expert/expert_test_support.h"
#include "features/expert/providers/expert_providers.h"
#include "features/expert/services/expert_paths.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using testsupport::await;

namespace {

// Builds a sample expert on top of experttest::expert, given an empty second argument, then sets
// the name, description, tags and used count that the list rules below read.
Expert named(const QString &id, const QString &name, const QString &desc, QStringList tags, qint64 used)
{
    Expert e = experttest::expert(id, QString());
    e.expertName = name;
    e.expertDesc = desc;
    e.tags = std::move(tags);
    e.usedCount = used;
    return e;
}

// Keeps the experts' order, so each comparison below checks order as well as membership.
QStringList idsOf(const QList<Expert> &experts)
{
    QStringList ids;
    for (const Expert &e : experts)
        ids << e.expertId;
    return ids;
}

// A function-local static built on first call and shared by every test here: a, b and c in that
// order, with used counts 7, 120 and 30.
const QList<Expert> &sampleList()
{
    static const QList<Expert> list{
        named(QStringLiteral("a"), QStringLiteral("Contract Reviewer"), QStringLiteral("商事合同"), {"合同", "商事"},
              7),
        named(QStringLiteral("b"), QStringLiteral("劳动顾问"), QStringLiteral("Handles DISMISSAL cases"), {"劳动"},
              120),
        named(QStringLiteral("c"), QStringLiteral("知识产权"), QString(), {"商事", "知产"}, 30),
    };
    return list;
}

} // namespace

class TestExpertStore : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;

private Q_SLOTS:
    void initTestCase() { experttest::startService(m_service); }

    void init() { experttest::resetAll(*m_service); }

    void tagsInFirstSeenOrder()
    {
        // a gives 合同 and 商事, b adds 劳动, and c's 商事 is already there, so only 知产 follows: each tag
        // appears once, at the place it was first seen.
        QCOMPARE(expertstore::collectTags(sampleList()), (QStringList{"合同", "商事", "劳动", "知产"}));
        // An empty list gives no tags.
        QVERIFY(expertstore::collectTags({}).isEmpty());
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("shown");
        // Empty query and no tag leave the input list as it is, in its order.
        QTest::newRow("nothing chosen") << ""
                                        << "" << QStringList{"a", "b", "c"};
        // Only a's name holds "Contract", so the row passes only if the query is trimmed and
        // compared without regard to case.
        QTest::newRow("padded query, any case") << "  contract "
                                                << "" << QStringList{"a"};
        // "dismissal" appears only in b's description, written in capitals there, so descriptions
        // are searched too, again ignoring case.
        QTest::newRow("description only") << "dismissal"
                                          << "" << QStringList{"b"};
        // a and c carry 商事; b does not.
        QTest::newRow("tag") << ""
                             << "商事" << QStringList{"a", "c"};
        // 知识 is in c's name and c also has the tag, so both conditions must hold together.
        QTest::newRow("tag and query") << "知识"
                                       << "商事" << QStringList{"c"};
        // No expert has the tag 商 itself, though 商事 contains it: a tag must match the whole
        // string, while a query may match part of one.
        QTest::newRow("tag is exact") << ""
                                      << "商" << QStringList{};
        QTest::newRow("no match") << "zzz"
                                  << "" << QStringList{};
    }
    void filtering()
    {
        QFETCH(QString, query);
        QFETCH(QString, tag);
        QFETCH(QStringList, shown);
        // A data row cannot hold an optional, so an empty tag column stands for no tag chosen.
        const std::optional<QString> chosen = tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
        QCOMPARE(idsOf(expertstore::applyFilter(sampleList(), query, chosen)), shown);
    }

    void sortingAndTagChoices()
    {
        // Built for the chat tab; these steps use only its sort and tag state.
        ExpertStoreController store(NavigationItem::chat, experttest::startChatWithExpert);
        // With no sort chosen the list keeps its input order.
        QCOMPARE(idsOf(store.shownExperts(sampleList())), (QStringList{"a", "b", "c"}));
        store.setSort(ExpertSort::hottest);
        // Hottest orders by used count, highest first: b 120, c 30, a 7.
        QCOMPARE(idsOf(store.shownExperts(sampleList())), (QStringList{"b", "c", "a"}));
        store.setSort(ExpertSort::newest);
        // For this sample, newest gives the input order again.
        QCOMPARE(idsOf(store.shownExperts(sampleList())), (QStringList{"a", "b", "c"}));

        store.tapTag(QStringLiteral("劳动"));
        // Only b carries 劳动.
        QCOMPARE(idsOf(store.shownExperts(sampleList())), QStringList{"b"});
        store.tapTag(QStringLiteral("劳动")); // the selected tag again: all
        QVERIFY(!store.state().selectedTag);
        store.tapTag(QStringLiteral("商事"));
        store.tapTag(std::nullopt); // "全部"
        // Choosing 商事 and then no tag leaves all three experts shown, so nullopt clears any
        // earlier choice.
        QCOMPARE(store.shownExperts(sampleList()).size(), 3);
    }

    void gridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        // Each row satisfies columns × cardWidth + (columns − 1) × 12 = width: 1 × 331 = 331, 2 ×
        // 332 + 12 = 676 and 3 × 328 + 24 = 1008.
        QTest::newRow("331") << 331.0 << 1 << 331.0;
        QTest::newRow("332") << 332.0 << 1 << 332.0;
        QTest::newRow("676") << 676.0 << 2 << 332.0;
        QTest::newRow("1008") << 1008.0 << 3 << 328.0;
        // Far below a card's usual width there is still one column, and it takes the whole width.
        QTest::newRow("narrow") << 120.0 << 1 << 120.0;
    }
    void gridColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        const auto grid = expertstore::gridLayout(width);
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.cardWidth, cardWidth);
    }

    void badges_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("colour");
        // The letter is the name's first character, upper-cased. The expected colours fit the sum
        // of the characters of "id|name" modulo 8: 97 + 124 + 98 = 319, and 319 mod 8 = 7.
        QTest::newRow("a|b") << "a"
                             << "b"
                             << "B" << 7;
        // With an empty name the letter comes from the id, upper-cased. The colour is taken from
        // the function itself, so this row checks only the letter and the range.
        QTest::newRow("name empty: id's letter") << "zeta"
                                                 << ""
                                                 << "Z" << expertstore::badgeColorIndex(named("zeta", "", "", {}, 0));
        // The leading space is skipped, and the Chinese first character is kept as it is.
        QTest::newRow("Chinese name") << "x"
                                      << " 林律师"
                                      << "林" << expertstore::badgeColorIndex(named("x", " 林律师", "", {}, 0));
        // With both blank the string is just "|", and 124 mod 8 = 4; the letter falls back to a
        // fixed E.
        QTest::newRow("both blank: \"|\" is 124") << ""
                                                  << ""
                                                  << "E" << 4;
    }
    void badges()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QFETCH(int, colour);
        // Only id and name are set, so the badge depends on nothing else.
        const Expert e = named(id, name, QString(), {}, 0);
        QCOMPARE(expertstore::badgeText(e), letter);
        QCOMPARE(expertstore::badgeColorIndex(e), colour);
        // Whichever way a row's colour was obtained, it must lie in 0 to 7.
        QVERIFY(colour >= 0 && colour < 8);
    }

    // A storage-key role file and the version "1.0.": the file is written,
    // the summon reaches the service, and a draft chat with the expert and
    // the question is requested outside any case.
    void summoningOpensADraftWithTheExpert()
    {
        // A selected case and a session key are set first, so the summon can be seen clearing the
        // one and replacing the other.
        selectedCaseIdProvider().set(QStringLiteral("case-1"));
        chatSessionKeyProvider().set(QStringLiteral("session-9"));
        // The spy counts newChatStarted emissions from the shared chat events object.
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        // The version "1.0." ends in a dot; the role file below is expected as role_v1.0.md,
        // without that dot.
        Expert e = experttest::expert(QStringLiteral("contract-reviewer"),
                                      QStringLiteral("experts/contract-reviewer/role.md"), QStringLiteral("1.0."));
        // Requests from earlier tests stay in the service's log; counting from here isolates this
        // summon.
        const size_t before = m_service->requests().size();

        // Built for the expert tab, so the switch to chat checked at the end comes from the
        // summon.
        ExpertStoreController store(NavigationItem::expert, experttest::startChatWithExpert);
        await(store.summonExpert(e, QStringLiteral("请帮我审查这份采购合同的违约条款")));

        // The file is written under the experts root, with the version added to its name.
        const QString roleFile =
            ExpertPaths::expertsRootPath().value() + QStringLiteral("/contract-reviewer/role_v1.0.md");
        QVERIFY(QFile::exists(roleFile));
        // The summon request is polled for, not checked once, and exactly one must arrive.
        QTRY_COMPARE(m_service->requestsTo(QStringLiteral("/orvanta/expert/summon"), before).size(), size_t(1));
        QCOMPARE(pendingDraftExpertProvider().value(), std::optional<Expert>(e));
        QCOMPARE(pendingDraftPromptProvider().value(),
                 std::optional<QString>(QStringLiteral("请帮我审查这份采购合同的违约条款")));
        // The draft is started outside any case, so the case selected above is cleared.
        QVERIFY(!selectedCaseIdProvider().value());
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
        QCOMPARE(signal.count(), 1);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        // The summoned id is now the whole recent list, which init emptied.
        QCOMPARE(recentSummonedExpertIdsProvider().value(), QStringList{QStringLiteral("contract-reviewer")});
    }

    // A role file that cannot be fetched does not stop the summon.
    void summoningWithAFailingRoleFileStillOpensTheDraft()
    {
        // From here every role-file download answers 500 with a plain-text body.
        m_service->script({{"path", "/fileStorage/s3/download"}, {"status", 500}, {"bodyText", "down"}});
        const Expert e = experttest::expert(QStringLiteral("broken"), QStringLiteral("experts/broken.md"));
        ExpertStoreController store(NavigationItem::expert, experttest::startChatWithExpert);
        // No question is passed, so no draft prompt is expected.
        await(store.summonExpert(e));
        QCOMPARE(pendingDraftExpertProvider().value(), std::optional<Expert>(e));
        QVERIFY(!pendingDraftPromptProvider().value());
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
    }

    // Work that ends after the store is gone changes no provider.
    void summoningAfterTheStoreIsGoneChangesNothing()
    {
        // The expert tab is current before the store goes, so an unchanged tab shows that the
        // summon did not navigate.
        currentNavigationProvider().set(NavigationItem::expert);
        auto *store = new ExpertStoreController(NavigationItem::expert, experttest::startChatWithExpert);
        const Expert e = experttest::expert(QStringLiteral("late"), QStringLiteral("experts/late.md"));
        // The task starts before the store is deleted and finishes only after, so its later steps
        // run with no controller behind them.
        QCoro::Task<> summon = store->summonExpert(e);
        delete store;
        await(std::move(summon));
        // Neither the draft expert nor the tab was touched by the work that outlived the store.
        QVERIFY(!pendingDraftExpertProvider().value());
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::expert);
    }

    void updatingAnOutdatedRoleFile()
    {
        Expert e = experttest::expert(QStringLiteral("ip-counsel"), QStringLiteral("experts/ip-counsel/role.md"));
        auto repository = expertRepositoryProvider().value();
        // Writes the role file for the expert's current version; raising the version afterwards
        // makes the file on disk outdated.
        await(repository->ensureRoleMarkdown(e));
        e.version = QStringLiteral("2");
        QVERIFY(repository->hasUpdate(e));

        ExpertStoreController store(NavigationItem::expert, experttest::startChatWithExpert);
        // Records each snack message; the last one is checked after each update.
        QSignalSpy snacks(&store, &ExpertStoreController::snackBarRequested);
        await(store.updateRole(e));
        // A successful update writes the new version, so no update is pending.
        QVERIFY(!repository->hasUpdate(e));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("已更新「ip-counsel」到最新版本"));

        // From here downloads answer 404, so the next update cannot fetch the file.
        m_service->script({{"path", "/fileStorage/s3/download"}, {"status", 404}, {"bodyText", "gone"}});
        e.version = QStringLiteral("3");
        await(store.updateRole(e));
        // The failed update leaves version 2 on disk, so version 3 is still pending, and the
        // failure message replaces the success one.
        QVERIFY(repository->hasUpdate(e));
        QCOMPARE(snacks.last().first().toString(), QStringLiteral("更新失败，请稍后重试"));
    }

    // Every opening of the tab fetches the list again, once per screen.
    void openingTheTabFetchesTheListOnce()
    {
        const size_t before = m_service->requests().size();
        // Counts only list requests made after this test began.
        const auto lists = [&] { return m_service->requestsTo(QStringLiteral("/orvanta/expert/list"), before).size(); };
        auto &list = expertListProvider();
        (void)list.state();
        // Reading the list provider's state just above is enough to start its first fetch.
        QTRY_COMPARE(lists(), size_t(1));

        ExpertStoreController store(NavigationItem::chat, experttest::startChatWithExpert);
        // Switching to the expert tab fetches again, even though the list is already loaded.
        store.setCurrentNavigationItem(NavigationItem::expert);
        QTRY_COMPARE(lists(), size_t(2));
        // Leaving and at once coming back does not fetch a third time within the 50 ms wait.
        store.setCurrentNavigationItem(NavigationItem::chat);
        store.setCurrentNavigationItem(NavigationItem::expert);
        QTest::qWait(50);
        QCOMPARE(lists(), size_t(2));
        // The list ends up holding the service's catalogue, with contract-reviewer first.
        QTRY_VERIFY(list.state().hasData());
        QCOMPARE(list.state().data->first().expertId, QStringLiteral("contract-reviewer"));
    }
};

ORVANTA_TEST_MAIN(TestExpertStore)
#include "test_expert_store.moc"
