// The web search answer as the agent reads it.
#include "fuzz_input.h"
#include "services/mcp/tools/web_search_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Json> value = json::parse(fuzzinput::bytes(data, size));
    if (!value)
        return 0;
    (void)json::dump(WebSearchService::compactSearchResponse(*value), 2);
    return 0;
}
