#include "core/state/provider.h"
#include "features/cases/cases_test_support.h"
#include "features/cases/providers/case_entry.h"
#include "features/cases/providers/cases_providers.h"
#include "support/async_wait.h"
#include "core/navigation/navigation_item.h"
#include "features/chat/providers/chat_state_providers.h"
#include "support/test_main.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>
#include <vector>

using casestest::idsOf;
using testsupport::await;

namespace {

CaseInfo caseWith(const QString &id, QStringList sessions)
{
    CaseInfo c;
    c.id = id;
    c.sessionIds = std::move(sessions);
    return c;
}

} // namespace

class TestCasesProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        ProviderScope::current().reset();
        CasesRepository &store = CasesRepository::instance();
        for (const CaseInfo &c : await(store.loadAll()))
            await(store.deleteCase(c.id));
    }

    void buildAndCreate()
    {
        CasesNotifier &cases = casesProvider();
        QVERIFY(cases.currentCases().isEmpty());
        QVERIFY(await(cases.future()).isEmpty());

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const CaseInfo made = await(cases.create(QStringLiteral("劳动争议"), {QStringLiteral("劳动")}, QStringLiteral("/ws/a")));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^case_(\\d+)$")).match(made.id);
        QVERIFY2(m.hasMatch(), qPrintable(made.id));
        const qint64 micros = m.captured(1).toLongLong();
        QCOMPARE(made.createdAt, micros / 1000);
        QVERIFY(made.createdAt >= before && made.createdAt <= after);
        QCOMPARE(made.updatedAt, made.createdAt);
        QVERIFY(made.sessionIds.isEmpty());
        QCOMPARE(made.name, QStringLiteral("劳动争议"));
        QCOMPARE(made.tags, QStringList{QStringLiteral("劳动")});
        QCOMPARE(made.workspaceDir, QStringLiteral("/ws/a"));
        QCOMPARE(cases.currentCases(), QList<CaseInfo>{made});
        // Reading the value through future() leaves it in place.
        QCOMPARE(await(cases.future()), QList<CaseInfo>{made});
        QCOMPARE(cases.currentCases(), QList<CaseInfo>{made});

        // Made within the same microsecond or not, ids never collide.
        const CaseInfo second = await(cases.create(QStringLiteral("b"), {}, QStringLiteral("/ws/b")));
        QVERIFY(second.id != made.id);
        QCOMPARE(idsOf(cases.currentCases()).size(), 2);
        QVERIFY(CasesNotifier::nextCaseMicros() < CasesNotifier::nextCaseMicros());
    }

    void hundredConcurrentAppendsLoseNone()
    {
        CasesNotifier &cases = casesProvider();
        const CaseInfo made = await(cases.create(QStringLiteral("并发"), {}, QStringLiteral("/ws")));
        std::vector<QCoro::Task<>> running;
        QStringList expected;
        for (int i = 0; i < 100; ++i) {
            expected << QStringLiteral("agent:main:s%1").arg(i);
            running.push_back(cases.appendSession(made.id, expected.last()));
        }
        for (auto &task : running)
            await(std::move(task));
        QCOMPARE(cases.currentCases().first().sessionIds, expected);
        QCOMPARE(await(CasesRepository::instance().loadAll()).first().sessionIds, expected);
    }

    void saveKeepsLinksAndMovesToTop()
    {
        CasesNotifier &cases = casesProvider();
        const CaseInfo a = await(cases.create(QStringLiteral("a"), {}, QStringLiteral("/a")));
        const CaseInfo b = await(cases.create(QStringLiteral("b"), {}, QStringLiteral("/b")));
        QCOMPARE(idsOf(cases.currentCases()), (QStringList{b.id, a.id}));

        // The edit dialog holds this copy while a chat of the case is linked.
        const CaseInfo opened = cases.currentCases().last();
        await(cases.appendSession(a.id, QStringLiteral("s1")));
        await(cases.appendSession(b.id, QStringLiteral("s2")));
        await(cases.save(opened.copyWith(QStringLiteral("a2"), QStringLiteral("/a2"), QStringList{QStringLiteral("t")})));
        const QList<CaseInfo> now = cases.currentCases();
        QCOMPARE(idsOf(now), (QStringList{a.id, b.id}));
        QCOMPARE(now.first().name, QStringLiteral("a2"));
        QCOMPARE(now.first().workspaceDir, QStringLiteral("/a2"));
        QCOMPARE(now.first().tags, QStringList{QStringLiteral("t")});
        QCOMPARE(now.first().sessionIds, QStringList{QStringLiteral("s1")});
        QCOMPARE(now.first().createdAt, a.createdAt);
        QVERIFY(now.first().updatedAt >= now.last().updatedAt);

        await(cases.removeSession(a.id, QStringLiteral("s1")));
        QVERIFY(cases.currentCases().first().sessionIds.isEmpty());
        await(cases.deleteCase(a.id));
        QCOMPARE(idsOf(cases.currentCases()), QStringList{b.id});
    }

    void selectedCase()
    {
        const CaseInfo a = await(CasesRepository::instance().insertNew(
                                     caseWith(QStringLiteral("case_1"), {})))
                               .first();
        // Selected before the list was read: found once it has loaded.
        ProviderScope::current().reset();
        selectedCaseIdProvider().set(a.id);
        // The database thread may already have answered; only while the list is
        // still loading must nothing be selected.
        if (casesProvider().state().loading)
            QCOMPARE(selectedCaseProvider().value(), std::nullopt);
        await(casesProvider().future());
        QCOMPARE(selectedCaseProvider().value(), std::optional<CaseInfo>(a));

        selectedCaseIdProvider().set(QStringLiteral("case_unknown"));
        QCOMPARE(selectedCaseProvider().value(), std::nullopt);
        selectedCaseIdProvider().set(a.id);
        await(casesProvider().deleteCase(a.id));
        QCOMPARE(selectedCaseProvider().value(), std::nullopt);
        selectedCaseIdProvider().set(std::nullopt);
        QCOMPARE(selectedCaseProvider().value(), std::nullopt);
    }

    void caseSessionIds()
    {
        CasesNotifier &cases = casesProvider();
        QVERIFY(caseSessionIdsProvider().value().isEmpty());
        const CaseInfo a = await(cases.create(QStringLiteral("a"), {}, QStringLiteral("/a")));
        const CaseInfo b = await(cases.create(QStringLiteral("b"), {}, QStringLiteral("/b")));
        await(cases.appendSession(a.id, QStringLiteral("s1")));
        await(cases.appendSession(a.id, QStringLiteral("   ")));
        await(cases.appendSession(b.id, QStringLiteral(" s2 ")));
        await(cases.appendSession(b.id, QStringLiteral("s1")));
        QCOMPARE(caseSessionIdsProvider().value(), (QSet<QString>{QStringLiteral("s1"), QStringLiteral(" s2 ")}));
    }

    void enterCase()
    {
        QSignalSpy expandedChanges(&expandedCaseIdsProvider(), &ProviderBase::changed);
        expandedCaseIdsProvider().set({QStringLiteral("case_other")});
        chatSessionKeyProvider().set(QStringLiteral("agent:main:9"));
        const int signalBefore = chatNewSessionSignalProvider().value();
        // Record the order in which the five providers change.
        QStringList order;
        auto record = [&order](ProviderBase &p, const char *name) {
            QObject::connect(&p, &ProviderBase::changed, &p, [&order, name] { order << QLatin1String(name); });
        };
        record(selectedCaseIdProvider(), "selected");
        record(currentNavigationProvider(), "navigation");
        record(chatSessionKeyProvider(), "key");
        record(chatNewSessionSignalProvider(), "signal");
        record(expandedCaseIdsProvider(), "expanded");
        enterCaseForNewChat(QStringLiteral("case_1"));
        QCOMPARE(order, (QStringList{"selected", "navigation", "key", "signal", "expanded"}));
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QCOMPARE(chatNewSessionSignalProvider().value(), signalBefore + 1);
        QCOMPARE(selectedCaseIdProvider().value(), std::optional<QString>(QStringLiteral("case_1")));
        QCOMPARE(expandedCaseIdsProvider().value(),
                 (QSet<QString>{QStringLiteral("case_other"), QStringLiteral("case_1")}));
        QCOMPARE(expandedChanges.count(), 2);
        // Entering an expanded case again leaves the set as it was.
        enterCaseForNewChat(QStringLiteral("case_1"));
        QCOMPARE(expandedCaseIdsProvider().value(),
                 (QSet<QString>{QStringLiteral("case_other"), QStringLiteral("case_1")}));
        QCOMPARE(expandedChanges.count(), 2);
        QCOMPARE(chatNewSessionSignalProvider().value(), signalBefore + 2);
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
        QCOMPARE(currentSessionCaseProvider().value()->id, other.id);
        chatSessionKeyProvider().set(QStringLiteral("agent:main:7"));
        QCOMPARE(currentSessionCaseProvider().value()->id, owner.id);
        chatSessionKeyProvider().set(QStringLiteral("agent:main:8"));
        QVERIFY(!currentSessionCaseProvider().value().has_value());
        // The session moves to the other case: the owner follows.
        testsupport::await(cases.removeSession(owner.id, QStringLiteral("agent:main:8")));
        testsupport::await(cases.appendSession(other.id, QStringLiteral("agent:main:8")));
        QCOMPARE(currentSessionCaseProvider().value()->id, other.id);
    }

    void currentSessionCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("expected"); // "" for none
        QTest::newRow("draft follows selection") << "__draft__" << true << "sel";
        QTest::newRow("draft without selection") << "__draft__" << false << "";
        QTest::newRow("empty key follows selection") << "" << true << "sel";
        QTest::newRow("blank key follows selection") << "   " << true << "sel";
        QTest::newRow("padded draft follows selection") << " __draft__ " << true << "sel";
        QTest::newRow("owner of the key, first in list order") << "k1" << true << "a";
        QTest::newRow("key is trimmed") << "  k2 " << false << "b";
        QTest::newRow("unknown key ignores selection") << "k9" << true << "";
    }

    void currentSessionCase()
    {
        QFETCH(QString, key);
        QFETCH(bool, selected);
        QFETCH(QString, expected);
        const QList<CaseInfo> cases{caseWith(QStringLiteral("a"), {QStringLiteral("k0"), QStringLiteral("k1")}),
                                    caseWith(QStringLiteral("b"), {QStringLiteral("k1"), QStringLiteral("k2")})};
        const std::optional<CaseInfo> sel =
            selected ? std::optional<CaseInfo>(caseWith(QStringLiteral("sel"), {})) : std::nullopt;
        const std::optional<CaseInfo> got = resolveCurrentSessionCase(key, cases, sel);
        QCOMPARE(got ? got->id : QString(), expected);
    }

    void storeFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvanta_cases.db"));

        // A first load that fails leaves the error state, read as no cases.
        QVERIFY(QDir().mkpath(path));
        {
            CasesRepository broken(path);
            CasesNotifier notifier(broken);
            QTRY_VERIFY(!notifier.state().loading);
            QVERIFY(notifier.state().error.has_value());
            QVERIFY(notifier.currentCases().isEmpty());
        }
        QVERIFY(QDir(path).removeRecursively());

        // A failing write keeps the previous list and reaches the caller.
        CasesRepository store(path);
        CasesNotifier notifier(store);
        const CaseInfo made = await(notifier.create(QStringLiteral("a"), {}, QStringLiteral("/a")));
        await(store.close());
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        QSignalSpy changes(&notifier, &ProviderBase::changed);
        QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(notifier.create(QStringLiteral("b"), {}, QStringLiteral("/b"))));
        QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(notifier.appendSession(made.id, QStringLiteral("s"))));
        QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(notifier.save(made)));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(notifier.currentCases(), QList<CaseInfo>{made});
    }
};

ORVANTA_TEST_MAIN(TestCasesProviders)
#include "test_cases_providers.moc"
