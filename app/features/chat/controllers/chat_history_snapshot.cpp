/*
 * Builds the timeline's messages, tool-call bubbles and result cards from history entries, and
 * inspects them. fromEntries moves the entries into one JSON array, because the bubble and card
 * parsers read the whole array, and keeps only the entries the processor maps to a message.
 * roleDistribution feeds the loader's log line; findPendingQuestionEntry finds a question still
 * waiting for its answer.
 */
#include "features/chat/controllers/chat_history_snapshot.h"

#include "core/util/payload_reader.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/result_cards/models/result_card_parser.h"

ChatHistorySnapshot ChatHistorySnapshot::fromEntries(QList<Json> entries)
{
    Json items = Json::array();
    items.get_ref<Json::array_t &>().reserve(static_cast<size_t>(entries.size()));
    for (Json &entry : entries)
        items.push_back(std::move(entry));
    ChatHistorySnapshot snapshot;
    // entries.size() is still the original count: moving the elements out leaves the list's length
    // unchanged.
    snapshot.messages.reserve(entries.size());
    for (const Json &entry : items)
        if (auto message = ChatMessageProcessor::mapHistoryItemToMessage(entry))
            snapshot.messages << std::move(*message);
    snapshot.bubbles = ToolCallParser::extractHistoryToolCallBubbles(items);
    snapshot.cards = ResultCardParser::extractHistoryCards(items);
    return snapshot;
}

QMap<QString, int> ChatHistorySnapshot::roleDistribution(const QList<Json> &entries)
{
    QMap<QString, int> counts;
    for (const Json &entry : entries) {
        const Json *message = json::find(entry, "message");
        // The role of a nested "message" object wins when it is an object; otherwise the entry's
        // own "role" is read.
        const Json &holder = message && message->is_object() ? *message : entry;
        QString role = payload::text(json::find(holder, "role")).trimmed();
        if (role.isEmpty())
            role = QStringLiteral("unknown");
        ++counts[role];
    }
    return counts;
}

std::optional<ToolCallEntry> ChatHistorySnapshot::findPendingQuestionEntry(const QList<ToolCallBubbleData> &bubbles)
{
    std::optional<ToolCallEntry> found;
    // Every match overwrites found, so the last one in bubble order wins; question entries with no
    // items are skipped, and a result of only whitespace counts as no answer.
    for (const ToolCallBubbleData &bubble : bubbles)
        for (const ToolCallEntry &entry : bubble.entries)
            if (entry.toolName == QLatin1String("askuserquestion") && !entry.questionData.items.isEmpty() &&
                (!entry.resultText || entry.resultText->trimmed().isEmpty()))
                found = entry;
    return found;
}
