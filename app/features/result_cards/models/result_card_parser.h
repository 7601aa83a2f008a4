#pragma once
// Recognises calls of the card tool ("ShowCard", any case) and turns them into
// result cards, from live events and from session history. Never throws on
// malformed input.
#include "core/util/json.h"
#include "features/result_cards/models/result_card_data.h"

#include <QList>
#include <optional>

class ResultCardParser {
public:
    static std::optional<ResultCardData> tryBuildFromToolCallEvent(const Json &payload);

    // Every card of the history, oldest first; a call and its stored result
    // under one id give one card (built from the result).
    // Throws std::range_error for an item time stamp beyond the date-time range.
    static QList<ResultCardData> extractHistoryCards(const Json &items);

private:
    static std::optional<ResultCardData> buildCard(const Json *arguments, const LocalDateTime &timestamp,
                                                   const QString &id);
};
