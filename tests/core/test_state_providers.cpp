#include "core/state/provider.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <qcoro/qcorotimer.h>
#include <QSet>

namespace {
ORVANTA_PROVIDER(StateProvider<QString>, sessionKeyForTest, QStringLiteral("__draft__"))
ORVANTA_PROVIDER(StateProvider<QSet<QString>>, streamingForTest)
} // namespace

class TestStateProviders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { ProviderScope::current().reset(); }

    void valueProviderSignalsOnlyRealChanges()
    {
        auto &key = sessionKeyForTest();
        QCOMPARE(key.value(), QStringLiteral("__draft__"));
        QSignalSpy spy(&key, &ProviderBase::changed);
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
        streaming.update([](const QSet<QString> &s) {
            QSet<QString> next = s;
            next.insert(QStringLiteral("a"));
            return next;
        });
        QVERIFY(before.isEmpty());  // a reader's copy is never edited underneath it
        QCOMPARE(streaming.value(), QSet<QString>{QStringLiteral("a")});
    }

    void scopeResetCreatesAfresh()
    {
        sessionKeyForTest().set(QStringLiteral("x"));
        ProviderScope::current().reset();
        QCOMPARE(sessionKeyForTest().value(), QStringLiteral("__draft__"));
    }

    void derivedFollowsItsDependencies()
    {
        StateProvider<int> a(2), b(3);
        DerivedProvider<int> sum([&] { return a.value() + b.value(); }, {&a, &b});
        QCOMPARE(sum.value(), 5);
        QSignalSpy spy(&sum, &ProviderBase::changed);
        a.set(10);
        QCOMPARE(sum.value(), 13);
        b.set(b.value());  // no change, no recompute signal
        QCOMPARE(spy.count(), 1);
    }

    void asyncKeepsPreviousValueWhileReloading()
    {
        int calls = 0;
        bool fail = false;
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
        QCOMPARE(provider.state().data, std::optional<int>(10));  // previous value kept
        QCOMPARE(testsupport::await(provider.future()), 20);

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
        provider.invalidate();
        provider.invalidate();
        QCOMPARE(testsupport::await(provider.future()), 2);
        QTest::qWait(120);
        QCOMPARE(provider.state().data, std::optional<int>(2));
    }
};

ORVANTA_TEST_MAIN(TestStateProviders)
#include "test_state_providers.moc"
