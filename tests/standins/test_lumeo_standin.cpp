// The stand-in knowledge index loaded the way the application loads it: by
// file name, through its C functions only, on a real folder.
#include "support/test_files.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <nlohmann/json.hpp>

#include <QLibrary>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

namespace {

using Json = nlohmann::ordered_json;

// Declared here from the engine's documented interface, not from its sources.
struct EventNative {
    // EventLog::callback reads both fields as NUL-terminated text. The event itself is still held
    // by the engine until it is handed back through freeEvent, so the log keeps the pointer rather
    // than a copy.
    char *eventType;
    char *payload;
};
using EventCallback = void (*)(EventNative *, void *);

// initTestCase fills these by resolving exported names from the loaded library. Each pointer
// starts null, so a name that fails to resolve leaves a null that the QVERIFY2 there reports.
// Calls returning int32_t give 0 on success and a negative status on failure. Calls with a char **
// slot hand back engine-allocated text that the helpers below release through freeString.
struct LumeoApi {
    void *(*init)(const char *, const char *, const char *) = nullptr;
    int32_t (*free)(void *) = nullptr;
    int32_t (*setEventHandler)(void *, EventCallback, void *) = nullptr;
    int32_t (*freeEvent)(void *, EventNative *) = nullptr;
    int32_t (*clientCreate)(void *, const char *, const char *, char **) = nullptr;
    int32_t (*clientStart)(void *, const char *) = nullptr;
    int32_t (*clientStop)(void *, const char *) = nullptr;
    // Takes the context, client id, query text, options as JSON text, and the slot that receives
    // the answer JSON.
    int32_t (*search)(void *, const char *, const char *, const char *, char **) = nullptr;
    int32_t (*indexStatus)(void *, const char *, char **) = nullptr;
    // The tests expect non-empty text after a failed call and null after a successful one or for a
    // pointer that is not a context.
    char *(*getLastError)(void *) = nullptr;
    void (*freeString)(char *) = nullptr;
};

// Every provider's api_key is set to this value, so expectFailure can check that no error text
// repeats it.
constexpr const char *kSecret = "sk-test-secret-token";
// A JSON array of folder names passed to clientCreate as the ignore list. Because of it, the files
// initTestCase writes under node_modules and .git must stay out of the index and out of search
// results.
const char *kIgnored = R"([".git",".lumeo",".dart_tool","build","node_modules"])";

// Events as the callback saw them, plus every call made after the handler was removed.
struct EventLog {
    // Guards payloads and held. The callback fills them on the engine's thread while test slots
    // read them on the test thread.
    std::mutex mutex;
    std::vector<Json> payloads;
    // Every event pointer the callback received, status events or not, so that
    // eventsAreGivenBackOnce can take one and return it.
    std::vector<EventNative *> held;
    // The test sets removed right after unsetting the handler or freeing the context. Any callback
    // that starts after that bumps lateCalls. Both are atomics because they are touched without
    // the mutex.
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};

    // The removed flag is checked before the lock is taken, so a late call is counted even if it
    // then waits on the mutex. Only status events are parsed, with exceptions off. A malformed
    // payload becomes a discarded value that is not an object, so forClient skips it.
    static void callback(EventNative *event, void *userData)
    {
        auto *log = static_cast<EventLog *>(userData);
        if (log->removed.load())
            log->lateCalls++;
        std::lock_guard lock(log->mutex);
        if (std::string(event->eventType) == "lumeo.knowledge.status")
            log->payloads.push_back(Json::parse(event->payload, nullptr, false));
        log->held.push_back(event);
    }
    // Returns a copy taken under the lock, so callers can iterate without holding it. Entries that
    // are not objects, or that lack a clientId, never match because value() falls back to an empty
    // string.
    std::vector<Json> forClient(const std::string &clientId)
    {
        std::lock_guard lock(mutex);
        std::vector<Json> result;
        for (const Json &p : payloads) {
            if (p.is_object() && p.value("clientId", "") == clientId)
                result.push_back(p);
        }
        return result;
    }
    // Polled by QTRY macros. It scans a snapshot from forClient, so it never holds the lock while
    // the engine delivers further events.
    bool reached(const std::string &clientId, const std::string &reason)
    {
        for (const Json &p : forClient(clientId)) {
            if (p.value("reason", "") == reason)
                return true;
        }
        return false;
    }
};

// Builds the three provider objects that init takes as three separate JSON strings. Extra keys are
// merged into fileParser only, and update overwrites any key of the same name. The index_dir and
// poll_interval_ms settings travel this way, matching the invalid-config rows that put them in the
// fileParser object.
Json providerConfigs(const Json &fileParserExtra = Json::object())
{
    Json fileParser = {{"base_url", "http://127.0.0.1:9/orvanta/v1/lumeo/file-parser"}, {"api_key", kSecret}};
    fileParser.update(fileParserExtra);
    return {{"fileParser", fileParser},
            {"embedding",
             {{"base_url", "http://127.0.0.1:9/orvanta/v1/lumeo/embedding/v1"},
              {"model", "BAAI/bge-m3"},
              {"api_key", kSecret}}},
            {"reranker",
             {{"base_url", "http://127.0.0.1:9/orvanta/v1/lumeo/reranker/v1"},
              {"model", "BAAI/bge-reranker-v2-m3"},
              {"api_key", kSecret}}}};
}

// Turns on all three search stages. Only the result limit, the path prefix and whether text and
// scores come back vary between slots. For example, searchOptions(1) asks for a single result. An
// empty pathPrefix is still sent, and the searchFindsText rows expect it to filter nothing out.
Json searchOptions(int limit = 10, const std::string &pathPrefix = "", bool includeText = true,
                   bool includeScores = true)
{
    return {{"limit", limit},
            {"exactLimit", 40},
            {"vectorLimit", 80},
            {"rerankLimit", 60},
            {"enableTextSearch", true},
            {"enableVectorSearch", true},
            {"enableRerank", true},
            {"includeText", includeText},
            {"includeScores", includeScores},
            {"filters", {{"pathPrefix", pathPrefix}}}};
}

} // namespace

// One context and one client are created in initTestCase and shared by every slot in declaration
// order. The file counts asserted in the early slots assume the folder exactly as initTestCase
// wrote it. followsChangesInTheFolder later adds and removes files, and stopAndRestart stops and
// restarts the client, so moving slots around changes what they see.
class TestLumeoStandin : public QObject {
    Q_OBJECT

    QLibrary m_library{testsupport::binDir() + QStringLiteral("/liblumeo_c.so")};
    LumeoApi m_api;
    // The workspace folder the shared client watches; the search results report paths relative to
    // it.
    QTemporaryDir m_folder;
    // Passed as index_dir, so the engine's index files land here, where
    // indexesTextFilesAndCountsTheOthersAsFailed looks for them.
    QTemporaryDir m_indexDir;
    // Stays null if init fails, which cleanupTestCase relies on.
    void *m_ctx = nullptr;
    EventLog m_log;
    std::string m_clientId;

    // The dump() temporaries live until the end of the full expression, so all three c_str
    // pointers remain valid for the whole call.
    void *init(const Json &configs)
    {
        return m_api.init(configs["fileParser"].dump().c_str(), configs["embedding"].dump().c_str(),
                          configs["reranker"].dump().c_str());
    }

    // Returns an empty id on a nonzero status or a null slot. The id is copied into a std::string
    // before freeString releases the engine's buffer.
    std::string createClient(void *ctx, const QString &dir)
    {
        char *id = nullptr;
        const int32_t status = m_api.clientCreate(ctx, dir.toUtf8().constData(), kIgnored, &id);
        if (status != 0 || !id)
            return {};
        std::string copy = id;
        m_api.freeString(id);
        return copy;
    }

    // Takes the JSON text of an output slot back from the engine.
    Json takeJson(char *text)
    {
        // A null slot is parsed as empty text. With exceptions off, that yields a discarded value
        // rather than a throw.
        Json value = Json::parse(text ? text : "", nullptr, false);
        m_api.freeString(text);
        return value;
    }

    // Returns a null Json on any nonzero status, so callers checking is_object() see the failure.
    Json search(void *ctx, const std::string &clientId, const std::string &query, const Json &options)
    {
        char *out = nullptr;
        if (m_api.search(ctx, clientId.c_str(), query.c_str(), options.dump().c_str(), &out) != 0)
            return {};
        return takeJson(out);
    }

    Json status(void *ctx, const std::string &clientId)
    {
        char *out = nullptr;
        if (m_api.indexStatus(ctx, clientId.c_str(), &out) != 0)
            return {};
        return takeJson(out);
    }

    // Collects result paths in the engine's ranking order. An answer without a results array gives
    // an empty list.
    static QStringList paths(const Json &answer)
    {
        QStringList result;
        for (const Json &r : answer.value("results", Json::array()))
            result << QString::fromStdString(r.value("path", ""));
        return result;
    }

    // The failure's status plus a last-error text that names no configuration secret.
    void expectFailure(void *ctx, int32_t status, int32_t expected)
    {
        // QCOMPARE and QVERIFY inside a helper return from the helper only. The calling slot keeps
        // running after a failure here, though the failure is still recorded.
        QCOMPARE(status, expected);
        const char *error = m_api.getLastError(ctx);
        QVERIFY(error && *error);
        QVERIFY(!QByteArray(error).contains(kSecret));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The library is loaded by file name from the test binary folder, the same way the
        // application loads it.
        QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
        // The decltype cast gives each resolved address the exact type of the pointer it fills, so
        // one lambda serves every signature. The QVERIFY2 inside returns from the lambda only, so
        // the remaining names are still resolved after a miss.
        const auto resolve = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_library.resolve(name));
            QVERIFY2(fn, name);
        };
        resolve(m_api.init, "lumeo_init");
        resolve(m_api.free, "lumeo_free");
        resolve(m_api.setEventHandler, "lumeo_set_event_handler");
        resolve(m_api.freeEvent, "lumeo_free_event");
        resolve(m_api.clientCreate, "lumeo_client_create");
        resolve(m_api.clientStart, "lumeo_client_start");
        resolve(m_api.clientStop, "lumeo_client_stop");
        resolve(m_api.search, "lumeo_search");
        resolve(m_api.indexStatus, "lumeo_index_status");
        resolve(m_api.getLastError, "lumeo_get_last_error");
        resolve(m_api.freeString, "lumeo_free_string");

        // Writes six files: two UTF-8 text files that should be indexed, two that should fail
        // (binary and invalid UTF-8), and two under ignored folders that should be skipped. The 2
        // indexed / 2 failed counts asserted later come from this split.
        const QString root = m_folder.path();
        testsupport::writeFile(root + "/notes.txt", "Meeting notes\nThe Payment schedule is due in March.\n");
        testsupport::writeFile(root + "/合同/条款.md",
                               "# 合同条款\n\n甲方应当在三十日内支付全部款项。\n违约金按日计算。\n");
        // The explicit length keeps the embedded NUL bytes, which the plain const char *
        // constructor would stop at.
        testsupport::writeFile(root + "/scan.bin", QByteArray("\x89PNG\0\0\0binary", 14));
        testsupport::writeFile(root + "/broken.txt", "\xff\xfe not utf-8 \xc3\x28");
        testsupport::writeFile(root + "/node_modules/dep/readme.txt", "dependency payment text");
        testsupport::writeFile(root + "/.git/description.txt", "dependency payment text");

        // index_dir and a short poll interval ride in the fileParser object through
        // providerConfigs.
        m_ctx = init(providerConfigs({{"index_dir", m_indexDir.path().toStdString()}, {"poll_interval_ms", 50}}));
        QVERIFY(m_ctx);
        // The handler is set before clientStart, so the very first scanning event is logged.
        // statusEventsCarryTheClient asserts that it was.
        QCOMPARE(m_api.setEventHandler(m_ctx, &EventLog::callback, &m_log), 0);
        m_clientId = createClient(m_ctx, root);
        QVERIFY(!m_clientId.empty());
        QCOMPARE(m_api.clientStart(m_ctx, m_clientId.c_str()), 0);
        // Waits for a ready event, so every later slot starts against a finished index.
        QTRY_VERIFY_WITH_TIMEOUT(m_log.reached(m_clientId, "ready"), 10000);
    }

    void cleanupTestCase()
    {
        // Freed only when init succeeded.
        if (m_ctx)
            QCOMPARE(m_api.free(m_ctx), 0);
    }

    // Each row replaces one of the three provider strings wholesale, while the other two stay
    // valid. This way each row isolates one reason for init to return null.
    void invalidProviderConfigurationGivesNoContext_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("configJson");
        QTest::newRow("not JSON") << "embedding"
                                  << "{base_url";
        QTest::newRow("not an object") << "fileParser"
                                       << "[]";
        QTest::newRow("no base_url") << "reranker"
                                     << R"({"model":"m","api_key":"k"})";
        QTest::newRow("empty api_key") << "fileParser"
                                       << R"({"base_url":"http://x","api_key":""})";
        QTest::newRow("embedding without model") << "embedding"
                                                 << R"({"base_url":"http://x","api_key":"k"})";
        QTest::newRow("index_dir not text") << "fileParser"
                                            << R"({"base_url":"http://x","api_key":"k","index_dir":3})";
        QTest::newRow("poll interval out of range") << "fileParser"
                                                    << R"({"base_url":"http://x","api_key":"k","poll_interval_ms":0})";
    }
    void invalidProviderConfigurationGivesNoContext()
    {
        QFETCH(QString, which);
        QFETCH(QString, configJson);
        Json configs = providerConfigs();
        const std::string replaced = configJson.toStdString();
        // For the key named by the row, this yields the row's text; for any other key, it yields
        // that provider's valid dump.
        const auto text = [&](const char *key) { return key == which.toStdString() ? replaced : configs[key].dump(); };
        void *ctx = m_api.init(text("fileParser").c_str(), text("embedding").c_str(), text("reranker").c_str());
        QVERIFY(!ctx);
    }

    void indexesTextFilesAndCountsTheOthersAsFailed()
    {
        const Json answer = status(m_ctx, m_clientId);
        QCOMPARE(QString::fromStdString(answer.value("clientId", "")), QString::fromStdString(m_clientId));
        QCOMPARE(QString::fromStdString(answer.value("workspaceDir", "")), m_folder.path());
        // The defaults are the opposite of the expected values (false for running, true for
        // updating, -1 for the counts), so a missing key fails the comparison instead of passing.
        QCOMPARE(answer.value("running", false), true);
        QCOMPARE(answer.value("updating", true), false);
        QCOMPARE(answer.value("pendingCount", -1), 0);
        // notes.txt and 条款.md; the binary file and the file that is not UTF-8 failed;
        // node_modules and .git are skipped.
        QCOMPARE(answer.value("indexedFileCount", -1), 2);
        QCOMPARE(answer.value("failedFileCount", -1), 2);
        // At least one chunk per indexed file.
        QVERIFY(answer.value("indexedChunkCount", 0) >= 2);
        // An index file in m_indexDir shows that the index_dir setting was honoured.
        QVERIFY(!QDir(m_indexDir.path()).entryList({"*.sqlite"}).isEmpty());
    }

    void statusEventsCarryTheClient()
    {
        const std::vector<Json> events = m_log.forClient(m_clientId);
        // At minimum a scanning, a processing and a ready event.
        QVERIFY(events.size() >= 3);
        for (const Json &event : events) {
            QCOMPARE(QString::fromStdString(event.value("workspaceDir", "")), m_folder.path());
            QVERIFY(event["pendingCount"].is_number_integer() && event["failedFileCount"].is_number_integer());
            QVERIFY(event["sequence"].is_number_integer() && event["path"].is_string());
        }
        QCOMPARE(events.front().value("reason", ""), std::string("scanning"));
        QCOMPARE(events.front().value("scanning", false), true);
        // The first event flagged as processing must name a file and still have work pending.
        const auto processing =
            std::find_if(events.begin(), events.end(), [](const Json &e) { return e.value("processing", false); });
        QVERIFY(processing != events.end());
        QVERIFY(processing->value("pendingCount", 0) >= 1);
        QVERIFY(!processing->value("path", "").empty());
        const Json &last = events.back();
        QCOMPARE(last.value("reason", ""), std::string("ready"));
        QCOMPARE(last.value("running", false), true);
        // The ready event still carries the two failed files from the fixture set.
        QCOMPARE(last.value("failedFileCount", 0), 2);
    }

    // Expected paths are relative to the workspace. Rows cover case-insensitive single words,
    // several words in any order, Chinese queries, and a prefix given relative or absolute.
    // "prefix excludes" finds nothing because "payment" appears only in notes.txt, which lies
    // outside 合同. "ignored folders" finds nothing because "dependency" appears only in ignored
    // folders.
    void searchFindsText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("pathPrefix");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("word, any case") << "payment"
                                        << "" << QStringList{"notes.txt"};
        QTest::newRow("several words") << "MARCH schedule"
                                       << "" << QStringList{"notes.txt"};
        QTest::newRow("two Chinese characters") << "支付"
                                                << "" << QStringList{"合同/条款.md"};
        QTest::newRow("Chinese sentence") << "违约金怎么计算"
                                          << "" << QStringList{"合同/条款.md"};
        QTest::newRow("prefix excludes") << "payment"
                                         << "合同" << QStringList{};
        // m_folder.path() is usable here because data functions run after initTestCase has filled
        // the folder.
        QTest::newRow("absolute prefix") << "支付" << m_folder.path() + "/合同" << QStringList{"合同/条款.md"};
        QTest::newRow("ignored folders") << "dependency"
                                         << "" << QStringList{};
        QTest::newRow("no match") << "zebra"
                                  << "" << QStringList{};
    }
    void searchFindsText()
    {
        QFETCH(QString, query);
        QFETCH(QString, pathPrefix);
        QFETCH(QStringList, expected);
        // Default options include text and scores, so the loop below can require both on every
        // result.
        const Json answer = search(m_ctx, m_clientId, query.toStdString(), searchOptions(10, pathPrefix.toStdString()));
        QVERIFY(answer.is_object());
        QCOMPARE(QString::fromStdString(answer.value("query", "")), query);
        QCOMPARE(answer.value("status", ""), std::string("ready"));
        QCOMPARE(answer.value("indexedFileCount", 0), 2);
        QCOMPARE(paths(answer), expected);
        for (const Json &result : answer["results"]) {
            // rfind at position 0 tests that the location starts with "line".
            QVERIFY(result.value("location", "").rfind("line", 0) == 0);
            QVERIFY(!result.value("text", "").empty());
            QVERIFY(result["score"].is_number() && result["score"] > 0 && result["score"] <= 1);
        }
    }

    void searchOptionsShapeTheAnswer()
    {
        // The mixed query matches both indexed files, so limit 1 shows truncation and limit 10
        // returns both.
        const Json limited = search(m_ctx, m_clientId, "payment 支付", searchOptions(1));
        QCOMPARE(limited["results"].size(), std::size_t(1));
        const Json both = search(m_ctx, m_clientId, "payment 支付", searchOptions(10, "", false, false));
        QCOMPARE(both["results"].size(), std::size_t(2));
        for (const Json &result : both["results"]) {
            // With includeText and includeScores off, the keys must be absent, not merely null or
            // empty.
            QVERIFY(!result.contains("text"));
            QVERIFY(!result.contains("score"));
        }
    }

    void failuresGiveStatusAndLastError()
    {
        const std::string options = searchOptions().dump();
        char *out = nullptr;
        // Malformed options, a wrongly typed limit, a blank query, an unknown client and a null
        // out slot each give -2.
        expectFailure(m_ctx, m_api.search(m_ctx, m_clientId.c_str(), "payment", "{not json", &out), -2);
        expectFailure(m_ctx, m_api.search(m_ctx, m_clientId.c_str(), "payment", R"({"limit":"ten"})", &out), -2);
        expectFailure(m_ctx, m_api.search(m_ctx, m_clientId.c_str(), "  ", options.c_str(), &out), -2);
        expectFailure(m_ctx, m_api.search(m_ctx, "no-such-client", "payment", options.c_str(), &out), -2);
        expectFailure(m_ctx, m_api.search(m_ctx, m_clientId.c_str(), "payment", options.c_str(), nullptr), -2);
        Json vectorOnly = searchOptions();
        vectorOnly["enableTextSearch"] = false;
        // Turning off text search alone yields a different status, -4, while vector and rerank
        // stay on.
        expectFailure(m_ctx, m_api.search(m_ctx, m_clientId.c_str(), "payment", vectorOnly.dump().c_str(), &out), -4);
        expectFailure(m_ctx, m_api.indexStatus(m_ctx, "", &out), -2);
        expectFailure(m_ctx, m_api.clientStart(m_ctx, "no-such-client"), -2);
        expectFailure(m_ctx, m_api.clientCreate(m_ctx, "/no/such/folder", kIgnored, &out), -2);
        expectFailure(m_ctx, m_api.clientCreate(m_ctx, m_folder.path().toUtf8().constData(), "{}", &out), -2);
        EventNative foreign{nullptr, nullptr};
        // An event the engine never handed out is rejected with -2.
        expectFailure(m_ctx, m_api.freeEvent(m_ctx, &foreign), -2);
        // No failing call wrote to the out slot.
        QVERIFY(!out);

        // A context that is not (or no longer) the engine's is "not initialized".
        int notAContext = 0;
        QCOMPARE(m_api.indexStatus(&notAContext, m_clientId.c_str(), &out), -3);
        QCOMPARE(m_api.clientStop(nullptr, m_clientId.c_str()), -3);
        // A pointer that is not a context has no last error to report.
        QVERIFY(!m_api.getLastError(&notAContext));

        // A successful call clears the last error.
        QVERIFY(status(m_ctx, m_clientId).is_object());
        QVERIFY(!m_api.getLastError(m_ctx));
    }

    // Depends on earlier slots having left events in the log.
    void eventsAreGivenBackOnce()
    {
        EventNative *event = nullptr;
        {
            // The pointer is taken off held under the lock, so nothing else in the log can hand
            // the same event back.
            std::lock_guard lock(m_log.mutex);
            QVERIFY(!m_log.held.empty());
            event = m_log.held.back();
            m_log.held.pop_back();
        }
        QCOMPARE(m_api.freeEvent(m_ctx, event), 0);
        // Returning the same event a second time is rejected with -2.
        QCOMPARE(m_api.freeEvent(m_ctx, event), -2);
    }

    void followsChangesInTheFolder()
    {
        const QString root = m_folder.path();
        // A new file in a new subfolder must be picked up while the client runs. The QTRY macros
        // re-run the whole search on each retry.
        testsupport::writeFile(root + "/later/补充.md", "The quokka clause was added later.\n");
        QTRY_COMPARE_WITH_TIMEOUT(paths(search(m_ctx, m_clientId, "quokka", searchOptions())),
                                  QStringList{"later/补充.md"}, 10000);
        // Looks for a processing event naming the new file, which shows progress events carry the
        // file being worked on.
        const auto sawPath = [&] {
            for (const Json &e : m_log.forClient(m_clientId)) {
                if (e.value("path", "") == "later/补充.md" && e.value("processing", false))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sawPath(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(status(m_ctx, m_clientId).value("indexedFileCount", 0), 3, 10000);

        // Removing notes.txt must drop its results and bring the count back to 2.
        QVERIFY(QFile::remove(root + "/notes.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(paths(search(m_ctx, m_clientId, "payment", searchOptions())), QStringList{}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(m_ctx, m_clientId).value("indexedFileCount", 0), 2, 10000);
    }

    void stopAndRestart()
    {
        QCOMPARE(m_api.clientStop(m_ctx, m_clientId.c_str()), 0);
        // Events are delivered on the engine's thread, a moment after they are raised.
        QTRY_COMPARE_WITH_TIMEOUT(m_log.forClient(m_clientId).back().value("reason", ""), std::string("stopped"), 5000);
        // The stopped event itself reports running as false.
        QCOMPARE(m_log.forClient(m_clientId).back().value("running", true), false);
        QCOMPARE(status(m_ctx, m_clientId).value("running", true), false);
        // The index stays searchable while stopped.
        const Json answer = search(m_ctx, m_clientId, "支付", searchOptions());
        // The answer reports the client's stopped state but still returns hits from the kept
        // index.
        QCOMPARE(answer.value("status", ""), std::string("stopped"));
        QCOMPARE(paths(answer), QStringList{"合同/条款.md"});
        // Stopping a client that is already stopped still succeeds.
        QCOMPARE(m_api.clientStop(m_ctx, m_clientId.c_str()), 0);

        QCOMPARE(m_api.clientStart(m_ctx, m_clientId.c_str()), 0);
        // A restart triggers another pass, so this waits for updating to clear before checking
        // that running is true.
        QTRY_COMPARE_WITH_TIMEOUT(status(m_ctx, m_clientId).value("updating", true), false, 10000);
        QCOMPARE(status(m_ctx, m_clientId).value("running", false), true);
    }

    void teardownWithLiveHandlerIsClean()
    {
        // The default index location is a temporary folder that goes with the context.
        QTemporaryDir tmp;
        // TMPDIR is redirected only around init, which gets no index_dir. The default index folder
        // therefore lands in tmp, where exactly one new directory must appear.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        void *ctx = init(providerConfigs({{"poll_interval_ms", 20}}));
        qputenv("TMPDIR", oldTmp);
        QVERIFY(ctx);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

        QTemporaryDir big;
        // Writes 600 files spread over ten subfolders by i % 10; for example, i = 23 goes to
        // d3/file23.txt. The volume keeps indexing busy, so events are still being raised when the
        // handler is removed.
        for (int i = 0; i < 600; ++i)
            testsupport::writeFile(big.path() + QString("/d%1/file%2.txt").arg(i % 10).arg(i),
                                   QByteArray("entry number ") + QByteArray::number(i));

        // Handler removed while events are being raised: none arrives afterwards.
        EventLog first;
        QCOMPARE(m_api.setEventHandler(ctx, &EventLog::callback, &first), 0);
        const std::string a = createClient(ctx, big.path());
        QCOMPARE(m_api.clientStart(ctx, a.c_str()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!first.forClient(a).empty(), 10000);
        // Passing null removes the handler. removed is set only after this returns, so only
        // callbacks that begin afterwards count as late.
        QCOMPARE(m_api.setEventHandler(ctx, nullptr, nullptr), 0);
        first.removed = true;

        // Context freed while a second handler is live and indexing runs.
        EventLog second;
        QCOMPARE(m_api.setEventHandler(ctx, &EventLog::callback, &second), 0);
        // The second client watches d1 alone, which holds 60 of the files.
        const std::string b = createClient(ctx, big.path() + "/d1");
        QCOMPARE(m_api.clientStart(ctx, b.c_str()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!second.forClient(b).empty(), 10000);
        // The context is freed while the second handler is set and indexing is still running.
        QCOMPARE(m_api.free(ctx), 0);
        second.removed = true;

        // Gives any stray callback time to arrive before the counts are read.
        QTest::qWait(200);
        QCOMPARE(first.lateCalls.load(), 0);
        QCOMPARE(second.lateCalls.load(), 0);
        // A context that was already freed is reported as not initialized.
        QCOMPARE(m_api.free(ctx), -3);
        // The default index folder created at init is removed when the context is freed.
        QVERIFY(QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestLumeoStandin)
#include "test_lumeo_standin.moc"
