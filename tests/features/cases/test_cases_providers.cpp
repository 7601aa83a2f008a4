/*
 * Exercises the case list notifier against a case store: creating cases with time-based ids,
 * appending sessions concurrently, saving edited copies, deleting, deriving the selected case and
 * the set of linked session ids, and coping with a store that fails. Each test starts from an
 * empty case list set up by init. Most tests go through the shared casesProvider notifier, whose
 * list puts the newest or most recently saved case first and whose writes reach CasesDatabase.
 * storeFailures instead builds its own database and notifier on a temporary path, so it can break
 * the file underneath them.
 */
#include "core/state/provider.h"
#include "features/cases/providers/cases_providers.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/test_main.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>
#include <vector>

using casestest::idsOf;
using casestest::makeCase;
using testsupport::await;

class TestCasesProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function, so each one starts with no cases; the tests compare whole
    // lists and counts and depend on that.
    void init() { casestest::startWithNoCases(); }

    void buildAndCreate()
    {
        // Before any create, both the notifier's current list and the awaited load are empty, as
        // init arranged.
        CasesNotifier &cases = casesProvider();
        QVERIFY(cases.currentCases().isEmpty());
        QVERIFY(await(cases.future()).isEmpty());

        // Wall-clock bounds taken around create; the timestamp embedded in the new id must fall
        // between them.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const CaseInfo made =
            await(cases.create(QStringLiteral("劳动争议"), {QStringLiteral("劳动")}, QStringLiteral("/ws/a")));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // The id is case_ followed by digits only, a microsecond count; for example
        // case_1700000000123456 gives createdAt 1700000000123 after the integer division by 1000
        // below.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^case_(\\d+)$")).match(made.id);
        QVERIFY2(m.hasMatch(), qPrintable(made.id));
        const qint64 micros = m.captured(1).toLongLong();
        QCOMPARE(made.createdAt, micros / 1000);
        QVERIFY(made.createdAt >= before && made.createdAt <= after);
        // A case that has never been edited has the same created and updated time.
        QCOMPARE(made.updatedAt, made.createdAt);
        QVERIFY(made.sessionIds.isEmpty());
        QCOMPARE(made.name, QStringLiteral("劳动争议"));
        QCOMPARE(made.tags, QStringList{QStringLiteral("劳动")});
        QCOMPARE(made.workspaceDir, QStringLiteral("/ws/a"));
        QCOMPARE(cases.currentCases(), QList<CaseInfo>{made});
        // Reading the value through future() leaves it in place.
        QCOMPARE(await(cases.future()), QList<CaseInfo>{made});
        // The list is still in place after the read through future().
        QCOMPARE(cases.currentCases(), QList<CaseInfo>{made});

        // Made within the same microsecond or not, ids never collide.
        const CaseInfo second = await(cases.create(QStringLiteral("b"), {}, QStringLiteral("/ws/b")));
        QVERIFY(second.id != made.id);
        QCOMPARE(idsOf(cases.currentCases()).size(), 2);
        // Consecutive calls must return strictly increasing values.
        QVERIFY(CasesNotifier::nextCaseMicros() < CasesNotifier::nextCaseMicros());
    }

    // Starts a hundred appends without awaiting between them, then awaits them all; every key must
    // land exactly once and in start order, in memory and in what the database reloads, so no
    // append may overwrite another's result.
    void hundredConcurrentAppendsLoseNone()
    {
        CasesNotifier &cases = casesProvider();
        const CaseInfo made = await(cases.create(QStringLiteral("并发"), {}, QStringLiteral("/ws")));
        // Each task is kept here so it can be awaited after all of them have been started.
        std::vector<QCoro::Task<>> running;
        QStringList expected;
        for (int i = 0; i < 100; ++i) {
            expected << QStringLiteral("agent:main:s%1").arg(i);
            running.push_back(cases.appendSession(made.id, expected.last()));
        }
        for (auto &task : running)
            await(std::move(task));
        QCOMPARE(cases.currentCases().first().sessionIds, expected);
        // Reads back from the database itself, proving the order was stored and not only held in
        // memory.
        QCOMPARE(await(CasesDatabase::instance().loadAll()).first().sessionIds, expected);
    }

    void saveKeepsLinksAndMovesToTop()
    {
        CasesNotifier &cases = casesProvider();
        const CaseInfo a = await(cases.create(QStringLiteral("a"), {}, QStringLiteral("/a")));
        const CaseInfo b = await(cases.create(QStringLiteral("b"), {}, QStringLiteral("/b")));
        // b was created later, so it is listed first.
        QCOMPARE(idsOf(cases.currentCases()), (QStringList{b.id, a.id}));

        // The edit dialog holds this copy while a chat of the case is linked.
        const CaseInfo opened = cases.currentCases().last();
        await(cases.appendSession(a.id, QStringLiteral("s1")));
        await(cases.appendSession(b.id, QStringLiteral("s2")));
        await(cases.save(opened.copyWith({.name = QStringLiteral("a2"),
                                          .workspaceDir = QStringLiteral("/a2"),
                                          .tags = QStringList{QStringLiteral("t")}})));
        const QList<CaseInfo> now = cases.currentCases();
        // Saving moves a to the top even though b's link was added after the copy of a was taken.
        QCOMPARE(idsOf(now), (QStringList{a.id, b.id}));
        QCOMPARE(now.first().name, QStringLiteral("a2"));
        QCOMPARE(now.first().workspaceDir, QStringLiteral("/a2"));
        QCOMPARE(now.first().tags, QStringList{QStringLiteral("t")});
        // The link added after the copy survives the save: the copy's empty sessionIds does not
        // overwrite the stored s1.
        QCOMPARE(now.first().sessionIds, QStringList{QStringLiteral("s1")});
        // An edit keeps the creation time, and the saved case's update time is at least that of
        // the case below it.
        QCOMPARE(now.first().createdAt, a.createdAt);
        QVERIFY(now.first().updatedAt >= now.last().updatedAt);

        // Unlinking the only session leaves an empty list; deleting the case then leaves only b.
        await(cases.removeSession(a.id, QStringLiteral("s1")));
        QVERIFY(cases.currentCases().first().sessionIds.isEmpty());
        await(cases.deleteCase(a.id));
        QCOMPARE(idsOf(cases.currentCases()), QStringList{b.id});
    }

    void selectedCase()
    {
        // Inserted directly into the database rather than through the notifier, so the provider
        // can only learn of it by loading.
        const CaseInfo a = await(CasesDatabase::instance().insertNew(makeCase(QStringLiteral("case_1")))).first();
        // Selected before the list was read: found once it has loaded.
        ProviderScope::current().reset();
        selectedCaseIdProvider().set(a.id);
        // The database thread may already have answered; only while the list is
        // still loading must nothing be selected.
        if (casesProvider().state().loading)
            QCOMPARE(selectedCaseProvider().value(), std::nullopt);
        await(casesProvider().future());
        // Once loading ends, the stored id resolves to the inserted case.
        QCOMPARE(selectedCaseProvider().value(), std::optional<CaseInfo>(a));

        // An id that matches no case gives no selected case.
        selectedCaseIdProvider().set(QStringLiteral("case_unknown"));
        QCOMPARE(selectedCaseProvider().value(), std::nullopt);
        selectedCaseIdProvider().set(a.id);
        // Deleting the selected case clears the derived value even though the id is still set.
        await(casesProvider().deleteCase(a.id));
        QCOMPARE(selectedCaseProvider().value(), std::nullopt);
        selectedCaseIdProvider().set(std::nullopt);
        QCOMPARE(selectedCaseProvider().value(), std::nullopt);
    }

    void caseSessionIds()
    {
        CasesNotifier &cases = casesProvider();
        // With no cases, the set of linked session ids is empty.
        QVERIFY(caseSessionIdsProvider().value().isEmpty());
        const CaseInfo a = await(cases.create(QStringLiteral("a"), {}, QStringLiteral("/a")));
        const CaseInfo b = await(cases.create(QStringLiteral("b"), {}, QStringLiteral("/b")));
        await(cases.appendSession(a.id, QStringLiteral("s1")));
        await(cases.appendSession(a.id, QStringLiteral("   ")));
        await(cases.appendSession(b.id, QStringLiteral(" s2 ")));
        await(cases.appendSession(b.id, QStringLiteral("s1")));
        // The set is the union over all cases: the all-blank key never appears, the key padded
        // with spaces is kept as it is, and s1, linked to both cases, appears once.
        QCOMPARE(caseSessionIdsProvider().value(), (QSet<QString>{QStringLiteral("s1"), QStringLiteral(" s2 ")}));
    }

    void storeFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvanta_cases.db"));

        // A first load that fails leaves the error state, read as no cases.
        QVERIFY(QDir().mkpath(path));
        {
            CasesDatabase broken(path);
            CasesNotifier notifier(broken);
            // The load runs asynchronously, so the test polls until loading ends before it reads
            // the error.
            QTRY_VERIFY(!notifier.state().loading);
            QVERIFY(notifier.state().error.has_value());
            QVERIFY(notifier.currentCases().isEmpty());
        }
        QVERIFY(QDir(path).removeRecursively());

        // A failing write keeps the previous list and reaches the caller.
        CasesDatabase store(path);
        CasesNotifier notifier(store);
        const CaseInfo made = await(notifier.create(QStringLiteral("a"), {}, QStringLiteral("/a")));
        // Closing the store, then replacing the file with a directory, makes every later write
        // fail.
        await(store.close());
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        QSignalSpy changes(&notifier, &ProviderBase::changed);
        QVERIFY_THROWS_EXCEPTION(CasesStoreError,
                                 await(notifier.create(QStringLiteral("b"), {}, QStringLiteral("/b"))));
        QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(notifier.appendSession(made.id, QStringLiteral("s"))));
        QVERIFY_THROWS_EXCEPTION(CasesStoreError, await(notifier.save(made)));
        // No changed signal was emitted: a failed write publishes nothing.
        QCOMPARE(changes.count(), 0);
        // The list still holds only the case made before the break.
        QCOMPARE(notifier.currentCases(), QList<CaseInfo>{made});
    }
};

ORVANTA_TEST_MAIN(TestCasesProviders)
#include "test_cases_providers.moc"
