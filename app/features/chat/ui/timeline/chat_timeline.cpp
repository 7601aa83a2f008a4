/*
 * Merges messages, tool-call bubbles and result cards into one list ordered by time, then answers
 * per-row questions about it. merge tags each item with its input position and sorts stably by
 * timestamp, using that position to break ties. It then folds each run of adjacent bubbles into
 * one. build caches the merged list and rebuilds only when the message list's data or the bubble
 * or card counts change. The chat_timeline helpers read the finished list by index to decide
 * headers, action bars, copied round text and the approval row.
 */
#include "features/chat/ui/timeline/chat_timeline.h"

#include <algorithm>

bool ChatTimelineItem::isFromUser() const
{
    const Message *m = message();
    return m && m->role == QLatin1String("user");
}

bool ChatTimelineItem::isAssistantSide() const
{
    const Message *m = message();
    // Bubbles and result cards count as the assistant's side. They are never from the user.
    return !m || m->role == QLatin1String("assistant");
}

QString ChatTimelineItem::id() const
{
    if (const Message *m = message())
        return m->id;
    if (const ToolCallBubbleData *b = toolCallBubble())
        return b->id;
    // An item that is neither a message nor a bubble is taken to be a result card and dereferenced
    // as one.
    return resultCard()->id;
}

ChatTimeline ChatTimelineBuilder::merge(const QList<Message> &messages, const QList<ToolCallBubbleData> &bubbles,
                                        const QList<ResultCardData> &cards)
{
    ChatTimeline items;
    items.reserve(messages.size() + bubbles.size() + cards.size());
    // At equal timestamps, messages come before bubbles, and bubbles before cards, in their input
    // order.
    int order = 0;
    for (const Message &m : messages)
        items << ChatTimelineItem{m, m.timestamp, order++};
    for (const ToolCallBubbleData &b : bubbles)
        items << ChatTimelineItem{b, b.timestamp, order++};
    for (const ResultCardData &c : cards)
        items << ChatTimelineItem{c, c.timestamp, order++};
    std::stable_sort(items.begin(), items.end(), [](const ChatTimelineItem &a, const ChatTimelineItem &b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.order < b.order;
    });
    ChatTimeline merged;
    merged.reserve(items.size());
    for (ChatTimelineItem &item : items) {
        const ToolCallBubbleData *bubble = item.toolCallBubble();
        // Adjacency is judged after sorting. So bubble, bubble, message gives one folded bubble,
        // while bubble, message, bubble stays as two. The folded item keeps the first bubble's
        // timestamp and order.
        if (bubble && !merged.isEmpty()) {
            if (const ToolCallBubbleData *previous = merged.back().toolCallBubble()) {
                merged.back().value = previous->mergedWith(*bubble);
                continue;
            }
        }
        merged << std::move(item);
    }
    return merged;
}

std::shared_ptr<const ChatTimeline> ChatTimelineBuilder::build(const QList<Message> &messages,
                                                               const QList<ToolCallBubbleData> &bubbles,
                                                               const QList<ResultCardData> &cards)
{
    // Messages are compared by shared data pointer. A copy of the same list counts as the same,
    // while an equal list built anew forces a rebuild. Bubbles and cards are compared by count
    // only, so changed contents at the same counts return the cached timeline.
    const bool sameMessages = messages.size() == m_messages.size() && messages.constData() == m_messages.constData();
    if (m_timeline && sameMessages && bubbles.size() == m_bubbleCount && cards.size() == m_cardCount)
        return m_timeline;
    m_timeline = std::make_shared<const ChatTimeline>(merge(messages, bubbles, cards));
    m_messages = messages;
    m_bubbleCount = bubbles.size();
    m_cardCount = cards.size();
    return m_timeline;
}

namespace chat_timeline {

RowFlags rowFlags(const ChatTimeline &items, int index)
{
    RowFlags flags;
    if (index < 0 || index >= items.size())
        return flags;
    // For user, assistant, bubble, only index 1 gets the header. The header marks the first
    // non-user item after a user item, or at the start.
    flags.showAssistantHeader = !items[index].isFromUser() && (index == 0 || items[index - 1].isFromUser());
    // Also a user message right after a reply: the reply's action bar already
    // stands between them.
    flags.followsAssistantItem = !flags.showAssistantHeader && index > 0 && items[index - 1].isAssistantSide();
    return flags;
}

int lastUserIndex(const ChatTimeline &items)
{
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (items[i].isFromUser())
            return i;
    }
    return -1;
}

bool showsRoundActionBar(const ChatTimeline &items, int index, const RoundBarState &state)
{
    if (index < 0 || index >= items.size())
        return false;
    const bool last = index == items.size() - 1;
    // A round ends at the last item or just before the next user message.
    const bool endsRound = last || items[index + 1].isFromUser();
    if (!endsRound || !items[index].isAssistantSide() || state.streaming)
        return false;
    // A pending approval on a final bubble keeps that bubble's bar hidden.
    const bool holdsApproval = last && state.approvalPending && items[index].toolCallBubble();
    if (holdsApproval)
        return false;
    // A precomputed index in the state saves scanning the list for each row.
    const int lastUser = state.lastUserIndex ? *state.lastUserIndex : lastUserIndex(items);
    // For user(0), assistant(1), user(2), assistant(3) while loading, index 3 is hidden and index
    // 1 still shows its bar.
    const bool latestRound = lastUser >= 0 && index >= lastUser;
    return !(latestRound && state.loading);
}

QString roundContent(const ChatTimeline &items, int index)
{
    if (index < 0 || index >= items.size())
        return QString();
    // With no user message at or before index, start stays at index, so only that item is
    // considered.
    int start = index;
    for (int i = index; i >= 0; --i) {
        if (items[i].isFromUser()) {
            start = i;
            break;
        }
    }
    QString out;
    for (int i = start; i <= index; ++i) {
        const Message *m = items[i].message();
        // Only non-blank assistant messages are joined, with a blank line between them. The final
        // trim removes the trailing separator.
        if (!m || m->role != QLatin1String("assistant"))
            continue;
        const QString text = m->content.trimmed();
        if (!text.isEmpty())
            out += text + QStringLiteral("\n\n");
    }
    return out.trimmed();
}

// An empty list or a last item that is not a bubble means the approval cannot sit inside a bubble
// row.
bool approvalIsOwnRow(const ChatTimeline &items) { return items.isEmpty() || !items.back().toolCallBubble(); }

QString showMoreText(int remaining)
{
    // For 12 remaining, this reads "加载更早消息（剩余 12 条）".
    return QStringLiteral("加载更早消息（剩余 ") + QString::number(remaining) + QStringLiteral(" 条）");
}

} // namespace chat_timeline
