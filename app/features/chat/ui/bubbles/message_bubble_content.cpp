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
    const QString &text = message.content;
    if (QStringView(text).trimmed().isEmpty())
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
        QString rest = text.trimmed();
        rest.chop(ChatMessageProcessor::kUserCancelledLabel.size());
        while (!rest.isEmpty() && rest.back().isSpace())
            rest.chop(1);
        if (!rest.isEmpty()) {
            content.markdown = rest;
            content.trailingCancelled = true;
            return content;
        }
    }
    // The Markdown keeps the white space the text ends in (it shows nothing
    // there), so a long reply is shared, not copied to drop its last line end.
    const qsizetype start = leadingSpace(message.content);
    content.markdown = start > 0 ? message.content.mid(start) : message.content;
    return content;
}

qsizetype MessageBubbleContent::leadingSpace(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return start;
}
