#pragma once
// Turns tool calls from live events and from session history into tool-call
// bubbles. Payloads have no fixed schema; malformed input gives nothing.
#include "core/util/json.h"
#include "core/util/local_date_time.h"
#include "features/chat/models/tool_call_bubble_data.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

class ToolCallParser {
public:
    // Tools whose results are never attached nor shown.
    static const QSet<QString> &noResultTools();
    // Tools shown without their arguments.
    static const QSet<QString> &hiddenArgumentTools();
    // Browser tools that a deferred call is shown as.
    static const QSet<QString> &browserTools();

    // A payload past this size takes long enough to turn into a bubble (a few
    // milliseconds per 100 KB) that the screen does it off the UI thread.
    static constexpr std::size_t kLargePayloadBytes = 256 * 1024;
    // Whether the payload is past that size (at most that much of it is looked at).
    static bool isLargePayload(const Json &payload);

    // Whether the call's arguments show whole (a result card, a question)
    // rather than as one line.
    static bool showsWholeArguments(const Json &payload);

    static bool isNoResultTool(const QString &name);
    static bool isHiddenArgumentTool(const QString &name);

    // None for an empty payload and for result-card calls. The live path
    // passes a sequence number; the history path a time stamp and the results.
    static std::optional<ToolCallBubbleData>
    tryBuildToolCallBubble(const Json &payload, const QHash<QString, QString> *resultsByToolCallId = nullptr,
                           std::optional<LocalDateTime> timestamp = std::nullopt, qint64 toolCallSequence = 0);

    // Bubbles of every tool call in the history, in item order.
    // Throws std::range_error for an item time stamp beyond the date-time range.
    static QList<ToolCallBubbleData> extractHistoryToolCallBubbles(const Json &items);

    static QString extractToolName(const Json &payload);
    static QString extractToolCallId(const Json &payload);
    static QString formatToolArguments(const Json &value);
    static QString extractToolResultText(const Json &item, const Json &message);

private:
    static QHash<QString, QString> collectHistoryResults(const Json &items);
};
