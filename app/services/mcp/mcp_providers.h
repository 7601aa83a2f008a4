#pragma once
// The local tool server through the provider scope: the way in for screens
// (a test may put another one in its place).
#include "core/state/provider.h"
#include "services/mcp/mcp_service.h"

ServiceProvider<McpService> &mcpServiceProvider();
