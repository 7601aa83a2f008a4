// The tool server's JSON-RPC dispatch of a POST body (object, batch or
// anything else), with one tool that reads its arguments as the real ones do.
#include "fuzz_input.h"
#include "services/mcp/mcp_service.h"
#include "services/mcp/tools/tool_support.h"

namespace {
class ArgumentTool : public McpTool {
public:
    QString name() const override { return QStringLiteral("echo"); }
    QStringList aliases() const override { return {QStringLiteral("echo_alias")}; }
    Json definition() const override { return {{"name", "echo"}}; }
    QCoro::Task<Json> execute(Json arguments) override
    {
        const QString text = mcptool::trimmedTextArgument(arguments, "text");
        if (text.isEmpty())
            throw McpInvalidArgument("text is required");
        const qint64 n = mcptool::clampedIntArgument(arguments, "n", 1, 1, 10);
        co_return mcptool::result(text.repeated(static_cast<int>(n)), false);
    }
};

QCoro::Task<> dispatch(std::optional<Json> payload, bool &done)
{
    try {
        auto answer = co_await McpService::instance().handleJsonRpc(std::move(payload));
        if (answer)
            (void)json::dump(*answer);
    } catch (const std::exception &) {
        // A message whose "method" is not a text fails the whole request (answered 500).
    }
    done = true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzinput::setUpProcess();
    static const bool toolsSet = [] {
        McpService::instance().setToolsForTesting({std::make_shared<ArgumentTool>()});
        return true;
    }();
    (void)toolsSet;
    std::optional<Json> payload = json::parse(fuzzinput::bytes(data, size));
    bool done = false;
    auto running = dispatch(std::move(payload), done);
    // Nothing in the dispatch waits: it has finished here.
    if (!done)
        __builtin_trap();
    return 0;
}
