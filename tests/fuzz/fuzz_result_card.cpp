#include "features/result_cards/models/result_card_parser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Json> value = json::parse(fuzzinput::bytes(data, size));
    if (!value)
        return 0;
    (void)ResultCardParser::tryBuildFromToolCallEvent(*value);
    fuzzinput::allowingRangeFailure([&] { (void)ResultCardParser::extractHistoryCards(*value); });
    return 0;
}
