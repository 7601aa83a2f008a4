/*
 * Defines the McpService provider, backed by the single McpService::instance().
 */
#include "services/mcp/mcp_providers.h"

ORVANTA_PROVIDER(ServiceProvider<McpService>, mcpServiceProvider, &McpService::instance())
