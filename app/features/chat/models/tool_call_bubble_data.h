#pragma once
// Tool calls as the chat timeline shows them: one bubble holds one or more calls.
#include "core/util/local_date_time.h"
#include "features/chat/models/ask_user_question_data.h"

#include <QList>
#include <QString>
#include <optional>

struct ToolCallEntry {
    // The payload's call id, or the bubble's synthetic id when it has none;
    // a question's answer goes back to the engine under this id.
    QString toolCallId;
    QString toolName;                  // display name, lower case
    QString argumentsText;             // empty for tools whose arguments are hidden
    std::optional<QString> resultText; // only from history, for tools that show results
    AskUserQuestionData questionData;  // used by "askuserquestion" entries
    // A command that waited for approval and did not run: the decision that
    // stopped it (1 rejected, 2 no answer in time), as this screen answered it.
    std::optional<int> refusedBy;

    bool operator==(const ToolCallEntry &) const = default;
};

struct ToolCallBubbleData {
    QString id;       // "tool_call_<sequence>_<microseconds>"
    QString toolName; // display name of the first entry
    QList<ToolCallEntry> entries;
    LocalDateTime timestamp;

    // The bubble that replaces two consecutive ones: this bubble's id and time,
    // its tool name trimmed and lower-cased, this bubble's entries then the next one's.
    ToolCallBubbleData mergedWith(const ToolCallBubbleData &next) const;

    bool operator==(const ToolCallBubbleData &) const = default;
};
