/*
 * Turns a stored message into what its bubble shows: a waiting placeholder, attachment paths, a
 * failed or cancelled status, or markdown. The markdown can carry a flag for a trailing cancelled
 * label. The status checks run in a fixed order, and the first match returns.
 */
#include "features/chat/presentation/message_bubble_content.h"

#include "core/models/message.h"
#include "core/util/json.h"
#include "features/chat/parsers/chat_message_processor.h"

QStringList MessageBubbleContent::parseAttachments(const std::optional<QString> &attachmentsText)
{
    // Absent, blank, unparsable or non-array text gives no paths, and elements whose text form is
    // blank are dropped.
    if (!attachmentsText || attachmentsText->trimmed().isEmpty())
        return {};
    Json list;
    try {
        list = Json::parse(attachmentsText->toStdString());
    } catch (const std::exception &) {
        return {};
    }
    if (!list.is_array())
        return {};
    QStringList paths;
    for (const Json &element : list) {
        const QString path = json::text(element).trimmed();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

MessageBubbleContent MessageBubbleContent::of(const Message &message, bool isWaiting)
{
    MessageBubbleContent content;
    if (isWaiting) {
        content.waiting = true;
        return content;
    }
    content.attachments = parseAttachments(message.attachments);
    const QString text = message.content.trimmed();
    // The attachments stay set even when the text is empty.
    if (text.isEmpty())
        return content;
    if (ChatMessageProcessor::isFailureLabel(text)) {
        content.status = Status::Failed;
        return content;
    }
    if (ChatMessageProcessor::isUserCancelledLabel(text)) {
        content.status = Status::Cancelled;
        return content;
    }
    if (ChatMessageProcessor::hasTrailingUserCancelledLabel(text)) {
        QString rest = text;
        // The label's length comes off the end, then the spaces before it.
        rest.chop(ChatMessageProcessor::kUserCancelledLabel.size());
        while (!rest.isEmpty() && rest.back().isSpace())
            rest.chop(1);
        // Text that was only the label and spaces falls through and is shown whole as markdown.
        if (!rest.isEmpty()) {
            content.markdown = rest;
            content.trailingCancelled = true;
            return content;
        }
    }
    content.markdown = text;
    return content;
}
