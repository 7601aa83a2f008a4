// The login screen as a user meets it, against the stand-in service reached
// as 127.0.0.1: its two panels, the QR states, the phone checks, the agreement
// link, and the screenshots of each state.
#include "core/config/env_config.h"
#include "features/auth/ui/login_view.h"
#include "support/async_wait.h"
#include "support/login_test_support.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/button.h"
#include "ui/widgets/network_image.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <memory>

using namespace std::chrono_literals;
using namespace logintest;
using testsupport::await;

namespace {

// Size for every shown view and every screenshot, so the compared images have the same dimensions.
const QSize kWindow(1100, 720);

// Receives what the URL opener is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs handed to open, in call order; the agreement case expects exactly one.
    QList<QUrl> opened;
public Q_SLOTS:
    // Must stay a slot named open, because setUrlHandler is given that name as a string and the
    // call is made by name.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestLoginView : public QObject {
    Q_OBJECT

    std::unique_ptr<logintest::LoginStandin> m_service;
    QWidget m_window; // the snack bar host's view
    // Incremented by the login callback of each shownView; init resets it before each case.
    int m_successes = 0;

    // Counts only requests since the last startCase, because init starts each case afresh.
    size_t requestsTo(const QString &path) const { return m_service->arrivedAt(path).size(); }

    // A fixed QR code, so its picture is the same on every run.
    void scriptFixedQrCode()
    {
        // The picture address points back at the service, so the picture really loads and
        // waitForPicture can succeed.
        const QString picture = m_service->baseUrl() + QStringLiteral("digitalUser/wechat/qrImage?code=qr-screenshot");
        m_service->script({{"path", kQrPath.toStdString()},
                           {"body",
                            {{"code", "10000"},
                             {"data", {{"webQrCode", "qr-screenshot"}, {"webQrCodeUrl", picture.toStdString()}}}}}});
    }
    // The 60min second interval holds the countdown at its first label, so the screenshots taken
    // during a countdown match on every run.
    std::unique_ptr<LoginView> shownView()
    {
        auto view = std::make_unique<LoginView>([this]() -> QCoro::Task<> {
            ++m_successes;
            co_return;
        });
        view->controller()->setIntervalsForTesting(50ms, 60min);
        view->resize(kWindow);
        view->show();
        return view;
    }
    static ui::NetworkImage *picture(LoginView &view)
    {
        // Returns nullptr until the view first builds the picture, which
        // qrStatesAreBuiltWhenFirstShown relies on.
        return view.findChild<ui::NetworkImage *>(QStringLiteral("loginQrPicture"));
    }
    static bool waitForPicture(LoginView &view)
    {
        // Waits up to 10 s and returns false if the picture never exists or never loads, so a
        // QVERIFY fails instead of the case hanging.
        return QTest::qWaitFor(
            [&] { return picture(view) && picture(view)->state() == ui::NetworkImage::State::loaded; }, 10000);
    }
    template <typename T>
    static T *child(LoginView &view, const char *name)
    {
        // A missing name stops the whole run through qFatal with that name, rather than failing
        // later on a null dereference.
        T *found = view.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no %s", name);
        return found;
    }
    // Reads the current message of the shared snack bar host; it is empty after hideCurrent.
    static QString lastSnack() { return SnackBarHost::instance().currentMessage(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<logintest::LoginStandin>();
        QVERIFY(m_service->isRunning());
        // Snacks get a host outside the view, so they do not appear in its screenshots;
        // phoneChecksAndCountdown swaps the host to the view for one shot and then back.
        SnackBarHost::instance().attach(&m_window);
    }

    void init()
    {
        m_service->startCase();
        // Hides a snack left by the previous case, so lastSnack reflects only this one.
        SnackBarHost::instance().hideCurrent();
        m_successes = 0;
    }

    void qrAndPhonePanels()
    {
        scriptFixedQrCode();
        auto view = shownView();
        QVERIFY(waitForPicture(*view));
        QCOMPARE(child<QLabel>(*view, "loginQrStatus")->text(), QStringLiteral("打开手机微信扫码登录"));
        QVERIFY(!child<QWidget>(*view, "loginQrExpiredCover")->isVisible());
        QCOMPARE(child<ui::Button>(*view, "loginSendCodeButton")->text(), QStringLiteral("获取验证码"));
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", "qr_and_phone");
    }

    void expiredCodeIsCoveredUntilRefreshed()
    {
        scriptFixedQrCode();
        // The status reply scripted here makes the controller report the code expired on its first
        // poll.
        m_service->script(
            {{"path", kStatusPath.toStdString()}, {"body", {{"code", "10000"}, {"data", {{"webQrCodeStatus", "4"}}}}}});
        auto view = shownView();
        QVERIFY(waitForPicture(*view));
        QTRY_VERIFY(view->controller()->isQrExpired());
        QCOMPARE(child<QLabel>(*view, "loginQrStatus")->text(), QStringLiteral("二维码已过期，请刷新"));
        QVERIFY(child<QWidget>(*view, "loginQrExpiredCover")->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", "qr_expired");

        const size_t before = requestsTo(kQrPath);
        QTest::mouseClick(child<ui::Button>(*view, "loginQrRefreshButton"), Qt::LeftButton);
        // The refresh button must send exactly one more QR request, after which the cover goes and
        // polling resumes.
        QTRY_COMPARE(requestsTo(kQrPath), before + 1);
        QTRY_VERIFY(!view->controller()->isQrLoading());
        QVERIFY(!child<QWidget>(*view, "loginQrExpiredCover")->isVisible());
        QVERIFY(view->controller()->isPolling());
    }

    void failedQrCodeShowsTheRetryTile()
    {
        m_service->script(
            {{"path", kQrPath.toStdString()}, {"body", {{"code", "50010"}, {"msg", "二维码服务不可用"}}}});
        auto view = shownView();
        QTRY_VERIFY(!view->controller()->isQrLoading());
        QCOMPARE(lastSnack(), QStringLiteral("获取二维码失败: 二维码服务不可用"));
        QWidget *tile = child<QWidget>(*view, "loginQrRetryTile");
        QVERIFY(tile->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", "qr_failed");

        QTest::mouseClick(tile, Qt::LeftButton);
        // Two requests: the failed first fetch and the one made by clicking the tile.
        QTRY_COMPARE(requestsTo(kQrPath), size_t(2));
        QTRY_VERIFY(!view->controller()->webQrCode().isEmpty());
        QTRY_VERIFY(picture(*view) && picture(*view)->isVisible());
    }

    // The screen opens on the spinner: the picture and the retry tile are
    // built when first shown, each only once.
    void qrStatesAreBuiltWhenFirstShown()
    {
        scriptFixedQrCode();
        LoginView view([]() -> QCoro::Task<> { co_return; });
        // Loading starts at construction, before the view is shown.
        QVERIFY(view.controller()->isQrLoading());
        QVERIFY(!picture(view));
        QVERIFY(!view.findChild<QWidget *>(QStringLiteral("loginQrRetryTile")));

        view.resize(kWindow);
        view.show();
        QVERIFY(waitForPicture(view));
        QVERIFY(!view.findChild<QWidget *>(QStringLiteral("loginQrRetryTile")));
        ui::NetworkImage *first = picture(view);
        await(view.controller()->loadWechatQrCode());
        QVERIFY(waitForPicture(view));
        // Reloading reuses the same picture widget, and only one NetworkImage ever exists.
        QCOMPARE(picture(view), first);
        QCOMPARE(view.findChildren<ui::NetworkImage *>().size(), 1);
    }

    void phoneChecksAndCountdown()
    {
        scriptFixedQrCode();
        auto view = shownView();
        QVERIFY(waitForPicture(*view));
        auto *phone = child<QLineEdit>(*view, "loginPhoneInput");
        auto *code = child<QLineEdit>(*view, "loginCodeInput");
        auto *send = child<ui::Button>(*view, "loginSendCodeButton");
        auto *login = child<ui::Button>(*view, "loginButton");

        // Digits only, at most 11 and 6.
        QTest::keyClicks(phone, QStringLiteral("1a2345678901999"));
        // The letter is dropped and the rest is cut to 11 digits: 1a2345678901999 becomes
        // 12345678901.
        QCOMPARE(phone->text(), QStringLiteral("12345678901"));
        QTest::mouseClick(send, Qt::LeftButton);
        // That number starts with 12, so the send is refused on format.
        QCOMPARE(lastSnack(), QStringLiteral("请输入正确的手机号格式"));
        QTest::mouseClick(login, Qt::LeftButton);
        // With no code, the login is refused before the agreement is checked.
        QCOMPARE(lastSnack(), QStringLiteral("请输入手机号和验证码"));
        QCOMPARE(requestsTo(kSmsPath), size_t(0));

        phone->clear();
        QTest::keyClicks(phone, QString::fromLatin1(kPhone));
        QTest::mouseClick(send, Qt::LeftButton);
        // QTRY is needed because the send completes asynchronously before the countdown label
        // appears.
        QTRY_COMPARE(send->text(), QStringLiteral("60s 后重试"));
        QVERIFY(!send->isEnabled());
        QCOMPARE(lastSnack(), QStringLiteral("验证码已发送"));
        QCOMPARE(requestsTo(kSmsPath), size_t(1));

        // The box is unticked: the phone login is refused before any request.
        QTest::keyClicks(code, QStringLiteral("12x34567"));
        // The x is dropped and the input is cut to six digits: 12x34567 becomes 123456.
        QCOMPARE(code->text(), QStringLiteral("123456"));
        // The snack bar shown over this window, as it is over the app's.
        SnackBarHost::instance().attach(view.get());
        QTest::mouseClick(login, Qt::LeftButton);
        QCOMPARE(lastSnack(), QStringLiteral("请先阅读并同意《Miravel用户协议》"));
        QCOMPARE(requestsTo(kCheckLoginPath), size_t(0));
        // Focus is cleared so no focus frame or caret ends up in the screenshot.
        send->clearFocus();
        code->clearFocus();
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", "agreement_snack");
        SnackBarHost::instance().hideCurrent();
        // Returns the host to the hidden window, so the next screenshot shows no snack.
        SnackBarHost::instance().attach(&m_window);
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", "phone_countdown");
    }

    void phoneLoginWithTheCodeFromTheService()
    {
        auto view = shownView();
        QTRY_VERIFY(!view->controller()->isQrLoading());
        QTest::keyClicks(child<QLineEdit>(*view, "loginPhoneInput"), QString::fromLatin1(kPhone));
        QTest::mouseClick(child<ui::Button>(*view, "loginSendCodeButton"), Qt::LeftButton);
        QTRY_COMPARE(requestsTo(kSmsPath), size_t(1));
        QTRY_VERIFY(view->controller()->isCountingDown());
        QTest::keyClicks(child<QLineEdit>(*view, "loginCodeInput"), m_service->smsCodeFor(kPhone));
        // Ticking the real checkbox must reach the controller's agreed flag before login is
        // clicked.
        child<QCheckBox>(*view, "loginAgreementCheck")->click();
        QVERIFY(view->controller()->isAgreed());
        QTest::mouseClick(child<ui::Button>(*view, "loginButton"), Qt::LeftButton);
        QTRY_COMPARE(m_successes, 1);
        QVERIFY(logintest::storedToken().startsWith(QLatin1String("lt-")));
    }

    // The QR panel's other states: the code still loading, scanned on the
    // phone, cancelled there, confirmed and logging in, and a picture that
    // cannot be loaded.
    void qrStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("loading") << "qr_loading"
                                 << "打开手机微信扫码登录";
        QTest::newRow("scanned") << "qr_scanned"
                                 << "扫码成功，正在确认登录";
        QTest::newRow("cancelled") << "qr_cancelled"
                                   << "已取消登录，请重新扫码";
        QTest::newRow("logging in") << "qr_logging_in"
                                    << "登录中...";
        QTest::newRow("picture failed") << "qr_picture_failed"
                                        << "打开手机微信扫码登录";
    }
    void qrStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, statusLine);
        // Scripts the status reply with the given data for the polls of this row.
        const auto status = [this](const Json &data) {
            m_service->script(
                {{"path", kStatusPath.toStdString()}, {"times", 0}, {"body", {{"code", "10000"}, {"data", data}}}});
        };
        if (state == QLatin1String("qr_loading")) {
            // A 3 s delay keeps the screen in its loading state for the check and the screenshot.
            m_service->script({{"path", kQrPath.toStdString()},
                               {"delayMs", 3000},
                               {"body", {{"code", "10000"}, {"data", {{"webQrCode", "qr-late"}}}}}});
        } else if (state == QLatin1String("qr_picture_failed")) {
            // This address is not served, so the picture is built and then fails to load.
            const QString missing = m_service->baseUrl() + QStringLiteral("digitalUser/wechat/missing.png");
            m_service->script(
                {{"path", kQrPath.toStdString()},
                 {"body",
                  {{"code", "10000"},
                   {"data", {{"webQrCode", "qr-screenshot"}, {"webQrCodeUrl", missing.toStdString()}}}}}});
        } else {
            scriptFixedQrCode();
        }
        if (state == QLatin1String("qr_scanned"))
            status({{"webQrCodeStatus", "2"}});
        else if (state == QLatin1String("qr_cancelled"))
            status({{"webQrCodeStatus", "3"}});
        else if (state == QLatin1String("qr_logging_in")) {
            // A status with a phone starts the login, and the allow-login reply is held for 3 s so
            // the logging-in line stays up for the screenshot.
            status({{"webQrCodeStatus", "2"}, {"userPhone", kPhone}});
            m_service->script({{"path", kAllowLoginPath.toStdString()},
                               {"delayMs", 3000},
                               {"body", {{"code", "50000"}, {"msg", "稍后再试"}}}});
        }
        auto view = shownView();
        auto *line = child<QLabel>(*view, "loginQrStatus");
        if (state == QLatin1String("qr_loading")) {
            QVERIFY(view->controller()->isQrLoading());
        } else if (state == QLatin1String("qr_picture_failed")) {
            // The picture is built with the code's address.
            QTRY_VERIFY(picture(*view) && picture(*view)->state() == ui::NetworkImage::State::failed);
            QVERIFY(picture(*view)->isVisible());
        } else {
            QVERIFY(waitForPicture(*view));
        }
        QTRY_COMPARE(line->text(), statusLine);
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", state);
    }

    // While the code is on its way the button says so and takes no click.
    void sendingTheCode()
    {
        scriptFixedQrCode();
        // The SMS reply is held for 3 s, so the sending label can be checked and captured.
        m_service->script(
            {{"path", kSmsPath.toStdString()}, {"delayMs", 3000}, {"body", {{"code", "10000"}, {"data", nullptr}}}});
        auto view = shownView();
        QVERIFY(waitForPicture(*view));
        QTest::keyClicks(child<QLineEdit>(*view, "loginPhoneInput"), QString::fromLatin1(kPhone));
        auto *send = child<ui::Button>(*view, "loginSendCodeButton");
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE(send->text(), QStringLiteral("发送中..."));
        QVERIFY(!send->isEnabled());
        ORVANTA_VERIFY_SCREENSHOT(*view, kWindow, "login", "phone_sending");
        // The 10 s timeout covers the 3 s delay before the countdown label takes over.
        QTRY_VERIFY_WITH_TIMEOUT(send->text().endsWith(QStringLiteral("s 后重试")), 10000);
    }

    void agreementLinkOpensTheUserAgreement()
    {
        UrlCatcher catcher;
        // Routes QDesktopServices::openUrl for http URLs to catcher.open, so no browser starts.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        auto view = shownView();
        auto *link = child<QLabel>(*view, "loginAgreementLink");
        Q_EMIT link->linkActivated(QStringLiteral("agreement"));
        // Unset before the checks, so a failing QCOMPARE, which returns early, cannot leave the
        // handler in place for later cases.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(EnvConfig::userAgreementUrl())});
        // Opening the link must show no snack.
        QCOMPARE(lastSnack(), QString());
    }
};

ORVANTA_TEST_MAIN(TestLoginView)
#include "test_login_view.moc"
