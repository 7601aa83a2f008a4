#pragma once
// Keeps at most one knowledge index client open, for the selected case's
// folder, and rebuilds the knowledge runtime whenever the model token changes.
// Switches and stops run one after another in a queue; a generation counter,
// checked after every wait, keeps late answers of a replaced client out.
// A folder that is gone (deleted, moved, or missing when the case is opened)
// is published as such until it is back; the index is opened once it is.
#include "core/util/completion.h"
#include "core/util/json.h"
#include "lumeo_sdk/lumeo_client.h"
#include "services/lumeo_workspace/folder_presence_watcher.h"
#include "services/lumeo_workspace/lumeo_knowledge_ui_state.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

using LumeoUiStateValue = std::optional<LumeoKnowledgeUiState>;
// Where the model-access token is read from (trimmed by the caller).
using LumeoModelTokenSource = std::function<QCoro::Task<QString>()>;

// {"fileParser", "embedding", "reranker"}: the engine's model services behind
// the service API base, each with the token as its key.
Json buildLumeoProviderConfigs(const QString &token);
// Initialises the runtime with the token's configurations; false on any failure.
QCoro::Task<bool> initializeLumeoRuntime(QString token);
// Makes the runtime match the stored model token: true when it is (or already
// was) initialised with it. A call while another runs waits for it first, so
// overlapping refreshes never start two runtimes.
QCoro::Task<bool> refreshLumeoRuntimeIfNeeded();

class LumeoWorkspaceManager : public QObject {
    Q_OBJECT
public:
    // The one manager; created on first use on the main thread, never destroyed.
    // Screens and tools reach it through lumeoWorkspaceManagerProvider.
    static LumeoWorkspaceManager &instance();

    // Replaces the model token source (default: the model-access token in the credential store).
    void setModelTokenSourceForTesting(LumeoModelTokenSource source);
    QCoro::Task<QString> readModelToken() const;

    // Indexes the folder (trimmed) instead of the current one; a null or blank
    // folder stops indexing. Completes when this switch has run.
    QCoro::Task<> switchTo(QString workspaceDir);
    // Stops the client, forgets a deferred switch, publishes no state and marks
    // the manager not initialised.
    QCoro::Task<> stopAll();
    void markInitialized(const QString &token);
    QCoro::Task<> applyDeferredSwitchIfAny();

    bool isReady() const;
    std::optional<QString> currentWorkspaceDir() const { return m_workspaceDir; }
    QString initializedToken() const { return m_initializedToken; }

    // Of the open client; LumeoStateError "Lumeo 工作空间未启动，请先打开案件" when none is open.
    QCoro::Task<LumeoIndexStatus> status();
    QCoro::Task<LumeoSearchResponse> search(QString query, LumeoSearchOptions options);

    // The last state published (none while no folder is indexed). Screens
    // watch lumeoKnowledgeUiStateProvider instead (lumeo_workspace_providers.h).
    const LumeoUiStateValue &lastUiState() const { return m_lastUiState; }

Q_SIGNALS:
    void uiStateChanged(const LumeoUiStateValue &state);

private:
    using Step = std::shared_ptr<Completion<CompletionDone>>;

    LumeoWorkspaceManager();
    Step enqueue(std::function<QCoro::Task<>()> step);
    QCoro::Task<> switchToInternal(std::optional<QString> dir);
    QCoro::Task<> stopStep();
    QCoro::Task<> stopCurrentClient();
    QCoro::Task<> refreshStatusSnapshot(quint64 generation, std::shared_ptr<LumeoClient> client, QString dir);
    void onKnowledgeStatus(const LumeoKnowledgeStatus &status);
    bool isNewestStatus(quint64 order);
    void emitUiState(const LumeoUiStateValue &state);
    // The folder's state as the index (or this manager, while it opens the
    // index) tells it: published unless the folder is gone.
    void publishIndexState(const LumeoKnowledgeUiState &state);
    void showFolderMissing(const QString &dir);
    void onFolderPresenceChanged(bool present);

    std::shared_ptr<LumeoClient> m_client;
    std::optional<QString> m_workspaceDir;
    std::optional<QString> m_activeClientId;
    QString m_initializedToken;
    bool m_initialized = false;
    Step m_queue;
    LumeoUiStateValue m_lastUiState;
    // The folder of m_workspaceDir: watched while it is the current one.
    FolderPresenceWatcher m_folderWatch;
    bool m_folderMissing = false;
    LumeoUiStateValue m_indexUiState; // shown again when the folder comes back
    quint64 m_generation = 0;
    // Order of the last index status applied (answers and events share it).
    quint64 m_lastStatusOrder = 0;
    bool m_hasDeferredSwitch = false;
    std::optional<QString> m_deferredWorkspaceDir;
    LumeoModelTokenSource m_tokenSource;
};
