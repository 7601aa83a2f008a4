// A screen's render follows its providers through ui::RenderQueue: several
// changes in one turn of the event loop come to one render, on the next turn.
#include "core/state/provider.h"
#include "core/state/watch.h"
#include "support/test_main.h"
#include "ui/shell/render_queue.h"

#include <QPointer>
#include <memory>

namespace {
ORVANTA_PROVIDER(StateProvider<QString>, caseIdForTest)
ORVANTA_PROVIDER(StateProvider<int>, sessionCountForTest, 0)
ORVANTA_PROVIDER(StateProvider<bool>, collapsedForTest, false)

// What a render read, once per render.
struct Frame {
    QString caseId;
    int sessions = 0;
    bool collapsed = false;
    bool operator==(const Frame &) const = default;
};

Frame readFrame() { return {caseIdForTest().value(), sessionCountForTest().value(), collapsedForTest().value()}; }

void turn() { QCoreApplication::processEvents(); }
} // namespace

class TestRenderQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { ProviderScope::current().reset(); }

    void threeChangesInOneTurnRenderOnce()
    {
        QObject screen;
        QList<Frame> frames;
        auto *render = new ui::RenderQueue(&screen, [&] { frames << readFrame(); });
        render->watch(caseIdForTest, sessionCountForTest, collapsedForTest);
        QVERIFY(frames.isEmpty()); // watching asks for the first render on the next turn
        turn();
        QCOMPARE(frames, QList<Frame>{Frame{}});

        // Each plain watch hears every change; the screen hears the turn.
        int plainCalls = 0;
        watch(caseIdForTest, &screen, [&] { ++plainCalls; });
        watch(sessionCountForTest, &screen, [&] { ++plainCalls; });
        watch(collapsedForTest, &screen, [&] { ++plainCalls; });
        plainCalls = 0;
        caseIdForTest().set(QStringLiteral("case-7"));
        sessionCountForTest().set(3);
        collapsedForTest().set(true);
        render->request(); // and a change that is not a provider's
        QCOMPARE(plainCalls, 3);
        QCOMPARE(frames.size(), 1);
        QVERIFY(render->isPending());
        turn();
        QCOMPARE(frames, (QList<Frame>{Frame{}, Frame{QStringLiteral("case-7"), 3, true}}));
        QVERIFY(!render->isPending());

        // A turn without changes renders nothing.
        turn();
        QCOMPARE(frames.size(), 2);
    }

    void renderNowDropsTheQueuedOne()
    {
        QObject screen;
        int renders = 0;
        auto *render = new ui::RenderQueue(&screen, [&] { ++renders; });
        render->watch(caseIdForTest);
        render->now();
        QCOMPARE(renders, 1);
        turn();
        QCOMPARE(renders, 1);

        caseIdForTest().set(QStringLiteral("a"));
        render->now();
        QCOMPARE(renders, 2);
        turn();
        QCOMPARE(renders, 2);

        // Asked again after rendering now: the queued call renders once more.
        caseIdForTest().set(QStringLiteral("b"));
        render->now();
        caseIdForTest().set(QStringLiteral("c"));
        turn();
        QCOMPARE(renders, 4);
    }

    void screenGoneBeforeTheTurn()
    {
        auto screen = std::make_unique<QObject>();
        int renders = 0;
        QPointer<ui::RenderQueue> render = new ui::RenderQueue(screen.get(), [&] { ++renders; });
        render->watch(caseIdForTest, sessionCountForTest);
        caseIdForTest().set(QStringLiteral("a"));
        screen.reset();
        QVERIFY(!render);
        sessionCountForTest().set(4);
        turn();
        QCOMPARE(renders, 0);
    }

    void renderThatWritesWhatItWatchesRendersOnTheNextTurn()
    {
        QObject screen;
        QList<int> seen;
        auto *render = new ui::RenderQueue(&screen, [&] {
            seen << sessionCountForTest().value();
            if (sessionCountForTest().value() < 2)
                sessionCountForTest().set(sessionCountForTest().value() + 1);
        });
        render->watch(sessionCountForTest);
        render->now();
        QCOMPARE(seen, QList<int>{0}); // no render inside a render
        QTRY_COMPARE(seen, (QList<int>{0, 1, 2}));
        turn();
        QCOMPARE(seen, (QList<int>{0, 1, 2}));
    }

    void followsTheFreshProvidersAfterAReset()
    {
        QObject screen;
        QList<Frame> frames;
        auto *render = new ui::RenderQueue(&screen, [&] { frames << readFrame(); });
        render->watch(caseIdForTest, sessionCountForTest, collapsedForTest);
        caseIdForTest().set(QStringLiteral("before logout"));
        turn();
        QCOMPARE(frames.size(), 1);

        ProviderScope::current().reset(); // logout while the screen still watches
        turn();                           // the watches attach to the fresh providers
        turn();
        QCOMPARE(frames.last(), Frame{}); // one render for all three fresh providers
        QCOMPARE(frames.size(), 2);

        collapsedForTest().set(true);
        sessionCountForTest().set(1);
        turn();
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames.last(), (Frame{QString(), 1, true}));
    }
};

ORVANTA_TEST_MAIN(TestRenderQueue)

#include "test_render_queue.moc"
