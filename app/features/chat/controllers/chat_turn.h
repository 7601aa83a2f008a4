#pragma once
// The engine's side of one send: a new chat's session created (in the
// selected case's folder and linked to the case, the chosen folder, or a new
// default one), then the call: the model configuration applied, the model,
// the input with its attachments and the expert's role text made ready, and
// the call itself, with one silent token refresh and one retry when the
// login has expired. ChatController runs the rest of the turn (the timeline,
// the key, the marks) around it.
#include "features/cases/models/case_info.h"
#include "features/expert/models/expert.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class ChatTokenRefresh;
class GavrinClient;

class ChatTurn : public QObject {
    Q_OBJECT
public:
    static inline const QString kModelMissing = QStringLiteral("Gavrin 模型未配置");
    static inline const QString kSdkNotInitialized = QStringLiteral("Gavrin SDK not initialized");

    // A failure the turn itself raises ("Exception: <text>", the form the
    // engine client's own failures take).
    class Failure : public std::runtime_error {
    public:
        explicit Failure(const QString &message);
    };
    // The screen went away while the call was being prepared.
    struct Gone {};

    struct Input {
        QString text;
        QStringList attachments;
        QString sessionKey;
        std::optional<QString> modelId; // the picker's choice; none: the stored engine model
        std::optional<Expert> expert;
    };

    // A session made for a new chat's first message.
    struct NewSession {
        QString id; // empty: the engine made none (logged)
        // The selected case it was made in, and why linking it to the case
        // failed, in the user's words (empty when it did not).
        std::optional<CaseInfo> inCase;
        QString linkFailure;
    };

    explicit ChatTurn(ChatTokenRefresh &refresh, QObject *parent = nullptr);

    // `seed` names the session (its first sentence); `chosenFolder` is used
    // outside a case.
    QCoro::Task<NewSession> createSession(QString seed, std::optional<QString> chosenFolder);

    // Throws Failure, Gone or what the engine client throws.
    QCoro::Task<std::optional<GavrinAgentResponse>> call(Input turn);

    // The engine ended the turn on an expired login (its message_end said so).
    void markAuthExpired() { m_authExpired = true; }
    bool authExpired() const { return m_authExpired; }
    void clearAuthExpired() { m_authExpired = false; }

Q_SIGNALS:
    // The configuration is applied: the live reply may show, waiting.
    void readyToStream();

private:
    QCoro::Task<> applyModelConfig();
    QCoro::Task<QString> resolveModel(std::optional<QString> chosen);
    QCoro::Task<std::optional<QString>> readRoleOverride(std::optional<Expert> expert);
    QCoro::Task<std::optional<GavrinAgentResponse>> callWithOneRefresh(GavrinClient *client, QString input,
                                                                       QString model, QString key,
                                                                       std::optional<QString> expertId,
                                                                       std::optional<QString> roleOverride);

    ChatTokenRefresh &m_refresh;
    bool m_authExpired = false;
};
