#pragma once
// What a message bubble shows for a message: the waiting row, a status label,
// Markdown with or without a trailing cancelled line, and the attachment chips.
#include <QString>
#include <QStringList>
#include <optional>

struct Message;

struct MessageBubbleContent {
    enum class Status {
        None,
        Failed,
        Cancelled
    };

    bool waiting = false;
    // The whole content is a status label.
    Status status = Status::None;
    // Markdown to render; empty when there is none.
    QString markdown;
    // "用户已取消" shown under the Markdown.
    bool trailingCancelled = false;
    QStringList attachments;

    static MessageBubbleContent of(const Message &message, bool isWaiting);
    // How much white space `text` starts with.
    static qsizetype leadingSpace(QStringView text);
    // The paths of the message's attachments text (a JSON list); none for
    // missing, blank, malformed or non-list text.
    static QStringList parseAttachments(const std::optional<QString> &attachmentsText);

    bool operator==(const MessageBubbleContent &) const = default;
};
