/*
 * Turns a ChatTimelineState into the flat list of rows the timeline view binds, and defines row
 * equality so the list can tell whether a row's widget must be bound again. buildRows walks the
 * visible part of the shared timeline once and asks chat_timeline's helpers for each item's flags
 * and action bar. It adds the special rows in a fixed order: show-more first, then the items, then
 * a standalone approval row, then the live reply.
 */
#include "features/chat/ui/timeline/chat_timeline_rows.h"

#include <algorithm>

namespace {

// A card's detail is told by its identity: cards read again (a history) have
// details of their own, and their rows are bound again, which reads no detail.
bool sameCard(const ResultCardData &a, const ResultCardData &b)
{
    return a.id == b.id && a.cardType == b.cardType && a.title == b.title && a.summary == b.summary &&
           a.detail == b.detail && a.timestamp == b.timestamp;
}

// Two null pointers are equal, and one null pointer is not. The kind is taken from a: when a holds
// neither a message nor a bubble it holds a card, so the last line reads a's card without a check.
bool sameItem(const ChatTimelineItem *a, const ChatTimelineItem *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (const Message *m = a->message())
        return b->message() && *m == *b->message();
    if (const ToolCallBubbleData *t = a->toolCallBubble())
        return b->toolCallBubble() && *t == *b->toolCallBubble();
    return b->resultCard() && sameCard(*a->resultCard(), *b->resultCard());
}

} // namespace

// The timeline pointer and index are not compared; the items they point to are. So a row of a
// newly built timeline that holds an equal item equals the old row. The live reply is compared by
// liveLength, not by its text.
bool ChatTimelineRow::operator==(const ChatTimelineRow &o) const
{
    return kind == o.kind && key == o.key && flags.showAssistantHeader == o.flags.showAssistantHeader &&
           flags.followsAssistantItem == o.flags.followsAssistantItem && actionBar == o.actionBar &&
           copied == o.copied && selected == o.selected && remaining == o.remaining && approval == o.approval &&
           liveLength == o.liveLength && liveHeader == o.liveHeader && liveFollows == o.liveFollows &&
           sameItem(item(), o.item());
}

namespace chat_timeline {

std::vector<ChatTimelineRow> buildRows(const ChatTimelineState &state)
{
    static const ChatTimeline kEmpty;
    const ChatTimeline &items = state.timeline ? *state.timeline : kEmpty;
    const int n = int(items.size());
    // Clamped into [0, n]. With 10 items and a visible start of 4, the show-more row says 4 remain
    // and items 4 to 9 get rows. A start of 12 gives 10 remaining and no item rows.
    const int start = std::clamp(state.visibleStartIndex, 0, n);
    std::vector<ChatTimelineRow> rows;
    rows.reserve(std::size_t(n - start + 3));

    if (start > 0) {
        ChatTimelineRow row;
        row.kind = ChatTimelineRow::Kind::showMore;
        row.key = kShowMoreKey;
        row.remaining = start;
        rows.push_back(std::move(row));
    }

    RoundBarState bar;
    bar.streaming = state.streamingText.has_value();
    bar.loading = state.loading;
    bar.approvalPending = state.pendingApproval.has_value();
    // Found once here, so the action-bar test for each row does not scan the timeline again.
    bar.lastUserIndex = lastUserIndex(items);
    // True only when an approval is pending and it belongs inside the last item, which is then a
    // tool-call bubble.
    const bool approvalInLastBubble = state.pendingApproval && !approvalIsOwnRow(items);
    for (int i = start; i < n; ++i) {
        const ChatTimelineItem &item = items[i];
        ChatTimelineRow row;
        row.timeline = state.timeline;
        row.index = i;
        row.key = item.id();
        row.flags = rowFlags(items, i);
        row.actionBar = showsRoundActionBar(items, i, bar);
        row.copied = row.actionBar && state.copiedRounds.contains(i);
        if (item.message()) {
            row.kind = ChatTimelineRow::Kind::message;
        } else if (item.toolCallBubble()) {
            row.kind = ChatTimelineRow::Kind::toolCallBubble;
            if (approvalInLastBubble && i == n - 1) {
                row.approval = state.pendingApproval;
                // A bubble with the card is another row than the same bubble without it.
                row.key += QStringLiteral("#approval");
            }
        } else {
            row.kind = ChatTimelineRow::Kind::resultCard;
            // An empty selected id selects no card, not even a card whose id is empty.
            row.selected = !state.selectedCardId.isEmpty() && item.resultCard()->id == state.selectedCardId;
        }
        rows.push_back(std::move(row));
    }

    if (state.pendingApproval && !approvalInLastBubble) {
        ChatTimelineRow row;
        row.kind = ChatTimelineRow::Kind::approval;
        row.key = kApprovalKey;
        row.approval = state.pendingApproval;
        rows.push_back(std::move(row));
    }

    if (state.streamingText) {
        ChatTimelineRow row;
        row.kind = ChatTimelineRow::Kind::live;
        // Keyed by the message the reply becomes, so that row keeps the bubble.
        row.key = state.liveMessageId.isEmpty() ? kLiveKey : state.liveMessageId;
        row.liveText = *state.streamingText;
        row.liveLength = row.liveText.size();
        // The live reply starts its own assistant header when nothing precedes it or the last item
        // is the user's; otherwise it continues the assistant's items.
        row.liveHeader = n == 0 || items[n - 1].isFromUser();
        row.liveFollows = !row.liveHeader;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace chat_timeline
