#pragma once
// The knowledge banner's state: the workspace manager's ui-state stream as a
// provider (none while no folder is indexed).
#include "services/lumeo_workspace/lumeo_workspace_manager.h"
#include "core/state/provider.h"

class LumeoKnowledgeUiStateProvider : public StateProvider<LumeoUiStateValue> {
public:
    // Starts with the manager's current state and follows every later one.
    LumeoKnowledgeUiStateProvider();
};

LumeoKnowledgeUiStateProvider &lumeoKnowledgeUiStateProvider();
