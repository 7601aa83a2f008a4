#pragma once
// A session's history as the timeline shows it: the messages, tool-call
// bubbles and result cards made from the engine's history entries.
#include "core/util/json.h"
#include "features/chat/models/message.h"
#include "features/chat/models/tool_call_bubble_data.h"
#include "features/result_cards/models/result_card_data.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

struct ChatHistorySnapshot {
    QList<Message> messages;
    QList<ToolCallBubbleData> bubbles;
    QList<ResultCardData> cards;

    bool isEmpty() const { return messages.isEmpty() && bubbles.isEmpty() && cards.isEmpty(); }

    // Runs the three parsers over the entries. Throws std::range_error for a
    // time stamp beyond the date-time range (the load then fails as a whole).
    static ChatHistorySnapshot fromEntries(QList<Json> entries);

    // Entries per role ("message.role", else "role"; "unknown" when blank).
    static QMap<QString, int> roleDistribution(const QList<Json> &entries);

    // The last question entry without an answer (no result text), or none.
    static std::optional<ToolCallEntry> findPendingQuestionEntry(const QList<ToolCallBubbleData> &bubbles);
};
