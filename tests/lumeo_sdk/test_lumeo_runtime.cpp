// The knowledge index runtime against the stand-in engine library, loaded by
// its file name from the build's bin folder.
#include "core/logging/app_logger.h"
#include "lumeo_sdk/lumeo_binding.h"
#include "lumeo_sdk/lumeo_client.h"
#include "lumeo_sdk/lumeo_exception.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "lumeo_sdk/lumeo_test_support.h"
#include "services/lumeo_workspace/lumeo_workspace_manager.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/test_main.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for each QTest::qWaitFor below; indexing results and folder-watch
// events arrive asynchronously, so every wait on engine state is capped at twenty seconds instead
// of blocking forever.
constexpr int kWaitMs = 20000;

// The token is taken by value so it stays alive across the coroutine's suspension; the three
// provider sections built from it go to initialize in the order file parser, embedding, reranker,
// and the result tells whether the runtime came up.
QCoro::Task<bool> initializeWithToken(QString token)
{
    const Json configs = buildLumeoProviderConfigs(token);
    co_return co_await LumeoRuntime::initialize(configs["fileParser"], configs["embedding"], configs["reranker"]);
}

// Every search stage and output switch is on, with fixed per-stage caps of 20 exact, 20 vector and
// 10 rerank; only the final result count varies, so a test that clears one flag afterwards changes
// exactly one stage.
LumeoSearchOptions searchOptions(qint64 limit)
{
    LumeoSearchOptions o;
    o.limit = limit;
    o.exactLimit = 20;
    o.vectorLimit = 20;
    o.rerankLimit = 10;
    o.enableTextSearch = true;
    o.enableVectorSearch = true;
    o.enableRerank = true;
    o.includeText = true;
    o.includeScores = true;
    return o;
}

// The smallest request payload: an object holding only a clientId string, used to drive
// LumeoRuntime::request directly without a LumeoClient.
Json clientData(const QString &clientId)
{
    Json data = Json::object();
    data["clientId"] = json::toStd(clientId);
    return data;
}

} // namespace

class TestLumeoRuntime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests; the variable is set before any test starts a runtime. The check
    // fails early when the engine library is absent from the bin folder, rather than letting every
    // later test fail less clearly.
    void initTestCase()
    {
        // The stand-in looks at its folders often, so changes show quickly.
        qputenv("LUMEO_POLL_INTERVAL_MS", "50");
        QVERIFY(QFile::exists(testsupport::binDir() + QStringLiteral("/liblumeo_c.so")));
    }

    // Runs after every test, including a failed one: disposes the runtime, waits up to ten seconds
    // for retired workers and requires zero live ones, so no test inherits a worker. Restoring the
    // default library name undoes the override made in missingLibraryIsAnErrorNotACrash even if
    // that test stopped midway.
    void cleanup()
    {
        testsupport::await(LumeoRuntime::dispose());
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 0);
        LumeoBinding::setLibraryFileNameForTesting(QString::fromLatin1(LumeoBinding::kDefaultLibraryFileName));
    }

    // Without initialize, both the raw request path and LumeoClient::open fail with this same
    // text.
    void requestsNeedAnInitializedRuntime()
    {
        const QString expected = QStringLiteral("Lumeo is not initialized. Call LumeoRuntime.initialize() first.");
        QCOMPARE(lumeotest::failureText(LumeoRuntime::request(LumeoWorkerMessageType::status, clientData("c"))),
                 expected);
        QCOMPARE(lumeotest::failureText(LumeoClient::open(QStringLiteral("/tmp"), {})), expected);
    }

    // Pointing the binding at a file that does not exist makes initialize report false instead of
    // aborting the process; the missing file name must appear in the console log.
    void missingLibraryIsAnErrorNotACrash()
    {
        LumeoBinding::setLibraryFileNameForTesting(QStringLiteral("liblumeo_absent_for_test.so"));
        QVERIFY(!testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        QVERIFY(!LumeoRuntime::isInitialized());
        QVERIFY(testsupport::consoleLog().contains("liblumeo_absent_for_test.so"));
        // The failed start left nothing running, and a later start works.
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        // Restored here rather than left to cleanup, so the second initialize in this test loads
        // the real library.
        LumeoBinding::setLibraryFileNameForTesting(QString::fromLatin1(LumeoBinding::kDefaultLibraryFileName));
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
    }

    // Empty objects for all three provider sections are rejected while the context is created, and
    // the runtime stays uninitialized.
    void invalidProviderConfigurationFailsTheStart()
    {
        QVERIFY(!testsupport::await(LumeoRuntime::initialize(Json::object(), Json::object(), Json::object())));
        QVERIFY(!LumeoRuntime::isInitialized());
        QVERIFY(
            testsupport::consoleLog().contains("Failed to initialize Lumeo context: invalid provider configuration"));
    }

    // Both calls are made before either is awaited, so the two starts overlap; a count of one live
    // worker shows the second joined the first instead of creating its own.
    void overlappingInitializationsShareOneWorker()
    {
        auto first = initializeWithToken(QStringLiteral("tok"));
        auto second = initializeWithToken(QStringLiteral("tok"));
        QVERIFY(testsupport::await(std::move(first)));
        QVERIFY(testsupport::await(std::move(second)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 1);
        // Already initialised: true at once, still one worker.
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 1);
    }

    // dispose retires the old worker and the next initialize creates a new one; waiting for
    // retired workers before counting makes the expected count exactly one, the fresh worker.
    void initializeAfterDisposeStartsAFreshWorker()
    {
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        testsupport::await(LumeoRuntime::dispose());
        QVERIFY(!LumeoRuntime::isInitialized());
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 1);
    }

    // Indexes a temporary folder holding a non-ASCII subfolder and file name, an English note, and
    // a node_modules file with the same marker word as the contract, then searches it, watches a
    // later file appear, and finally stops the client.
    void indexesAFolderAndSearchesIt()
    {
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath("合同/租赁合同.md"),
                               "# 租赁合同\n\n出租方与承租方约定 zephyrquartz 条款。\n");
        testsupport::writeFile(dir.filePath("notes.txt"), "Meeting notes about the harbour lease.\n");
        // Same marker as the lease contract; if this folder were indexed, the search below would
        // return two results instead of one.
        testsupport::writeFile(dir.filePath("node_modules/skip.txt"), "zephyrquartz must not be indexed here\n");
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));

        QList<LumeoKnowledgeStatus> events;
        // The callback captures events by reference; events is declared before client, so it
        // outlives the client that calls back into it.
        auto client = testsupport::await(
            LumeoClient::open(dir.path(), [&events](const LumeoKnowledgeStatus &s) { events.append(s); }));
        QVERIFY(!client->clientId().isEmpty());
        testsupport::await(client->start());
        // Polls until the engine reports running, at least the two indexable files, no scan in
        // progress and nothing pending; each poll awaits a full status round trip.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const LumeoIndexStatus s = testsupport::await(client->status());
                return s.running && s.indexedFileCount >= 2 && !s.scanning && s.pendingCount == 0;
            },
            kWaitMs));
        // Status events arrive apart from status replies, so this wait is needed before checking
        // that every event carries this client's id.
        QVERIFY(QTest::qWaitFor([&] { return !events.isEmpty(); }, kWaitMs));
        for (const LumeoKnowledgeStatus &e : events)
            QCOMPARE(e.clientId.value_or(QString()), client->clientId());

        const LumeoSearchResponse found =
            testsupport::await(client->search(QStringLiteral("zephyrquartz"), searchOptions(5)));
        QCOMPARE(found.query, QStringLiteral("zephyrquartz"));
        // Exactly one hit: once node_modules is excluded, only the lease contract holds the
        // marker.
        QCOMPARE(found.results.size(), size_t(1));
        // text(5) renders at most five results; the prefix pins the two header lines and the first
        // numbered entry, and the title check confirms the hit is the contract file.
        const QString text = found.text(5);
        QVERIFY2(text.startsWith(QStringLiteral("Query: zephyrquartz\nRelevant workspace context:\n[1] ")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("租赁合同")), qPrintable(text));

        const LumeoSearchResponse none =
            testsupport::await(client->search(QStringLiteral("xylophoneabsent"), searchOptions(5)));
        // With no hits, the rendering is the query line plus a fixed no-match line, without the
        // "Relevant workspace context" header.
        QCOMPARE(none.text(5), QStringLiteral("Query: xylophoneabsent\nNo matching workspace context found."));

        // A file added afterwards is searchable once its status event has come.
        events.clear();
        // Written after indexing settled, so only the folder watch can pick it up; the first wait
        // looks for an event whose path ends with later.md, and the search is then retried in a
        // loop rather than run once.
        testsupport::writeFile(dir.filePath("later.md"), "A brand new paragraph mentioning quillfeather.\n");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(events.begin(), events.end(), [](const LumeoKnowledgeStatus &s) {
                    return s.path.value_or(QString()).endsWith(QStringLiteral("later.md"));
                });
            },
            kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !testsupport::await(client->search(QStringLiteral("quillfeather"), searchOptions(5)))
                            .results.empty();
            },
            kWaitMs));

        // -4 reads "not implemented", with the engine's last error after it.
        LumeoSearchOptions vectorOnly = searchOptions(5);
        // Clearing text search leaves vector search as the only stage, which this engine refuses;
        // the expected text follows callFailure's format of status name, code, then last error.
        vectorOnly.enableTextSearch = false;
        QCOMPARE(lumeotest::failureText(client->search(QStringLiteral("zephyrquartz"), vectorOnly)),
                 QStringLiteral(
                     "Lumeo call failed: not implemented (code: -4): vector search is not available in this engine"));

        // After stop the client still answers status, now with running false; dispose comes last.
        testsupport::await(client->stop());
        QVERIFY(!testsupport::await(client->status()).running);
        client->dispose();
    }

    // Two clients on separate folders, each with its own callback; every id a callback receives
    // must be its own client's.
    void eachClientReceivesOnlyItsOwnEvents()
    {
        QTemporaryDir a, b;
        testsupport::writeFile(a.filePath("a.txt"), "alpha\n");
        testsupport::writeFile(b.filePath("b.txt"), "beta\n");
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        QStringList seenByA, seenByB;
        auto clientA = testsupport::await(LumeoClient::open(
            a.path(), [&](const LumeoKnowledgeStatus &s) { seenByA.append(s.clientId.value_or(QString())); }));
        auto clientB = testsupport::await(LumeoClient::open(
            b.path(), [&](const LumeoKnowledgeStatus &s) { seenByB.append(s.clientId.value_or(QString())); }));
        QVERIFY(clientA->clientId() != clientB->clientId());
        testsupport::await(clientA->start());
        testsupport::await(clientB->start());
        QVERIFY(QTest::qWaitFor([&] { return !seenByA.isEmpty() && !seenByB.isEmpty(); }, kWaitMs));
        // removeAll drops every entry equal to the client's own id; anything left over would be
        // another client's event.
        seenByA.removeAll(clientA->clientId());
        QVERIFY(seenByA.isEmpty());
        seenByB.removeAll(clientB->clientId());
        QVERIFY(seenByB.isEmpty());

        // A disposed client hears nothing more.
        clientA->dispose();
        seenByA.clear();
        // Both folders change, and the wait is only on B's event: B hearing something shows events
        // are still flowing, while A's list must stay empty.
        testsupport::writeFile(a.filePath("a2.txt"), "alpha again\n");
        testsupport::writeFile(b.filePath("b2.txt"), "beta again\n");
        QVERIFY(QTest::qWaitFor([&] { return !seenByB.isEmpty(); }, kWaitMs));
        QVERIFY(seenByA.isEmpty());
        testsupport::await(clientA->stop());
        testsupport::await(clientB->stop());
    }

    // Payload checks made by the worker: a numeric clientId, a search without query, and a search
    // without options each fail naming the bad field. Client "c" does not exist, yet the error
    // names the field, so these checks come before the client lookup.
    void workerRejectsMalformedRequests()
    {
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        Json badId = Json::object();
        badId["clientId"] = 5;
        QCOMPARE(lumeotest::failureText(LumeoRuntime::request(LumeoWorkerMessageType::status, badId)),
                 QStringLiteral("Missing or invalid clientId"));
        QCOMPARE(lumeotest::failureText(LumeoRuntime::request(LumeoWorkerMessageType::search, clientData("c"))),
                 QStringLiteral("Missing or invalid query"));
        Json noOptions = clientData("c");
        noOptions["query"] = "q";
        QCOMPARE(lumeotest::failureText(LumeoRuntime::request(LumeoWorkerMessageType::search, noOptions)),
                 QStringLiteral("Missing or invalid options"));
        // Engine failures carry the status text, the code and the engine's last error.
        QCOMPARE(
            lumeotest::failureText(LumeoRuntime::request(LumeoWorkerMessageType::start, clientData("no-such-client"))),
            QStringLiteral("Lumeo call failed: invalid parameter (code: -2): unknown client: no-such-client"));
        // A path under the temp folder that is never created; the failure uses createFailure's
        // format, which has no numeric code and ends with the missing path.
        const QString missing = QDir::temp().filePath(QStringLiteral("lumeo-no-such-folder-for-test"));
        QCOMPARE(lumeotest::failureText(LumeoClient::open(missing, {})),
                 QStringLiteral("Failed to create Lumeo client: invalid parameter: workspace directory not found: ") +
                     missing);
    }

    // Issues a search and a status without awaiting them, then disposes; both pending requests
    // must fail with the disposed text instead of hanging.
    void disposeFailsRequestsStillWaiting()
    {
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath("a.txt"), "some text\n");
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
        auto client = testsupport::await(LumeoClient::open(dir.path(), {}));
        testsupport::await(client->start());

        // Sent, not yet answered: the runtime goes away under it.
        auto search = client->search(QStringLiteral("text"), searchOptions(3));
        auto status = client->status();
        testsupport::await(LumeoRuntime::dispose());
        // Awaited only after dispose returned; both tasks end with the same disposed text.
        QCOMPARE(lumeotest::failureText(std::move(search)), QStringLiteral("Lumeo runtime was disposed"));
        QCOMPARE(lumeotest::failureText(std::move(status)), QStringLiteral("Lumeo runtime was disposed"));
        // A request made after dispose finds no runtime at all, so it gets the not-initialized
        // text, not the disposed one.
        QCOMPARE(lumeotest::failureText(client->status()),
                 QStringLiteral("Lumeo is not initialized. Call LumeoRuntime.initialize() first."));
        // The worker still ends: callback unregistered, engine freed.
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 0);
    }

    // dispose runs while initialize is still in progress; the pending start reports false, the
    // runtime stays uninitialized, and a later start still succeeds.
    void disposeWhileStartingReportsFalse()
    {
        auto starting = initializeWithToken(QStringLiteral("tok"));
        testsupport::await(LumeoRuntime::dispose());
        QVERIFY(!testsupport::await(std::move(starting)));
        QVERIFY(!LumeoRuntime::isInitialized());
        QVERIFY(testsupport::await(initializeWithToken(QStringLiteral("tok"))));
    }
};

ORVANTA_TEST_MAIN(TestLumeoRuntime)
#include "test_lumeo_runtime.moc"
