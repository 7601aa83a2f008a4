#pragma once
// The rows of the chat's message list, as data: the show-more item, the
// timeline's items from the visible start on (each with its placement flags,
// whether the round action bar follows it, and whether it holds the pending
// approval card), the approval card as a row of its own, and the live reply.
// Each row has a stable key (the item's id, a fixed name for the special
// rows, the live reply's future message id) so the list keeps a row's
// widget, and its state, across rebuilds.
#include "features/chat/ui/timeline/chat_timeline.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QSet>
#include <memory>
#include <optional>
#include <vector>

struct ChatTimelineRow {
    enum class Kind {
        showMore,
        message,
        toolCallBubble,
        resultCard,
        approval,
        live
    };

    Kind kind = Kind::message;
    QString key;
    // The timeline and the item's index in it (message, bubble and card rows).
    std::shared_ptr<const ChatTimeline> timeline;
    int index = -1;
    chat_timeline::RowFlags flags;
    bool actionBar = false;
    bool copied = false;                           // the round's copy button shows "已复制"
    bool selected = false;                         // the card of the right sidebar
    int remaining = 0;                             // show-more: items above the window
    std::optional<GavrinApprovalRequest> approval; // approval rows and the bubble that holds the card
    QString liveText;                              // live row: the reply so far ("" waits)
    qsizetype liveLength = 0;                      // live row: its size (the text may be held elsewhere)
    bool liveHeader = false;                       // live row: shows the assistant header
    bool liveFollows = false;                      // live row: follows an assistant item

    const ChatTimelineItem *item() const
    {
        return timeline && index >= 0 && index < timeline->size() ? &timeline->at(index) : nullptr;
    }
    bool operator==(const ChatTimelineRow &other) const;
};

struct ChatTimelineState {
    std::shared_ptr<const ChatTimeline> timeline;
    int visibleStartIndex = 0;
    std::optional<QString> streamingText;
    QString liveMessageId; // the live row's key when set
    std::optional<GavrinApprovalRequest> pendingApproval;
    bool loading = false;   // a send locks the screen
    QSet<int> copiedRounds; // timeline indexes
    QString selectedCardId;
};

namespace chat_timeline {

inline const QString kShowMoreKey = QStringLiteral("__show_more__");
inline const QString kApprovalKey = QStringLiteral("__approval_bubble__");
inline const QString kLiveKey = QStringLiteral("__streaming_bubble__");

std::vector<ChatTimelineRow> buildRows(const ChatTimelineState &state);

} // namespace chat_timeline
