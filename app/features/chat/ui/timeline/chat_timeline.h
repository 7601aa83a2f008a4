#pragma once
// The chat timeline as data: the screen's messages, tool-call bubbles and
// result cards merged in time order (runs of tool-call bubbles joined into
// one), the flags each row is drawn with, where the round action bar goes and
// what it copies.
#include "features/chat/models/message.h"
#include "features/chat/models/tool_call_bubble_data.h"
#include "features/result_cards/models/result_card_data.h"

#include <QList>
#include <memory>
#include <optional>
#include <variant>

struct ChatTimelineItem {
    std::variant<Message, ToolCallBubbleData, ResultCardData> value;
    LocalDateTime timestamp;
    int order = 0;

    const Message *message() const { return std::get_if<Message>(&value); }
    const ToolCallBubbleData *toolCallBubble() const { return std::get_if<ToolCallBubbleData>(&value); }
    const ResultCardData *resultCard() const { return std::get_if<ResultCardData>(&value); }

    bool isFromUser() const;
    bool isAssistantSide() const;
    // The id the row is known by: the message, bubble or card id.
    QString id() const;
};

using ChatTimeline = QList<ChatTimelineItem>;

// Builds the timeline and remembers the last one: the same message list
// (lists are replaced, never edited, so the same shared data means the same
// list) with the same bubble and card counts gives the remembered timeline
// without work.
class ChatTimelineBuilder {
public:
    std::shared_ptr<const ChatTimeline> build(const QList<Message> &messages, const QList<ToolCallBubbleData> &bubbles,
                                              const QList<ResultCardData> &cards);

    static ChatTimeline merge(const QList<Message> &messages, const QList<ToolCallBubbleData> &bubbles,
                              const QList<ResultCardData> &cards);

private:
    QList<Message> m_messages; // shares the data of the list last built from
    qsizetype m_bubbleCount = -1;
    qsizetype m_cardCount = -1;
    std::shared_ptr<const ChatTimeline> m_timeline;
};

namespace chat_timeline {

struct RowFlags {
    bool showAssistantHeader = false;
    bool followsAssistantItem = false;
};
RowFlags rowFlags(const ChatTimeline &items, int index);

struct RoundBarState {
    bool streaming = false; // a live reply is shown
    bool loading = false;   // the screen is locked by a send
    bool approvalPending = false;
    // Index of the last user message (-1: none), when the caller knows it:
    // asking for every row of a long timeline then stays linear.
    std::optional<int> lastUserIndex;
};
// The index of the last user message, -1 when there is none.
int lastUserIndex(const ChatTimeline &items);
// Whether the round action bar follows item `index`.
bool showsRoundActionBar(const ChatTimeline &items, int index, const RoundBarState &state);
// The texts of the round's assistant messages up to `index`, each trimmed and
// followed by an empty line; the whole trimmed.
QString roundContent(const ChatTimeline &items, int index);

// Whether the pending approval card is a row of its own (it sits inside the
// last item when that is a tool-call bubble).
bool approvalIsOwnRow(const ChatTimeline &items);

// "加载更早消息（剩余 N 条）"
QString showMoreText(int remaining);

} // namespace chat_timeline
