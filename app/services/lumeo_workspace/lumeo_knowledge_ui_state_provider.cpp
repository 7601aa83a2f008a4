/*
 * Sets each ui state the workspace manager streams as this provider's value.
 */
#include "services/lumeo_workspace/lumeo_knowledge_ui_state_provider.h"

LumeoKnowledgeUiStateProvider::LumeoKnowledgeUiStateProvider()
{
    LumeoWorkspaceManager::instance().uiStatusStream(this, [this](const LumeoUiStateValue &state) { set(state); });
}

ORVANTA_PROVIDER(LumeoKnowledgeUiStateProvider, lumeoKnowledgeUiStateProvider)
