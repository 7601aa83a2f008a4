#include "features/chat/ui/bubbles/message_bubble_content.h"

#include "core/util/json.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/message.h"

QStringList MessageBubbleContent::parseAttachments(const std::optional<QString> &attachmentsText)
{
    if (!attachmentsText || attachmentsText->trimmed().isEmpty())
        return {};
    // The one entry point: its depth cap keeps the text form of an element
    // (which prints it recursively) within the stack.
    const std::optional<Json> list = json::parse(*attachmentsText);
    if (!list || !list->is_array())
        return {};
    QStringList paths;
    for (const Json &element : *list) {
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
        rest.chop(ChatMessageProcessor::kUserCancelledLabel.size());
        while (!rest.isEmpty() && rest.back().isSpace())
            rest.chop(1);
        if (!rest.isEmpty()) {
            content.markdown = rest;
            content.trailingCancelled = true;
            return content;
        }
    }
    content.markdown = text;
    return content;
}
