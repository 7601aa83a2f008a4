/*
 * Checks the state providers through what they do. A StateProvider holds a value and signals
 * changed only when a write differs. A DerivedProvider recomputes from the providers it lists and
 * cannot be set. An AsyncProvider loads through a coroutine and keeps its last data while
 * reloading. watch calls a function at once and again after each change. The three providers
 * declared here live in the shared ProviderScope, which cleanup resets after every test so each
 * test starts from their initial values. Providers built inside a test die when that test ends.
 */
#include "core/state/provider.h"
#include "core/state/watch.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QSet>
#include <QSignalSpy>
#include <qcoro/qcorotimer.h>

namespace {
// Registered in the current ProviderScope with "__draft__" as its starting value, both at first
// and after each reset; keyLengthForTest lists it as its only dependency, so that one starts at 9,
// the length of "__draft__".
ORVANTA_PROVIDER(StateProvider<QString>, sessionKeyForTest, QStringLiteral("__draft__"))
ORVANTA_PROVIDER(StateProvider<QSet<QString>>, streamingForTest)
ORVANTA_PROVIDER(
    DerivedProvider<int>, keyLengthForTest, [] { return int(sessionKeyForTest().value().size()); },
    std::vector<ProviderBase *>{&sessionKeyForTest()})

template <typename P>
concept Settable = requires(P &p, typename P::ValueType v)
{
    // Holds only for a provider type whose set accepts its ValueType;
    // derivedCannotBeSetFromOutside uses it to prove at compile time that derived providers offer
    // no set.
    p.set(v);
};
using OptionalIntProvider = DerivedProvider<std::optional<int>>;
} // namespace

class TestStateProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test slot, so values written to the scoped providers never carry into the
    // next test.
    void cleanup() { ProviderScope::current().reset(); }

    void valueProviderSignalsOnlyRealChanges()
    {
        auto &key = sessionKeyForTest();
        QCOMPARE(key.value(), QStringLiteral("__draft__"));
        QSignalSpy spy(&key, &ProviderBase::changed);
        // Writing the value already held emits nothing; only the differing write below counts,
        // once.
        key.set(QStringLiteral("__draft__"));
        QCOMPARE(spy.count(), 0);
        key.set(QStringLiteral("agent:main:1"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(sessionKeyForTest().value(), QStringLiteral("agent:main:1"));
    }

    void setValuedStateIsReplaced()
    {
        auto &streaming = streamingForTest();
        const QSet<QString> before = streaming.value();
        // update passes the current set to the function and stores the set it returns, so the copy
        // taken before the call stays empty.
        streaming.update([](const QSet<QString> &s) {
            QSet<QString> next = s;
            next.insert(QStringLiteral("a"));
            return next;
        });
        QVERIFY(before.isEmpty()); // a reader's copy is never edited underneath it
        QCOMPARE(streaming.value(), QSet<QString>{QStringLiteral("a")});
    }

    void scopeResetCreatesAfresh()
    {
        sessionKeyForTest().set(QStringLiteral("x"));
        // After the reset the accessor hands out a fresh provider, back at its initial value.
        ProviderScope::current().reset();
        QCOMPARE(sessionKeyForTest().value(), QStringLiteral("__draft__"));
    }

    void derivedFollowsItsDependencies()
    {
        StateProvider<int> a(2), b(3);
        DerivedProvider<int> sum([&] { return a.value() + b.value(); }, {&a, &b});
        QCOMPARE(sum.value(), 5);
        // The spy starts after the first compute, so only the recompute caused by a.set(10) is
        // counted: 2 + 3 becomes 10 + 3 = 13.
        QSignalSpy spy(&sum, &ProviderBase::changed);
        a.set(10);
        QCOMPARE(sum.value(), 13);
        b.set(b.value()); // no change, no recompute signal
        QCOMPARE(spy.count(), 1);
    }

    void asyncKeepsPreviousValueWhileReloading()
    {
        int calls = 0;
        bool fail = false;
        // Each load bumps calls, waits 20 ms and returns calls * 10, or throws once fail is set,
        // so the first load yields 10 and the second 20; loading already holds right after
        // construction.
        AsyncProvider<int> provider([&]() -> QCoro::Task<int> {
            const int n = ++calls;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (fail)
                throw std::runtime_error("加载失败");
            co_return n * 10;
        });
        QVERIFY(provider.state().loading);
        QCOMPARE(testsupport::await(provider.future()), 10);
        provider.invalidate();
        QVERIFY(provider.state().loading);
        QCOMPARE(provider.state().data, std::optional<int>(10)); // previous value kept
        QCOMPARE(testsupport::await(provider.future()), 20);

        // A failing reload ends loading, stores the exception's text in error and leaves data at
        // the last good value, 20.
        fail = true;
        provider.invalidate();
        QTRY_VERIFY(!provider.state().loading);
        QCOMPARE(provider.state().error, std::optional<QString>(QStringLiteral("加载失败")));
        QCOMPARE(provider.state().data, std::optional<int>(20));
    }

    void asyncDropsAnswersOfOlderLoads()
    {
        int calls = 0;
        AsyncProvider<int> provider([&]() -> QCoro::Task<int> {
            const int n = ++calls;
            // The first load answers last.
            co_await QCoro::sleepFor(std::chrono::milliseconds(n == 1 ? 80 : 10));
            co_return n;
        });
        // The load started first sleeps 80 ms and later ones 10 ms, so the older one answers last;
        // future yields 2 from the newer load, and the 120 ms wait lets the older answer arrive to
        // show it does not replace data.
        provider.invalidate();
        provider.invalidate();
        QCOMPARE(testsupport::await(provider.future()), 2);
        QTest::qWait(120);
        QCOMPARE(provider.state().data, std::optional<int>(2));
    }

    // ---- derived providers ----

    void derivedCannotBeSetFromOutside()
    {
        static_assert(Settable<StateProvider<int>>);
        static_assert(!Settable<DerivedProvider<int>>);
        static_assert(!Settable<OptionalIntProvider>);
    }

    void derivedThroughTwoPathsRecomputesOnce()
    {
        // d depends on a directly and through b; one write of a recomputes d once,
        // and that once already sees b's new value.
        StateProvider<int> a(1);
        DerivedProvider<int> b([&] { return a.value() * 10; }, {&a});
        int runs = 0;
        QList<int> seen;
        DerivedProvider<int> d(
            [&] {
                ++runs;
                seen << a.value() + b.value();
                return a.value() + b.value();
            },
            {&a, &b});
        // The constructor already ran d once, so runs and seen are cleared; a.set(2) must then run
        // d exactly once with b already at 20, giving 2 + 20 = 22.
        runs = 0;
        seen.clear();
        QSignalSpy spy(&d, &ProviderBase::changed);
        a.set(2);
        QCOMPARE(runs, 1);
        QCOMPARE(seen, QList<int>{22});
        QCOMPARE(d.value(), 22);
        QCOMPARE(spy.count(), 1);
    }

    void listenersSeeEveryDerivedValueUpdated()
    {
        StateProvider<int> a(1);
        DerivedProvider<int> twice([&] { return a.value() * 2; }, {&a});
        int seenByListener = 0;
        // The listener is on a, not on twice, yet reads twice inside a's changed handler and must
        // already see 5 * 2 = 10, so derived values are updated before a's listeners run.
        connect(&a, &ProviderBase::changed, this, [&] { seenByListener = twice.value(); });
        a.set(5);
        QCOMPARE(seenByListener, 10);
    }

    // ---- watch ----

    void watchCallsAtOnceAndOnEveryChange()
    {
        auto owner = std::make_unique<QObject>();
        QStringList seen;
        // This form takes the provider's accessor and calls at once with the current value, then
        // after each real change.
        watch(sessionKeyForTest, owner.get(), [&](const QString &key) { seen << key; });
        QCOMPARE(seen, QStringList{"__draft__"});
        sessionKeyForTest().set(QStringLiteral("a"));
        sessionKeyForTest().set(QStringLiteral("a")); // no change, no call
        sessionKeyForTest().set(QStringLiteral("b"));
        QCOMPARE(seen, (QStringList{"__draft__", "a", "b"}));

        // A watch ended early by deleting its link, another without an argument.
        int bare = 0;
        // This form takes the provider itself and a function with no argument, and returns a link;
        // deleting the link ends only this watch, while the first one keeps following.
        QObject *link = watch(sessionKeyForTest(), owner.get(), [&] { ++bare; });
        QCOMPARE(bare, 1);
        delete link;
        sessionKeyForTest().set(QStringLiteral("c"));
        QCOMPARE(bare, 1);
        QCOMPARE(seen.last(), QStringLiteral("c"));
    }

    void watchOfAsyncProviderStartsItsLoad()
    {
        auto owner = std::make_unique<QObject>();
        AsyncProvider<int> provider([]() -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return 7;
        });
        QList<std::pair<bool, std::optional<int>>> seen;
        // Reading the async state for the first call starts the load, yet the watch is called once
        // for it, with loading true and no data, and again when 7 arrives.
        watch(provider, owner.get(), [&](const AsyncValue<int> &s) { seen.append({s.loading, s.data}); });
        QCOMPARE(seen.size(), 1); // once at once, though reading it started the load
        QCOMPARE(seen.first(), std::make_pair(true, std::optional<int>()));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), std::make_pair(false, std::optional<int>(7)));
    }

    void watcherDestroyedBeforeItsProvider()
    {
        int calls = 0;
        auto owner = std::make_unique<QObject>();
        watch(sessionKeyForTest, owner.get(), [&](const QString &) { ++calls; });
        // Destroying the owner ends the watch, so neither the later write nor the reset and its
        // queued events call it; calls stays at the one immediate call.
        owner.reset();
        sessionKeyForTest().set(QStringLiteral("after the owner"));
        ProviderScope::current().reset();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }

    void providerDestroyedBeforeItsWatcher()
    {
        QObject owner;
        int calls = 0;
        {
            StateProvider<int> local(1);
            // Called at once with 1 and again with 2; once local is destroyed at the end of the
            // block, nothing is left to call.
            watch(local, &owner, [&](int) { ++calls; });
            local.set(2);
        }
        QCOMPARE(calls, 2);
        QCoreApplication::processEvents(); // nothing left to call
        QCOMPARE(calls, 2);
    }

    void resetWhileWatchedFollowsTheFreshProvider()
    {
        QObject owner;
        QStringList seen;
        int derivedSeen = 0;
        watch(sessionKeyForTest, &owner, [&](const QString &key) { seen << key; });
        // The derived watch receives the length of the key: "agent:main:1" gives 12.
        watch(keyLengthForTest, &owner, [&](int length) { derivedSeen = length; });
        sessionKeyForTest().set(QStringLiteral("agent:main:1"));
        QCOMPARE(derivedSeen, 12);

        ProviderScope::current().reset(); // logout while widgets still watch
        QCOMPARE(seen.last(), QStringLiteral("agent:main:1"));
        // Watches reattach to the fresh providers only when the event loop runs, so before that
        // seen still ends with the old key; afterwards it gets "__draft__" and the derived watch
        // gets its length, 9.
        QCoreApplication::processEvents();
        QCOMPARE(seen.last(), QStringLiteral("__draft__"));
        QCOMPARE(derivedSeen, 9);

        // The reattached watches follow new writes: "x" is appended and its length, 1, reaches the
        // derived watch.
        sessionKeyForTest().set(QStringLiteral("x"));
        QCOMPARE(seen, (QStringList{"__draft__", "agent:main:1", "__draft__", "x"}));
        QCOMPARE(derivedSeen, 1);

        // Two resets before the loop runs attach once.
        ProviderScope::current().reset();
        // Two resets queued before the loop runs reattach once, so the next write adds one call,
        // not two.
        ProviderScope::current().reset();
        QCoreApplication::processEvents();
        sessionKeyForTest().set(QStringLiteral("y"));
        QCOMPARE(seen.mid(4), (QStringList{"__draft__", "y"}));
    }

    void ownerGoneBeforeTheResetIsHandled()
    {
        auto owner = std::make_unique<QObject>();
        int calls = 0;
        watch(sessionKeyForTest, owner.get(), [&](const QString &) { ++calls; });
        // The reset queues a reattachment, but the owner dies before the loop runs it, so the
        // queued work must find nothing to call.
        ProviderScope::current().reset();
        owner.reset();
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }

    void batchedWritesReachWatchersOnce()
    {
        QObject owner;
        StateProvider<int> a(0), b(0);
        int sumRuns = 0;
        DerivedProvider<int> sum(
            [&] {
                ++sumRuns;
                return a.value() + b.value();
            },
            {&a, &b});
        sumRuns = 0;
        QList<int> aSeen, sumSeen;
        watch(a, &owner, [&](int v) { aSeen << v; });
        watch(sum, &owner, [&](int v) { sumSeen << v; });
        {
            // Inside a batch values change at once while watchers wait; only the end of the outer
            // batch, not the inner one, delivers one call each with the final values, a = 2 and
            // sum = 2 + 6 = 8, and sum's function runs once.
            ProviderBatch step;
            a.set(1);
            a.set(2);
            b.set(5);
            {
                ProviderBatch inner;
                b.set(6);
            }
            QCOMPARE(a.value(), 2);           // values move at once
            QCOMPARE(sumSeen, QList<int>{0}); // listeners wait for the step
        }
        QCOMPARE(aSeen, (QList<int>{0, 2}));
        QCOMPARE(sumSeen, (QList<int>{0, 8}));
        QCOMPARE(sumRuns, 1);
    }

    void resetInsideABatchDropsItsWrites()
    {
        QObject owner;
        QStringList seen;
        watch(sessionKeyForTest, &owner, [&](const QString &key) { seen << key; });
        {
            ProviderBatch step;
            sessionKeyForTest().set(QStringLiteral("lost"));
            // A reset inside an open batch discards the pending write of "lost"; the watcher gets
            // only its first call and the one for the fresh provider once the loop runs.
            ProviderScope::current().reset();
        }
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QStringList{"__draft__", "__draft__"}));
    }
};

ORVANTA_TEST_MAIN(TestStateProviders)
#include "test_state_providers.moc"
