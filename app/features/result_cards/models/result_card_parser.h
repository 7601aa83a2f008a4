#pragma once
// Recognises calls of the card tool ("ShowCard", any case) and turns them into
// result cards, from live events and from session history. Never throws on
// malformed input. A large card's detail is read as far as the card shows it
// (ResultCardDetail), and keeps the text it was read from.
#include "core/util/json.h"
#include "features/result_cards/models/result_card_data.h"

#include <QByteArray>
#include <QList>
#include <optional>

class ResultCardParser {
public:
    // Whether the event's payload is a call of the card tool.
    static bool isCardCall(const Json &payload);

    // `timestamp`: when the call came.
    static std::optional<ResultCardData>
    tryBuildFromToolCallEvent(const Json &payload, const LocalDateTime &timestamp = LocalDateTime::now());
    // The same from the whole text of the event's payload, for a call too
    // large to read whole (an event that came as its head). Takes as long as
    // reading the text does: off the UI thread for a large one.
    static std::optional<ResultCardData>
    tryBuildFromToolCallText(const QByteArray &payloadText, const LocalDateTime &timestamp = LocalDateTime::now());

    // Every card of the history, oldest first; a call and its stored result
    // under one id give one card (built from the result).
    // Throws std::range_error for an item time stamp beyond the date-time range.
    static QList<ResultCardData> extractHistoryCards(const Json &items);
};
