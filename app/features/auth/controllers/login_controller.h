#pragma once
// The login screen's state and flows, without a window: the QR code with its
// status poll, the SMS code with its countdown, the phone login and the
// agreement box. The view renders `changed()` and shows `snackRequested`.
// Destroying the controller is the screen going away: replies that arrive
// later change nothing, and the dispose steps run.
#include "core/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class QTimer;

class LoginController : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    enum class QrArea { Loading, Picture, RetryTile };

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
    const QString &webQrCode() const { return m_webQrCode; }
    const QString &webQrCodeUrl() const { return m_webQrCodeUrl; }
    const QString &webQrCodeStatus() const { return m_webQrCodeStatus; }
    bool isQrLoading() const { return m_isQrLoading; }
    bool isQrExpired() const { return m_isQrExpired; }
    bool isWechatLoggingIn() const { return m_isWechatLoggingIn; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    int countdownSeconds() const { return m_countdownSeconds; }
    bool isCountingDown() const { return m_countdownTimer != nullptr; }
    bool isSendingCode() const { return m_isSendingCode; }
    bool isPhoneLoggingIn() const { return m_isPhoneLoggingIn; }
    bool isAgreed() const { return m_isAgreed; }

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
    void changed();
    void snackRequested(const QString &text);

private:
    void startPolling();
    void stopPolling();
    void startCountdown();
    void stopCountdown();
    void updateLoginStatusByExpired();
    void notify() { Q_EMIT changed(); }

    Callback m_onLoginSuccess;

    QString m_webQrCode;
    QString m_webQrCodeUrl;
    QString m_webQrCodeStatus = QStringLiteral("1");
    QTimer *m_pollTimer = nullptr;
    bool m_isQrLoading = true;
    bool m_isQrExpired = false;
    bool m_isWechatLoggingIn = false;

    QString m_phone;
    QString m_code;
    QTimer *m_countdownTimer = nullptr;
    int m_countdownSeconds = 0;
    bool m_isSendingCode = false;
    bool m_isPhoneLoggingIn = false;
    bool m_isAgreed = false;

    std::chrono::milliseconds m_pollInterval{2000};
    std::chrono::milliseconds m_countdownTick{1000};
};
