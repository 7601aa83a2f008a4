#pragma once
// The plain data types through which the application sees the agent engine:
// events, sessions, scheduled jobs, turn replies, approval requests and the
// failure of an engine request. Maps are ordered JSON objects.
#include "core/util/json.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

// A request that the engine worker answered with an error; `error` is the
// worker's text, which is also what() and toString().
class GavrinSdkException : public std::exception {
public:
    explicit GavrinSdkException(QString error);
    const QString &error() const { return m_error; }
    QString toString() const { return m_error; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_error;
    QByteArray m_utf8;
};

// One engine event as seen on the main thread; `payload` always holds "requestId".
struct GavrinAgentEvent {
    QString eventType;
    // A huge payload is read as its head (json_head.h): members of many values
    // hold their start, and `payloadText` the whole text (empty otherwise).
    Json payload = Json::object();
    QByteArray payloadText = QByteArray();

    // The payload with nothing left out, read again from its text when it was cut.
    Json wholePayload() const;
    QString toString() const;
    bool operator==(const GavrinAgentEvent &other) const = default;
};
Q_DECLARE_METATYPE(GavrinAgentEvent)

// One engine session. fromMap throws std::invalid_argument when a known key
// holds a value of the wrong kind; absent or null keys take their defaults.
struct GavrinSessionInfo {
    QString sessionId;
    QString displayName;
    QString status = QStringLiteral("pending");
    qint64 updatedAt = 0; // epoch milliseconds
    QString workspaceDir;
    QString model;
    QString expertId;

    static GavrinSessionInfo fromMap(const Json &map);
    QString toString() const;
    bool operator==(const GavrinSessionInfo &other) const = default;
};

// One scheduled engine job; fromMap is strict like GavrinSessionInfo's.
struct GavrinAutomationJob {
    QString id;
    QString name;
    QString schedule;
    QString prompt;
    QString model;
    QString workspaceDir; // the engine's "workspace_dir"
    bool enabled = false;

    static GavrinAutomationJob fromMap(const Json &map);
    QString toString() const;
    bool operator==(const GavrinAutomationJob &other) const = default;
};

// The reply of one chat turn.
struct GavrinAgentResponse {
    QString content;
    QString sessionId;
    qint64 tokenUsage = 0;
    QString status;

    QString toString() const;
    bool operator==(const GavrinAgentResponse &other) const = default;
};

// A tool call waiting for the user's approval (built by the chat from "agent.approval").
struct GavrinApprovalRequest {
    QString sessionId;
    QString toolCallId;
    QString command;

    QString toString() const;
    bool operator==(const GavrinApprovalRequest &other) const = default;
};

namespace gavrin {
// Strict readers of one member of an engine map: absent or null gives the
// default; any other kind than the expected one throws std::invalid_argument
// naming the type and the key.
QString textMember(const Json &map, const char *key, const QString &fallback, const char *typeName);
qint64 integerMember(const Json &map, const char *key, qint64 fallback, const char *typeName);
// Like integerMember, but a real number is of the wrong kind too.
qint64 wholeNumberMember(const Json &map, const char *key, qint64 fallback, const char *typeName);
bool boolMember(const Json &map, const char *key, bool fallback, const char *typeName);
} // namespace gavrin
