// The local tools' argument reading: web search body, upload arguments,
// workspace search options and the shared argument helpers.
#include "fuzz_input.h"
#include "lumeo_sdk/lumeo_types.h"
#include "services/mcp/tools/search_workspace_service.h"
#include "services/mcp/tools/tool_support.h"
#include "services/mcp/tools/upload_file_service.h"
#include "services/mcp/tools/web_search_service.h"

namespace {
// Bad arguments are refused with McpInvalidArgument or, for a value of the
// wrong kind, runtime_error; anything else is a finding.
template <typename Fn>
void refusable(Fn fn)
{
    fuzzinput::allowing<std::runtime_error>([&] { fuzzinput::allowing<std::invalid_argument>(fn); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Json> value = json::parse(fuzzinput::bytes(data, size));
    if (!value)
        return 0;
    refusable([&] { (void)json::dump(WebSearchService::requestBody(*value)); });
    refusable([&] {
        const UploadFileService::Arguments a = UploadFileService::readArguments(*value);
        for (const QString &path : a.paths)
            (void)UploadFileService::fileSuffixOf(UploadFileService::fileNameOf(path));
    });
    refusable([&] { (void)json::dump(SearchWorkspaceService::buildOptions(*value).toJson()); });
    refusable([&] { (void)mcptool::clampedIntArgument(*value, "n", 5, 1, 10); });
    return 0;
}
