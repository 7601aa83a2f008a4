/*
 * Runs the tool call readers on any input that parses as JSON, with one value used as both call
 * and result.
 */
#include "features/chat/models/tool_call_parser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Json> value = json::parse(fuzzinput::bytes(data, size));
    if (!value)
        return 0;
    (void)ToolCallParser::tryBuildToolCallBubble(*value);
    (void)ToolCallParser::formatToolArguments(*value);
    (void)ToolCallParser::extractToolResultText(*value, *value);
    // History bubbles may refuse only an out-of-range time stamp.
    fuzzinput::allowingRangeFailure([&] { (void)ToolCallParser::extractHistoryToolCallBubbles(*value); });
    return 0;
}
