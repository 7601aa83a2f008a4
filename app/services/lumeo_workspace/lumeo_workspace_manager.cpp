/*
 * Keeps one knowledge-index client open for the current workspace folder, on top of a process-wide
 * runtime. Switches and stops run through a queue, each step waiting for the one before. A
 * generation counter makes an older switch still awaiting give up and release what it opened.
 * Pushed status events and snapshots are filtered by folder, client id and index order before
 * becoming the banner state. A folder watcher can replace that state with the missing-folder
 * state. refreshLumeoRuntimeIfNeeded rebuilds the runtime when the model token changes, then
 * reopens the previous or deferred folder.
 */
#include "services/lumeo_workspace/lumeo_workspace_manager.h"
#include "core/util/exception_text.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"
#include "lumeo_sdk/lumeo_exception.h"
#include "lumeo_sdk/lumeo_runtime.h"

#include <QFileInfo>
#include <exception>
#include <utility>

namespace {

using namespace std::chrono_literals;

// The longest wait for a client's stop before it is disposed regardless.
constexpr auto kStopLimit = 5s;
constexpr const char *kNoWorkspace = "Lumeo 工作空间未启动，请先打开案件";

QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Completion<CompletionDone>> done)
{
    try {
        co_await std::move(task);
        // Settles done either way, so a waiter gets success or the task's exception instead of
        // waiting forever.
        done->resolve(CompletionDone{});
    } catch (...) {
        done->reject(std::current_exception());
    }
}

// Waits at most `limit` for the task: false when it did not finish in time (it
// goes on unobserved), its failure rethrown otherwise.
QCoro::Task<bool> finishesWithin(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    auto done = Completion<CompletionDone>::create();
    async::detach(runInto(std::move(task), done), QStringLiteral("[Lumeo]"));
    // With a 5 s limit and a task taking 8 s, this returns false at 5 s. The task keeps running
    // detached, and its later outcome lands in done, which nothing waits for again.
    if (!co_await Completion<CompletionDone>::waitFor(done, limit))
        co_return false;
    // Already settled here; waiting again rethrows the task's failure, if any.
    co_await Completion<CompletionDone>::wait(done);
    co_return true;
}

// Stops a client that will not be installed, within the limit and ignoring
// failures, then releases it.
QCoro::Task<> releaseClient(std::shared_ptr<LumeoClient> client)
{
    try {
        (void)co_await finishesWithin(client->stop(), kStopLimit);
    } catch (const std::exception &) {
    }
    // Dispose runs whether the stop finished, timed out or threw.
    client->dispose();
}

// One queued step: waits for the step before it, then runs.
QCoro::Task<> runStep(std::shared_ptr<Completion<CompletionDone>> previous, std::function<QCoro::Task<>()> step,
                      std::shared_ptr<Completion<CompletionDone>> done)
{
    if (previous) {
        // A failing step neither stops the queue nor reaches a later caller.
        try {
            co_await Completion<CompletionDone>::wait(previous);
        } catch (...) {
        }
    }
    // The step's own failure goes into done, so only the caller waiting on this step sees it.
    co_await runInto(step(), done);
}

QCoro::Task<QString> readStoredModelToken()
{
    const std::optional<QString> token = co_await SecretStore::read(secrets::vantryAuthToken);
    // A missing secret reads as an empty token, which makes refreshOnce shut the runtime down.
    co_return token.value_or(QString());
}

// Refreshes run one at a time; a refresh that overlaps another waits for it.
std::shared_ptr<Completion<CompletionDone>> g_refreshInFlight;

QCoro::Task<bool> refreshOnce()
{
    LumeoWorkspaceManager &manager = LumeoWorkspaceManager::instance();
    const QString token = (co_await manager.readModelToken()).trimmed();
    if (token.isEmpty()) {
        AppLogger::info(QStringLiteral("[Lumeo] 模型 Token 为空，关闭知识库 Runtime"));
        if (LumeoRuntime::isInitialized()) {
            co_await manager.stopAll();
            co_await LumeoRuntime::dispose();
        }
        co_return false;
    }
    // Nothing to do when the runtime already runs with this same trimmed token.
    if (manager.isReady() && manager.initializedToken() == token)
        co_return true;
    try {
        // Captured first because stopAll clears the current folder.
        const std::optional<QString> previousDir = manager.currentWorkspaceDir();
        if (LumeoRuntime::isInitialized()) {
            co_await manager.stopAll();
            co_await LumeoRuntime::dispose();
        }
        // initializeLumeoRuntime logs its own failures and returns false instead of throwing.
        if (!co_await initializeLumeoRuntime(token))
            co_return false;
        // When a runtime was running, stopAll has already dropped any deferred switch. So the
        // deferred switch only applies on a first start.
        if (previousDir && !previousDir->isEmpty())
            co_await manager.switchTo(*previousDir);
        else
            co_await manager.applyDeferredSwitchIfAny();
        co_return true;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[Lumeo] Runtime 初始化/重建失败: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

} // namespace

Json buildLumeoProviderConfigs(const QString &token)
{
    // One trailing slash is dropped so the joined paths get no double slash. The same token
    // becomes the api_key of all three services.
    QString base = EnvConfig::apiBase().trimmed();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const std::string b = json::toStd(base);
    const std::string key = json::toStd(token);

    Json fileParser = Json::object();
    fileParser["base_url"] = b + "/orvanta/v1/lumeo/file-parser";
    fileParser["api_key"] = key;
    Json embedding = Json::object();
    embedding["base_url"] = b + "/orvanta/v1/lumeo/embedding/v1";
    embedding["model"] = "BAAI/bge-m3";
    embedding["api_key"] = key;
    Json reranker = Json::object();
    reranker["base_url"] = b + "/orvanta/v1/lumeo/reranker/v1";
    reranker["model"] = "BAAI/bge-reranker-v2-m3";
    reranker["api_key"] = key;

    Json configs = Json::object();
    configs["fileParser"] = std::move(fileParser);
    configs["embedding"] = std::move(embedding);
    configs["reranker"] = std::move(reranker);
    return configs;
}

QCoro::Task<bool> initializeLumeoRuntime(QString token)
{
    try {
        const QString trimmed = token.trimmed();
        // Trimmed before use and before markInitialized, so refreshOnce's comparison with its own
        // trimmed token matches.
        const Json configs = buildLumeoProviderConfigs(trimmed);
        const bool ok =
            co_await LumeoRuntime::initialize(configs["fileParser"], configs["embedding"], configs["reranker"]);
        if (ok) {
            // Marked only on success. A failed start leaves isReady false, so switches keep being
            // deferred.
            LumeoWorkspaceManager::instance().markInitialized(trimmed);
            AppLogger::info(QStringLiteral("[Lumeo] Runtime 初始化成功"));
        } else {
            AppLogger::error(QStringLiteral("[Lumeo] Runtime 初始化失败"));
        }
        co_return ok;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[Lumeo] Runtime 初始化异常: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<bool> refreshLumeoRuntimeIfNeeded()
{
    // Each caller puts its own completion in place and waits for the one before it: with A
    // running, B waits for A and C waits for B.
    auto previous = g_refreshInFlight;
    auto mine = Completion<CompletionDone>::create();
    g_refreshInFlight = mine;
    // These completions are only ever resolved, never rejected, so this wait does not throw.
    if (previous)
        co_await Completion<CompletionDone>::wait(previous);
    bool result = false;
    std::exception_ptr failure;
    try {
        result = co_await refreshOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared only if no later caller has replaced it; in the example, A finishing leaves C's
    // completion in place.
    if (g_refreshInFlight == mine)
        g_refreshInFlight.reset();
    // Resolved before rethrowing, so a failure here still releases the caller waiting behind.
    mine->resolve(CompletionDone{});
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

LumeoWorkspaceManager &LumeoWorkspaceManager::instance()
{
    static LumeoWorkspaceManager *manager = new LumeoWorkspaceManager;
    return *manager;
}

// Tokens come from the secret store unless a test replaces the source.
LumeoWorkspaceManager::LumeoWorkspaceManager() : m_tokenSource(readStoredModelToken)
{
    connect(&m_folderWatch, &FolderPresenceWatcher::presenceChanged, this,
            &LumeoWorkspaceManager::onFolderPresenceChanged);
}

void LumeoWorkspaceManager::setModelTokenSourceForTesting(LumeoModelTokenSource source)
{
    m_tokenSource = source ? std::move(source) : LumeoModelTokenSource(readStoredModelToken);
}

QCoro::Task<QString> LumeoWorkspaceManager::readModelToken() const
{
    // Copied so the call uses the source in place when it began, even if the source is replaced
    // during the wait.
    const LumeoModelTokenSource source = m_tokenSource;
    co_return co_await source();
}

// True only when this manager marked itself initialised and the runtime still reports itself
// initialised.
bool LumeoWorkspaceManager::isReady() const { return m_initialized && LumeoRuntime::isInitialized(); }

void LumeoWorkspaceManager::markInitialized(const QString &token)
{
    m_initializedToken = token;
    m_initialized = true;
}

LumeoWorkspaceManager::Step LumeoWorkspaceManager::enqueue(std::function<QCoro::Task<>()> step)
{
    // m_queue moves on synchronously, so steps run in the order enqueue was called, whatever their
    // callers await. The returned completion settles when this step ends and carries its failure.
    Step previous = m_queue;
    Step done = Completion<CompletionDone>::create();
    m_queue = done;
    async::detach(runStep(std::move(previous), std::move(step), done), QStringLiteral("[Lumeo] queue"));
    return done;
}

QCoro::Task<> LumeoWorkspaceManager::switchTo(QString workspaceDir)
{
    const QString trimmed = workspaceDir.trimmed();
    // A blank folder, such as "  ", means stop indexing.
    const std::optional<QString> dir = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    const Step step = enqueue([this, dir] { return switchToInternal(dir); });
    co_await Completion<CompletionDone>::wait(step);
}

QCoro::Task<> LumeoWorkspaceManager::stopAll()
{
    // Moved on at once, not when the step runs, so that a switch still starting gives up.
    ++m_generation;
    const Step step = enqueue([this] { return stopStep(); });
    co_await Completion<CompletionDone>::wait(step);
}

QCoro::Task<> LumeoWorkspaceManager::applyDeferredSwitchIfAny()
{
    if (!m_hasDeferredSwitch)
        co_return;
    // Cleared before switching. A deferred stop (nullopt) goes through switchTo as "", which maps
    // back to nullopt.
    const std::optional<QString> dir = std::exchange(m_deferredWorkspaceDir, std::nullopt);
    m_hasDeferredSwitch = false;
    co_await switchTo(dir.value_or(QString()));
}

// The manager is never destroyed, so `this` stays valid across every wait below.
QCoro::Task<> LumeoWorkspaceManager::switchToInternal(std::optional<QString> dir)
{
    if (!isReady()) {
        // Only the latest request is kept; two deferred switches leave the second.
        m_hasDeferredSwitch = true;
        m_deferredWorkspaceDir = dir;
        AppLogger::info(QStringLiteral("[Lumeo] Runtime 未就绪，已延后 switchTo: ") +
                        dir.value_or(QStringLiteral("(null)")));
        co_return;
    }
    m_hasDeferredSwitch = false;
    m_deferredWorkspaceDir.reset();

    // Stopping when nothing is open, or reopening the folder already open, does nothing. The same
    // folder without a client (missing earlier) goes on and is looked at again.
    if (!dir && !m_client && !m_workspaceDir)
        co_return;
    if (dir && dir == m_workspaceDir && m_client)
        co_return;

    // Every later switch or stopAll raises the generation. Each await below is followed by a check
    // that this switch is still the current one.
    const quint64 g = ++m_generation;
    // The banner shows switching for a folder and nothing for a stop.
    emitUiState(dir ? LumeoUiStateValue(LumeoKnowledgeUiState::switching(*dir)) : std::nullopt);
    co_await stopCurrentClient();
    if (m_generation != g)
        co_return;
    if (!dir) {
        AppLogger::info(QStringLiteral("[Lumeo] 已停止工作空间索引"));
        co_return;
    }
    if (!QFileInfo(*dir).isDir()) {
        // Nothing to index: the folder is watched and opened once it is back.
        m_workspaceDir = dir;
        m_folderWatch.follow(*dir);
        showFolderMissing(*dir);
        co_return;
    }

    std::shared_ptr<LumeoClient> client;
    std::exception_ptr failure;
    try {
        client = co_await LumeoClient::open(*dir, [this](const LumeoKnowledgeStatus &s) { onKnowledgeStatus(s); });
        if (m_generation == g)
            co_await client->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_generation != g) {
        // Superseded while opening or starting: release what was opened.
        if (client)
            co_await releaseClient(client);
        co_return;
    }
    if (failure) {
        m_client.reset();
        m_workspaceDir.reset();
        m_activeClientId.reset();
        AppLogger::error(QStringLiteral("[Lumeo] 启动工作空间失败: ") + exceptionText(failure));
        // A failed open is shown as a missing folder when the folder is gone; otherwise the banner
        // is cleared.
        if (!QFileInfo(*dir).isDir()) {
            // The folder went while the index was being opened.
            m_workspaceDir = dir;
            m_folderWatch.follow(*dir);
            showFolderMissing(*dir);
        } else {
            emitUiState(std::nullopt);
        }
        // An opened client that failed to start is released, not leaked.
        if (client)
            co_await releaseClient(client);
        co_return;
    }

    m_client = client;
    m_workspaceDir = dir;
    m_activeClientId.reset();
    // The new client's status orders are accepted from scratch.
    m_lastStatusOrder = 0;
    m_folderWatch.follow(*dir);
    AppLogger::info(QStringLiteral("[Lumeo] 已启动工作空间索引: ") + *dir);
    publishIndexState(LumeoKnowledgeUiState::starting(*dir));
    // follow records presence without signalling, so a folder already gone by then is only caught
    // here.
    if (!m_folderMissing && !m_folderWatch.isPresent())
        showFolderMissing(*dir); // gone while the index was being opened
    // A snapshot is requested at once rather than waiting for the first pushed event. It carries
    // g, so a later switch discards it.
    async::detach(refreshStatusSnapshot(g, client, *dir), QStringLiteral("[Lumeo] status"));
}

QCoro::Task<> LumeoWorkspaceManager::stopStep()
{
    m_hasDeferredSwitch = false;
    m_deferredWorkspaceDir.reset();
    co_await stopCurrentClient();
    emitUiState(std::nullopt);
    // Marking the manager uninitialised makes the next refresh rebuild the runtime, even with the
    // same token.
    m_initialized = false;
    m_initializedToken.clear();
}

QCoro::Task<> LumeoWorkspaceManager::stopCurrentClient()
{
    // State is cleared before the awaits, so events from the old client find no client and
    // onKnowledgeStatus drops them.
    std::shared_ptr<LumeoClient> client = std::exchange(m_client, nullptr);
    m_workspaceDir.reset();
    m_activeClientId.reset();
    m_folderWatch.follow(QString());
    m_folderMissing = false;
    m_indexUiState.reset();
    if (!client)
        co_return;
    // A std::exception failure or a timeout is logged rather than thrown.
    try {
        if (!co_await finishesWithin(client->stop(), kStopLimit))
            AppLogger::warning(QStringLiteral("[Lumeo] stop 超时（%1s），继续释放").arg(kStopLimit.count()));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Lumeo] stop 失败: ") + QString::fromUtf8(e.what()));
    }
    try {
        client->dispose();
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Lumeo] dispose 失败: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> LumeoWorkspaceManager::refreshStatusSnapshot(quint64 generation, std::shared_ptr<LumeoClient> client,
                                                           QString dir)
{
    try {
        const LumeoIndexStatus status = co_await client->status();
        // Published only if no switch or stop came in between, the client is unchanged and the
        // status is newer than any already shown.
        if (m_generation == generation && m_client == client && isNewestStatus(status.order))
            publishIndexState(LumeoKnowledgeUiState::fromIndexStatus(status, dir));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Lumeo] status 快照失败: ") + QString::fromUtf8(e.what()));
    }
}

void LumeoWorkspaceManager::onKnowledgeStatus(const LumeoKnowledgeStatus &status)
{
    const QString current = m_workspaceDir.value_or(QString()).trimmed();
    if (!m_client || current.isEmpty())
        return;
    const QString eventDir = status.workspaceDir.value_or(QString()).trimmed();
    if (!eventDir.isEmpty() && eventDir != current)
        return;
    const QString eventClientId = status.clientId.value_or(QString()).trimmed();
    // The first non-empty client id seen is kept until the next client. With "c1" active, an event
    // from "c2" is dropped.
    if (m_activeClientId && !eventClientId.isEmpty() && eventClientId != *m_activeClientId)
        return;
    if (!eventClientId.isEmpty())
        m_activeClientId = eventClientId;
    if (isNewestStatus(status.order))
        publishIndexState(LumeoKnowledgeUiState::fromStatus(status));
}

void LumeoWorkspaceManager::publishIndexState(const LumeoKnowledgeUiState &state)
{
    // Word of the folder's going may not have come (no watch to spare): a
    // look at each status keeps the two in step.
    m_folderWatch.recheck();
    // Stored even while the folder is missing, so it can be shown again when the folder returns.
    m_indexUiState = state;
    if (!m_folderMissing)
        emitUiState(state);
}

void LumeoWorkspaceManager::showFolderMissing(const QString &dir)
{
    // Set before emitting, so publishIndexState holds back index states from now on.
    m_folderMissing = true;
    AppLogger::warning(QStringLiteral("[Lumeo] 案件工作目录不存在: ") + dir);
    emitUiState(LumeoKnowledgeUiState::missingFolder(dir));
    // Back already (made again while this was decided): take it up at once.
    if (m_folderWatch.isPresent())
        onFolderPresenceChanged(true);
}

void LumeoWorkspaceManager::onFolderPresenceChanged(bool present)
{
    // Without a current folder there is nothing to report.
    if (!m_workspaceDir)
        return;
    const QString dir = *m_workspaceDir;
    if (!present) {
        if (!m_folderMissing)
            showFolderMissing(dir);
        return;
    }
    if (!m_folderMissing)
        return;
    m_folderMissing = false;
    AppLogger::info(QStringLiteral("[Lumeo] 案件工作目录已恢复: ") + dir);
    if (!m_client) {
        // Never opened while it was missing: opened now, as a switch.
        async::detach(switchTo(dir), QStringLiteral("[Lumeo]"));
        return;
    }
    // The index kept running: its last word, then a fresh one.
    emitUiState(m_indexUiState);
    async::detach(refreshStatusSnapshot(m_generation, m_client, dir), QStringLiteral("[Lumeo] status"));
}

// The snapshot's answer resumes its coroutine only after the events queued
// behind it were delivered, so an answer can come after a newer event: the
// index's own order decides, never the order of arrival here.
bool LumeoWorkspaceManager::isNewestStatus(quint64 order)
{
    // With 5 as the last order, 5 and 3 are refused, and 6 is accepted and becomes the last.
    if (order <= m_lastStatusOrder)
        return false;
    m_lastStatusOrder = order;
    return true;
}

void LumeoWorkspaceManager::emitUiState(const LumeoUiStateValue &state)
{
    m_lastUiState = state;
    Q_EMIT uiStateChanged(state);
}

QCoro::Task<LumeoIndexStatus> LumeoWorkspaceManager::status()
{
    // The client is held locally, so a stop during the await does not drop the one in use.
    const std::shared_ptr<LumeoClient> client = m_client;
    // With no workspace open, the task fails with LumeoStateError.
    if (!client)
        throw LumeoStateError(QString::fromUtf8(kNoWorkspace));
    co_return co_await client->status();
}

QCoro::Task<LumeoSearchResponse> LumeoWorkspaceManager::search(QString query, LumeoSearchOptions options)
{
    const std::shared_ptr<LumeoClient> client = m_client;
    if (!client)
        throw LumeoStateError(QString::fromUtf8(kNoWorkspace));
    co_return co_await client->search(std::move(query), std::move(options));
}
