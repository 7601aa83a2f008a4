/*
 * Merges two consecutive bubbles, keeping the first bubble's identity and time.
 */
#include "features/chat/models/tool_call_bubble_data.h"

ToolCallBubbleData ToolCallBubbleData::mergedWith(const ToolCallBubbleData &next) const
{
    return ToolCallBubbleData{id, toolName.trimmed().toLower(), entries + next.entries, timestamp};
}
