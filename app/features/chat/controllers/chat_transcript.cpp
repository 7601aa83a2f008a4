/*
 * Maintains the chat timeline state and the live streamed reply. Most steps copy the current
 * state, change the copy and publish it with m_state.set. The exception is appendDelta's in-place
 * growth, which announceGrowth coalesces into one grew() per event-loop turn. The streamed text
 * lives in either m_streamed or the state's streamingText, as m_streamedShown says, and
 * takeStreamed moves it out of whichever holds it. Refusal decisions are kept apart in
 * m_refusedCommands and reapplied through withBubbles whenever the bubbles are replaced.
 */
#include "features/chat/controllers/chat_transcript.h"

#include "core/logging/app_logger.h"
#include "features/chat/controllers/chat_history_snapshot.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Serialises the attachment paths as a JSON array string, which is what Message::attachments
// holds.
QString jsonList(const QStringList &items)
{
    Json list = Json::array();
    for (const QString &item : items)
        list.push_back(json::toStd(item));
    return json::dumpString(list);
}

} // namespace

void ChatTranscript::append(ChatTranscriptState &next, const QString &role, const QString &text, const QString &key,
                            const QStringList &attachments)
{
    Message message;
    // The first reply after a live one is its message: it takes the live row's id.
    const bool fromLive = role == QLatin1String("assistant") && !next.liveMessageId.isEmpty();
    // std::exchange hands the live id to this message and clears it, so the next live reply gets a
    // fresh id. For example, live id "a" becomes this message's id and leaves liveMessageId empty.
    message.id = fromLive ? std::exchange(next.liveMessageId, QString()) : Message::newId();
    message.sessionKey = key;
    message.role = role;
    message.content = text;
    message.timestamp = LocalDateTime::now();
    // Without attachments the field stays at its default rather than holding an empty JSON list.
    if (!attachments.isEmpty())
        message.attachments = jsonList(attachments);
    next.messages.append(message);
}

void ChatTranscript::addUserMessage(const QString &text, const QStringList &attachments, const QString &key)
{
    ChatTranscriptState next = state();
    append(next, QStringLiteral("user"), text, key, attachments);
    m_state.set(std::move(next));
}

void ChatTranscript::addAssistantMessage(const QString &text, const QString &key)
{
    ChatTranscriptState next = state();
    append(next, QStringLiteral("assistant"), text, key, {});
    m_state.set(std::move(next));
}

// --- the live reply ---------------------------------------------------------

void ChatTranscript::showWaitingReply()
{
    // The text streamed so far stays when the live reply waits anew.
    if (m_streamedShown)
        m_streamed = takeStreamed();
    ChatTranscriptState next = state();
    next.streamingText = QString();
    // Keeps an existing live id so the view's live row stays the same bubble across repeated
    // waits.
    if (next.liveMessageId.isEmpty())
        next.liveMessageId = Message::newId();
    m_state.set(std::move(next));
}

bool ChatTranscript::appendDelta(QString delta)
{
    // Leading newlines are stripped only at the very start of a reply; later deltas keep theirs.
    if (!hasStreamed())
        delta = chatrules::stripLeadingStreamNewlines(delta);
    if (delta.isEmpty())
        return false;
    const std::optional<QString> &shown = state().streamingText;
    if (m_streamedShown && shown && !shown->isEmpty()) {
        // Appended to the shown text in place; the screen hears of it once
        // per turn of the event loop.
        m_state.appendToLiveText(delta);
        announceGrowth();
        return false;
    }
    // This is the reply's first text, or the first text after a wait: the held text plus the delta
    // is published as a new value, and true is returned.
    QString text = takeStreamed();
    text += delta;
    ChatTranscriptState next = state();
    next.streamingText = std::move(text);
    m_streamedShown = true;
    if (next.liveMessageId.isEmpty())
        next.liveMessageId = Message::newId();
    m_state.set(std::move(next));
    return true;
}

QString ChatTranscript::takeStreamed()
{
    // Not shown: the text is moved out of m_streamed, leaving it empty.
    if (!m_streamedShown)
        return std::exchange(m_streamed, QString());
    // Shown: the state holds the only copy. The flag is cleared, so callers must drop or replace
    // streamingText in the state they publish next.
    m_streamedShown = false;
    // Shared with the state that is about to change; no copy.
    return state().streamingText.value_or(QString());
}

bool ChatTranscript::hasStreamed() const
{
    // Reads whichever holder m_streamedShown names; an empty shown text counts as nothing
    // streamed.
    return m_streamedShown ? state().streamingText && !state().streamingText->isEmpty() : !m_streamed.isEmpty();
}

void ChatTranscript::announceGrowth()
{
    // A queued emit is already pending for this loop turn, so further deltas ride on it.
    if (m_growthAnnounced)
        return;
    m_growthAnnounced = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting so that a later delta schedules a new announcement. Nothing
            // is emitted if the live reply was removed before the queued call ran.
            m_growthAnnounced = false;
            if (state().streamingText)
                Q_EMIT grew();
        },
        Qt::QueuedConnection);
}

void ChatTranscript::closeStreamedText(const QString &key)
{
    // Nothing streamed: no empty message is added and the state is left alone.
    if (!hasStreamed())
        return;
    const QString streamed = takeStreamed();
    ChatTranscriptState next = state();
    next.streamingText.reset();
    append(next, QStringLiteral("assistant"), streamed, key, {});
    m_state.set(std::move(next));
}

void ChatTranscript::finalizeStreaming(const QString &key)
{
    // The live reply goes before its message comes, so no state shows both.
    const bool shown = state().streamingText.has_value();
    // Returns early only when there is neither a live bubble nor held text, so an empty waiting
    // bubble is still removed.
    if (!shown && !hasStreamed())
        return;
    const QString streamed = takeStreamed();
    ChatTranscriptState next = state();
    next.streamingText.reset();
    // An empty live reply is removed without leaving an empty message behind.
    if (!streamed.isEmpty())
        append(next, QStringLiteral("assistant"), streamed, key, {});
    m_state.set(std::move(next));
}

void ChatTranscript::replaceReplyWith(const QString &text, const QString &key)
{
    // Held text is discarded; the given text becomes the reply's message instead.
    clearStreamed();
    ChatTranscriptState next = state();
    next.streamingText.reset();
    append(next, QStringLiteral("assistant"), text, key, {});
    m_state.set(std::move(next));
}

void ChatTranscript::endReply(const QString &key, ReplyEnd how)
{
    QString streamed = takeStreamed();
    ChatTranscriptState next = state();
    next.streamingText.reset();
    switch (how) {
    case ReplyEnd::silently:
        break;
    case ReplyEnd::interruptedByUser: {
        // Trailing whitespace is trimmed so the label always follows one blank line. For example,
        // "partial\n" becomes "partial\n\n" plus the label, and nothing streamed leaves the label
        // alone.
        while (!streamed.isEmpty() && streamed.back().isSpace())
            streamed.chop(1);
        const QString label = ChatMessageProcessor::kUserCancelledLabel;
        append(next, QStringLiteral("assistant"),
               streamed.isEmpty() ? label : streamed + QStringLiteral("\n\n") + label, key, {});
        break;
    }
    case ReplyEnd::failed:
        // Any streamed text is dropped; only the failure label becomes the message.
        append(next, QStringLiteral("assistant"), ChatMessageProcessor::kFailureLabel, key, {});
        break;
    case ReplyEnd::completed:
        if (!streamed.isEmpty())
            append(next, QStringLiteral("assistant"), streamed, key, {});
        break;
    }
    m_state.set(std::move(next));
}

void ChatTranscript::dropLiveReply()
{
    clearStreamed();
    // Held text is dropped even when no bubble is shown; the state is republished only when one
    // was shown.
    if (!state().streamingText)
        return;
    ChatTranscriptState next = state();
    next.streamingText.reset();
    m_state.set(std::move(next));
}

// --- tool calls and cards -----------------------------------------------------

void ChatTranscript::addResultCard(const ResultCardData &card)
{
    ChatTranscriptState next = state();
    next.resultCards.append(card);
    m_state.set(std::move(next));
}

std::optional<ToolCallBubbleData> ChatTranscript::addToolCallBubble(const Json &payload)
{
    // Builds with the current sequence; addBuiltToolCallBubble then advances it.
    return addBuiltToolCallBubble(
        ToolCallParser::tryBuildToolCallBubble(payload, nullptr, std::nullopt, m_toolCallSequence), payload);
}

std::optional<ToolCallBubbleData> ChatTranscript::addBuiltToolCallBubble(std::optional<ToolCallBubbleData> bubble,
                                                                         const Json &payload)
{
    // Advanced even for an unreadable event, so the next bubble's sequence still counts this one.
    ++m_toolCallSequence;
    if (!bubble) {
        AppLogger::warning(QStringLiteral("工具调用事件无法解析，已忽略: ") + json::dumpString(payload));
        return std::nullopt;
    }
    ChatTranscriptState next = state();
    // The bubbles go through withBubbles so that a refusal recorded before this bubble arrived
    // marks its entries too.
    QList<ToolCallBubbleData> bubbles = next.toolCallBubbles;
    bubbles << *bubble;
    withBubbles(next, std::move(bubbles));
    m_state.set(std::move(next));
    return bubble;
}

void ChatTranscript::withBubbles(ChatTranscriptState &next, QList<ToolCallBubbleData> bubbles) const
{
    // Each entry whose tool call id was refused takes the stored decision; all other entries are
    // left as built.
    if (!m_refusedCommands.isEmpty()) {
        for (ToolCallBubbleData &bubble : bubbles)
            for (ToolCallEntry &entry : bubble.entries)
                if (const auto it = m_refusedCommands.constFind(entry.toolCallId); it != m_refusedCommands.constEnd())
                    entry.refusedBy = *it;
    }
    next.toolCallBubbles = std::move(bubbles);
}

void ChatTranscript::recordRefusal(const QString &toolCallId, int decision)
{
    // Inserting the same id again overwrites the earlier decision; then every current bubble is
    // marked anew.
    m_refusedCommands.insert(toolCallId, decision);
    ChatTranscriptState next = state();
    withBubbles(next, next.toolCallBubbles);
    m_state.set(std::move(next));
}

// --- history --------------------------------------------------------------

void ChatTranscript::applyHistory(const ChatHistorySnapshot &snapshot)
{
    ChatTranscriptState next = state();
    // Shows only the last page. For example, 45 messages give a start index of 25, and 12 messages
    // give 0.
    next.visibleStartIndex = std::max<int>(static_cast<int>(snapshot.messages.size()) - kHistoryPageSize, 0);
    withBubbles(next, snapshot.bubbles);
    next.resultCards = snapshot.cards;
    next.messages = snapshot.messages;
    // The next sequence equals the number of loaded bubbles.
    m_toolCallSequence = snapshot.bubbles.size();
    m_state.set(std::move(next));
}

void ChatTranscript::showMore()
{
    // Already showing from the first message, so nothing is scheduled.
    if (state().visibleStartIndex <= 0)
        return;
    // Deferred to the next loop turn, where the index is read and clamped again. For example, 25
    // goes to 5 and then to 0.
    QTimer::singleShot(0, this, [this] {
        ChatTranscriptState next = state();
        next.visibleStartIndex = std::max(next.visibleStartIndex - kHistoryPageSize, 0);
        m_state.set(std::move(next));
    });
}
