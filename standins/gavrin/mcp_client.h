#pragma once
// A minimal MCP client over plain HTTP POST (JSON-RPC): initialize, the
// initialized notification, then one tools/call. Runs on the calling turn
// thread with a local event loop and gives up when the turn is stopped.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace gavrin {

using Json = nlohmann::ordered_json;

struct McpCallResult {
    bool ok = false;
    std::string text; // the tool's text content, or a failure description without secrets
};

// `service` is a registration: {"name", "url", "timeout" (s), "auth_token" (optional)}.
McpCallResult callMcpTool(const Json &service, const std::string &tool, const Json &arguments,
                          const std::function<bool()> &cancelled);

} // namespace gavrin
