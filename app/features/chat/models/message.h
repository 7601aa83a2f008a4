#pragma once
// One user or assistant message of the chat timeline.
#include "core/util/json.h"
#include "core/util/local_date_time.h"

#include <QString>
#include <optional>

struct Message {
    QString id;
    QString sessionKey;
    QString role; // "user" or "assistant"
    QString content;
    LocalDateTime timestamp;
    // Declared for a tool call carried by a message; nothing sets it yet.
    std::optional<Json> toolCall;
    // JSON text of the list of attached file paths; absent without attachments.
    std::optional<QString> attachments;

    // A random version-4 UUID in lower-case 8-4-4-4-12 form.
    static QString newId();

    bool operator==(const Message &other) const = default;

    QString toString() const;
    // Keys in the order id, sessionKey, role, content, timestamp, toolCall,
    // attachments; absent values are null.
    Json toJson() const;
};

size_t qHash(const Message &message, size_t seed = 0) noexcept;
