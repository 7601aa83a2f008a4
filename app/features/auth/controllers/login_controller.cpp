/*
 * Runs the login screen's two routes and keeps all screen state in one LoginState, replaced
 * through change. One route is a WeChat QR code, polled on a timer until it is confirmed or
 * expires. The other is a phone number with an SMS code and a resend countdown of 60 ticks. Both
 * routes hand their request to completeLogin, which stores the session and calls the success
 * callback; on failure the session is rolled back and a snack message is emitted. Each coroutine
 * checks a QPointer after its awaits, because the controller can be destroyed in the meantime.
 */
#include "features/auth/controllers/login_controller.h"

#include "core/util/async.h"
#include "core/util/user_failure.h"
#include "features/auth/services/login_session.h"
#include "services/login/login_service.h"
#include "services/login/login_service_provider.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <utility>

namespace {

constexpr int kCountdownStart = 60;

// Started without waiting, from the destructor. It takes the code by value, so it never touches
// the controller once it has started.
QCoro::Task<> reportExpired(QString webQrCode)
{
    try {
        Json params = Json::object();
        params["webQrCode"] = json::toStd(webQrCode);
        auto report = loginServiceProvider().get().updateWechatStatusByExpired(std::move(params));
        co_await std::move(report);
    } catch (...) {
        // The code simply runs out on the service's side.
    }
}

// What failed on the way through a login, or null. (A task cannot carry an
// exception_ptr itself: it keeps its own in the same slot.)
struct LoginOutcome {
    std::exception_ptr failure;
};

// The login request, the stored login, then the root view's callback. The
// callback is a copy: on success it normally destroys the screen that started
// the login.
QCoro::Task<LoginOutcome> completeLogin(std::function<QCoro::Task<Json>()> request, LoginController::Callback onSuccess)
{
    // Any throw, whether from the request, from storing the reply or from the callback, becomes
    // the outcome's failure. The caller then decides on the rollback after the task has finished.
    try {
        QCoro::Task<Json> sent = request();
        Json reply = co_await std::move(sent);
        co_await login_session::persistLoginResponse(std::move(reply));
        if (onSuccess)
            co_await onSuccess();
    } catch (...) {
        co_return LoginOutcome{std::current_exception()};
    }
    co_return LoginOutcome{};
}

} // namespace

LoginController::LoginController(Callback onLoginSuccess, QObject *parent)
    : QObject(parent), m_onLoginSuccess(std::move(onLoginSuccess))
{}

// Stops polling first, so no tick starts a new request. Then it reports a code that was shown but
// never confirmed or expired (both of those clear it), and then it stops the countdown.
LoginController::~LoginController()
{
    stopPolling();
    updateLoginStatusByExpired();
    stopCountdown();
}

bool LoginController::isValidPhone(const QString &phone)
{
    // After trimming, the number must be 11 digits: a 1, then a digit from 3 to 9, then nine more.
    // A leading space still passes; a 10-digit number fails.
    static const QRegularExpression re(QStringLiteral("^1[3-9]\\d{9}$"));
    return re.match(phone.trimmed()).hasMatch();
}

void LoginController::start() { async::detach(loadWechatQrCode(), QStringLiteral("[Login] 二维码")); }

void LoginController::change(const std::function<void(LoginState &)> &edit)
{
    // Edits a copy and stores it with one set call, so a lambda can change several fields as a
    // single new state.
    LoginState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}

void LoginController::setAgreed(bool agreed)
{
    change([agreed](LoginState &s) { s.isAgreed = agreed; });
}

void LoginController::setIntervalsForTesting(std::chrono::milliseconds poll, std::chrono::milliseconds countdownTick)
{
    // Only timers started afterwards use these values, because startPolling and startCountdown
    // read them when they create their timers.
    m_pollInterval = poll;
    m_countdownTick = countdownTick;
}

QCoro::Task<> LoginController::loadWechatQrCode()
{
    QPointer<LoginController> self(this);
    // Reset before the request: the old code and picture are dropped and loading is shown, so
    // qrArea reports Loading while the request runs.
    change([](LoginState &s) {
        s.isQrLoading = true;
        s.isQrExpired = false;
        s.webQrCodeStatus = QStringLiteral("1");
        s.webQrCodeUrl.clear();
    });
    try {
        Json params = Json::object();
        auto fetch = loginServiceProvider().get().fetchWechatQRCode(std::move(params));
        const Json reply = co_await std::move(fetch);
        const Json *data = json::find(reply, "data");
        const QString code = data ? json::textAt(*data, "webQrCode") : QString();
        const QString url = data ? json::textAt(*data, "webQrCodeUrl") : QString();
        // The reply is read before the QPointer check, but the state is changed only after it,
        // because the controller may have been destroyed during the await.
        if (!self)
            co_return;
        change([&](LoginState &s) {
            s.webQrCode = code;
            s.webQrCodeUrl = url;
        });
        // A reply without a code leaves polling stopped. If it has no URL either, qrArea falls
        // back to the retry tile once loading ends.
        if (!code.isEmpty())
            startPolling();
    } catch (...) {
        const QString failure =
            loggedUserFailureText(QStringLiteral("[Login] 获取二维码失败"), std::current_exception());
        if (!self)
            co_return;
        Q_EMIT snackRequested(QStringLiteral("获取二维码失败: ") + failure);
    }
    // Reached on success and after a reported failure alike, so loading ends on both paths while
    // the controller lives.
    change([](LoginState &s) { s.isQrLoading = false; });
}

void LoginController::startPolling()
{
    stopPolling();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(m_pollInterval);
    // A tick does not wait for the previous tick's request.
    connect(m_pollTimer, &QTimer::timeout, this,
            [this] { async::detach(fetchWechatLoginStatus(), QStringLiteral("[Login] 二维码状态")); });
    m_pollTimer->start();
}

void LoginController::stopPolling()
{
    if (!m_pollTimer)
        return;
    m_pollTimer->stop();
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

QCoro::Task<> LoginController::fetchWechatLoginStatus()
{
    // Skips ticks while no code is shown or a WeChat login is running. The login flag stays set
    // while a failed login reloads the code, so those ticks are skipped too.
    if (webQrCode().isEmpty() || isWechatLoggingIn())
        co_return;
    QPointer<LoginController> self(this);
    const QString polled = webQrCode();
    Json reply;
    try {
        Json params = Json::object();
        params["webQrCode"] = json::toStd(polled);
        auto fetch = loginServiceProvider().get().fetchWechatLoginStatus(std::move(params));
        reply = co_await std::move(fetch);
    } catch (...) {
        co_return; // a failed poll is ignored; the next tick asks again
    }
    const Json *data = json::find(reply, "data");
    const QString status = data ? json::textAt(*data, "webQrCodeStatus") : QString();
    const QString phone = data ? json::textAt(*data, "userPhone") : QString();
    // Ticks overlap: a reply for a code that was confirmed, expired or replaced
    // meanwhile is stale and must not start a second login.
    if (!self || webQrCode() != polled)
        co_return;
    // Status 2 counts only when a phone number comes with it. Polling stops and the code is
    // cleared before the login starts, so later ticks and the destructor's expiry report both skip
    // it.
    if (status == QLatin1String("2") && !phone.isEmpty()) {
        stopPolling();
        // Confirmed: the code needs no expiry report any more.
        change([&status](LoginState &s) {
            s.webQrCodeStatus = status;
            s.webQrCode.clear();
        });
        co_await handleWechatAllowLogin(phone, polled);
    } else if (status == QLatin1String("4")) {
        stopPolling();
        change([&status](LoginState &s) {
            s.webQrCodeStatus = status;
            s.isQrExpired = true;
            s.webQrCode.clear();
        });
    } else {
        // Any other status, including an empty one from a reply without data, is only stored for
        // qrStatusText, and polling continues.
        change([&status](LoginState &s) { s.webQrCodeStatus = status; });
    }
}

QCoro::Task<> LoginController::handleWechatAllowLogin(QString phone, QString webQrCode)
{
    if (isWechatLoggingIn())
        co_return;
    QPointer<LoginController> self(this);
    change([](LoginState &s) { s.isWechatLoggingIn = true; });
    Json params = Json::object();
    params["userPhone"] = json::toStd(phone);
    params["webQrCode"] = json::toStd(webQrCode);
    // Named before the co_await (g++ 12 and temporaries in awaited expressions).
    std::function<QCoro::Task<Json>()> request = [params]() mutable {
        return loginServiceProvider().get().allowLogin(std::move(params));
    };
    QCoro::Task<LoginOutcome> login = completeLogin(std::move(request), m_onLoginSuccess);
    const LoginOutcome outcome = co_await std::move(login);
    // On failure the stored session is undone, the error is shown and a fresh code is loaded,
    // which restarts polling if a code comes back. isWechatLoggingIn stays set until that reload
    // ends, so ticks in the meantime do nothing.
    if (const std::exception_ptr failure = outcome.failure) {
        co_await login_session::rollbackLoginSession();
        if (!self)
            co_return;
        Q_EMIT snackRequested(QStringLiteral("登录失败: ") +
                              loggedUserFailureText(QStringLiteral("[Login] 扫码登录失败"), failure));
        co_await loadWechatQrCode();
    }
    // After a successful login the controller may already be gone, so the flag is reset only while
    // it still lives.
    if (!self)
        co_return;
    change([](LoginState &s) { s.isWechatLoggingIn = false; });
}

QCoro::Task<> LoginController::handleSendCode()
{
    if (isSendingCode() || countdownSeconds() > 0)
        co_return;
    const QString phone = m_phone.trimmed();
    if (phone.isEmpty()) {
        Q_EMIT snackRequested(QStringLiteral("请输入手机号"));
        co_return;
    }
    if (!isValidPhone(phone)) {
        Q_EMIT snackRequested(QStringLiteral("请输入正确的手机号格式"));
        co_return;
    }
    QPointer<LoginController> self(this);
    change([](LoginState &s) { s.isSendingCode = true; });
    try {
        Json params = Json::object();
        params["userPhone"] = json::toStd(phone);
        auto send = loginServiceProvider().get().fetchSendCodeOrvanta(std::move(params));
        co_await std::move(send);
        if (!self)
            co_return;
        Q_EMIT snackRequested(QStringLiteral("验证码已发送"));
        // The countdown starts only after the service has accepted the request, so a failure
        // leaves the button usable at once.
        startCountdown();
    } catch (...) {
        const QString failure =
            loggedUserFailureText(QStringLiteral("[Login] 发送验证码失败"), std::current_exception());
        if (!self)
            co_return;
        Q_EMIT snackRequested(QStringLiteral("发送验证码失败: ") + failure);
    }
    change([](LoginState &s) { s.isSendingCode = false; });
}

void LoginController::startCountdown()
{
    stopCountdown();
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(m_countdownTick);
    // Stops the timer on the tick that reaches zero, then decrements. Starting from 60, the
    // sixtieth tick takes the value from 1 to 0 and ends the countdown.
    connect(m_countdownTimer, &QTimer::timeout, this, [this] {
        if (countdownSeconds() - 1 <= 0)
            stopCountdown();
        change([](LoginState &s) { --s.countdownSeconds; });
    });
    m_countdownTimer->start();
    change([](LoginState &s) { s.countdownSeconds = kCountdownStart; });
}

void LoginController::stopCountdown()
{
    if (!m_countdownTimer)
        return;
    m_countdownTimer->stop();
    m_countdownTimer->deleteLater();
    m_countdownTimer = nullptr;
}

QCoro::Task<> LoginController::handlePhoneLogin()
{
    if (isPhoneLoggingIn())
        co_return;
    const QString phone = m_phone.trimmed();
    const QString code = m_code.trimmed();
    // The checks run in order (both fields, then the phone's format, then agreement), so only the
    // first problem is reported.
    if (phone.isEmpty() || code.isEmpty()) {
        Q_EMIT snackRequested(QStringLiteral("请输入手机号和验证码"));
        co_return;
    }
    if (!isValidPhone(phone)) {
        Q_EMIT snackRequested(QStringLiteral("请输入正确的手机号格式"));
        co_return;
    }
    if (!isAgreed()) {
        Q_EMIT snackRequested(QStringLiteral("请先阅读并同意《Miravel用户协议》"));
        co_return;
    }
    QPointer<LoginController> self(this);
    change([](LoginState &s) { s.isPhoneLoggingIn = true; });
    Json params = Json::object();
    params["userPhone"] = json::toStd(phone);
    params["verificationCode"] = json::toStd(code);
    // Named before the co_await (g++ 12 and temporaries in awaited expressions).
    std::function<QCoro::Task<Json>()> request = [params]() mutable {
        return loginServiceProvider().get().fetchAccountLogin(std::move(params));
    };
    QCoro::Task<LoginOutcome> login = completeLogin(std::move(request), m_onLoginSuccess);
    const LoginOutcome outcome = co_await std::move(login);
    if (const std::exception_ptr failure = outcome.failure) {
        co_await login_session::rollbackLoginSession();
        const QString shown = loggedUserFailureText(QStringLiteral("[Login] 手机号登录失败"), failure);
        // Unlike the QR route, no retry follows. The message is shown only if the controller still
        // exists.
        if (self)
            Q_EMIT snackRequested(QStringLiteral("登录失败: ") + shown);
    }
    if (!self)
        co_return;
    change([](LoginState &s) { s.isPhoneLoggingIn = false; });
}

void LoginController::updateLoginStatusByExpired()
{
    if (webQrCode().isEmpty())
        return;
    async::detach(reportExpired(webQrCode()), QStringLiteral("[Login] 二维码过期上报"));
}

LoginController::QrArea LoginController::qrArea() const
{
    // Loading comes before a picture. With neither, for example after a failed fetch, the retry
    // tile is shown.
    if (isQrLoading())
        return QrArea::Loading;
    if (!webQrCodeUrl().isEmpty())
        return QrArea::Picture;
    return QrArea::RetryTile;
}

QString LoginController::qrPictureUrl() const
{
    const QUrl url(webQrCodeUrl());
    const QString scheme = url.scheme().toLower();
    // Only an absolute http or https URL with a host is handed out. Anything else, such as a
    // relative path, gives an empty string.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QString();
    return webQrCodeUrl();
}

QString LoginController::qrStatusText() const
{
    // A login in progress outranks the polled status. Statuses with no text here, including the
    // "1" set on load, show the scan prompt.
    if (isWechatLoggingIn())
        return QStringLiteral("登录中...");
    if (webQrCodeStatus() == QLatin1String("2"))
        return QStringLiteral("扫码成功，正在确认登录");
    if (webQrCodeStatus() == QLatin1String("3"))
        return QStringLiteral("已取消登录，请重新扫码");
    if (webQrCodeStatus() == QLatin1String("4"))
        return QStringLiteral("二维码已过期，请刷新");
    return QStringLiteral("打开手机微信扫码登录");
}

QString LoginController::sendButtonText() const
{
    if (isSendingCode())
        return QStringLiteral("发送中...");
    if (countdownSeconds() == 0)
        return QStringLiteral("获取验证码");
    return QString::number(countdownSeconds()) + QStringLiteral("s 后重试");
}

bool LoginController::isSendButtonEnabled() const { return countdownSeconds() == 0 && !isSendingCode(); }
