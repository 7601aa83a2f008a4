// The thread inbox: posting order, slices that leave the event loop free
// between them, a handler that runs a local event loop, and closing.
#include "core/util/thread_inbox.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <thread>
#include <vector>

namespace {

void busyFor(qint64 ns)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < ns) {
    }
}

// Runs a local event loop until `handled` holds `count` messages (2 s at
// most), then notes its end as -1.
void runLocalLoopUntil(std::vector<int> &handled, size_t count)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (handled.size() >= count)
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    handled.push_back(-1);
}

} // namespace

class TestThreadInbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A flood posted from another thread all at once is handled in posting
    // order, and a timer of the receiving thread keeps firing while it is.
    void aFloodLeavesTheEventLoopRunning()
    {
        QObject receiver;
        std::vector<int> handled;
        int ticksDuring = 0;
        const int count = 4000;
        auto inbox = ThreadInbox<int>::open(&receiver, [&](int &&n) {
            handled.push_back(n);
            busyFor(50'000); // 0.2 s in all
        });
        QTimer tick;
        connect(&tick, &QTimer::timeout, this,
                [&] { ticksDuring += handled.empty() || int(handled.size()) == count ? 0 : 1; });
        tick.start(5);
        std::thread poster([&] {
            for (int i = 0; i < count; ++i)
                inbox->post(int(i));
        });
        poster.join();
        QTRY_COMPARE_WITH_TIMEOUT(int(handled.size()), count, 10000);
        for (int i = 0; i < count; ++i)
            QCOMPARE(handled[size_t(i)], i);
        QVERIFY2(ticksDuring >= 10, qPrintable(QString::number(ticksDuring)));
        inbox->close();
    }

    // A handler that runs a local event loop still sees the next messages.
    void aLocalEventLoopInAHandlerSeesTheNextMessages()
    {
        QObject receiver;
        std::vector<int> handled;
        std::shared_ptr<ThreadInbox<int>> inbox;
        inbox = ThreadInbox<int>::open(&receiver, [&](int &&n) {
            handled.push_back(n);
            if (n != 0)
                return;
            runLocalLoopUntil(handled, 3);
        });
        for (int i = 0; i < 3; ++i)
            inbox->post(int(i));
        QTRY_COMPARE(handled.size(), size_t(4));
        QCOMPARE(handled, (std::vector<int>{0, 1, 2, -1}));
        inbox->close();
    }

    // A message posted while the receiving thread was busy waits in the inbox
    // while the rest of a slice is still in hand; a handler that then runs a
    // local event loop sees it there too.
    void aLocalEventLoopSeesWhatWasPostedDuringTheLastSlice()
    {
        QObject receiver;
        std::vector<int> handled;
        std::shared_ptr<ThreadInbox<int>> inbox;
        inbox = ThreadInbox<int>::open(&receiver, [&](int &&n) {
            handled.push_back(n);
            if (n == 0) {
                inbox->post(2);
                busyFor((ThreadInbox<int>::kSliceMs + 2) * 1'000'000); // the slice ends after this one
                return;
            }
            if (n != 1)
                return;
            runLocalLoopUntil(handled, 3);
        });
        inbox->post(0);
        inbox->post(1);
        QTRY_COMPARE(handled.size(), size_t(4));
        QCOMPARE(handled, (std::vector<int>{0, 1, 2, -1}));
        inbox->close();
    }

    // Nothing posted after close, nor anything still waiting, is handled.
    void closingDropsWhatWaits()
    {
        QObject receiver;
        std::vector<int> handled;
        std::shared_ptr<ThreadInbox<int>> inbox;
        inbox = ThreadInbox<int>::open(&receiver, [&](int &&n) {
            handled.push_back(n);
            inbox->close();
        });
        for (int i = 0; i < 5; ++i)
            QVERIFY(inbox->post(int(i)));
        QTest::qWait(50);
        QCOMPARE(handled, std::vector<int>{0});
        QVERIFY(!inbox->post(9));
        QVERIFY(inbox->isClosed());
    }
};

ORVANTA_TEST_MAIN(TestThreadInbox)
#include "test_thread_inbox.moc"
