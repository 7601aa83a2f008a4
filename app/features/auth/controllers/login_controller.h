#pragma once
// The login screen's state and flows, without a window: the QR code with its
// status poll, the SMS code with its countdown, the phone login and the
// agreement box. Its state is a provider the view watches; the view shows
// `snackRequested`.
// Destroying the controller is the screen going away: replies that arrive
// later change nothing, and the dispose steps run.
#include "core/state/provider.h"
#include "core/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class QTimer;

struct LoginState {
    QString webQrCode;
    QString webQrCodeUrl;
    QString webQrCodeStatus = QStringLiteral("1");
    bool isQrLoading = true;
    bool isQrExpired = false;
    bool isWechatLoggingIn = false;
    int countdownSeconds = 0;
    bool isSendingCode = false;
    bool isPhoneLoggingIn = false;
    bool isAgreed = false;

    bool operator==(const LoginState &) const = default;
};

class LoginController : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    enum class QrArea {
        Loading,
        Picture,
        RetryTile
    };

    explicit LoginController(Callback onLoginSuccess, QObject *parent = nullptr);
    ~LoginController() override;

    // "^1[3-9]\d{9}$" on the trimmed text.
    static bool isValidPhone(const QString &phone);

    // The first QR load; the view calls it once it is shown.
    void start();

    // Flows (each safe to call at any time; the guards are inside).
    QCoro::Task<> loadWechatQrCode();
    QCoro::Task<> fetchWechatLoginStatus();
    // `webQrCode` is the code that was confirmed; it goes with the phone.
    QCoro::Task<> handleWechatAllowLogin(QString phone, QString webQrCode);
    QCoro::Task<> handleSendCode();
    QCoro::Task<> handlePhoneLogin();

    void setPhone(const QString &text) { m_phone = text; }
    void setCode(const QString &text) { m_code = text; }
    void setAgreed(bool agreed);

    // State.
    const LoginState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<LoginState> &stateProvider() { return m_state; }

    const QString &webQrCode() const { return state().webQrCode; }
    const QString &webQrCodeUrl() const { return state().webQrCodeUrl; }
    const QString &webQrCodeStatus() const { return state().webQrCodeStatus; }
    bool isQrLoading() const { return state().isQrLoading; }
    bool isQrExpired() const { return state().isQrExpired; }
    bool isWechatLoggingIn() const { return state().isWechatLoggingIn; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    int countdownSeconds() const { return state().countdownSeconds; }
    bool isCountingDown() const { return m_countdownTimer != nullptr; }
    bool isSendingCode() const { return state().isSendingCode; }
    bool isPhoneLoggingIn() const { return state().isPhoneLoggingIn; }
    bool isAgreed() const { return state().isAgreed; }

    // What the view shows.
    QrArea qrArea() const;
    // The picture address when it may be fetched: http(s) only; anything else
    // is shown as a picture that failed to load.
    QString qrPictureUrl() const;
    QString qrStatusText() const;
    QString sendButtonText() const;
    bool isSendButtonEnabled() const;

    void setIntervalsForTesting(std::chrono::milliseconds poll, std::chrono::milliseconds countdownTick);

Q_SIGNALS:
    void snackRequested(const QString &text);

private:
    void startPolling();
    void stopPolling();
    void startCountdown();
    void stopCountdown();
    void updateLoginStatusByExpired();
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(LoginState &)> &edit);

    Callback m_onLoginSuccess;

    StateProvider<LoginState> m_state;
    QTimer *m_pollTimer = nullptr;

    // The two fields' texts, read by the flows (the view shows its own).
    QString m_phone;
    QString m_code;
    QTimer *m_countdownTimer = nullptr;

    std::chrono::milliseconds m_pollInterval{2000};
    std::chrono::milliseconds m_countdownTick{1000};
};
