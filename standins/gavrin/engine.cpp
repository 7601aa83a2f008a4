/*
 * Owns a Store and coordinates chat turns, their stop requests, approval and question replies, and
 * a cron scheduler that starts job runs. Shared state is guarded by mutex_ and signalled through
 * changed_, and every waiter rechecks its condition. That state is the per-session turn map, the
 * closing and scheduler flags, and the model, service and binary settings. runTurn registers a
 * TurnControl per session, runs the scripted turn, writes statuses and unregisters; stop,
 * setApproval and setToolResponse reach that control through the map. shutdown sets closing_,
 * stops turns, joins the scheduler and run threads, waits for active calls and then stops events_.
 */
#include "engine.h"

#include "cron.h"
#include "ids.h"
#include "scripted_agent.h"
#include "turn.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace gavrin {
namespace {

// The one session id that processMessage and history accept without a stored record.
constexpr const char *kMainSessionId = "agent:main:main";

// With the replace handler, invalid UTF-8 in strings is replaced instead of making dump throw.
std::string dumpJson(const Json &value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Carries only a status, with empty content, session id and turn status; runJob reads that empty
// turn status as a turn that never started.
TurnResult failedTurn(int status)
{
    TurnResult result;
    result.status = status;
    return result;
}

// The first user line of the message, cut by utf8Prefix with a limit of 30.
std::string sessionName(const std::string &message) { return utf8Prefix(firstUserLine(message), 30); }

} // namespace

// Chooses the database path as follows. An absolute dbFile is used as given, and a relative one is
// placed under baseDir when there is one. Without dbFile, gavrin.db under baseDir is used, and
// with neither an in-memory store. Example: base "b" and dbFile "x/db" give "b/x/db".
std::unique_ptr<Engine> Engine::create(const char *baseDir, const char *workspaceDir, const char *dbFile)
{
    namespace fs = std::filesystem;
    const std::string base = baseDir ? baseDir : "";
    std::string path = ":memory:";
    if (dbFile && *dbFile) {
        fs::path p(dbFile);
        if (p.is_relative() && !base.empty())
            p = fs::path(base) / p;
        path = p.string();
    } else if (!base.empty()) {
        path = (fs::path(base) / "gavrin.db").string();
    }
    if (path != ":memory:") {
        std::error_code ec;
        // Errors land in ec and are not checked; create returns null only when Store::open gives
        // no store.
        fs::create_directories(fs::path(path).parent_path(), ec);
    }
    auto store = Store::open(path);
    if (!store)
        return nullptr;
    (void)workspaceDir;
    return std::unique_ptr<Engine>(new Engine(std::move(store), base));
}

Engine::Engine(std::unique_ptr<Store> store, std::string baseDir)
    : store_(std::move(store)), baseDir_(std::move(baseDir))
{}

// Runs shutdown, which returns at once if it already ran.
Engine::~Engine() { shutdown(); }

// Lowers the active call count and wakes shutdown, which waits on callsDone_ until the count
// reaches zero.
void Engine::leaveCall()
{
    std::lock_guard lock(callsMutex_);
    --activeCalls_;
    callsDone_.notify_all();
}

// The closing_ check makes a second call return at once, and setting closing_ first also makes
// startRun and runTurn refuse new work.
void Engine::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return;
        closing_ = true;
        schedulerRunning_ = false;
        for (auto &[id, turn] : turns_)
            turn->stopRequested = true;
        changed_.notify_all();
    }
    // Joined with mutex_ released, because the loop must take the lock to see closing_ and leave.
    if (schedulerThread_.joinable())
        schedulerThread_.join();
    // Runs are moved out under the lock but joined after it is released: each one finishes through
    // runTurn, which takes mutex_ again.
    std::list<Run> runs;
    {
        std::lock_guard lock(mutex_);
        runs.swap(runs_);
    }
    for (Run &run : runs)
        run.thread.join();
    {
        // Calls still inside the engine are waited for before events_ stops.
        std::unique_lock lock(callsMutex_);
        callsDone_.wait(lock, [&] { return activeCalls_ == 0; });
    }
    events_.stop();
}

int Engine::setModelConfig(const Json &config)
{
    // A non-object is an invalid parameter; an object without a non-empty "id" or without a
    // "models" array is a config error. Anything else is kept as given.
    if (!config.is_object())
        return GAVRIN_INVALID_PARAMETER;
    const auto models = config.find("models");
    if (textAt(config, "id").empty() || models == config.end() || !models->is_array())
        return GAVRIN_CONFIG_ERROR;
    std::lock_guard lock(mutex_);
    modelConfig_ = config;
    return GAVRIN_OK;
}

// The first check for a session marks the configured key expired and reports true. Later checks
// for that session report true only while the configured key is one already marked. Example:
// session A with key k1 gives true; after the config switches to k2, A gives false; a new session
// B then marks k2.
bool Engine::modelKeyExpired(const std::string &sessionId)
{
    std::lock_guard lock(mutex_);
    const std::string key = textAt(modelConfig_, "apiKey");
    if (expirySessions_.insert(sessionId).second)
        expiredModelKeys_.insert(key);
    return expiredModelKeys_.count(key) > 0;
}

int Engine::registerMcpService(const Json &config)
{
    if (!config.is_object())
        return GAVRIN_INVALID_PARAMETER;
    const std::string name = textAt(config, "name");
    const std::string address = textAt(config, "url");
    if (name.empty() || (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0))
        return GAVRIN_INVALID_PARAMETER;
    // GAVRIN_STANDIN_REFUSE_MCP="docWriting,caseSearch" refuses those services (tests).
    if (const char *refused = std::getenv("GAVRIN_STANDIN_REFUSE_MCP")) {
        std::stringstream list(refused);
        // Entries are compared whole, so spaces around the commas prevent a match.
        for (std::string entry; std::getline(list, entry, ',');) {
            if (entry == name)
                return GAVRIN_ERROR;
        }
    }
    std::lock_guard lock(mutex_);
    // Registering a name again replaces its earlier config.
    mcpServices_[name] = config;
    return GAVRIN_OK;
}

std::optional<Json> Engine::mcpService(const std::string &name)
{
    std::lock_guard lock(mutex_);
    const auto it = mcpServices_.find(name);
    if (it == mcpServices_.end())
        return std::nullopt;
    // The config is copied out while the lock is held.
    return it->second;
}

int Engine::setBinary(bool python, RuntimeBinary binary)
{
    // Only types 0 and 1 are accepted; the python flag picks which of the two stored binaries is
    // replaced.
    if (binary.type != 0 && binary.type != 1)
        return GAVRIN_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    (python ? python_ : node_) = std::move(binary);
    return GAVRIN_OK;
}

int Engine::createSession(const std::string &displayName, const std::string &workspaceDir, std::string &outId)
{
    SessionRecord s;
    s.id = newId("sess_");
    s.displayName = displayName;
    s.workspaceDir = workspaceDir;
    s.createdAt = s.updatedAt = nowMs();
    if (!store_->insertSession(s))
        return GAVRIN_ERROR;
    outId = s.id;
    return GAVRIN_OK;
}

int Engine::destroySession(const std::string &id)
{
    if (id.empty())
        return GAVRIN_INVALID_PARAMETER;
    // stop also returns OK for a session with no turn, so deletion goes ahead either way.
    stop(id); // a turn in flight ends; its later writes find no session
    return store_->deleteSession(id) ? GAVRIN_OK : GAVRIN_INVALID_PARAMETER;
}

int Engine::renameSession(const std::string &id, const std::string &displayName)
{
    if (id.empty())
        return GAVRIN_INVALID_PARAMETER;
    return store_->renameSession(id, displayName, nowMs()) ? GAVRIN_OK : GAVRIN_INVALID_PARAMETER;
}

int Engine::history(const std::string &id, int max, char *&outJson)
{
    // max may be -1 or more; anything lower is rejected.
    if (id.empty() || max < -1)
        return GAVRIN_INVALID_PARAMETER;
    // An unknown id fails, except the main session, which reads as an empty list before its first
    // turn. outJson is a strdup'd buffer and is null only when allocation fails.
    if (!store_->session(id)) {
        if (id != kMainSessionId)
            return GAVRIN_INVALID_PARAMETER;
        outJson = strdup("[]");
        return outJson ? GAVRIN_OK : GAVRIN_ERROR;
    }
    // The items as they were written (each dumped from a value when it was
    // added), joined without decoding them again.
    outJson = store_->historyArray(id, max);
    return outJson ? GAVRIN_OK : GAVRIN_ERROR;
}

int Engine::listSessions(bool automation, std::string &outJson)
{
    Json sessions = Json::array();
    for (const SessionRecord &s : store_->sessions(automation))
        sessions.push_back(s.toJson());
    outJson = dumpJson(Json{{"sessions", sessions}});
    return GAVRIN_OK;
}

// An empty id starts a new session and a stored id is reused. Any other id is rejected unless it
// is the main session id, which is created here.
TurnResult Engine::processMessage(const std::string &sessionId, const std::string &message, const std::string &model,
                                  const std::string &expertId)
{
    std::optional<SessionRecord> session;
    if (!sessionId.empty())
        session = store_->session(sessionId);
    if (!session) {
        // A turn without a session starts one; the fixed main session exists on first use.
        if (!sessionId.empty() && sessionId != kMainSessionId)
            return failedTurn(GAVRIN_INVALID_PARAMETER);
        SessionRecord s;
        s.id = sessionId.empty() ? newId("sess_") : sessionId;
        s.createdAt = s.updatedAt = nowMs();
        // A failed insert is accepted when the session exists afterwards, as when two first turns
        // on the main session create it at once.
        if (!store_->insertSession(s) && !store_->session(s.id))
            return failedTurn(GAVRIN_ERROR);
        session = store_->session(s.id);
        if (!session)
            return failedTurn(GAVRIN_ERROR);
    }
    return runTurn(*session, message, model, expertId);
}

TurnResult Engine::runTurn(const SessionRecord &session, const std::string &message, const std::string &model,
                           const std::string &expertId)
{
    // The control lives in this frame. turns_ holds its address only until the erase below, and
    // other threads touch it only under mutex_.
    TurnControl control;
    {
        // One turn per session at a time; a second one waits for the first.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closing_ || !turns_.count(session.id); });
        // A turn waiting for its session when shutdown begins gives up instead of running.
        if (closing_)
            return failedTurn(GAVRIN_NOT_INITIALIZED);
        turns_[session.id] = &control;
    }
    store_->updateSessionTurn(session.id, model, expertId, sessionName(message), nowMs());
    Turn turn(*this, control, session.id);
    // The position is taken before the user item is written, so a refused login removes that item
    // along with the rest of the turn.
    const int64_t historyBefore = store_->lastHistoryPosition(session.id);
    turn.writeUserItem(message);
    const ScriptOutcome outcome = runScriptedTurn(turn, message);
    // A turn the model service refused for its login is sent again once the
    // client has a new token: the history keeps only that second turn.
    if (outcome.loginRefused)
        store_->removeHistoryAfter(session.id, historyBefore);

    std::string turnStatus = "completed";
    std::string historyStatus = "completed";
    std::string sessionStatus = "completed";
    // Interrupted gives turn "interrupted", history "incomplete", and session "interrupted", or
    // "failed" for automation sessions. Failed gives "error" and a failed session; anything else
    // is "completed" throughout.
    if (outcome.kind == ScriptOutcome::Kind::Interrupted) {
        turnStatus = "interrupted";
        historyStatus = "incomplete";
        sessionStatus = session.automation ? "failed" : "interrupted";
    } else if (outcome.kind == ScriptOutcome::Kind::Failed) {
        turnStatus = historyStatus = "error";
        sessionStatus = "failed";
    }
    store_->updateSessionStatus(session.id, sessionStatus, nowMs());
    events_.flush(turn.finish(historyStatus, outcome.error, !outcome.loginRefused));
    {
        // The session is released only after statuses and events are written. Waiters such as a
        // second turn on the same session are then woken.
        std::lock_guard lock(mutex_);
        turns_.erase(session.id);
        changed_.notify_all();
    }
    TurnResult result;
    // Only a failed outcome is an error; an interrupted turn reports OK with turnStatus
    // "interrupted".
    result.status = outcome.kind == ScriptOutcome::Kind::Failed ? GAVRIN_AGENT_ERROR : GAVRIN_OK;
    // Estimates four bytes per token, rounded up: a 10-byte message and 5-byte reply give (15 + 3)
    // / 4 = 4.
    result.tokenUsage = static_cast<uint32_t>((message.size() + turn.text().size() + 3) / 4);
    // takeText runs after the estimate, which still needs text().
    result.content = turn.takeText();
    result.sessionId = session.id;
    result.turnStatus = turnStatus;
    return result;
}

int Engine::stop(const std::string &sessionId)
{
    if (sessionId.empty())
        return GAVRIN_INVALID_PARAMETER;
    // A session without a turn still gets OK. The request only sets a flag that the turn sees
    // through isStopped, pause or awaitCall.
    std::lock_guard lock(mutex_);
    if (auto it = turns_.find(sessionId); it != turns_.end()) {
        it->second->stopRequested = true;
        changed_.notify_all();
    }
    return GAVRIN_OK;
}

int Engine::stopAll()
{
    std::lock_guard lock(mutex_);
    for (auto &[id, turn] : turns_)
        turn->stopRequested = true;
    changed_.notify_all();
    return GAVRIN_OK;
}

bool Engine::isStopped(TurnControl &turn)
{
    std::lock_guard lock(mutex_);
    return turn.stopRequested || closing_;
}

bool Engine::pause(TurnControl &turn, int ms)
{
    std::unique_lock lock(mutex_);
    // Returns true when the full time passed, and false as soon as a stop or shutdown arrives,
    // because wait_for returns the predicate's value.
    return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return turn.stopRequested || closing_; });
}

// The wait kind and call id are set under the lock before announce runs without it, so a reply
// sent in response to the announcement finds the turn waiting. Clearing decision and answer keeps
// a value from an earlier call from ending this wait. A stop or shutdown gives false even if a
// value also arrived.
bool Engine::awaitCall(TurnControl &turn, TurnControl::Wait kind, const std::string &callId,
                       const std::function<void()> &announce)
{
    {
        std::lock_guard lock(mutex_);
        turn.wait = kind;
        turn.waitCallId = callId;
        turn.decision.reset();
        turn.answer.reset();
    }
    announce();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return (kind == TurnControl::Wait::Approval ? turn.decision.has_value() : turn.answer.has_value()) ||
               turn.stopRequested || closing_;
    });
    turn.wait = TurnControl::Wait::None;
    turn.waitCallId.clear();
    return !(turn.stopRequested || closing_);
}

std::optional<int> Engine::awaitApproval(TurnControl &turn, const std::string &callId,
                                         const std::function<void()> &announce)
{
    // Nothing when the wait ended by stop or shutdown.
    if (!awaitCall(turn, TurnControl::Wait::Approval, callId, announce))
        return std::nullopt;
    return turn.decision; // no longer written: the wait has ended
}

std::optional<std::string> Engine::awaitAnswer(TurnControl &turn, const std::string &callId,
                                               const std::function<void()> &announce)
{
    if (!awaitCall(turn, TurnControl::Wait::Question, callId, announce))
        return std::nullopt;
    return turn.answer;
}

// The caller must hold mutex_. A reply counts only when the session's turn waits for that same
// kind and call id, so a stale or mismatched id is rejected.
TurnControl *Engine::waitingTurn(const std::string &sessionId, TurnControl::Wait kind, const std::string &callId)
{
    const auto it = turns_.find(sessionId);
    if (it == turns_.end() || it->second->wait != kind || it->second->waitCallId != callId)
        return nullptr;
    return it->second;
}

int Engine::setApproval(const std::string &sessionId, const std::string &toolCallId, int decision)
{
    // Only decisions 0, 1 and 2 are accepted.
    if (decision < 0 || decision > 2)
        return GAVRIN_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    TurnControl *turn = waitingTurn(sessionId, TurnControl::Wait::Approval, toolCallId);
    if (!turn)
        return GAVRIN_INVALID_PARAMETER;
    turn->decision = decision;
    changed_.notify_all();
    return GAVRIN_OK;
}

int Engine::setToolResponse(const std::string &sessionId, const std::string &toolCallId, const std::string &text)
{
    std::lock_guard lock(mutex_);
    TurnControl *turn = waitingTurn(sessionId, TurnControl::Wait::Question, toolCallId);
    if (!turn)
        return GAVRIN_INVALID_PARAMETER;
    turn->answer = text;
    changed_.notify_all();
    return GAVRIN_OK;
}

int Engine::automationStart()
{
    std::lock_guard lock(mutex_);
    if (closing_)
        return GAVRIN_NOT_INITIALIZED;
    // A start while the loop runs changes nothing.
    if (schedulerRunning_)
        return GAVRIN_OK;
    if (schedulerThread_.joinable())
        schedulerThread_.join(); // a loop that was told to stop ends promptly
    schedulerRunning_ = true;
    schedulerThread_ = std::thread([this] { schedulerLoop(); });
    return GAVRIN_OK;
}

// The thread is moved out under the lock and joined after releasing it, since the loop needs
// mutex_ to notice the flag and exit. Calling it with no loop running does nothing but clear the
// flag.
int Engine::automationStop()
{
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        schedulerRunning_ = false;
        changed_.notify_all();
        finished.swap(schedulerThread_);
    }
    if (finished.joinable())
        finished.join();
    return GAVRIN_OK;
}

void Engine::schedulerLoop()
{
    // The lock is held only while waiting. It is released while jobs are checked, because startRun
    // takes mutex_ itself.
    std::unique_lock lock(mutex_);
    // The minute last looked at: the next one is always after it. The wait ends
    // on the precise clock while time() follows the coarse one and can still
    // read the minute before, which would make the same minute come round again.
    std::time_t handled = 0;
    while (schedulerRunning_ && !closing_) {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        // Example: with handled 0 and now 125, the next minute is max(3, 1) * 60 = 180. If the
        // wake at 180 then reads 179, handled gives 4 over 3, so 240 comes next rather than 180
        // again.
        const std::time_t minute = std::max(now / 60 + 1, handled / 60 + 1) * 60;
        handled = minute;
        const auto wake = std::chrono::system_clock::from_time_t(minute);
        // The predicate result comes back true only for stopping; a timeout gives false, and the
        // minute is handled.
        if (changed_.wait_until(lock, wake, [&] { return !schedulerRunning_ || closing_; }))
            break;
        lock.unlock();
        std::tm local{};
        localtime_r(&minute, &local);
        for (const JobRecord &job : store_->jobs()) {
            const auto cron = CronExpression::parse(job.schedule);
            // Jobs whose schedule no longer parses are skipped. lastRunAt is compared in
            // milliseconds with the minute's start, so a job already marked at or after that
            // moment does not start again.
            if (job.enabled && cron && cron->matches(local) && job.lastRunAt < int64_t(minute) * 1000)
                startRun(job);
        }
        lock.lock();
    }
}

bool Engine::runJobNow(const std::string &id)
{
    // Runs regardless of the job's enabled flag and schedule; false only when no job has that id.
    const auto job = store_->job(id);
    if (!job)
        return false;
    startRun(*job);
    return true;
}

void Engine::startRun(const JobRecord &job)
{
    // Once closing_ is set, nothing starts.
    std::lock_guard lock(mutex_);
    if (closing_)
        return;
    // Each run's thread sets its done flag as its last step, so reaping here joins only threads
    // that are ending. The job is copied into the thread.
    reapRuns();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        runs_.push_back({std::thread([this, job, done] {
                             try {
                                 runJob(job);
                             } catch (...) {
                                 // A run that cannot finish leaves its session as it was.
                             }
                             *done = true;
                         }),
                         done});
    } catch (const std::system_error &) {
        // No thread for the run: the job simply does not run this time.
    }
}

void Engine::reapRuns()
{
    for (auto it = runs_.begin(); it != runs_.end();) {
        if (*it->done) {
            it->thread.join();
            it = runs_.erase(it);
        } else {
            ++it;
        }
    }
}

// Each run gets a new automation session with the run_ prefix, named after the job or else its
// prompt. If that session cannot be stored, the run ends with no job mark and no events.
void Engine::runJob(JobRecord job)
{
    SessionRecord s;
    s.id = newId("run_");
    s.displayName = job.name.empty() ? sessionName(job.prompt) : job.name;
    s.workspaceDir = job.workspaceDir;
    s.status = "running";
    s.model = job.model;
    s.createdAt = s.updatedAt = nowMs();
    s.automation = true;
    s.jobId = job.id;
    if (!store_->insertSession(s))
        return;
    // The job is marked before the turn runs, with the session's creation time.
    store_->markJobRun(job.id, s.createdAt);
    events_.post("automation.run_started",
                 {{"sessionId", s.id}, {"jobId", job.id}, {"name", s.displayName}, {"workspaceDir", s.workspaceDir}});
    const TurnResult result = runTurn(s, job.prompt, job.model, "");
    // The finished event reports "completed" or "failed"; an interrupted turn counts as failed.
    Json finished = {{"sessionId", s.id},
                     {"jobId", job.id},
                     {"name", s.displayName},
                     {"workspaceDir", s.workspaceDir},
                     {"status", result.turnStatus == "completed" ? "completed" : "failed"}};
    if (result.status != GAVRIN_OK && result.turnStatus.empty())
        store_->updateSessionStatus(s.id, "failed", nowMs()); // the turn never started (engine closing)
    events_.post("automation.run_finished", finished);
}

int Engine::addJob(JobRecord job, std::string &outId)
{
    // A job needs a schedule that parses and a prompt that is not blank; id, enabled and createdAt
    // are set here whatever the caller passed.
    if (!CronExpression::parse(job.schedule) || trimmed(job.prompt).empty())
        return GAVRIN_INVALID_PARAMETER;
    job.id = newId("job_");
    job.enabled = true;
    job.createdAt = nowMs();
    if (!store_->insertJob(job))
        return GAVRIN_ERROR;
    outId = job.id;
    return GAVRIN_OK;
}

int Engine::removeJob(const std::string &id)
{
    // An empty id is rejected without reaching the store.
    return !id.empty() && store_->deleteJob(id) ? GAVRIN_OK : GAVRIN_INVALID_PARAMETER;
}

int Engine::updateJob(const std::string &id, const std::optional<std::string> &name,
                      const std::optional<std::string> &schedule, const std::optional<std::string> &prompt,
                      const std::optional<std::string> &model, const std::optional<std::string> &workspaceDir,
                      bool enabled)
{
    // Every check runs before any field changes, so a rejected update leaves the stored job as it
    // was. Absent values keep the old ones, but enabled is always overwritten.
    auto job = id.empty() ? std::nullopt : store_->job(id);
    if (!job)
        return GAVRIN_INVALID_PARAMETER;
    if (schedule && !CronExpression::parse(*schedule))
        return GAVRIN_INVALID_PARAMETER;
    if (prompt && trimmed(*prompt).empty())
        return GAVRIN_INVALID_PARAMETER;
    if (name)
        job->name = *name;
    if (schedule)
        job->schedule = *schedule;
    if (prompt)
        job->prompt = *prompt;
    if (model)
        job->model = *model;
    if (workspaceDir)
        job->workspaceDir = *workspaceDir;
    job->enabled = enabled;
    return store_->updateJob(*job) ? GAVRIN_OK : GAVRIN_ERROR;
}

int Engine::listJobs(std::string &outJson)
{
    Json jobs = Json::array();
    for (const JobRecord &j : store_->jobs())
        jobs.push_back(j.toJson());
    outJson = dumpJson(Json{{"jobs", jobs}});
    return GAVRIN_OK;
}

} // namespace gavrin
