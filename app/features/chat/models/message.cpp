/*
 * Gives Message its identity helpers: a random id, a debug string, a JSON form and a hash. qHash
 * combines all seven fields that the defaulted operator== compares, so equal messages hash alike.
 * The tool call is hashed through its dumped JSON, and an absent attachments value hashes the same
 * as an empty one.
 */
#include "features/chat/models/message.h"

#include <QHash>
#include <QUuid>

QString Message::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString Message::toString() const
{
    // Absent optionals print as null, so the log tells an absent value from an empty one.
    const QString toolCallText = toolCall ? json::dumpString(*toolCall) : QStringLiteral("null");
    const QString attachmentsText = attachments ? *attachments : QStringLiteral("null");
    return QStringLiteral("Message(id: ") + id + QStringLiteral(", sessionKey: ") + sessionKey +
           QStringLiteral(", role: ") + role + QStringLiteral(", content: ") + content +
           QStringLiteral(", timestamp: ") + timestamp.toString() + QStringLiteral(", toolCall: ") + toolCallText +
           QStringLiteral(", attachments: ") + attachmentsText + QStringLiteral(")");
}

Json Message::toJson() const
{
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["sessionKey"] = json::toStd(sessionKey);
    out["role"] = json::toStd(role);
    out["content"] = json::toStd(content);
    // The time goes out as ISO text, not as a number.
    out["timestamp"] = json::toStd(timestamp.toIsoString());
    out["toolCall"] = toolCall ? *toolCall : Json(nullptr);
    // Attachments stay the JSON array text they are stored as, written as a string value rather
    // than parsed into an array.
    out["attachments"] = attachments ? Json(json::toStd(*attachments)) : Json(nullptr);
    return out;
}

size_t qHash(const Message &message, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, message.id);
    seed = combine(seed, message.sessionKey);
    seed = combine(seed, message.role);
    seed = combine(seed, message.content);
    seed = combine(seed, message.timestamp);
    seed = combine(seed, message.toolCall ? json::dump(*message.toolCall) : QByteArray());
    seed = combine(seed, message.attachments.value_or(QString()));
    return seed;
}
