#pragma once
// One engine context of the stand-in: the store, the event dispatcher, the
// turns in flight and the automation scheduler. Every public operation is safe
// to call from any thread while turns block on other threads.
#include "event_dispatcher.h"
#include "store.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace gavrin {

// What a running turn is waiting for, and the answer that ends the wait.
struct TurnControl {
    enum class Wait {
        None,
        Approval,
        Question
    };
    bool stopRequested = false;
    Wait wait = Wait::None;
    std::string waitCallId;
    std::optional<int> decision;
    std::optional<std::string> answer;
};

struct TurnResult {
    int status = 0;
    std::string content;
    std::string sessionId;
    uint32_t tokenUsage = 0;
    std::string turnStatus;
};

struct RuntimeBinary {
    int type = 0;
    std::string version;
    std::string path;
    std::string dir;
};

class Engine {
public:
    // Nothing when the database cannot be opened.
    static std::unique_ptr<Engine> create(const char *baseDir, const char *workspaceDir, const char *dbFile);
    ~Engine();

    // Ends turns and runs, stops the scheduler, waits for calls in flight and
    // delivers the last events. Called once, by gavrin_free.
    void shutdown();
    void enterCall() { ++activeCalls_; }
    void leaveCall();

    EventDispatcher &events() { return events_; }
    Store &store() { return *store_; }

    int setModelConfig(const Json &config);
    // Expired model tokens: a session that meets [auth-expired-once] for the
    // first time marks the token in use as expired. True while the token in
    // use is expired (turns then fail until a new token is configured).
    bool modelKeyExpired(const std::string &sessionId);
    int registerMcpService(const Json &config);
    int setBinary(bool python, RuntimeBinary binary);
    std::optional<Json> mcpService(const std::string &name);

    int createSession(const std::string &displayName, const std::string &workspaceDir, std::string &outId);
    int destroySession(const std::string &id);
    int renameSession(const std::string &id, const std::string &displayName);
    // The JSON array of the session's items, in a buffer from malloc that the caller frees.
    int history(const std::string &id, int max, char *&outJson);
    int listSessions(bool automation, std::string &outJson);

    TurnResult processMessage(const std::string &sessionId, const std::string &message, const std::string &model,
                              const std::string &expertId);
    int stop(const std::string &sessionId);
    int stopAll();
    int setApproval(const std::string &sessionId, const std::string &toolCallId, int decision);
    int setToolResponse(const std::string &sessionId, const std::string &toolCallId, const std::string &text);

    int automationStart();
    int automationStop();
    int addJob(JobRecord job, std::string &outId);
    int removeJob(const std::string &id);
    int updateJob(const std::string &id, const std::optional<std::string> &name,
                  const std::optional<std::string> &schedule, const std::optional<std::string> &prompt,
                  const std::optional<std::string> &model, const std::optional<std::string> &workspaceDir,
                  bool enabled);
    int listJobs(std::string &outJson);
    // Starts a run of the job now, scheduler running or not; false when there is no such job.
    bool runJobNow(const std::string &id);

    // Used by a running turn (turn.cpp).
    // Sleeps up to `ms`; false when the turn was stopped meanwhile.
    bool pause(TurnControl &turn, int ms);
    // Registers the wait, runs `announce` (which raises the event the application
    // answers), then blocks until the call is answered; nothing when the turn was stopped.
    std::optional<int> awaitApproval(TurnControl &turn, const std::string &callId,
                                     const std::function<void()> &announce);
    std::optional<std::string> awaitAnswer(TurnControl &turn, const std::string &callId,
                                           const std::function<void()> &announce);
    bool isStopped(TurnControl &turn);

private:
    Engine(std::unique_ptr<Store> store, std::string baseDir);
    TurnResult runTurn(const SessionRecord &session, const std::string &message, const std::string &model,
                       const std::string &expertId);
    // The wait behind awaitApproval and awaitAnswer; false when the turn was stopped.
    bool awaitCall(TurnControl &turn, TurnControl::Wait kind, const std::string &callId,
                   const std::function<void()> &announce);
    // The turn of the session waiting for this call in this way (mutex_ held), or none.
    TurnControl *waitingTurn(const std::string &sessionId, TurnControl::Wait kind, const std::string &callId);
    void schedulerLoop();
    void startRun(const JobRecord &job);
    void runJob(JobRecord job);
    void reapRuns();

    std::unique_ptr<Store> store_;
    std::string baseDir_;
    EventDispatcher events_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    std::map<std::string, TurnControl *> turns_; // session id -> its running turn
    Json modelConfig_;
    std::set<std::string> expiredModelKeys_;
    std::set<std::string> expirySessions_;
    std::map<std::string, Json> mcpServices_; // by service name
    RuntimeBinary python_;
    RuntimeBinary node_;

    bool schedulerRunning_ = false;
    std::thread schedulerThread_;
    struct Run {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Run> runs_;

    std::atomic<int> activeCalls_{0};
    std::mutex callsMutex_;
    std::condition_variable callsDone_;
};

} // namespace gavrin
