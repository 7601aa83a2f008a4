/*
 * Puts the knowledge workspace into the provider scope. The state provider starts from the
 * manager's last published state and listens to its uiStateChanged. Whenever the manager provider
 * changes, it follows the new manager instead.
 */
#include "services/lumeo_workspace/lumeo_workspace_providers.h"

LumeoKnowledgeUiStateProvider::LumeoKnowledgeUiStateProvider(ServiceProvider<LumeoWorkspaceManager> &managers)
    : ValueProvider<LumeoUiStateValue>(managers.get().lastUiState())
{
    follow(managers.get());
    connect(&managers, &ProviderBase::changed, this, [this, &managers] { follow(managers.get()); });
}

void LumeoKnowledgeUiStateProvider::follow(LumeoWorkspaceManager &manager)
{
    // Cuts the link to the manager followed before, so a replaced manager can no longer push
    // states here.
    disconnect(m_connection);
    m_connection =
        connect(&manager, &LumeoWorkspaceManager::uiStateChanged, this, [this](const LumeoUiStateValue &state) {
            if (store(state))
                notifyChanged();
        });
    // Catches up with a state published before the connection was made.
    if (store(manager.lastUiState()))
        notifyChanged();
}

ORVANTA_PROVIDER(ServiceProvider<LumeoWorkspaceManager>, lumeoWorkspaceManagerProvider,
                 &LumeoWorkspaceManager::instance())
ORVANTA_PROVIDER(LumeoKnowledgeUiStateProvider, lumeoKnowledgeUiStateProvider, lumeoWorkspaceManagerProvider())
