// Drives the stand-in agent engine through its C interface, loaded by file
// name the way the application loads it.
#include "support/test_main.h"

#include "cron.h"
#include "services/mcp/mcp_service.h"
#include "support/async_wait.h"
#include "support/test_paths.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// Mirrors the C struct gavrin_session_process_message fills on success; field order and types must
// match the library's, since it writes into this memory directly. Each string belongs to the
// library and goes back through freeString, which takeText does.
struct ResponseNative {
    char *content;
    char *sessionId;
    uint32_t tokenUsage;
    char *status;
};
// One event as the library hands it to the callback: a type name and a JSON payload text, returned
// to the library through freeEvent.
struct EventNative {
    char *eventType;
    char *payload;
};
using EventCallback = void (*)(EventNative *, void *);

// Function pointers looked up by name with dlsym in initTestCase. reinterpret_cast checks nothing,
// so each signature here has to match the exported function exactly. The tests expect 0 on
// success, -2 for bad arguments or unknown ids, -3 for a context the library did not hand out, and
// -4 for a turn that ended in an error.
struct Api {
    void *handle = nullptr;
    void *(*init)(const char *, const char *, const char *) = nullptr;
    int32_t (*free)(void *) = nullptr;
    int32_t (*setModelConfig)(void *, const char *) = nullptr;
    int32_t (*sessionCreate)(void *, const char *, const char *, char **) = nullptr;
    int32_t (*sessionGetHistory)(void *, const char *, int32_t, char **) = nullptr;
    int32_t (*sessionDestroy)(void *, const char *) = nullptr;
    int32_t (*sessionRename)(void *, const char *, const char *) = nullptr;
    int32_t (*sessionList)(void *, char **) = nullptr;
    int32_t (*processMessage)(void *, const char *, const char *, const char *, const char *, const char *,
                              ResponseNative *) = nullptr;
    int32_t (*sessionStop)(void *, const char *) = nullptr;
    int32_t (*sessionStopAll)(void *) = nullptr;
    int32_t (*setEventHandler)(void *, EventCallback, void *) = nullptr;
    int32_t (*freeEvent)(void *, EventNative *) = nullptr;
    int32_t (*setApproval)(void *, const char *, const char *, int32_t) = nullptr;
    int32_t (*setToolUserResponse)(void *, const char *, const char *, const char *) = nullptr;
    int32_t (*automationStart)(void *) = nullptr;
    int32_t (*automationStop)(void *) = nullptr;
    int32_t (*automationAdd)(void *, const char *, const char *, const char *, const char *, const char *,
                             char **) = nullptr;
    int32_t (*automationRemove)(void *, const char *) = nullptr;
    int32_t (*automationList)(void *, char **) = nullptr;
    int32_t (*automationListSessions)(void *, char **) = nullptr;
    int32_t (*automationUpdate)(void *, const char *, const char *, const char *, const char *, const char *,
                                const char *, bool) = nullptr;
    int32_t (*mcpRegisterService)(void *, const char *) = nullptr;
    int32_t (*setPythonBinary)(void *, int32_t, const char *, const char *, const char *) = nullptr;
    int32_t (*setNodeBinary)(void *, int32_t, const char *, const char *, const char *) = nullptr;
    void (*freeString)(char *) = nullptr;
    // Unlike the others it takes no context; for a removed job it returns -2.
    int32_t (*runJobNow)(const char *) = nullptr;
};

// Global so that onEvent, a plain C callback with no captures, and takeText can reach the function
// pointers.
Api api;

// Every event the engine raised, with the thread it arrived on.
struct EventLog {
    std::mutex mutex;
    std::condition_variable cv;
    // events and threads grow together under mutex: threads[i] is the thread on which the callback
    // for events[i] ran.
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::thread::id> threads;
    // Atomic because onEvent increments it on the library's threads, outside the mutex.
    std::atomic<int> repeatedGiveBacksAccepted{0};

    void clear()
    {
        std::lock_guard lock(mutex);
        events.clear();
        threads.clear();
    }
    // Returns a copy taken under the lock, so a test can walk it while engine threads keep
    // appending.
    std::vector<std::pair<std::string, Json>> snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    // Waits (up to 10 s) for an event of this type for the session; its payload, or null.
    Json waitFor(const std::string &type, const std::string &sessionId)
    {
        std::unique_lock lock(mutex);
        Json found;
        // The predicate scans the whole log on every wake-up, so an event logged before this call
        // is found at once and the first match wins; on timeout found stays null, which callers
        // check with is_null.
        cv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto &[t, p] : events) {
                if (t == type && p.value("sessionId", "") == sessionId) {
                    found = p;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
};

// Runs on one of the library's threads, never the test's. The payload is parsed without
// exceptions, so a missing or malformed one is stored as a discarded value that the tests'
// is_object checks reject. notify_all comes after the lock is released, so woken waiters can take
// it straight away.
void onEvent(EventNative *event, void *userData)
{
    auto *log = static_cast<EventLog *>(userData);
    {
        std::lock_guard lock(log->mutex);
        log->events.emplace_back(event->eventType ? event->eventType : "",
                                 Json::parse(event->payload ? event->payload : "", nullptr, false));
        log->threads.push_back(std::this_thread::get_id());
    }
    log->cv.notify_all();
    // Both strings have been copied by now, so the record can go back to the library.
    api.freeEvent(nullptr, event);
    // Giving the same record back again frees nothing (and reads nothing of it).
    if (api.freeEvent(nullptr, event) != -2)
        ++log->repeatedGiveBacksAccepted;
}

// Copies a string the library returned and gives it back with freeString; a null pointer becomes
// an empty string.
std::string takeText(char *text)
{
    std::string out = text ? text : "";
    api.freeString(text);
    return out;
}

struct Turn {
    int32_t status = 0;
    std::string content;
    std::string sessionId;
    std::string turnStatus;
};

// Sends one message with a fixed model id and blocks until the turn ends. The output strings are
// read and given back only on status 0; otherwise they are left alone and Turn keeps empty texts.
Turn runTurn(void *ctx, const char *sessionId, const std::string &message)
{
    ResponseNative out{};
    Turn t;
    t.status = api.processMessage(ctx, sessionId, message.c_str(), "openai-compatible/m1", nullptr, nullptr, &out);
    if (t.status == 0) {
        t.content = takeText(out.content);
        t.sessionId = takeText(out.sessionId);
        t.turnStatus = takeText(out.status);
    }
    return t;
}

// A tool of the application's local tool server for the engine to call.
class EchoSearchTool : public McpTool {
public:
    QString name() const override { return QStringLiteral("searchWorkspace"); }
    Json definition() const override { return {{"name", "searchWorkspace"}, {"inputSchema", {{"type", "object"}}}}; }
    QCoro::Task<Json> execute(Json arguments) override
    {
        co_return Json{{"content", {{{"type", "text"}, {"text", "workspace: " + arguments.value("query", "")}}}}};
    }
};

} // namespace

class TestGavrinStandin : public QObject {
    Q_OBJECT
private:
    // The base folder passed to init; it lives for the whole run, so the relative database names
    // set in init all land inside it.
    QTemporaryDir dir_;
    EventLog log_;
    // Null between tests and after a test has freed it itself; cleanup frees only a non-null
    // context.
    void *ctx_ = nullptr;
    QString dbFile_; // a fresh database for each test function

    // The handler is set right after init, before any session exists, so even a first turn's
    // events reach log_, which outlives every context.
    void *open()
    {
        void *ctx = api.init(dir_.path().toUtf8().constData(), nullptr, dbFile_.toUtf8().constData());
        if (ctx)
            api.setEventHandler(ctx, onEvent, &log_);
        return ctx;
    }
    // Gives an empty id on any nonzero status; tests check that with empty().
    std::string create(const char *name = nullptr, const char *workspace = nullptr)
    {
        char *id = nullptr;
        if (api.sessionCreate(ctx_, name, workspace, &id) != 0)
            return {};
        return takeText(id);
    }
    // A max of -1 asks for the whole history. A failed call gives null JSON, so a comparison with
    // an array fails instead of crashing.
    Json history(const std::string &sessionId, int32_t max = -1)
    {
        char *out = nullptr;
        if (api.sessionGetHistory(ctx_, sessionId.c_str(), max, &out) != 0)
            return nullptr;
        return Json::parse(takeText(out), nullptr, false);
    }
    // Shared by sessionList, automationList and automationListSessions, which all have this
    // signature.
    Json listJson(int32_t (*fn)(void *, char **))
    {
        char *out = nullptr;
        if (fn(ctx_, &out) != 0)
            return nullptr;
        return Json::parse(takeText(out), nullptr, false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QByteArray path = testsupport::binDir().toUtf8() + "/libgavrin_c.so";
        // RTLD_NOW resolves every symbol at load, so a library with unresolved dependencies fails
        // here with dlerror's text instead of at the first call; RTLD_LOCAL keeps its symbols out
        // of the global namespace.
        api.handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(api.handle, dlerror());
        // Casts dlsym's void pointer to the exact type of the field it fills, taken from the
        // reference with decltype, and reports whether the name was found.
        auto resolve = [](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(api.handle, name));
            return fn != nullptr;
        };
        QVERIFY(resolve(api.init, "gavrin_init"));
        QVERIFY(resolve(api.free, "gavrin_free"));
        QVERIFY(resolve(api.setModelConfig, "gavrin_set_model_config"));
        QVERIFY(resolve(api.sessionCreate, "gavrin_session_create"));
        QVERIFY(resolve(api.sessionGetHistory, "gavrin_session_get_history"));
        QVERIFY(resolve(api.sessionDestroy, "gavrin_session_destroy"));
        QVERIFY(resolve(api.sessionRename, "gavrin_session_rename"));
        QVERIFY(resolve(api.sessionList, "gavrin_session_list"));
        QVERIFY(resolve(api.processMessage, "gavrin_session_process_message"));
        QVERIFY(resolve(api.sessionStop, "gavrin_session_stop"));
        QVERIFY(resolve(api.sessionStopAll, "gavrin_session_stop_all"));
        QVERIFY(resolve(api.setEventHandler, "gavrin_set_event_handler"));
        QVERIFY(resolve(api.freeEvent, "gavrin_free_event"));
        QVERIFY(resolve(api.setApproval, "gavrin_session_set_approval"));
        QVERIFY(resolve(api.setToolUserResponse, "gavrin_session_set_tool_user_response"));
        QVERIFY(resolve(api.automationStart, "gavrin_automation_start"));
        QVERIFY(resolve(api.automationStop, "gavrin_automation_stop"));
        QVERIFY(resolve(api.automationAdd, "gavrin_automation_add"));
        QVERIFY(resolve(api.automationRemove, "gavrin_automation_remove"));
        QVERIFY(resolve(api.automationList, "gavrin_automation_list"));
        QVERIFY(resolve(api.automationListSessions, "gavrin_automation_list_sessions"));
        QVERIFY(resolve(api.automationUpdate, "gavrin_automation_update"));
        QVERIFY(resolve(api.mcpRegisterService, "gavrin_mcp_register_service"));
        QVERIFY(resolve(api.setPythonBinary, "gavrin_set_python_binary"));
        QVERIFY(resolve(api.setNodeBinary, "gavrin_set_node_binary"));
        QVERIFY(resolve(api.freeString, "gavrin_free_string"));
        QVERIFY(resolve(api.runJobNow, "gavrin_standin_run_job_now"));
    }

    void init()
    {
        // init runs before every test function and before every row of a data-driven one, so the
        // counter gives each its own file: the third run uses "orvanta-3.db".
        static int n = 0;
        dbFile_ = QStringLiteral("orvanta-%1.db").arg(++n); // relative: inside the base folder
        log_.clear();
        ctx_ = open();
        QVERIFY(ctx_);
    }

    void cleanup()
    {
        // A QCOMPARE in cleanup still fails the test function when free does not return 0.
        if (ctx_)
            QCOMPARE(api.free(ctx_), 0);
        ctx_ = nullptr;
    }

    void sessionsCreateListRenameDestroy()
    {
        const std::string id = create("合同纠纷", "/tmp/ws");
        QVERIFY(!id.empty());
        Json list = listJson(api.sessionList);
        QVERIFY(list["sessions"].is_array());
        // The database is new for each test, so the only listed session is the one just created.
        const Json &s = list["sessions"][0];
        QCOMPARE(s["sessionId"].get<std::string>(), id);
        QCOMPARE(s["displayName"].get<std::string>(), std::string("合同纠纷"));
        QCOMPARE(s["workspaceDir"].get<std::string>(), std::string("/tmp/ws"));
        QCOMPARE(s["status"].get<std::string>(), std::string("pending"));
        QVERIFY(s["updatedAt"].is_number_integer());

        QCOMPARE(api.sessionRename(ctx_, id.c_str(), "新名字"), 0);
        QCOMPARE(listJson(api.sessionList)["sessions"][0]["displayName"].get<std::string>(), std::string("新名字"));
        // An id the library does not know gives -2.
        QCOMPARE(api.sessionRename(ctx_, "no-such-session", "x"), -2);

        QCOMPARE(history(id), Json::array());
        QCOMPARE(history("agent:main:main"), Json::array()); // the fixed session exists on first use
        char *out = nullptr;
        // On -2 the out pointer is left null, so there is nothing to give back.
        QCOMPARE(api.sessionGetHistory(ctx_, "no-such-session", -1, &out), -2);
        QVERIFY(!out);

        QCOMPARE(api.sessionDestroy(ctx_, id.c_str()), 0);
        QCOMPARE(api.sessionDestroy(ctx_, id.c_str()), -2);
        // The fixed session that history used above is not in sessionList, so the list is empty
        // once the created session is destroyed.
        QCOMPARE(listJson(api.sessionList)["sessions"].size(), size_t(0));
    }

    void chatTurnStreamsEventsAndWritesHistory()
    {
        const std::string id = create();
        // The bracketed commands make the scripted reply call the bash tool and show a card; the
        // attachments block after the blank line is kept verbatim in the stored user message, as
        // checked below.
        const Turn t = runTurn(ctx_, id.c_str(),
                               "你好 [tool:bash echo hi] [card:case_search]\n\n"
                               "<<ORVANTA_ATTACHMENTS_BEGIN>>\n- /a/x.pdf\n<<ORVANTA_ATTACHMENTS_END>>");
        QCOMPARE(t.status, 0);
        QCOMPARE(t.sessionId, id);
        QCOMPARE(t.turnStatus, std::string("completed"));

        const auto events = log_.snapshot();
        QVERIFY(!events.empty());
        std::string streamed;
        std::vector<std::string> tools;
        for (const auto &[type, payload] : events) {
            // Each event must parse to an object naming this session; the event type goes into the
            // failure message.
            QVERIFY2(payload.is_object() && payload.value("sessionId", "") == id, type.c_str());
            if (type == "agent.message_delta")
                streamed += payload["delta"].get<std::string>();
            if (type == "agent.tool_call")
                tools.push_back(payload["toolName"].get<std::string>());
        }
        // The deltas, joined in the order they arrived, must equal the final content, so none was
        // lost, repeated or reordered.
        QCOMPARE(streamed, t.content);
        QVERIFY(QString::fromStdString(t.content).startsWith(QStringLiteral("收到：你好")));
        // A "[card:...]" command shows up as a call of a tool named ShowCard.
        QCOMPARE(tools, (std::vector<std::string>{"bash", "ShowCard"}));
        // Delivered before the turn returned, on the engine's own thread.
        QCOMPARE(events.back().first, std::string("agent.message_end"));
        QVERIFY(!events.back().second.contains("error"));
        for (const auto &tid : log_.threads)
            QVERIFY(tid != std::this_thread::get_id());
        // Zero means every second freeEvent in onEvent came back -2.
        QCOMPARE(log_.repeatedGiveBacksAccepted.load(), 0);

        const Json items = history(id);
        QVERIFY(items.is_array());
        // History order: 0 the user message, 1 the assistant message ending in the bash call, 2
        // its result, then the card's call and at 4 the card's result; the last item carries the
        // turn's status.
        QCOMPARE(items[0]["message"]["role"].get<std::string>(), std::string("user"));
        QVERIFY(QString::fromStdString(items[0]["message"]["content"].get<std::string>())
                    .contains(QStringLiteral("<<ORVANTA_ATTACHMENTS_BEGIN>>")));
        QCOMPARE(items[0]["sessionKey"].get<std::string>(), id);
        QVERIFY(items[0]["timestamp"].is_number_integer());
        const Json &call = items[1]["message"]["content"].back();
        QCOMPARE(call["type"].get<std::string>(), std::string("tool_call"));
        QCOMPARE(call["name"].get<std::string>(), std::string("bash"));
        QCOMPARE(call["arguments"]["command"].get<std::string>(), std::string("echo hi"));
        QCOMPARE(items[2]["message"]["role"].get<std::string>(), std::string("tool_result"));
        // A result is tied to its call by tool_call_id equal to the call's id.
        QCOMPARE(items[2]["message"]["tool_call_id"], call["id"]);
        // The card's stored result is the JSON of its arguments.
        const Json &cardResult = items[4]["message"];
        QCOMPARE(cardResult["tool_name"].get<std::string>(), std::string("ShowCard"));
        const Json card = Json::parse(cardResult["content"].get<std::string>());
        QCOMPARE(card["card_type"].get<std::string>(), std::string("case_search"));
        QCOMPARE(card["detail"]["fetch_id"].get<std::string>(), std::string("fetch_standin_1"));
        QCOMPARE(items.back()["status"].get<std::string>(), std::string("completed"));

        // The session took its name from the first message and is finished.
        const Json s = listJson(api.sessionList)["sessions"][0];
        // The opening of the message is 41 characters, so the name keeps its first 30; left counts
        // UTF-16 units, and each character here is one unit.
        QCOMPARE(QString::fromStdString(s["displayName"].get<std::string>()),
                 QStringLiteral("你好 [tool:bash echo hi] [card:case_search]").left(30));
        QCOMPARE(s["status"].get<std::string>(), std::string("completed"));
    }

    void turnWithoutSessionStartsOne()
    {
        // A null session id starts a new session, whose history then holds the user message and
        // the reply.
        const Turn t = runTurn(ctx_, nullptr, "hello");
        QCOMPARE(t.status, 0);
        QVERIFY(!t.sessionId.empty());
        QCOMPARE(history(t.sessionId).size(), size_t(2));
        const Turn main = runTurn(ctx_, "agent:main:main", "hi");
        QCOMPARE(main.sessionId, std::string("agent:main:main"));
        // An id that does not exist gives -2 and starts no session.
        QCOMPARE(runTurn(ctx_, "no-such-session", "hi").status, -2);
    }

    void burstStreamsManyDeltasInOrder()
    {
        const std::string id = create();
        // Asks for at least 5000 deltas ending in 5000 'x' characters, enough callbacks to show
        // the order holds over a long stream.
        const Turn t = runTurn(ctx_, id.c_str(), "[burst:5000]");
        QCOMPARE(t.status, 0);
        size_t deltas = 0;
        std::string streamed;
        for (const auto &[type, payload] : log_.snapshot()) {
            if (type == "agent.message_delta") {
                ++deltas;
                streamed += payload["delta"].get<std::string>();
            }
        }
        QCOMPARE(streamed, t.content);
        QVERIFY(deltas >= 5000);
        QVERIFY(QString::fromStdString(t.content).endsWith(QString(5000, QLatin1Char('x'))));
    }

    void historyPersistsAcrossReinit()
    {
        const std::string id = create("persisted");
        QCOMPARE(runTurn(ctx_, id.c_str(), "remember [tool:read /tmp/a.txt]").status, 0);
        const Json before = history(id);
        // Freed and opened again with the same dbFile_, since init does not run in between; only
        // the database carries the session across.
        QCOMPARE(api.free(ctx_), 0);
        ctx_ = open();
        QVERIFY(ctx_);
        QCOMPARE(history(id), before);
        bool listed = false;
        const Json list = listJson(api.sessionList);
        for (const Json &s : list["sessions"])
            listed = listed || (s["sessionId"] == id && s["displayName"] == "persisted");
        QVERIFY2(listed, list.dump().c_str());
    }

    void stopInterruptsSlowTurn()
    {
        const std::string id = create();
        Turn t;
        // The "[slow]" turn blocks its caller, so it runs on a worker; waiting for its first delta
        // makes sure the turn is under way when sessionStop comes, since a stop with nothing
        // running also returns 0 and would prove nothing.
        std::thread worker([&] { t = runTurn(ctx_, id.c_str(), "wait [slow]"); });
        QVERIFY(!log_.waitFor("agent.message_delta", id).is_null());
        QCOMPARE(api.sessionStop(ctx_, id.c_str()), 0);
        // Joined before reading t, which the worker writes.
        worker.join();
        QCOMPARE(t.status, 0);
        QCOMPARE(t.turnStatus, std::string("interrupted"));
        // The end event is logged before runTurn returns, so this wait finds it at once.
        const Json end = log_.waitFor("agent.message_end", id);
        QCOMPARE(end["error"].get<std::string>(), std::string("Interrupted by user"));
        const Json items = history(id);
        // The interrupted assistant item is stored as incomplete with the same error, and the
        // session is listed as interrupted.
        QCOMPARE(items.back()["status"].get<std::string>(), std::string("incomplete"));
        QCOMPARE(items.back()["error"].get<std::string>(), std::string("Interrupted by user"));
        QCOMPARE(listJson(api.sessionList)["sessions"][0]["status"].get<std::string>(), std::string("interrupted"));
        QCOMPARE(api.sessionStop(ctx_, id.c_str()), 0); // nothing running: still fine
    }

    void twoSessionsStreamAtOnce()
    {
        const std::string a = create();
        const std::string b = create();
        Turn ta;
        Turn tb;
        std::thread wa([&] { ta = runTurn(ctx_, a.c_str(), "甲 [slow]"); });
        std::thread wb([&] { tb = runTurn(ctx_, b.c_str(), "乙 [slow]"); });
        QVERIFY(!log_.waitFor("agent.message_delta", a).is_null());
        QVERIFY(!log_.waitFor("agent.message_delta", b).is_null());
        // One call stops both turns, each blocked on its own thread.
        QCOMPARE(api.sessionStopAll(ctx_), 0);
        wa.join();
        wb.join();
        // Deltas and end events are sorted by their sessionId so the two interleaved streams can
        // be checked apart: each must rebuild its own turn's content and end exactly once.
        std::map<std::string, std::string> streamed;
        std::map<std::string, int> ends;
        for (const auto &[type, payload] : log_.snapshot()) {
            if (type == "agent.message_delta")
                streamed[payload["sessionId"].get<std::string>()] += payload["delta"].get<std::string>();
            if (type == "agent.message_end")
                ++ends[payload["sessionId"].get<std::string>()];
        }
        QCOMPARE(streamed[a], ta.content);
        QCOMPARE(streamed[b], tb.content);
        QVERIFY(QString::fromStdString(ta.content).startsWith(QStringLiteral("收到：甲")));
        QVERIFY(QString::fromStdString(tb.content).startsWith(QStringLiteral("收到：乙")));
        QCOMPARE(ends[a], 1);
        QCOMPARE(ends[b], 1);
        QCOMPARE(ta.turnStatus, std::string("interrupted"));
        QCOMPARE(tb.turnStatus, std::string("interrupted"));
    }

    void stopEndsWaitingApproval()
    {
        const std::string id = create();
        Turn t;
        std::thread worker([&] { t = runTurn(ctx_, id.c_str(), "[approval]"); });
        // The approval payload's toolCallId is used at the end to show the call no longer waits.
        const Json approval = log_.waitFor("agent.approval", id);
        QVERIFY(!approval.is_null());
        QCOMPARE(api.sessionStop(ctx_, id.c_str()), 0);
        worker.join();
        QCOMPARE(t.turnStatus, std::string("interrupted"));
        // The last logged event carries the interruption error.
        QCOMPARE(log_.snapshot().back().second["error"].get<std::string>(), std::string("Interrupted by user"));
        // The call is no longer waiting.
        QCOMPARE(api.setApproval(ctx_, id.c_str(), approval["toolCallId"].get<std::string>().c_str(), 0), -2);
    }

    void approvalBlocksUntilAnswered()
    {
        const std::string a = create();
        const std::string b = create();
        std::atomic<bool> done{false};
        Turn t;
        std::thread worker([&] {
            t = runTurn(ctx_, a.c_str(), "[approval:ls -la]");
            done = true;
        });
        const Json approval = log_.waitFor("agent.approval", a);
        QVERIFY(!approval.is_null());
        QCOMPARE(approval["command"].get<std::string>(), std::string("ls -la"));
        const std::string callId = approval["toolCallId"].get<std::string>();
        QVERIFY(!callId.empty());
        // While A waits, B completes a turn and A is still blocked.
        QCOMPARE(runTurn(ctx_, b.c_str(), "other").status, 0);
        QVERIFY(!done);
        // A wrong call id and the decision 7 both give -2 and leave the turn blocked; 0 with the
        // right id lets the command run.
        QCOMPARE(api.setApproval(ctx_, a.c_str(), "wrong-call", 0), -2);
        QCOMPARE(api.setApproval(ctx_, a.c_str(), callId.c_str(), 7), -2);
        QCOMPARE(api.setApproval(ctx_, a.c_str(), callId.c_str(), 0), 0);
        worker.join();
        QCOMPARE(t.turnStatus, std::string("completed"));
        bool ran = false;
        // The tool result holds the text the scripted tool produces for the approved command.
        for (const Json &item : history(a))
            ran = ran ||
                  (item["message"]["role"] == "tool_result" && item["message"]["content"] == "stand-in ran: ls -la");
        QVERIFY(ran);
    }

    void questionBlocksUntilAnswered()
    {
        const std::string id = create();
        Turn t;
        std::thread worker([&] { t = runTurn(ctx_, id.c_str(), "[ask]"); });
        Json call;
        // waitFor matches on type and session only, and this test needs the call whose toolName is
        // askuserquestion, so it polls the log itself: up to 100 rounds of 50 ms, about 5 s.
        for (int i = 0; i < 100 && call.is_null(); ++i) {
            for (const auto &[type, payload] : log_.snapshot()) {
                if (type == "agent.tool_call" && payload["toolName"] == "askuserquestion")
                    call = payload;
            }
            if (call.is_null())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QVERIFY(!call.is_null());
        QVERIFY(call["input"]["questions"].size() >= 1);
        // The waiting question is already in the history, without a result.
        const Json items = history(id);
        QCOMPARE(items.back()["message"]["content"].back()["name"].get<std::string>(), std::string("askuserquestion"));
        const std::string callId = call["id"].get<std::string>();
        // The answer goes to the waiting call by its id, and the reply then quotes it.
        QCOMPARE(api.setToolUserResponse(ctx_, id.c_str(), callId.c_str(), "民事"), 0);
        worker.join();
        QVERIFY(QString::fromStdString(t.content).contains(QStringLiteral("你的回答：民事")));
    }

    // Both end the turn with an error and status -4. A turn the model service
    // refused for its login leaves no history (the client sends it again with
    // a new token); a failed one keeps the question and its failure.
    void authExpiredAndFailureEndTurnsWithErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        // items is how many history entries the failed turn leaves.
        QTest::addColumn<int>("items");
        QTest::newRow("login refused") << "[auth-expired]"
                                       << "HTTP 401: invalid or expired token" << 0;
        QTest::newRow("model failure") << "[error]"
                                       << "model request failed: upstream returned HTTP 500" << 2;
    }
    void authExpiredAndFailureEndTurnsWithErrors()
    {
        QFETCH(QString, message);
        QFETCH(QString, error);
        QFETCH(int, items);
        const std::string id = create();
        // Both failures make processMessage return -4; the message_end event carries the error
        // text.
        QCOMPARE(runTurn(ctx_, id.c_str(), message.toStdString().c_str()).status, -4);
        QCOMPARE(log_.waitFor("agent.message_end", id)["error"].get<std::string>(), error.toStdString());
        const Json recorded = history(id);
        QCOMPARE(int(recorded.size()), items);
        if (items > 0)
            QCOMPARE(recorded.back()["status"].get<std::string>(), std::string("error"));
        // Either way the session is listed as failed.
        QCOMPARE(listJson(api.sessionList)["sessions"][0]["status"].get<std::string>(), std::string("failed"));
    }

    void freeEndsBlockedTurn()
    {
        const std::string id = create();
        Turn t;
        // The turn blocks in its approval, so only free, called from the main thread, can end it.
        std::thread worker([&] { t = runTurn(ctx_, id.c_str(), "[approval]"); });
        QVERIFY(!log_.waitFor("agent.approval", id).is_null());
        QCOMPARE(api.free(ctx_), 0);
        // Counted after free returned; the comparison below proves no event arrived after that
        // point.
        const size_t seen = log_.snapshot().size();
        worker.join();
        // Cleared so cleanup does not free the context a second time.
        ctx_ = nullptr;
        QCOMPARE(t.turnStatus, std::string("interrupted"));
        QCOMPARE(log_.snapshot().size(), seen); // no callback after gavrin_free returned
        // After free, a null context gets -3.
        QCOMPARE(api.sessionStopAll(nullptr), -3);
    }

    void automationJobsRunAsSessions()
    {
        char *jobId = nullptr;
        // Arguments after the context: name, cron schedule, prompt, model (null, listed below as
        // an empty string), workspace, and the out pointer for the new job's id.
        QCOMPARE(api.automationAdd(ctx_, "每日检索", "5 8 * * 1-5", "整理今日案件", nullptr, "/tmp/job", &jobId), 0);
        const std::string job = takeText(jobId);
        Json jobs = listJson(api.automationList)["jobs"];
        QCOMPARE(jobs.size(), size_t(1));
        QCOMPARE(jobs[0]["id"].get<std::string>(), job);
        QCOMPARE(jobs[0]["name"].get<std::string>(), std::string("每日检索"));
        QCOMPARE(jobs[0]["schedule"].get<std::string>(), std::string("5 8 * * 1-5"));
        QCOMPARE(jobs[0]["prompt"].get<std::string>(), std::string("整理今日案件"));
        QCOMPARE(jobs[0]["model"].get<std::string>(), std::string());
        QCOMPARE(jobs[0]["workspace_dir"].get<std::string>(), std::string("/tmp/job"));
        QCOMPARE(jobs[0]["enabled"].get<bool>(), true);

        // NULL texts keep the attributes; enabled always applies.
        QCOMPARE(
            api.automationUpdate(ctx_, job.c_str(), nullptr, nullptr, nullptr, "openai-compatible/m2", nullptr, false),
            0);
        // The update's texts are name, schedule, prompt, model and workspace; only the model was
        // given, and enabled went to false.
        jobs = listJson(api.automationList)["jobs"];
        QCOMPARE(jobs[0]["name"].get<std::string>(), std::string("每日检索"));
        QCOMPARE(jobs[0]["model"].get<std::string>(), std::string("openai-compatible/m2"));
        QCOMPARE(jobs[0]["enabled"].get<bool>(), false);
        // An unparsable schedule and an unknown job id both give -2.
        QCOMPARE(api.automationUpdate(ctx_, job.c_str(), nullptr, "bad cron", nullptr, nullptr, nullptr, true), -2);
        QCOMPARE(api.automationUpdate(ctx_, "no-such-job", nullptr, nullptr, nullptr, nullptr, nullptr, true), -2);

        QCOMPARE(api.automationStart(ctx_), 0);
        // Runs the job at once instead of waiting for its schedule.
        QCOMPARE(api.runJobNow(job.c_str()), 0);
        // waitFor needs a session id, which only this event reveals, so the wait is written out
        // here with log_'s own lock and condition variable; it keeps the last run_finished event
        // in the log.
        const Json finished = [&] {
            std::unique_lock lock(log_.mutex);
            Json found;
            log_.cv.wait_for(lock, std::chrono::seconds(10), [&] {
                for (const auto &[t, p] : log_.events)
                    if (t == "automation.run_finished")
                        found = p;
                return !found.is_null();
            });
            return found;
        }();
        QVERIFY(!finished.is_null());
        const std::string run = finished["sessionId"].get<std::string>();
        QCOMPARE(finished["status"].get<std::string>(), std::string("completed"));
        // The run's session also raised its start and its message end.
        QVERIFY(!log_.waitFor("automation.run_started", run).is_null());
        QVERIFY(!log_.waitFor("agent.message_end", run).is_null());

        const Json runs = listJson(api.automationListSessions)["sessions"];
        QCOMPARE(runs.size(), size_t(1));
        QCOMPARE(runs[0]["sessionId"].get<std::string>(), run);
        QCOMPARE(runs[0]["displayName"].get<std::string>(), std::string("每日检索"));
        QCOMPARE(runs[0]["workspaceDir"].get<std::string>(), std::string("/tmp/job"));
        QCOMPARE(runs[0]["status"].get<std::string>(), std::string("completed"));
        // The run's history holds the prompt and the reply.
        QCOMPARE(history(run).size(), size_t(2));
        // Runs are not chat sessions.
        QCOMPARE(listJson(api.sessionList)["sessions"].size(), size_t(0));

        QCOMPARE(api.automationStop(ctx_), 0);
        QCOMPARE(api.automationRemove(ctx_, job.c_str()), 0);
        // Removing twice gives -2, and so does running a removed job.
        QCOMPARE(api.automationRemove(ctx_, job.c_str()), -2);
        QCOMPARE(api.runJobNow(job.c_str()), -2);
    }

    // A job due every minute starts once when its minute comes, however the
    // clocks the scheduler reads line up at the minute's edge.
    void aJobDueEveryMinuteRunsOncePerMinute()
    {
        char *jobId = nullptr;
        // Due every minute, so the first run starts within one minute; the 65 s limit leaves a
        // margin over that.
        QCOMPARE(api.automationAdd(ctx_, "每分钟", "* * * * *", "整理今日案件", nullptr, "/tmp/job", &jobId), 0);
        const std::string job = takeText(jobId);
        const auto runsStarted = [&] {
            int n = 0;
            for (const auto &[t, p] : log_.snapshot())
                n += t == "automation.run_started" && p.value("jobId", "") == job;
            return n;
        };
        QCOMPARE(api.automationStart(ctx_), 0);
        QVERIFY(QTest::qWaitFor([&] { return runsStarted() > 0; }, 65000));
        // Long enough for every start of the same minute to have come.
        QTest::qWait(3000);
        // Counted after the extra wait, so a second start in the same minute would already show.
        const int runs = runsStarted();
        QCOMPARE(api.automationStop(ctx_), 0);
        QCOMPARE(runs, 1);
        // One start means exactly one run session.
        QCOMPARE(listJson(api.automationListSessions)["sessions"].size(), size_t(1));
    }

    void cronExpressions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("valid");
        // Both time columns use the format parsed below.
        QTest::addColumn<QString>("after"); // local time
        // The first due time after "after", empty when the expression never matches.
        QTest::addColumn<QString>("next");
        // 2026-12-11 is a Friday.
        QTest::newRow("every 15 minutes") << "*/15 * * * *" << true << "2026-12-11 10:07"
                                          << "2026-12-11 10:15";
        QTest::newRow("workdays skip the weekend") << "5 8 * * 1-5" << true << "2026-12-11 09:00"
                                                   << "2026-12-14 08:05";
        QTest::newRow("every day") << "30 8 * * *" << true << "2026-12-11 08:30"
                                   << "2026-12-12 08:30";
        QTest::newRow("weekly on Monday") << "0 9 * * 1" << true << "2026-12-11 09:00"
                                          << "2026-12-14 09:00";
        // 7 is accepted for Sunday, as 0 is.
        QTest::newRow("sunday as 7") << "0 0 * * 7" << true << "2026-12-11 09:00"
                                     << "2026-12-13 00:00";
        QTest::newRow("names and lists") << "0 12 1 jan,jul *" << true << "2026-12-11 09:00"
                                         << "2027-01-01 12:00";
        // With both day fields restricted, a day matching either one is due, so the expected time
        // is the nearer of the two.
        QTest::newRow("day of month or weekday") << "0 0 13 * 5" << true << "2026-12-11 09:00"
                                                 << "2026-12-13 00:00";
        QTest::newRow("range with step") << "10-50/20 * * * *" << true << "2026-12-11 09:31"
                                         << "2026-12-11 09:50";
        // Day 31 never occurs in month 2, so nextAfter finds nothing and next is empty.
        QTest::newRow("never matching day") << "0 0 31 2 *" << true << "2026-12-11 09:00"
                                            << "";
        // The invalid rows need no times: the test returns right after both the engine and the
        // parser reject them.
        QTest::newRow("four fields") << "0 8 * *" << false << ""
                                     << "";
        QTest::newRow("six fields") << "0 8 * * * *" << false << ""
                                    << "";
        QTest::newRow("minute out of range") << "60 8 * * *" << false << ""
                                             << "";
        QTest::newRow("step zero") << "*/0 * * * *" << false << ""
                                   << "";
        QTest::newRow("reversed range") << "5-1 * * * *" << false << ""
                                        << "";
        QTest::newRow("words") << "every day at eight" << false << ""
                               << "";
        QTest::newRow("empty") << "" << false << ""
                               << "";
    }
    void cronExpressions()
    {
        QFETCH(QString, expression);
        QFETCH(bool, valid);
        QFETCH(QString, after);
        QFETCH(QString, next);
        // The engine accepts exactly the expressions the parser accepts.
        char *jobId = nullptr;
        // Adding a job runs the engine's own check; its status must be 0 exactly when
        // gavrin::CronExpression::parse accepts the expression.
        const int32_t status = api.automationAdd(ctx_, "t", expression.toUtf8().constData(), "p", nullptr, "", &jobId);
        QCOMPARE(status, valid ? 0 : -2);
        // The id is given back only when the add succeeded and wrote one.
        api.freeString(status == 0 ? jobId : nullptr);
        const auto cron = gavrin::CronExpression::parse(expression.toStdString());
        QCOMPARE(cron.has_value(), valid);
        if (!valid)
            return;
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
        // Both conversions use local time, as the table's strings do.
        const auto from = QDateTime::fromString(after, format).toSecsSinceEpoch();
        const auto found = cron->nextAfter(static_cast<std::time_t>(from));
        // No next time becomes an empty string, matching the empty next column.
        QCOMPARE(found ? QDateTime::fromSecsSinceEpoch(*found).toString(format) : QString(), next);
    }

    void mcpToolCalledOverHttp()
    {
        // A JSON-RPC tool server on loopback, answering plain POSTs the way the
        // application's local tool server does.
        QHttpServer server;
        QStringList methods;
        QByteArrayList authorizations;
        // Logs each method and Authorization header. Notifications get 204 with no body, as
        // JSON-RPC expects no reply to them; a tools/call for searchWorkspace echoes the query,
        // any other tool gets an isError result, and other methods get an empty result object.
        server.route("/mcp", QHttpServerRequest::Method::Post, [&](const QHttpServerRequest &request) {
            const Json message = Json::parse(request.body().toStdString(), nullptr, false);
            const std::string method = message.value("method", "");
            methods << QString::fromStdString(method);
            authorizations << request.value("Authorization");
            if (method.rfind("notifications/", 0) == 0)
                return QHttpServerResponse(QHttpServerResponder::StatusCode::NoContent);
            Json result = Json::object();
            if (method == "tools/call") {
                const Json &params = message["params"];
                if (params["name"] == "searchWorkspace")
                    result = {
                        {"content",
                         {{{"type", "text"}, {"text", "found: " + params["arguments"]["query"].get<std::string>()}}}}};
                else
                    result = {{"content", {{{"type", "text"}, {"text", "boom"}}}}, {"isError", true}};
            }
            const Json answer = {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}};
            return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArray::fromStdString(answer.dump()));
        });
        // Port 0 lets the system pick a free port; listen returns 0 when it cannot listen.
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        // Registered without a token, so its requests carry no Authorization header.
        const Json service = {
            {"name", "orvanta"}, {"url", "http://127.0.0.1:" + std::to_string(port) + "/mcp"}, {"timeout", 30}};
        QCOMPARE(api.mcpRegisterService(ctx_, service.dump().c_str()), 0);
        // A second service at the same address, whose token must reach the server as "Bearer
        // login-token".
        const Json remote = {{"name", "caseSearch"},
                             {"url", "http://127.0.0.1:" + std::to_string(port) + "/mcp"},
                             {"auth_token", "login-token"},
                             {"timeout", 30}};
        QCOMPARE(api.mcpRegisterService(ctx_, remote.dump().c_str()), 0);

        const std::string id = create();
        std::atomic<bool> done{false};
        Turn t;
        // QHttpServer answers on the main thread's event loop, so the turn runs on a worker; a
        // blocking runTurn here would leave the server's requests unanswered.
        std::thread worker([&] {
            t = runTurn(ctx_, id.c_str(),
                        "查 [mcp:orvanta/searchWorkspace {\"query\":\"合同\"}] "
                        "[mcp:caseSearch/other] [mcp:missing/x]");
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000); // serves the HTTP requests meanwhile
        worker.join();
        QCOMPARE(t.status, 0);
        // Each registered service gets initialize, the initialized notification and one
        // tools/call, in the order the message names them; the unregistered one causes no request.
        QCOMPARE(methods, QStringList({"initialize", "notifications/initialized", "tools/call", "initialize",
                                       "notifications/initialized", "tools/call"}));
        // The first request comes from orvanta, the last from caseSearch.
        QCOMPARE(authorizations.first(), QByteArray());
        QCOMPARE(authorizations.last(), QByteArray("Bearer login-token"));

        QStringList results;
        for (const Json &item : history(id)) {
            if (item["message"]["role"] == "tool_result")
                results << QString::fromStdString(item["message"]["tool_name"].get<std::string>() + " -> " +
                                                  item["message"]["content"].get<std::string>());
        }
        // Tool names are stored as mcp__, the service, __ and the tool name lower-cased; an
        // isError result is stored with "Error: " before its text, and an unknown service yields
        // an error naming it.
        QCOMPARE(results,
                 QStringList({"mcp__orvanta__searchworkspace -> found: 合同", "mcp__caseSearch__other -> Error: boom",
                              "mcp__missing__x -> Error: MCP service not registered: missing"}));
    }

    void mcpToolOfTheLocalToolServer()
    {
        // The application's own server, registered the way the application registers it.
        McpService &mcp = McpService::instance();
        // Gives the singleton the echo tool before start; stop is awaited after the turn.
        mcp.setToolsForTesting({std::make_shared<EchoSearchTool>()});
        // start yields the address the engine then gets as the service URL.
        const QString address = testsupport::await(mcp.start());
        const Json service = {{"name", "orvanta"}, {"url", address.toStdString()}, {"timeout", 30}};
        QCOMPARE(api.mcpRegisterService(ctx_, service.dump().c_str()), 0);

        const std::string id = create();
        std::atomic<bool> done{false};
        Turn t;
        std::thread worker([&] {
            t = runTurn(ctx_, id.c_str(), "[mcp:orvanta/searchWorkspace {\"query\":\"租赁\"}]");
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        worker.join();
        testsupport::await(mcp.stop());
        QCOMPARE(t.status, 0);
        const Json items = history(id);
        // Item 1 is the assistant message with the call, item 2 its result from EchoSearchTool.
        QCOMPARE(items[1]["message"]["content"].back()["name"].get<std::string>(),
                 std::string("mcp__orvanta__searchworkspace"));
        QCOMPARE(items[2]["message"]["content"].get<std::string>(), std::string("workspace: 租赁"));
    }

    void badArgumentsGiveErrorStatus()
    {
        // Text that is not JSON and JSON that is not an object give -2; an object with only an id
        // gives -6; with a key and a models list it is accepted.
        QCOMPARE(api.setModelConfig(ctx_, "{not json"), -2);
        QCOMPARE(api.setModelConfig(ctx_, "[1,2]"), -2);
        QCOMPARE(api.setModelConfig(ctx_, "{\"id\":\"openai-compatible\"}"), -6);
        QCOMPARE(api.setModelConfig(ctx_, "{\"id\":\"openai-compatible\",\"apiKey\":\"k\",\"models\":[]}"), 0);
        QCOMPARE(api.setModelConfig(ctx_, nullptr), -2);
        // A file URL is refused with -2 like unparsable text, while the http entry below gives 0.
        QCOMPARE(api.mcpRegisterService(ctx_, "garbage"), -2);
        QCOMPARE(api.mcpRegisterService(ctx_, "{\"name\":\"x\",\"url\":\"file:///etc/passwd\"}"), -2);
        QCOMPARE(
            api.mcpRegisterService(ctx_, "{\"name\":\"orvanta\",\"url\":\"http://127.0.0.1:1/mcp\",\"timeout\":30}"),
            0);
        // A mode of 5 gives -2; modes 0 and 1 are accepted with a version and a path.
        QCOMPARE(api.setPythonBinary(ctx_, 5, nullptr, nullptr, nullptr), -2);
        QCOMPARE(api.setPythonBinary(ctx_, 0, "3.12", "/opt/py/bin/python3", nullptr), 0);
        QCOMPARE(api.setNodeBinary(ctx_, 1, "20", "/usr/bin/node", "/opt/node"), 0);
        // A null out pointer gives -2.
        QCOMPARE(api.sessionCreate(ctx_, nullptr, nullptr, nullptr), -2);
        QCOMPARE(api.sessionList(ctx_, nullptr), -2);
        QCOMPARE(api.sessionStop(ctx_, nullptr), -2);
        char *out = nullptr;
        // -1 means the whole history; -5 is refused.
        QCOMPARE(api.sessionGetHistory(ctx_, "agent:main:main", -5, &out), -2);
        ResponseNative response{};
        // A null or empty message gives -2 and leaves the response's pointers null, so there is
        // nothing to give back.
        QCOMPARE(api.processMessage(ctx_, nullptr, nullptr, "m", nullptr, nullptr, &response), -2);
        QCOMPARE(api.processMessage(ctx_, nullptr, "", "m", nullptr, nullptr, &response), -2);
        QVERIFY(!response.content && !response.sessionId && !response.status);
        // A null name with a prompt of only spaces gives -2.
        QCOMPARE(api.automationAdd(ctx_, nullptr, "* * * * *", "   ", nullptr, "", &out), -2);
        QCOMPARE(api.setToolUserResponse(ctx_, "s", "c", nullptr), -2);
        // A context the engine never handed out, and no context at all.
        int bogus = 0;
        // A pointer the library never returned gives -3, as does a null context, and out stays
        // null through all these failures.
        QCOMPARE(api.sessionList(&bogus, &out), -3);
        QCOMPARE(api.free(&bogus), -3);
        QCOMPARE(api.sessionStopAll(nullptr), -3);
        QVERIFY(!out);
        // freeString accepts null, and freeEvent returns 0 for a null context and record.
        api.freeString(nullptr);
        QCOMPARE(api.freeEvent(nullptr, nullptr), 0);
        EventNative foreign{nullptr, nullptr};
        QCOMPARE(api.freeEvent(ctx_, &foreign), -2); // not one of the engine's records: nothing freed
        // An unreadable database file is a failed start, not a crash.
        QFile garbage(dir_.filePath(QStringLiteral("garbage.db")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        // init reports a database it cannot read by returning null.
        QVERIFY(!api.init(nullptr, nullptr, garbage.fileName().toUtf8().constData()));
    }

    void failuresOnDemand()
    {
        const std::string id = create();
        // GAVRIN_STANDIN_FAIL lists call names separated by commas, each with an optional
        // "=status"; a name without one returns -1, as the create below shows. Unsetting the
        // variable restores normal results on the next call.
        qputenv("GAVRIN_STANDIN_FAIL", "gavrin_session_rename=-2,gavrin_session_create");
        QCOMPARE(api.sessionRename(ctx_, id.c_str(), "x"), -2);
        char *out = nullptr;
        QCOMPARE(api.sessionCreate(ctx_, nullptr, nullptr, &out), -1);
        QVERIFY(!out);
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(api.sessionRename(ctx_, id.c_str(), "x"), 0);
    }

    // A scene plays its steps for the message it names, with no echo and no
    // trigger words; other messages still get the scripted agent; a missing
    // or malformed file changes nothing.
    void scenesPlayWrittenTurns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scenes.json"));
        const auto write = [&path](const QByteArray &text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        // The first scene has text, a read call with its result, a card and closing text; the
        // second says one text and then fails.
        write(R"({"scenes": [{"message": "审阅租赁合同", "steps": [
                 {"say": "先读取合同。"},
                 {"tool": "read", "input": {"file_path": "租赁合同.docx"}, "result": "第一条 租赁期限"},
                 {"card": {"card_type": "contract_review", "title": "租赁合同审查意见", "summary": "3 处风险"}},
                 {"say": "审阅完毕。"}]},
               {"message": "会失败的问题", "steps": [{"say": "正在检索"}, {"error": "upstream returned HTTP 500"}]}]})");
        // Set after the context was opened in init, so the file is looked up when a turn runs.
        qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(path));
        const std::string id = create();
        // The scene's message appears inside a longer one, and that is enough for this turn to
        // play it.
        Turn t = runTurn(ctx_, id.c_str(), "请审阅租赁合同，重点看押金");
        QCOMPARE(t.turnStatus, std::string("completed"));
        // Only the say steps make up the content.
        QCOMPARE(QString::fromStdString(t.content), QStringLiteral("先读取合同。审阅完毕。"));
        // History: 1 the first text with the read call, 2 the read result, 3 the card's call, 4
        // the card's JSON, 5 the closing text.
        const Json items = history(id);
        // Each assistant item holds the text streamed since the one before.
        QCOMPARE(items[1]["message"]["content"][0]["text"].get<std::string>(), std::string("先读取合同。"));
        QCOMPARE(items[3]["message"]["content"].size(), size_t(1)); // the card's call alone
        QCOMPARE(items[5]["message"]["content"], Json::parse(R"([{"type": "text", "text": "审阅完毕。"}])"));
        const Json &read = items[1]["message"]["content"].back();
        QCOMPARE(read["name"].get<std::string>(), std::string("read"));
        QCOMPARE(read["arguments"]["file_path"].get<std::string>(), std::string("租赁合同.docx"));
        QCOMPARE(items[2]["message"]["content"].get<std::string>(), std::string("第一条 租赁期限"));
        const Json card = Json::parse(items[4]["message"]["content"].get<std::string>());
        QCOMPARE(card["title"].get<std::string>(), std::string("租赁合同审查意见"));

        const std::string failing = create();
        // An error step ends the turn with -4 and puts its text on message_end.
        QCOMPARE(runTurn(ctx_, failing.c_str(), "会失败的问题").status, -4);
        QCOMPARE(log_.waitFor("agent.message_end", failing)["error"].get<std::string>(),
                 std::string("upstream returned HTTP 500"));

        t = runTurn(ctx_, id.c_str(), "别的问题");
        QVERIFY(QString::fromStdString(t.content).startsWith(QStringLiteral("收到：别的问题")));
        // Once the file is malformed, even the scene's own message gets the echo.
        write("{not json");
        t = runTurn(ctx_, id.c_str(), "审阅租赁合同");
        QVERIFY(QString::fromStdString(t.content).startsWith(QStringLiteral("收到：审阅租赁合同")));
        // Unset so later tests get the scripted agent.
        qunsetenv("GAVRIN_STANDIN_SCENES");
    }

    // The scenes file is read again when it changed between two turns, however
    // it changed, even in size and modification time alike; both when it was
    // written just before (its times may not have moved yet) and when its
    // times had long settled.
    void scenesFileChangesAreSeenAtTheNextTurn()
    {
        // change names how the file is altered between the two turns; message and reply are the
        // second turn's input and expected output.
        struct Case {
            const char *change;
            const char *message; // of the second turn
            const char *reply;   // to it; empty for the echo
        };
        // The first version answers "第一问"; the second one "第二问" instead.
        const Case cases[] = {
            {"none", "第一问", "第一版"},    {"rewrite", "第二问", "第二版"},    {"longer", "第二问", "第二版加长"},
            {"replace", "第二问", "第二版"}, {"other-path", "第二问", "第二版"}, {"remove", "第一问", ""},
            {"malformed", "第一问", ""},
        };
        // "第一问" and "第二问", like "第一版" and "第二版", have the same byte length, so a rewrite keeps the
        // file's size and, with the fixed time below, its modification time; only "longer" changes
        // the size.
        const auto write = [](const QString &file, const QByteArray &message, const QByteArray &say) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(R"({"scenes": [{"message": ")" + message + R"(", "steps": [{"say": ")" + say + R"("}]}]})");
            out.flush();
            // Every version has the same modification time.
            QVERIFY(
                out.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime));
        };
        const std::string id = create();
        // Runs every case twice: once right after writing the files and once after they have sat.
        for (const bool settled : {false, true}) {
            QTemporaryDir dir;
            const auto fileOf = [&](const Case &c) { return dir.filePath(QString::fromUtf8(c.change) + ".json"); };
            for (const Case &c : cases)
                write(fileOf(c), "第一问", "第一版");
            if (settled)
                QTest::qSleep(2100);
            for (const Case &c : cases) {
                const QString path = fileOf(c);
                const QString change = QString::fromUtf8(c.change);
                const QByteArray where = (change + (settled ? " (settled)" : " (just written)")).toUtf8();
                qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(path));
                // The first turn must give the first version, which also has the file read.
                QVERIFY2(runTurn(ctx_, id.c_str(), "第一问").content == "第一版", where.constData());
                if (change == "rewrite") {
                    write(path, "第二问", "第二版");
                } else if (change == "longer") {
                    write(path, "第二问", "第二版加长");
                } else if (change == "replace") {
                    write(path + ".new", "第二问", "第二版");
                    // rename puts a different file at the same path.
                    QVERIFY(std::rename(QFile::encodeName(path + ".new").constData(),
                                        QFile::encodeName(path).constData()) == 0);
                } else if (change == "other-path") {
                    write(path + ".other", "第二问", "第二版");
                    // Only the variable changes; the file at the old path stays as it was.
                    qputenv("GAVRIN_STANDIN_SCENES", QFile::encodeName(path + ".other"));
                } else if (change == "remove") {
                    QVERIFY(QFile::remove(path));
                } else if (change == "malformed") {
                    QFile out(path);
                    QVERIFY(out.open(QIODevice::WriteOnly));
                    out.write("{not json");
                }
                const std::string second = runTurn(ctx_, id.c_str(), c.message).content;
                // An empty reply means the echo prefix followed by the message.
                const std::string expected = *c.reply ? c.reply : std::string("收到：") + c.message;
                QVERIFY2(second == expected, (where + ": " + QByteArray::fromStdString(second)).constData());
            }
        }
        qunsetenv("GAVRIN_STANDIN_SCENES");
    }

    // A limited history is the last items of the whole one, oldest first.
    void historyKeepsTheLastItems()
    {
        const std::string id = create();
        QCOMPARE(runTurn(ctx_, id.c_str(), "[tools:2]").status, 0);
        const Json all = history(id);
        QCOMPARE(all.size(), size_t(6)); // user, two calls with their results, the closing text
        for (const int max : {0, 1, 4, 6, 100}) {
            Json tail = Json::array();
            // Start = size - min(size, max): with 6 items, max 4 gives start 2 and items 2 to 5,
            // max 0 an empty array, max 100 the whole history.
            for (size_t i = all.size() - std::min<size_t>(all.size(), size_t(max)); i < all.size(); ++i)
                tail.push_back(all[i]);
            QCOMPARE(history(id, max), tail);
        }
    }

    // A listed call takes the time it is given, then goes on as usual.
    void delaysOnDemand()
    {
        const std::string id = create();
        // GAVRIN_STANDIN_DELAY pairs a call name with a delay in milliseconds; the call then
        // returns its normal result.
        qputenv("GAVRIN_STANDIN_DELAY", "gavrin_session_get_history=300");
        QElapsedTimer timer;
        timer.start();
        const Json items = history(id);
        const qint64 took = timer.elapsed();
        qunsetenv("GAVRIN_STANDIN_DELAY");
        QVERIFY(items.is_array());
        QVERIFY2(took >= 300, qPrintable(QString::number(took)));
    }

    void traceNeverHoldsSecrets()
    {
        // The trace starts with gavrin_init, so the variable must be set before a context is
        // opened; the current context is freed first and opened again after.
        QCOMPARE(api.free(ctx_), 0);
        const QString tracePath = dir_.filePath(QStringLiteral("trace.jsonl"));
        qputenv("GAVRIN_STANDIN_TRACE", tracePath.toUtf8());
        ctx_ = open();
        QVERIFY(ctx_);
        QCOMPARE(api.setModelConfig(ctx_, "{\"id\":\"openai-compatible\",\"apiKey\":\"sk-live-123456\",\"models\":[]}"),
                 0);
        // Malformed text that contains a key is rejected, and its key must stay out of the trace
        // as well.
        QCOMPARE(api.setModelConfig(ctx_, "{\"apiKey\":\"sk-broken-789"), -2);
        QCOMPARE(
            api.mcpRegisterService(
                ctx_,
                "{\"name\":\"caseSearch\",\"url\":\"http://127.0.0.1:9/m?key=q-secret\",\"auth_token\":\"tok-abc\"}"),
            0);
        QCOMPARE(api.sessionRename(ctx_, "missing", "n"), -2);
        QCOMPARE(api.free(ctx_), 0);
        ctx_ = nullptr;
        qunsetenv("GAVRIN_STANDIN_TRACE");

        QFile file(tracePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray trace = file.readAll();
        QVERIFY(!trace.contains("sk-live-123456"));
        QVERIFY(!trace.contains("sk-broken-789"));
        QVERIFY(!trace.contains("tok-abc"));
        QVERIFY(!trace.contains("q-secret"));
        // The URL is traced with its query replaced by "***".
        QVERIFY(trace.contains("http://127.0.0.1:9/m?***"));
        QStringList calls;
        // One JSON object per line with the call's name and status, failures included, in call
        // order.
        for (const QByteArray &line : trace.split('\n')) {
            if (line.isEmpty())
                continue;
            const Json entry = Json::parse(line.toStdString(), nullptr, false);
            QVERIFY(entry.is_object());
            calls << QString::fromStdString(entry["call"].get<std::string>() + "=" +
                                            std::to_string(entry["status"].get<int>()));
        }
        QCOMPARE(calls, QStringList({"gavrin_init=0", "gavrin_set_event_handler=0", "gavrin_set_model_config=0",
                                     "gavrin_set_model_config=-2", "gavrin_mcp_register_service=0",
                                     "gavrin_session_rename=-2", "gavrin_free=0"}));
        ctx_ = open(); // for cleanup()
    }
};

ORVANTA_TEST_MAIN(TestGavrinStandin)
#include "test_gavrin_standin.moc"
