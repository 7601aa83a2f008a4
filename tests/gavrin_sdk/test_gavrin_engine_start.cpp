// The engine's start with the stand-in engine: its thread starts the engine on
// its own, so the engine is up while the application thread is still busy
// with the rest of the start-up; only the answer waits for that thread.
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_test_await.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/test_main.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

class TestGavrinEngineStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsWhileTheApplicationThreadIsBusy()
    {
        gavrintest::enableTrace();
        const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(base);
        QCoro::Task<bool> initialize = GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"));
        // This thread does not go back to its event loop meanwhile: an engine
        // whose start had to be handed over by it would never be called.
        const QDeadlineTimer deadline(10000);
        while (gavrintest::tracedCalls(QStringLiteral("gavrin_init")).isEmpty() && !deadline.hasExpired())
            QThread::msleep(5);
        const QList<Json> inits = gavrintest::tracedCalls(QStringLiteral("gavrin_init"));
        QCOMPARE(inits.size(), 1);
        QCOMPARE(json::textAt(inits.constFirst()["args"], "dbFile"), base + QStringLiteral("/orvanta.db"));
        // The answer is taken on this thread.
        QVERIFY(!GavrinClient::isInitialized());
        QVERIFY(gavrintest::await(std::move(initialize)));
        QVERIFY(GavrinClient::isInitialized());
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_init")).size(), 1);
    }

    void cleanupTestCase() { gavrintest::await(GavrinClient::shutdown()); }
};

ORVANTA_TEST_MAIN(TestGavrinEngineStart)
#include "test_gavrin_engine_start.moc"
