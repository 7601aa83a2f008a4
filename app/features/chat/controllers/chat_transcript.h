#pragma once
// The transcript of one chat screen, what its timeline shows: the messages,
// tool-call bubbles and result cards, how far back it shows, and the reply
// that streams in. Engine events and the turn change it through the steps
// below; each step publishes one new value of provider(), except text
// appended to the live reply, which grows in place and is announced by
// grew(), once per turn of the event loop, so that a long reply is neither
// copied nor re-rendered whole per delta.
#include "core/state/provider.h"
#include "core/util/json.h"
#include "features/chat/models/message.h"
#include "features/chat/models/tool_call_bubble_data.h"
#include "features/result_cards/models/result_card_data.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

struct ChatHistorySnapshot;

struct ChatTranscriptState {
    QList<Message> messages;
    QList<ToolCallBubbleData> toolCallBubbles;
    QList<ResultCardData> resultCards;
    // The first message shown; the show-more item reveals earlier ones.
    int visibleStartIndex = 0;
    // The live reply; none hides the live bubble, "" shows it waiting.
    std::optional<QString> streamingText;
    // The id the live reply's message gets when the reply becomes one (the
    // view keys the live row by it, so the row keeps its bubble).
    QString liveMessageId;

    bool hasItems() const
    {
        return !messages.isEmpty() || !toolCallBubbles.isEmpty() || !resultCards.isEmpty() || streamingText;
    }
};

// The transcript's provider: set() publishes a new value; the live reply may
// also grow in place, which publishes nothing (ChatTranscript::grew tells).
class ChatTranscriptProvider : public ValueProvider<ChatTranscriptState> {
public:
    ChatTranscriptProvider() : ValueProvider<ChatTranscriptState>(ChatTranscriptState{}) {}

    void set(ChatTranscriptState state)
    {
        if (store(std::move(state)))
            notifyChanged();
    }

    void appendToLiveText(const QString &delta)
    {
        // The value is this provider's own; only its live text is touched.
        auto &live = const_cast<ChatTranscriptState &>(value()).streamingText;
        if (live)
            live->append(delta);
    }
};

class ChatTranscript : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryPageSize = 20;

    // How a reply ended (agent.message_end).
    enum class ReplyEnd {
        silently,
        interruptedByUser,
        failed,
        completed
    };

    using QObject::QObject;

    const ChatTranscriptState &state() const { return m_state.value(); }
    ValueProvider<ChatTranscriptState> &provider() { return m_state; }

    void addUserMessage(const QString &text, const QStringList &attachments, const QString &key);
    void addAssistantMessage(const QString &text, const QString &key);

    // --- the live reply
    // Shows the live reply waiting for its first text.
    void showWaitingReply();
    // Appends a streamed delta (leading blank lines of a reply dropped). True
    // when the live reply was shown anew; false when it grew in place (one
    // grew() for this turn of the loop) or the delta was empty.
    bool appendDelta(QString delta);
    // Forgets the text streamed so far (a new send starts).
    void clearStreamed()
    {
        m_streamed.clear();
        m_streamedShown = false;
    }
    // A tool call interrupts the reply: what streamed so far becomes a message.
    void closeStreamedText(const QString &key);
    // The live reply becomes its message (a stop).
    void finalizeStreaming(const QString &key);
    // The live reply ends as `text` (a failed turn).
    void replaceReplyWith(const QString &text, const QString &key);
    // The reply ended as `how` says.
    void endReply(const QString &key, ReplyEnd how);
    // The screen moved to another session: the live reply goes, unsaid.
    void dropLiveReply();

    // --- tool calls and cards
    void addResultCard(const ResultCardData &card);
    // Parses the event into a bubble and shows it; none (logged) when unreadable.
    std::optional<ToolCallBubbleData> addToolCallBubble(const Json &payload);
    // The sequence number the next tool call's bubble is built with.
    qint64 nextToolCallSequence() const { return m_toolCallSequence; }
    // Shows a bubble built from `payload` elsewhere (with nextToolCallSequence()),
    // as addToolCallBubble would have shown it; none (logged) when there is none.
    std::optional<ToolCallBubbleData> addBuiltToolCallBubble(std::optional<ToolCallBubbleData> bubble,
                                                             const Json &payload);
    // A command this screen did not let run: its entries carry the decision.
    void recordRefusal(const QString &toolCallId, int decision);

    // --- history
    void applyHistory(const ChatHistorySnapshot &snapshot);
    // 20 more items (on the next turn of the loop).
    void showMore();

Q_SIGNALS:
    // The live reply's text grew at its end and nothing else changed.
    void grew();

private:
    void append(ChatTranscriptState &next, const QString &role, const QString &text, const QString &key,
                const QStringList &attachments);
    void withBubbles(ChatTranscriptState &next, QList<ToolCallBubbleData> bubbles) const;
    void announceGrowth();
    // The reply's text so far; takes it from its holder.
    QString takeStreamed();
    bool hasStreamed() const;

    ChatTranscriptProvider m_state;
    // The reply's text so far, also while it is not shown. While it is the
    // live text shown (m_streamedShown), that is its only copy: a long reply
    // is held once, not twice.
    QString m_streamed;
    bool m_streamedShown = false;
    bool m_growthAnnounced = false;
    qint64 m_toolCallSequence = 0;
    // Commands this screen did not let run, by tool call id: the decision
    // (reject, time-out). Their entries carry it, the history reloaded too.
    QHash<QString, int> m_refusedCommands;
};
