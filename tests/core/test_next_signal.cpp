#include "core/util/completion.h"
#include "core/util/next_signal.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QThread>
#include <QTimer>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void value(int v);
    void pair(int a, QString b);
    void bare();
};

namespace {
QCoro::Task<std::optional<int>> nextValue(Emitter *emitter, std::chrono::milliseconds limit = -1ms)
{
    co_return co_await nextSignal(emitter, &Emitter::value, limit);
}
} // namespace

class TestNextSignal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Emissions that pile up in one go end one wait; none of them reaches a
    // wait that starts afterwards (with a queued call per emission, the later
    // ones landed on whatever took the finished coroutine's place).
    void onlyTheFirstEmissionCounts()
    {
        Emitter emitter;
        for (int round = 0; round < 50; ++round) {
            std::vector<int> seen;
            auto first = [&]() -> QCoro::Task<> {
                seen.push_back((co_await nextSignal(&emitter, &Emitter::value)).value_or(-1));
                // A new wait right away, on the same signal, of the same size.
                seen.push_back((co_await nextSignal(&emitter, &Emitter::value)).value_or(-1));
            };
            QTimer::singleShot(0, &emitter, [&] {
                Q_EMIT emitter.value(1);
                Q_EMIT emitter.value(2);
                Q_EMIT emitter.value(3);
                QTimer::singleShot(5, &emitter, [&] { Q_EMIT emitter.value(4); });
            });
            testsupport::await(first());
            QCOMPARE(seen, (std::vector<int>{1, 4}));
        }
    }

    // An emission and the time limit falling due in the same turn of the loop
    // end the wait once, and leave nothing behind for the next one.
    void limitAndEmissionTogether()
    {
        Emitter emitter;
        for (int round = 0; round < 20; ++round) {
            auto both = [&]() -> QCoro::Task<std::vector<int>> {
                QTimer::singleShot(1, &emitter, [&] {
                    QThread::msleep(5); // the limit is due by now too
                    Q_EMIT emitter.value(7);
                    Q_EMIT emitter.value(8);
                });
                std::vector<int> out;
                out.push_back((co_await nextValue(&emitter, 1ms)).value_or(-1));
                QTimer::singleShot(20, &emitter, [&] { Q_EMIT emitter.value(9); });
                out.push_back((co_await nextValue(&emitter, 2s)).value_or(-1));
                co_return out;
            };
            const auto seen = testsupport::await(both());
            QVERIFY2(seen.front() == 7 || seen.front() == -1, qPrintable(QString::number(seen.front())));
            QCOMPARE(seen.back(), 9);
        }
    }

    void argumentsAndLimits()
    {
        Emitter emitter;
        QTimer::singleShot(0, &emitter, [&] { Q_EMIT emitter.pair(3, QStringLiteral("案")); });
        const auto pair = testsupport::await([&]() -> QCoro::Task<std::optional<std::tuple<int, QString>>> {
            co_return co_await nextSignal(&emitter, &Emitter::pair);
        }());
        QVERIFY(pair);
        QCOMPARE(std::get<0>(*pair), 3);
        QCOMPARE(std::get<1>(*pair), QStringLiteral("案"));

        QTimer::singleShot(0, &emitter, [&] { Q_EMIT emitter.bare(); });
        QVERIFY(testsupport::await(
            [&]() -> QCoro::Task<bool> { co_return (co_await nextSignal(&emitter, &Emitter::bare)).has_value(); }()));

        QVERIFY(!testsupport::await(nextValue(&emitter, 10ms)));
    }

    // An object that goes away ends the wait, empty; one that is already gone
    // does not suspend at all.
    void objectGoneEndsTheWait()
    {
        auto *emitter = new Emitter;
        QTimer::singleShot(0, emitter, [emitter] { delete emitter; });
        QVERIFY(!testsupport::await(nextValue(emitter)));

        QPointer<Emitter> gone(new Emitter);
        delete gone.data();
        QVERIFY(!testsupport::await(nextValue(gone.data())));
    }

    // An emission on another thread resumes the coroutine on its own thread.
    void emissionFromAnotherThread()
    {
        Emitter emitter;
        QThread *const home = QThread::currentThread();
        std::unique_ptr<QThread> worker(QThread::create([&emitter] {
            QThread::msleep(10);
            Q_EMIT emitter.value(11);
        }));
        const auto result = testsupport::await([&]() -> QCoro::Task<std::pair<int, bool>> {
            worker->start();
            const auto v = co_await nextValue(&emitter, 5s);
            co_return std::pair{v.value_or(-1), QThread::currentThread() == home};
        }());
        worker->wait();
        QCOMPARE(result.first, 11);
        QVERIFY(result.second);
    }

    // Several waiters each get the answer; a wait that timed out is followed by
    // one that reads the answer once it comes; a settlement from another thread
    // is carried over.
    void completionWaiters()
    {
        const auto answer = Completion<int>::create();
        std::vector<int> got;
        const auto waiter = [&]() -> QCoro::Task<> { got.push_back(co_await Completion<int>::wait(answer)); };
        auto a = waiter();
        auto b = waiter();
        QVERIFY(!testsupport::await(Completion<int>::waitFor(answer, 5ms)));
        std::thread settler([answer] { answer->resolve(42); });
        settler.join();
        QVERIFY(testsupport::await(Completion<int>::waitFor(answer, 5s)));
        QTRY_COMPARE(got.size(), std::size_t(2));
        QCOMPARE(got, (std::vector<int>{42, 42}));
        QCOMPARE(testsupport::await(Completion<int>::wait(answer)), 42);
    }
};

ORVANTA_TEST_MAIN(TestNextSignal)
#include "test_next_signal.moc"
