/*
 * Builds list entries from engine session info and gives each one its shown label.
 */
#include "features/chat/models/chat_history_session.h"

#include "core/util/local_date_time.h"
#include "gavrin_sdk/gavrin_types.h"

QString ChatHistorySession::label() const
{
    const QString name = displayName.trimmed();
    return name.isEmpty() ? kUntitledLabel : name;
}

std::optional<ChatHistorySession> ChatHistorySession::fromSessionInfo(const GavrinSessionInfo &info)
{
    ChatHistorySession session;
    session.sessionKey = info.sessionId.trimmed();
    session.displayName = info.displayName.trimmed();
    // Only when both are blank is the session dropped; a session with a name but no id passes with
    // an empty key.
    if (session.sessionKey.isEmpty() && session.displayName.isEmpty())
        return std::nullopt;
    // Zero and negatives mean no time, and the upper bound keeps the conversion within the
    // date-time range.
    if (info.updatedAt >= 1 && info.updatedAt <= LocalDateTime::kMaxMillisecondsFromEpoch)
        session.updatedAt = QDateTime::fromMSecsSinceEpoch(info.updatedAt).toLocalTime();
    session.workspaceDir = info.workspaceDir;
    session.model = info.model;
    session.expertId = info.expertId;
    return session;
}
