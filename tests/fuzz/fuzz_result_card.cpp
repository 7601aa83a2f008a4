// Result cards: from a live call read whole, from the call's text read as far
// as the card shows (which must hold what the whole reading holds), and from
// a history.
#include "features/result_cards/models/result_card_parser.h"
#include "fuzz_input.h"

#include <cstdlib>

namespace {

QByteArray wholeDetail(const ResultCardData &card) { return card.detail ? json::dump(card.detail->whole()) : "none"; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzinput::bytes(data, size);
    const std::optional<ResultCardData> fromText = ResultCardParser::tryBuildFromToolCallText(text);
    const std::optional<Json> value = json::parse(text);
    if (!value) {
        if (fromText)
            std::abort();
        return 0;
    }
    const std::optional<ResultCardData> fromValue = ResultCardParser::tryBuildFromToolCallEvent(*value);
    if (bool(fromText) != bool(fromValue) || (fromText && wholeDetail(*fromText) != wholeDetail(*fromValue)))
        std::abort();
    fuzzinput::allowingRangeFailure([&] {
        for (const ResultCardData &card : ResultCardParser::extractHistoryCards(*value))
            (void)wholeDetail(card);
    });
    return 0;
}
