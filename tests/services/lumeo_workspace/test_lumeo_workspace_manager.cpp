// The knowledge workspace manager against the stand-in engine library.
#include "core/state/watch.h"
#include "core/storage/secret_store.h"
#include "lumeo_sdk/lumeo_binding.h"
#include "lumeo_sdk/lumeo_exception.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "lumeo_sdk/lumeo_test_support.h"
#include "services/lumeo_workspace/lumeo_workspace_manager.h"
#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "support/async_wait.h"
#include "support/test_main.h"

using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for each qWaitFor, since states arrive asynchronously from the
// index.
constexpr int kWaitMs = 20000;
// The label the manager publishes once a folder is indexed and idle; isReadyFor compares against
// it.
const QString kReady = QStringLiteral("知识库已就绪");

// Stands in for the model-token service's stored token.
QString g_token;

// Token source installed into the manager; it returns the current g_token, so a test changes what
// the next refresh sees by assigning g_token.
QCoro::Task<QString> fixedToken() { co_return QString(g_token); }

} // namespace

// Drives the singleton manager and its runtime, recording every published UI state and each engine
// client id that reports for a folder. Because the manager is shared, cleanup stops it, disposes
// the runtime and resets providers so each test starts blank.
class TestLumeoWorkspaceManager : public QObject {
    Q_OBJECT

    LumeoWorkspaceManager &manager = LumeoWorkspaceManager::instance();
    // Every published state, in order, and the engine's client id per folder.
    QList<LumeoUiStateValue> states;
    // Filled by the status-stream connection made in init; each distinct client id is kept once
    // per folder, so a folder reopened under a new token gains a second id.
    QMultiMap<QString, QString> clientsByFolder;
    // Context object for every connection and watch a test makes; deleting it in cleanup ends them
    // all at once.
    QObject *listener = nullptr;

    // True only when the last published state has the ready label for exactly this folder; a null
    // state, meaning no folder is open, is never ready.
    bool isReadyFor(const QString &dir) const
    {
        const LumeoUiStateValue &s = manager.lastUiState();
        return s && s->label == kReady && s->workspaceDir == dir;
    }

    // Asks the runtime for one client's status by id, going around the manager, so a test can
    // check that a superseded folder's client really stopped.
    bool clientRunning(const QString &clientId)
    {
        Json data = Json::object();
        data["clientId"] = json::toStd(clientId);
        const Json answer = testsupport::await(LumeoRuntime::request(LumeoWorkerMessageType::status, data));
        return LumeoIndexStatus::fromJson(answer).running;
    }

    // Labels of the recorded states in order, with a placeholder for a null state; used both in
    // comparisons and as failure messages.
    QStringList labels() const
    {
        QStringList out;
        for (const LumeoUiStateValue &s : states)
            out << (s ? s->label : QStringLiteral("(none)"));
        return out;
    }

    void openReady(const QString &dir)
    {
        g_token = QStringLiteral("tok-1");
        // Switches made before a successful refresh are only deferred, so the refresh comes first
        // for the switch to run now.
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        testsupport::await(manager.switchTo(dir));
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(dir) && clientsByFolder.contains(dir); }, kWaitMs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Sets the poll interval to 50 ms before any runtime starts, so folder changes and polls
        // show within the waits.
        qputenv("LUMEO_POLL_INTERVAL_MS", "50");
        // tokenComesFromTheCredentialStore clears this source, so cleanup installs it again.
        manager.setModelTokenSourceForTesting(fixedToken);
    }

    void init()
    {
        g_token = QStringLiteral("tok-1");
        listener = new QObject(this);
        QObject::connect(
            LumeoRuntime::statusStream(), &LumeoStatusStream::status, listener, [this](const LumeoKnowledgeStatus &s) {
                if (s.clientId && s.workspaceDir && !clientsByFolder.contains(*s.workspaceDir, *s.clientId))
                    clientsByFolder.insert(*s.workspaceDir, *s.clientId);
            });
    }

    void cleanup()
    {
        // Subscriptions of a test may point at its locals: end them first.
        delete listener;
        listener = nullptr;
        // The manager is stopped before the runtime is disposed; waiting for retired workers lets
        // later liveWorkersForTesting checks start from zero.
        testsupport::await(manager.stopAll());
        testsupport::await(LumeoRuntime::dispose());
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        states.clear();
        clientsByFolder.clear();
        // Drops cached providers so the next test's lumeoKnowledgeUiStateProvider is built afresh.
        ProviderScope::current().reset();
        // Restores the library name that the failed-initialization test points at a missing file.
        LumeoBinding::setLibraryFileNameForTesting(QString::fromLatin1(LumeoBinding::kDefaultLibraryFileName));
        manager.setModelTokenSourceForTesting(fixedToken);
    }

    void providerConfigurations()
    {
        // buildLumeoProviderConfigs reads its service base from this variable, which is unset
        // again at the end so later tests do not see it.
        qputenv("ORVANTA_API_BASE", "http://localhost:18480/");
        // Built from the service base (one trailing "/" removed), keys in this order.
        const QByteArray expected = "{\"fileParser\":{\"base_url\":\"http:/"
                                    "/localhost:18480/orvanta/v1/lumeo/file-parser\",\"api_key\":\"tok\"},"
                                    "\"embedding\":{\"base_url\":\"http:/"
                                    "/localhost:18480/orvanta/v1/lumeo/embedding/v1\",\"model\":\"BAAI/bge-m3\","
                                    "\"api_key\":\"tok\"},"
                                    "\"reranker\":{\"base_url\":\"http:/"
                                    "/localhost:18480/orvanta/v1/lumeo/reranker/v1\","
                                    "\"model\":\"BAAI/bge-reranker-v2-m3\",\"api_key\":\"tok\"}}";
        QCOMPARE(json::dump(buildLumeoProviderConfigs(QStringLiteral("tok"))), expected);
        qunsetenv("ORVANTA_API_BASE");
    }

    void statusAndSearchNeedAnOpenFolder()
    {
        // No refresh or switch has happened in this test, so both calls fail with this text.
        const QString expected = QStringLiteral("Lumeo 工作空间未启动，请先打开案件");
        QCOMPARE(lumeotest::failureText(manager.status()), expected);
        QCOMPARE(lumeotest::failureText(manager.search(QStringLiteral("q"), LumeoSearchOptions{})), expected);
    }

    void switchBeforeTheFirstRefreshIsDeferred()
    {
        // b is never written to; only the last deferred folder, a, must be opened.
        QTemporaryDir a, b;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });
        // watch replays the current value on subscribe, as uiStateProviderReplaysTheLastState
        // shows; clearing drops that replay.
        states.clear();
        QVERIFY(!manager.isReady());
        testsupport::await(manager.switchTo(b.path()));
        testsupport::await(manager.switchTo(a.path())); // only the last deferred switch is kept
        // Deferred switches set no current folder and publish nothing until the refresh.
        QVERIFY(!manager.currentWorkspaceDir());
        QVERIFY(states.isEmpty());

        // The refresh applies the kept switch, so the first states published are switching and
        // then starting.
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QVERIFY(manager.isReady());
        QCOMPARE(manager.initializedToken(), QStringLiteral("tok-1"));
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), a.path());
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(a.path()); }, kWaitMs));
        // No client ever reported for b, so its switch was dropped rather than started and then
        // stopped.
        QVERIFY(clientsByFolder.values(b.path()).isEmpty());
        QCOMPARE(labels().mid(0, 2), QStringList({"正在切换知识库…", "本地知识库启动中…"}));
    }

    void busyLabelsWhileIndexing()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 5; ++i)
            testsupport::writeFile(dir.filePath(QStringLiteral("doc%1.md").arg(i)), "document text\n");
        // The file of zero bytes is the one the index counts as failed.
        testsupport::writeFile(dir.filePath("scan.png"), QByteArray(64, '\0'));
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });
        openReady(dir.path());
        // The first recorded state is the replayed null from before any folder was open.
        QCOMPARE(labels().mid(0, 3), QStringList({"(none)", "正在切换知识库…", "本地知识库启动中…"}));
        // The unsupported file is counted, and the provider shows the same state.
        QCOMPARE(manager.lastUiState()->failedFileCount, 1);
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());

        // Files added to the open folder: the index reports them pending, then ready again.
        states.clear();
        // Three files added while the folder is open; the wait looks for a busy state with a
        // pending count whose detail names one of them.
        for (int i = 0; i < 3; ++i)
            testsupport::writeFile(dir.filePath(QStringLiteral("new%1.md").arg(i)), "more text\n");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(states.begin(), states.end(), [](const LumeoUiStateValue &s) {
                    return s && s->busy && s->label.startsWith(QStringLiteral("本地知识库更新中（待处理 ")) &&
                           s->label.endsWith(QStringLiteral("）")) && s->detail &&
                           s->detail->contains(QStringLiteral("new"));
                });
            },
            kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(dir.path()); }, kWaitMs));
        // Five documents plus three new ones give 8; the image is not counted as indexed.
        QVERIFY(QTest::qWaitFor([&] { return testsupport::await(manager.status()).indexedFileCount == 8; }, kWaitMs));
        // Once ready again, no file detail is shown.
        QVERIFY(!manager.lastUiState()->detail);
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());
    }

    // The first status answer of a folder is asked for as the switch ends; when
    // the index's events up to "ready" come in before that answer is applied,
    // the answer (older) must not put the busy state back.
    void aLateStatusAnswerDoesNotUndoTheReadyEvent()
    {
        QTemporaryDir dir;
        // Enough files that the answer is read while the index is still busy.
        for (int i = 0; i < 40; ++i)
            testsupport::writeFile(dir.filePath(QStringLiteral("doc%1.md").arg(i)), "document text\n");
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });
        // Holds the main thread right after the switch has asked for the status:
        // the answer, then the index's events, queue up behind the hold.
        bool held = false;
        const QMetaObject::Connection hold =
            connect(&manager, &LumeoWorkspaceManager::uiStateChanged, listener, [&](const LumeoUiStateValue &s) {
                // Acts once, on the first starting state; every later state passes through
                // untouched.
                if (held || !s || s->label != QStringLiteral("本地知识库启动中…"))
                    return;
                held = true;
                // The sleep is posted through a zero-delay timer rather than run in the slot, so
                // it starts only after the starting state has been fully published.
                QTimer::singleShot(0, listener, [] { QThread::msleep(1500); });
            });
        testsupport::await(manager.switchTo(dir.path()));
        // Waits until the hold has run and the folder's client has reported.
        QVERIFY(QTest::qWaitFor([&] { return held && clientsByFolder.contains(dir.path()); }, kWaitMs));
        // Gives the queued answer and events time to be applied before the final state is checked.
        QTest::qWait(300);
        disconnect(hold);
        // Fails if the older status answer was applied after the ready event; the message lists
        // every recorded label.
        QVERIFY2(isReadyFor(dir.path()), qPrintable(labels().join(QStringLiteral(" | "))));
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());
    }

    // A case folder that is deleted or moved while it is open, or is missing
    // when the case is opened, shows as missing (a real folder under the real
    // stand-in index); once it is back the index works on it again.
    void aMissingFolderShowsUntilItIsBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("deleted while open, made again") << "deleted";
        QTest::newRow("moved while open, moved back") << "moved";
        QTest::newRow("a folder above moved while open, moved back") << "above moved";
        QTest::newRow("missing when opened, moved back") << "missing";
    }
    void aMissingFolderShowsUntilItIsBack()
    {
        QFETCH(QString, how);
        QTemporaryDir root;
        // The case folder sits two levels down so that moving its parent also takes it away.
        const QString above = root.filePath(QStringLiteral("案件"));
        const QString dir = above + QStringLiteral("/租赁合同纠纷");
        // A distinctive word, so the search later matches only this file.
        testsupport::writeFile(dir + QStringLiteral("/lease.md"), "The tenant withheld the marigoldrent.\n");
        // A missing state is not busy, carries the missing flag and label, and keeps the folder it
        // was opened for.
        const auto missing = [&] {
            const LumeoUiStateValue &s = manager.lastUiState();
            return s && s->folderMissing && s->label == QStringLiteral("案件工作目录不存在") && !s->busy &&
                   s->workspaceDir == dir;
        };
        // Every row but the deleted one renames to the same sibling folder, which the restore step
        // below relies on.
        const auto takeAway = [&] {
            if (how == QLatin1String("deleted"))
                QVERIFY(QDir(dir).removeRecursively());
            else if (how == QLatin1String("above moved"))
                QVERIFY(QDir().rename(above, root.filePath(QStringLiteral("elsewhere"))));
            else
                QVERIFY(QDir().rename(dir, root.filePath(QStringLiteral("elsewhere"))));
        };
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });

        // The folder is gone before the switch, so the switch itself publishes the missing state
        // and no engine client reports for it.
        if (how == QLatin1String("missing")) {
            takeAway();
            QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
            testsupport::await(manager.switchTo(dir));
            QVERIFY(missing());
            QVERIFY(!clientsByFolder.contains(dir));
        } else {
            openReady(dir);
            takeAway();
            // While open, the missing state only comes from watching the folder, so this waits for
            // it.
            QVERIFY2(QTest::qWaitFor(missing, kWaitMs), qPrintable(labels().join(QStringLiteral(" | "))));
        }
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());
        // The manager keeps the missing folder as its current one.
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), dir);
        // It stays so while the folder is away: the index's polls change nothing.
        QTest::qWait(200);
        QVERIFY(missing());

        // Puts the folder back: the deleted row writes the file again, the others rename back.
        if (how == QLatin1String("deleted"))
            testsupport::writeFile(dir + QStringLiteral("/lease.md"), "The tenant withheld the marigoldrent.\n");
        else if (how == QLatin1String("above moved"))
            QVERIFY(QDir().rename(root.filePath(QStringLiteral("elsewhere")), above));
        else
            QVERIFY(QDir().rename(root.filePath(QStringLiteral("elsewhere")), dir));
        // The returned folder must be indexed again to reach ready with the missing flag cleared.
        QVERIFY2(QTest::qWaitFor([&] { return isReadyFor(dir) && !manager.lastUiState()->folderMissing; }, kWaitMs),
                 qPrintable(labels().join(QStringLiteral(" | "))));
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());
        LumeoSearchOptions o;
        o.limit = 3;
        o.exactLimit = 10;
        o.enableTextSearch = true;
        // Retried within the wait until the file shows in the search results.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return testsupport::await(manager.search(QStringLiteral("marigoldrent"), o))
                    .text(o.limit)
                    .contains(QStringLiteral("lease.md"));
            },
            kWaitMs));

        // Another case's folder ends the watch on this one.
        QTemporaryDir other;
        testsupport::writeFile(other.filePath("b.md"), "beta\n");
        testsupport::await(manager.switchTo(other.path()));
        // Deleting the old folder after the switch must not bring the missing state back.
        QVERIFY(QDir(dir).removeRecursively());
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(other.path()); }, kWaitMs));
        QTest::qWait(200);
        QVERIFY(!manager.lastUiState()->folderMissing);
    }

    void searchThroughTheManager()
    {
        QTemporaryDir dir;
        testsupport::writeFile(dir.filePath("brief.md"),
                               "The appellant relies on the marigoldclause of the contract.\n");
        openReady(dir.path());
        LumeoSearchOptions o;
        o.limit = 3;
        o.exactLimit = 10;
        o.enableTextSearch = true;
        o.includeText = true;
        o.includeScores = true;
        const LumeoSearchResponse r = testsupport::await(manager.search(QStringLiteral("marigoldclause"), o));
        // The text form starts with the query and a numbered context list; the whole text is
        // printed on failure.
        QVERIFY2(r.text(o.limit).startsWith(QStringLiteral("Query: marigoldclause\nRelevant workspace context:\n[1] ")),
                 qPrintable(r.text(o.limit)));
        QVERIFY(r.text(o.limit).contains(QStringLiteral("brief.md")));
    }

    void switchingToAThenBLeavesOnlyB()
    {
        QTemporaryDir a, b;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        testsupport::writeFile(b.filePath("b.md"), "beta\n");
        openReady(a.path());
        QTemporaryDir c;
        testsupport::writeFile(c.filePath("c.md"), "gamma\n");

        // Both switches start before either is awaited; the later one, to b, must win.
        auto toC = manager.switchTo(c.path());
        auto toB = manager.switchTo(b.path());
        testsupport::await(std::move(toC));
        testsupport::await(std::move(toB));
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), b.path());
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(b.path()) && clientsByFolder.contains(b.path()); }, kWaitMs));
        // a, and c if it ever reported, may each have had clients; none may still run.
        for (const QString &folder : {a.path(), c.path()}) {
            for (const QString &id : clientsByFolder.values(folder))
                QVERIFY2(!clientRunning(id), qPrintable(folder));
        }
        const QStringList bClients = clientsByFolder.values(b.path());
        // b was opened once, so it has exactly one client id.
        QCOMPARE(bClients.size(), 1);
        QVERIFY(clientRunning(bClients.first()));
    }

    void switchSupersededByAStopGivesUp()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        g_token = QStringLiteral("tok-1");
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });
        states.clear();

        // The stop is issued while the switch is still running; awaiting the switch afterwards
        // shows it gave up.
        auto switching = manager.switchTo(a.path());
        testsupport::await(manager.stopAll());
        testsupport::await(std::move(switching));
        QVERIFY(!manager.currentWorkspaceDir());
        QVERIFY(!manager.isReady());
        QVERIFY(LumeoRuntime::isInitialized()); // a stop leaves the runtime itself alone
        QVERIFY(!manager.lastUiState());
        // Only the switching state was published before the stop cleared it to none.
        QCOMPARE(labels(), QStringList({"正在切换知识库…", "(none)"}));
        QCOMPARE(lumeotest::failureText(manager.status()), QStringLiteral("Lumeo 工作空间未启动，请先打开案件"));
        for (const QString &id : clientsByFolder.values(a.path()))
            QVERIFY(!clientRunning(id));

        // As at logout: after the stop and the runtime's release, switches wait for the next refresh.
        testsupport::await(LumeoRuntime::dispose());
        // With the runtime disposed, the switch is deferred again until the refresh applies it.
        testsupport::await(manager.switchTo(a.path()));
        QVERIFY(!manager.currentWorkspaceDir());
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), a.path());
    }

    void sameFolderAgainDoesNothing()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });
        states.clear();
        // Surrounding spaces are trimmed, so this names the open folder and nothing is published
        // or restarted.
        testsupport::await(manager.switchTo(QStringLiteral("  ") + a.path() + QStringLiteral(" ")));
        QVERIFY(states.isEmpty());
        QCOMPARE(clientsByFolder.values(a.path()).size(), 1);
    }

    void blankSwitchStopsIndexing()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        const QString id = clientsByFolder.values(a.path()).value(0);
        // A blank folder stops the open one but leaves the runtime ready.
        testsupport::await(manager.switchTo(QStringLiteral("   ")));
        QVERIFY(!manager.lastUiState());
        QVERIFY(!manager.currentWorkspaceDir());
        QVERIFY(manager.isReady());
        QVERIFY(!clientRunning(id));
        QCOMPARE(lumeotest::failureText(manager.search(QStringLiteral("alpha"), LumeoSearchOptions{})),
                 QStringLiteral("Lumeo 工作空间未启动，请先打开案件"));
    }

    void uiStateProviderReplaysTheLastState()
    {
        QList<LumeoUiStateValue> first;
        watch(lumeoKnowledgeUiStateProvider(), listener, [&first](const LumeoUiStateValue &s) { first.append(s); });
        QCOMPARE(first.size(), 1);
        QVERIFY(!first.first()); // none is replayed too
        QVERIFY(!lumeoKnowledgeUiStateProvider().value());

        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        QList<LumeoUiStateValue> late;
        watch(lumeoKnowledgeUiStateProvider(), listener, [&late](const LumeoUiStateValue &s) { late.append(s); });
        QCOMPARE(late.size(), 1);
        QCOMPARE(late.first()->label, kReady);
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());
        // A provider made afresh starts from the current state.
        ProviderScope::current().reset();
        QCOMPARE(lumeoKnowledgeUiStateProvider().value(), manager.lastUiState());
    }

    void statusEventsOfOtherFoldersOrClientsAreIgnored()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        const QString id = clientsByFolder.values(a.path()).value(0);
        QVERIFY(!id.isEmpty());
        const LumeoUiStateValue before = manager.lastUiState();

        LumeoKnowledgeStatus elsewhere;
        // A known client reporting for another folder must not change the state.
        elsewhere.clientId = id;
        elsewhere.workspaceDir = QStringLiteral("/somewhere/else");
        elsewhere.scanning = true;
        Q_EMIT LumeoRuntime::statusStream()->status(elsewhere);
        QCOMPARE(manager.lastUiState(), before);

        LumeoKnowledgeStatus otherClient;
        // An unknown client reporting for the open folder must not change it either.
        otherClient.clientId = QStringLiteral("another-client");
        otherClient.workspaceDir = a.path();
        otherClient.scanning = true;
        Q_EMIT LumeoRuntime::statusStream()->status(otherClient);
        QCOMPARE(manager.lastUiState(), before);

        // This event matches the client and the open folder after trimming and carries an order
        // beyond any the worker has reported, so it is applied and the state becomes the scanning
        // label.
        LumeoKnowledgeStatus own = elsewhere;
        own.workspaceDir = QStringLiteral(" ") + a.path();
        own.order = quint64(1) << 40; // after everything the worker has reported
        Q_EMIT LumeoRuntime::statusStream()->status(own);
        QCOMPARE(manager.lastUiState()->label, QStringLiteral("正在扫描工作区…"));
    }

    void unchangedTokenLeavesTheRuntimeAlone()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        watch(lumeoKnowledgeUiStateProvider(), listener, [this](const LumeoUiStateValue &s) { states.append(s); });
        states.clear();
        // The same token padded with spaces counts as unchanged: nothing is published, no client
        // is added and one worker stays live.
        g_token = QStringLiteral("  tok-1 ");
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QVERIFY(states.isEmpty());
        QCOMPARE(clientsByFolder.values(a.path()).size(), 1);
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 1);
    }

    void newTokenRebuildsAndReopensTheFolder()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        const QString oldClient = clientsByFolder.values(a.path()).value(0);
        // A new token rebuilds the runtime; the folder reopens under a second client id and the
        // old worker retires, leaving one live.
        g_token = QStringLiteral("tok-2");
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QCOMPARE(manager.initializedToken(), QStringLiteral("tok-2"));
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), a.path());
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(a.path()) && clientsByFolder.values(a.path()).size() == 2; },
                                kWaitMs));
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 1);
        QVERIFY(clientsByFolder.values(a.path()).contains(oldClient));
    }

    void overlappingRefreshesStartOneRuntime()
    {
        g_token = QStringLiteral("tok-3");
        // Both refreshes start before either finishes; together they must leave one live worker
        // using the new token.
        auto first = refreshLumeoRuntimeIfNeeded();
        auto second = refreshLumeoRuntimeIfNeeded();
        QVERIFY(testsupport::await(std::move(first)));
        QVERIFY(testsupport::await(std::move(second)));
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 1);
        QCOMPARE(manager.initializedToken(), QStringLiteral("tok-3"));
    }

    void failedInitializationDefersSwitchesUntilTheNextRefresh()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        // A library file that does not exist makes initialization fail, so the refresh returns
        // false.
        LumeoBinding::setLibraryFileNameForTesting(QStringLiteral("liblumeo_absent_for_test.so"));
        QVERIFY(!testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QVERIFY(!manager.isReady());
        // The switch is deferred, not lost; the next successful refresh opens it.
        testsupport::await(manager.switchTo(a.path()));
        QVERIFY(!manager.currentWorkspaceDir());

        LumeoBinding::setLibraryFileNameForTesting(QString::fromLatin1(LumeoBinding::kDefaultLibraryFileName));
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QCOMPARE(manager.currentWorkspaceDir().value_or(QString()), a.path());
        QVERIFY(QTest::qWaitFor([&] { return isReadyFor(a.path()); }, kWaitMs));
    }

    void tokenComesFromTheCredentialStore()
    {
        // With no source set, the manager reads the credential store, and the stored token is
        // trimmed.
        manager.setModelTokenSourceForTesting({});
        testsupport::await(SecretStore::write(secrets::vantryAuthToken, QStringLiteral(" stored-token ")));
        QVERIFY(testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QCOMPARE(manager.initializedToken(), QStringLiteral("stored-token"));
        testsupport::await(SecretStore::remove(secrets::vantryAuthToken));
        // With the stored token removed, the refresh fails and the runtime is not left
        // initialized.
        QVERIFY(!testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QVERIFY(!LumeoRuntime::isInitialized());
    }

    void missingTokenShutsTheRuntimeDown()
    {
        QTemporaryDir a;
        testsupport::writeFile(a.filePath("a.md"), "alpha\n");
        openReady(a.path());
        // A blank token shuts the runtime down, clears the folder and the state, and leaves no
        // live worker.
        g_token = QStringLiteral("   ");
        QVERIFY(!testsupport::await(refreshLumeoRuntimeIfNeeded()));
        QVERIFY(!manager.isReady());
        QVERIFY(!LumeoRuntime::isInitialized());
        QVERIFY(!manager.lastUiState());
        QVERIFY(!manager.currentWorkspaceDir());
        QVERIFY(testsupport::await(LumeoRuntime::waitForRetiredWorkers(10s)));
        QCOMPARE(LumeoWorker::liveWorkersForTesting(), 0);
    }
};

ORVANTA_TEST_MAIN(TestLumeoWorkspaceManager)
#include "test_lumeo_workspace_manager.moc"
