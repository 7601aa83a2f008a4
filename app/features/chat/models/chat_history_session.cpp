#include "features/chat/models/chat_history_session.h"

#include "core/util/local_date_time.h"

QString ChatHistorySession::label() const
{
    const QString name = displayName.trimmed();
    return name.isEmpty() ? kUntitledLabel : name;
}

std::optional<ChatHistorySession> ChatHistorySession::fromEngineSession(const QString &sessionId,
                                                                        const QString &displayName, qint64 updatedAtMs,
                                                                        const QString &workspaceDir,
                                                                        const QString &model, const QString &expertId)
{
    ChatHistorySession session;
    session.sessionKey = sessionId.trimmed();
    session.displayName = displayName.trimmed();
    if (session.sessionKey.isEmpty() && session.displayName.isEmpty())
        return std::nullopt;
    if (updatedAtMs >= 1 && updatedAtMs <= LocalDateTime::kMaxMillisecondsFromEpoch)
        session.updatedAt = QDateTime::fromMSecsSinceEpoch(updatedAtMs).toLocalTime();
    session.workspaceDir = workspaceDir;
    session.model = model;
    session.expertId = expertId;
    return session;
}
