#pragma once
// The model-access token service: trades the login token for a short-lived
// model token, stores it with its expiry, the public key for model calls and
// the offered models, and keeps it fresh while the user is signed in (a check
// at once, then one every 60 s; a new token when the stored one is missing,
// unreadable or less than an hour from expiry). Main thread only.
#include "services/vantry/vantry_token_response.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;

class VantryService : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;
    using Clock = std::function<QDateTime()>;

    static VantryService &instance();

    // Replaces any running refresh: one check now (awaited), then one at every
    // interval. A stop or clear while the first check runs leaves no timer.
    QCoro::Task<> startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed, QString userId);
    // Fetches a new token now whatever the stored expiry; true when it was stored
    // and `onRefreshed` finished.
    QCoro::Task<bool> forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                        Callback onRefreshFailed = {});
    void stopAutoRefresh();
    // Removes the six stored entries, then stops the refresh. A credential
    // store that cannot remove the token is reported after everything else is done.
    QCoro::Task<> clearConfig();
    // True when the stored expiry is absent, unreadable or less than an hour ahead.
    QCoro::Task<bool> shouldRefreshToken();
    // POSTs the token request; throws when the request or the parse fails.
    QCoro::Task<VantryTokenResponse> fetchToken(QString loginToken, QString userId);
    // Stores a successful reply (token in the credential store only).
    QCoro::Task<> saveModelConfig(VantryTokenResponse response);

    bool isAutoRefreshRunning() const;
    // True while a check (the first one or a tick's) has not finished.
    bool isCheckRunning() const { return m_checksRunning > 0; }

    // 16 characters of "0123456789abcdef" from the system's secure generator.
    static QString generateTraceId();
    // The expiry text with its first blank read as "T", as ISO 8601 (local
    // time when it names no zone); none when it does not parse.
    static std::optional<QDateTime> parseExpiredAt(const QString &text);
    // The reply as the log may show it: no "authToken" at any depth, and no
    // text that holds one of the tokens anywhere else.
    static Json replyForLog(const Json &reply, const QString &loginToken);

    // Tests move the clock and shorten the interval; empty / zero restores.
    void setClockForTesting(Clock clock);
    void setRefreshIntervalForTesting(std::chrono::milliseconds interval);

private:
    VantryService() = default;

    QCoro::Task<> checkAndRefresh(QString loginToken, Callback onFailed, Callback onRefreshed, QString userId);
    void cancelTimer();
    QDateTime now() const;

    QPointer<QTimer> m_timer;
    // Bumped by every start, stop and clear, so a start whose first check
    // outlived a stop does not start a timer afterwards.
    quint64 m_generation = 0;
    int m_checksRunning = 0;
    Clock m_clock;
    std::chrono::milliseconds m_interval{0};
};
