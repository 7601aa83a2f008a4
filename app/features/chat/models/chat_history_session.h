#pragma once
// One engine session as the session lists show it.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct GavrinSessionInfo;

struct ChatHistorySession {
    static inline const QString kUntitledLabel = QStringLiteral("未命名对话");

    QString sessionKey;  // trimmed engine session id
    QString displayName; // trimmed, may be empty
    std::optional<QDateTime> updatedAt;
    QString workspaceDir;
    QString model;
    QString expertId;

    // The display name, or "未命名对话" when it is blank.
    QString label() const;

    // None when both id and name are blank. An update time below 1 or beyond
    // the date-time range gives no updatedAt.
    static std::optional<ChatHistorySession> fromSessionInfo(const GavrinSessionInfo &info);

    bool operator==(const ChatHistorySession &) const = default;
};

using ChatHistorySessionList = QList<ChatHistorySession>;
