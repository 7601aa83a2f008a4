#pragma once
// The knowledge workspace through the provider scope: the manager itself (the
// way in for screens and tools; a test may put another one in its place) and
// its status as the case view's banner shows it.
#include "core/state/provider.h"
#include "services/lumeo_workspace/lumeo_workspace_manager.h"

ServiceProvider<LumeoWorkspaceManager> &lumeoWorkspaceManagerProvider();

// The status of the folder being indexed; none while no folder is indexed.
// Follows the manager in lumeoWorkspaceManagerProvider (each state it
// publishes; an equal one in a row is no change).
class LumeoKnowledgeUiStateProvider : public ValueProvider<LumeoUiStateValue> {
public:
    explicit LumeoKnowledgeUiStateProvider(ServiceProvider<LumeoWorkspaceManager> &managers);

private:
    void follow(LumeoWorkspaceManager &manager);

    QMetaObject::Connection m_connection;
};

LumeoKnowledgeUiStateProvider &lumeoKnowledgeUiStateProvider();
