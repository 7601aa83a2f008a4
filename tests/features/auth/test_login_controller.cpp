// The login screen's flows without a window, against the stand-in service
// reached as 127.0.0.1 (every login call sealed).
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "features/auth/controllers/login_controller.h"
#include "support/async_wait.h"
#include "support/login_test_support.h"
#include "support/test_main.h"

#include <memory>

using namespace std::chrono_literals;
using namespace logintest;
using testsupport::await;

namespace {

// A controller with fast timers, its snack messages and its login callback.
struct Screen {
    // Every text the controller emits through snackRequested, in order; the cases compare the
    // whole list, so an extra or a missing message fails them.
    QStringList snacks;
    // Counts runs of the login callback; one finished login must give exactly one, and a reply
    // without a token must give zero.
    int successes = 0;
    std::function<void()> onSuccess; // runs inside the callback; may throw
    // Declared after snacks, so the controller is destroyed first and the lambda connected below,
    // which writes through this, never outlives the list.
    std::unique_ptr<LoginController> controller;

    Screen()
    {
        // The callback is a coroutine that counts first and then runs onSuccess, so a throwing
        // onSuccess still counts and its exception leaves the task, which is how the rollback case
        // makes the login fail.
        controller = std::make_unique<LoginController>([this]() -> QCoro::Task<> {
            ++successes;
            if (onSuccess)
                onSuccess();
            co_return;
        });
        // With a 40 ms poll, status replies delayed 150 ms leave several polls in flight at once;
        // the second value paces the countdown, and 60min passed there elsewhere holds the label
        // still.
        controller->setIntervalsForTesting(40ms, 10ms);
        QObject::connect(controller.get(), &LoginController::snackRequested,
                         [this](const QString &text) { snacks << text; });
    }
    // These let a case write screen->start() as if Screen were a pointer to the controller, while
    // screen.successes and screen.snacks still reach the harness's own fields.
    LoginController &operator*() { return *controller; }
    LoginController *operator->() { return controller.get(); }
};

} // namespace

class TestLoginController : public QObject {
    Q_OBJECT

    std::unique_ptr<logintest::LoginStandin> m_service;
    // Cases that drive the service's QR control endpoint call this first, so a code exists to
    // confirm, scan or expire, and polling is already running to see the change.
    void startAndWaitForCode(Screen &screen)
    {
        screen->start();
        QTRY_VERIFY(!screen->isQrLoading());
        QVERIFY(!screen->webQrCode().isEmpty());
        QVERIFY(screen->isPolling());
    }

private Q_SLOTS:
    // One service serves every case; init calls startCase before each case, and the per-case
    // request counts below rest on that.
    void initTestCase()
    {
        m_service = std::make_unique<logintest::LoginStandin>();
        QVERIFY(m_service->isRunning());
    }

    void init() { m_service->startCase(); }

    void qrLoginConfirmedForAPhone()
    {
        Screen screen;
        startAndWaitForCode(screen);
        QCOMPARE(screen->qrArea(), LoginController::QrArea::Picture);
        QVERIFY(screen->qrPictureUrl().startsWith(m_service->baseUrl(QStringLiteral("127.0.0.1"))));
        QCOMPARE(screen->qrStatusText(), QStringLiteral("打开手机微信扫码登录"));
        const QString code = screen->webQrCode();
        QVERIFY(!screen->isAgreed()); // the QR login does not look at the box

        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "confirm"}, {"userPhone", kPhone}});
        QTRY_COMPARE(screen.successes, 1);
        QVERIFY(screen.snacks.isEmpty());
        QVERIFY(!screen->isPolling());

        // The single allow-login request carries both the phone from the status reply and the
        // exact code that was shown, so the login is tied to that code.
        const auto allow = m_service->arrivedAt(kAllowLoginPath);
        QCOMPARE(allow.size(), size_t(1));
        QCOMPARE(json::textAt(allow[0]["json"], "userPhone"), QString::fromLatin1(kPhone));
        QCOMPARE(json::textAt(allow[0]["json"], "webQrCode"), code);
        // Every POST body must be a JSON object with the single key requestData; parse is called
        // without exceptions, so a body that is not JSON yields a non-object and fails here
        // instead of throwing, and the message names the path.
        for (const Json &r : m_service->arrived()) {
            if (r["method"] != "POST")
                continue;
            const Json wire = Json::parse(r["body"].get<std::string>(), nullptr, false);
            QVERIFY2(wire.is_object() && wire.size() == 1 && wire.contains("requestData"),
                     r["path"].get<std::string>().c_str());
        }

        // The token is stored, then sent back as a Bearer Authorization header, yet after sync its
        // text does not appear anywhere in the preferences file.
        const QString token = storedToken();
        QVERIFY(token.startsWith(QLatin1String("lt-")));
        QCOMPARE(authorizationSentNow(*m_service), QStringLiteral("Bearer ") + token);
        Preferences::sync();
        QFile settings(Preferences::filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains(token.toUtf8()));

        // The confirmed code is not reported as expired when the screen goes.
        screen.controller.reset();
        // The 100 ms wait gives any report sent on destruction time to reach the service before
        // the empty check.
        QTest::qWait(100);
        QVERIFY(m_service->arrivedAt(kExpiredPath).empty());
    }

    void overlappingPollsStartOneLogin()
    {
        // Status replies slower than the poll: several ticks are in flight when
        // the first "2" arrives; the later ones are for a code already used.
        m_service->script({{"path", "/digitalUser/wechat/qrCodeStatus"},
                           {"times", -1},
                           {"delayMs", 150},
                           {"body", {{"code", "10000"}, {"data", {{"webQrCodeStatus", "2"}, {"userPhone", kPhone}}}}}});
        // Each delayed status reply repeats the confirmed state, so every in-flight poll would
        // start a login unless the controller drops those for a code already used.
        Screen screen;
        startAndWaitForCode(screen);
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "confirm"}, {"userPhone", kPhone}});
        QTRY_COMPARE(screen.successes, 1);
        // 400 ms lets the remaining 150 ms polls answer before the count, so a second login would
        // surely show up.
        QTest::qWait(400);
        QCOMPARE(m_service->arrivedAt(kAllowLoginPath).size(), size_t(1));
        QVERIFY(screen.snacks.isEmpty());
        QVERIFY(!storedToken().isEmpty());
    }

    void qrStatusesWhileShowing()
    {
        Screen screen;
        startAndWaitForCode(screen);
        // A scan and then a cancel both change only the status line; polling goes on, because the
        // code is still valid.
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "scan"}});
        QTRY_COMPARE(screen->qrStatusText(), QStringLiteral("扫码成功，正在确认登录"));
        QVERIFY(screen->isPolling());
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "cancel"}});
        QTRY_COMPARE(screen->qrStatusText(), QStringLiteral("已取消登录，请重新扫码"));
        QVERIFY(screen->isPolling());
        QVERIFY(!screen->isQrExpired());

        // Expiry stops polling and clears the code, while the area stays Picture so the cover can
        // lie over the old picture.
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "expire"}});
        QTRY_VERIFY(screen->isQrExpired());
        QCOMPARE(screen->qrStatusText(), QStringLiteral("二维码已过期，请刷新"));
        QVERIFY(!screen->isPolling());
        QVERIFY(screen->webQrCode().isEmpty());
        QCOMPARE(screen->qrArea(), LoginController::QrArea::Picture); // under the cover

        // Refreshing fetches a new code and polls it.
        const QString oldUrl = screen->webQrCodeUrl();
        // Awaiting loadWechatQrCode is the refresh; it must clear the expired flag and restart
        // polling for a new address.
        await(screen->loadWechatQrCode());
        QVERIFY(!screen->isQrExpired());
        QVERIFY(screen->webQrCodeUrl() != oldUrl);
        QVERIFY(screen->isPolling());
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "expire"}});
        QTRY_VERIFY(screen->isQrExpired());
        screen.controller.reset();
        QTest::qWait(100);
        QVERIFY(m_service->arrivedAt(kExpiredPath).empty()); // an expired code is not reported again
    }

    void qrCodeFetchFailures()
    {
        // A failed QR reply puts its msg after a fixed prefix in the snack, shows the retry tile
        // and starts no polling; each variant uses a fresh Screen after a new scripted reply.
        m_service->scriptReply(kQrPath, {{"code", "50010"}, {"msg", "二维码服务不可用"}});
        Screen failed;
        failed->start();
        QTRY_VERIFY(!failed->isQrLoading());
        QCOMPARE(failed.snacks, QStringList{QStringLiteral("获取二维码失败: 二维码服务不可用")});
        QCOMPARE(failed->qrArea(), LoginController::QrArea::RetryTile);
        QVERIFY(!failed->isPolling());

        // A code without a picture address: the retry tile, while the code is still polled.
        m_service->scriptReply(kQrPath, {{"code", "10000"}, {"data", {{"webQrCode", "qr-nopicture"}}}});
        Screen noPicture;
        noPicture->start();
        QTRY_VERIFY(!noPicture->isQrLoading());
        QCOMPARE(noPicture->qrArea(), LoginController::QrArea::RetryTile);
        QVERIFY(noPicture->isPolling());

        // A picture address that is not http(s) is never fetched.
        m_service->scriptReply(
            kQrPath, {{"code", "10000"}, {"data", {{"webQrCode", "qr-file"}, {"webQrCodeUrl", "file:///etc/passwd"}}}});
        Screen local;
        local->start();
        QTRY_VERIFY(!local->isQrLoading());
        QCOMPARE(local->qrArea(), LoginController::QrArea::Picture);
        // The unfetched address leaves qrPictureUrl empty, while the area is still Picture rather
        // than the retry tile.
        QCOMPARE(local->qrPictureUrl(), QString());
    }

    void failedQrLoginRollsBackAndFetchesANewCode()
    {
        Screen screen;
        // Throwing from the success callback makes the login fail after the token has come back,
        // which tests the rollback.
        screen.onSuccess = [] { throw std::runtime_error("界面切换失败"); };
        startAndWaitForCode(screen);
        const QString first = screen->webQrCode();
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "confirm"}, {"userPhone", kPhone}});
        // The program's own failure: its text goes to the log, the user is asked to retry.
        QTRY_COMPARE(screen.snacks, QStringList{QStringLiteral("登录失败: 请稍后重试")});
        // Rollback means a new code is fetched and polled, and no token, no user_info and no true
        // is_logged_in are left, with no Authorization header on the next request.
        QTRY_VERIFY(!screen->isWechatLoggingIn());
        QVERIFY(!screen->webQrCode().isEmpty());
        QVERIFY(screen->webQrCode() != first);
        QVERIFY(screen->isPolling());
        QCOMPARE(storedToken(), QString());
        QVERIFY(!Preferences::contains(QStringLiteral("user_info")));
        QCOMPARE(Preferences::value(QStringLiteral("is_logged_in")).toBool(), false);
        QCOMPARE(authorizationSentNow(*m_service), QString());
    }

    // sendSnack empty marks rows whose phone is valid, so the send check is skipped; loginSnack is
    // always the one message expected from the login.
    void phoneInputChecks_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<QString>("sendSnack");
        QTest::addColumn<QString>("loginSnack");
        // Eleven digits are not enough: a number starting with 12 is rejected by its format.
        QTest::newRow("starts with 12") << "12345678901"
                                        << "123456" << true << "请输入正确的手机号格式"
                                        << "请输入正确的手机号格式";
        // A phone of spaces only counts as empty, so the phone is trimmed before it is checked.
        QTest::newRow("empty phone") << "  "
                                     << "123456" << true << "请输入手机号"
                                     << "请输入手机号和验证码";
        QTest::newRow("empty code") << kPhone << "" << true << ""
                                    << "请输入手机号和验证码";
        // Ten digits fail the format check on both buttons.
        QTest::newRow("ten digits") << "1380013800"
                                    << "123456" << true << "请输入正确的手机号格式"
                                    << "请输入正确的手机号格式";
        QTest::newRow("agreement not ticked") << kPhone << "123456" << false << ""
                                              << "请先阅读并同意《Miravel用户协议》";
    }
    // The login is tried first, then the send; neither may reach the service when its check fails.
    void phoneInputChecks()
    {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(bool, agreed);
        QFETCH(QString, sendSnack);
        QFETCH(QString, loginSnack);
        Screen screen;
        screen->setPhone(phone);
        screen->setCode(code);
        screen->setAgreed(agreed);
        await(screen->handlePhoneLogin());
        QCOMPARE(screen.snacks, QStringList{loginSnack});
        QVERIFY(m_service->arrivedAt(kCheckLoginPath).empty());
        if (sendSnack.isEmpty())
            return; // the send needs neither a code nor the box
        screen.snacks.clear();
        await(screen->handleSendCode());
        QCOMPARE(screen.snacks, QStringList{sendSnack});
        QVERIFY(m_service->arrivedAt(kSmsPath).empty());
        // A refused send must not start the countdown.
        QVERIFY(!screen->isCountingDown());
    }

    void sendCodeCountsDownThenPhoneLogin()
    {
        Screen screen;
        startAndWaitForCode(screen);
        const QString pendingQr = screen->webQrCode();
        screen->setIntervalsForTesting(40ms, 60min); // hold the countdown at its start
        // The spaces around the number are trimmed before sending, as the phone compared in the
        // request below shows.
        screen->setPhone(QStringLiteral(" %1 ").arg(kPhone));
        QCOMPARE(screen->sendButtonText(), QStringLiteral("获取验证码"));
        await(screen->handleSendCode());
        QCOMPARE(screen.snacks, QStringList{QStringLiteral("验证码已发送")});
        // The countdown starts at 60, and the 60min tick keeps it there.
        QCOMPARE(screen->sendButtonText(), QStringLiteral("60s 后重试"));
        QVERIFY(!screen->isSendButtonEnabled());
        const auto sent = m_service->arrivedAt(kSmsPath);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(json::textAt(sent[0]["json"], "userPhone"), QString::fromLatin1(kPhone));
        await(screen->handleSendCode()); // ignored while counting down
        QCOMPARE(m_service->arrivedAt(kSmsPath).size(), size_t(1));

        // smsCodeFor returns the code the service issued for this phone.
        const QString code = m_service->smsCodeFor(kPhone);
        screen->setCode(code);
        screen->setAgreed(true);
        await(screen->handlePhoneLogin());
        QCOMPARE(screen.successes, 1);
        QVERIFY(!storedToken().isEmpty());
        QVERIFY(screen->isPolling()); // the QR side keeps polling during a phone login

        // The pending QR code is reported as expired when the screen goes.
        screen.controller.reset();
        // Unlike a confirmed code, the code still pending when the screen goes is reported as
        // expired exactly once, with the code that was shown.
        QTRY_COMPARE(m_service->arrivedAt(kExpiredPath).size(), size_t(1));
        QCOMPARE(json::textAt(m_service->arrivedAt(kExpiredPath)[0]["json"], "webQrCode"), pendingQr);
    }

    void countdownRunsOutAndAFailedSendRestartsNothing()
    {
        Screen screen;
        screen->setPhone(QString::fromLatin1(kPhone));
        QStringList labels;
        // Every state change records the label, because with 10 ms ticks the sending and
        // last-second labels last too briefly to be caught by polling.
        connect(&screen.controller->stateProvider(), &ProviderBase::changed, this,
                [&] { labels << screen->sendButtonText(); });
        await(screen->handleSendCode());
        QTRY_VERIFY(!screen->isCountingDown());
        // Once the countdown runs out the seconds are 0 and the button is back to its first label
        // and enabled.
        QCOMPARE(screen->countdownSeconds(), 0);
        QVERIFY(labels.contains(QStringLiteral("发送中...")));
        QVERIFY(labels.contains(QStringLiteral("1s 后重试")));
        QCOMPARE(screen->sendButtonText(), QStringLiteral("获取验证码"));
        QVERIFY(screen->isSendButtonEnabled());

        // A send that fails shows the msg after a prefix, keeps the button enabled and starts no
        // countdown.
        m_service->scriptReply(kSmsPath, {{"code", "50020"}, {"msg", "短信通道繁忙"}});
        screen.snacks.clear();
        await(screen->handleSendCode());
        QCOMPARE(screen.snacks, QStringList{QStringLiteral("发送验证码失败: 短信通道繁忙")});
        QVERIFY(screen->isSendButtonEnabled());
        QVERIFY(!screen->isCountingDown());
    }

    void phoneLoginReplyWithoutToken()
    {
        // A successful reply whose data has no token is still treated as a failed login.
        m_service->scriptReply(kCheckLoginPath, {{"code", "10000"}, {"msg", "ok"}, {"data", {{"userId", "u-1"}}}});
        Screen screen;
        screen->setPhone(QString::fromLatin1(kPhone));
        screen->setCode(QStringLiteral("123456"));
        screen->setAgreed(true);
        await(screen->handlePhoneLogin());
        QCOMPARE(screen.snacks, QStringList{QStringLiteral("登录失败: 登录凭证缺失，请重试")});
        QCOMPARE(screen.successes, 0);
        QVERIFY(!screen->isPhoneLoggingIn());
        // Nothing is left behind: no token, token_type or user_info, and no Authorization header
        // on the next request.
        QCOMPARE(storedToken(), QString());
        QVERIFY(!Preferences::contains(QStringLiteral("token_type")));
        QVERIFY(!Preferences::contains(QStringLiteral("user_info")));
        QCOMPARE(authorizationSentNow(*m_service), QString());
    }
};

ORVANTA_TEST_MAIN(TestLoginController)
#include "test_login_controller.moc"
