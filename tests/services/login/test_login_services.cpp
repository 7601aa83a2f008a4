// The login and user services and the two login steps, against the stand-in
// service reached as 127.0.0.1 (sealed bodies on every login path).
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "features/auth/services/login_session.h"
#include "services/login/login_service.h"
#include "support/async_wait.h"
#include "support/login_test_support.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <memory>

using namespace logintest;
using testsupport::await;

namespace {

// Wraps the given data text in a success envelope with code 10000; the text is parsed with
// Json::parse, which throws if it is not valid JSON.
Json loginReply(const char *data) { return Json{{"code", "10000"}, {"msg", "ok"}, {"data", Json::parse(data)}}; }

// Runs the request to completion and returns the RequestException message, or an empty string on
// success. Other exception types are not caught and fail the test.
QString failureText(QCoro::Task<Json> task)
{
    try {
        await(std::move(task));
    } catch (const RequestException &e) {
        return e.message;
    }
    return QString();
}

// Like failureText, but for tasks without a result. It catches any std::exception and returns
// what() decoded as UTF-8.
QString failureOf(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Builds a JSON object from the pairs in the given order. The signed-params check depends on that
// order being kept in the output.
Json params(std::initializer_list<std::pair<const char *, Json>> members)
{
    Json out = Json::object();
    for (const auto &[k, v] : members)
        out[k] = v;
    return out;
}

} // namespace

class TestLoginServices : public QObject {
    Q_OBJECT

    std::unique_ptr<logintest::LoginStandin> m_service;

    // The request body as the service logged it after opening it, under json, or an empty object
    // when no such member was logged.
    static Json opened(const Json &logged) { return logged.value("json", Json::object()); }
    // Nothing from a login may remain: no token in the credential store, and neither token_type
    // nor user_info in the preferences.
    void expectNothingStored()
    {
        QCOMPARE(storedToken(), QString());
        QVERIFY(!Preferences::contains(QStringLiteral("token_type")));
        QVERIFY(!Preferences::contains(QStringLiteral("user_info")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One service process serves every test, and init calls startCase on it before each test.
        m_service = std::make_unique<logintest::LoginStandin>();
        QVERIFY(m_service->isRunning());
    }

    void init()
    {
        m_service->startCase();
        // Unsetting the variable makes the client sign with dev-sms-sign-key-0123456789, the key
        // the tests compute digests with. standinRefusesBadSmsRequests sets a different key
        // temporarily.
        qunsetenv("ORVANTA_SMS_SIGN_KEY");
    }

    void smsSignatureIsTheKeyedDigestOfTheSentFields()
    {
        // Digest computed independently for "orvanta-desktop|13800138000|1700000000123".
        const Json signedParams =
            LoginService::signSmsParams(params({{"extra", 1}, {"userPhone", 13800138000LL}, {"tail", "x"}}),
                                        1700000000123LL, QStringLiteral("dev-sms-sign-key-0123456789"));
        QCOMPARE(json::dumpString(signedParams),
                 QStringLiteral(R"({"extra":1,"userPhone":"13800138000","tail":"x","clientId":"orvanta-desktop",)"
                                R"("clientTimestamp":1700000000123,)"
                                R"("clientSign":"7d3abc8207a7ce127e37d7f2a4347182a6981d44e50639150bbb0622c1cf0cac"})"));
    }

    void smsRequestIsSealedSignedAndAccepted()
    {
        // The signed timestamp must fall between the times read before and after the call. The
        // signature is recomputed here as hex HMAC-SHA256 of clientId|phone|timestamp with the
        // default key.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        await(LoginService::instance().fetchSendCodeOrvanta(params({{"userPhone", kPhone}})));
        const auto sent = m_service->arrivedAt(kSmsPath);
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent[0]["sealed"].get<bool>());
        const Json body = opened(sent[0]);
        const qint64 ms = body["clientTimestamp"].get<qint64>();
        QVERIFY(ms >= before && ms <= QDateTime::currentMSecsSinceEpoch());
        const QByteArray expected = QMessageAuthenticationCode::hash(
                                        QByteArray("orvanta-desktop|") + kPhone + '|' + QByteArray::number(ms),
                                        QByteArrayLiteral("dev-sms-sign-key-0123456789"), QCryptographicHash::Sha256)
                                        .toHex();
        QCOMPARE(json::textAt(body, "clientSign").toLatin1(), expected);
        // The service exposes the six-character code it issued for the phone, which is how the
        // tests learn the code without a real SMS.
        QCOMPARE(m_service->smsCodeFor(kPhone).size(), 6);
    }

    // Two refusals: a request signed with another key, and a request ten minutes old. Neither
    // leaves a code issued for the phone.
    void standinRefusesBadSmsRequests()
    {
        // Another key than the service's.
        qputenv("ORVANTA_SMS_SIGN_KEY", "another-signing-key-0000000");
        QCOMPARE(failureText(LoginService::instance().fetchSendCodeOrvanta(params({{"userPhone", kPhone}}))),
                 QStringLiteral("签名校验失败"));
        // Restored before the stale case so that only the age of that request is wrong.
        qunsetenv("ORVANTA_SMS_SIGN_KEY");
        // A correctly signed but stale request.
        const qint64 stale = QDateTime::currentMSecsSinceEpoch() - 10 * 60 * 1000;
        Json body = Json::object();
        // Signed with the right key but a timestamp 600000 ms in the past. It is posted directly
        // through Request with a hand-built data wrapper, because fetchSendCodeOrvanta would stamp
        // the current time.
        body["data"] = LoginService::signSmsParams(params({{"userPhone", kPhone}}), stale,
                                                   QStringLiteral("dev-sms-sign-key-0123456789"));
        QCOMPARE(failureText(Request::instance().post(kSmsPath, body, RequestConfig{false})),
                 QStringLiteral("请求已过期"));
        QCOMPARE(m_service->smsCodeFor(kPhone), QString());
    }

    void phoneLoginChecksCodeExpiryAndAttempts()
    {
        // Walks one phone through every case: no code requested yet, a wrong code, the right code
        // used once, the attempt limit, and expiry.
        auto login = [](const QString &code) {
            return LoginService::instance().fetchAccountLogin(
                params({{"userPhone", kPhone}, {"verificationCode", json::toStd(code)}}));
        };
        QCOMPARE(failureText(login(QStringLiteral("123456"))), QStringLiteral("请先获取验证码"));

        await(LoginService::instance().fetchSendCodeOrvanta(params({{"userPhone", kPhone}})));
        const QString code = m_service->smsCodeFor(kPhone);
        // The wrong code is chosen so that it can never equal the real one.
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        QCOMPARE(failureText(login(wrong)), QStringLiteral("验证码错误"));
        const Json reply = await(login(code));
        QCOMPARE(json::textAt(reply["data"], "tokenType"), QStringLiteral("Bearer"));
        QVERIFY(!json::textAt(reply["data"], "token").isEmpty());
        // A successful login consumes the code, so reusing it is reported the same way as never
        // having requested one.
        QCOMPARE(failureText(login(code)), QStringLiteral("请先获取验证码")); // used once

        // With a limit of 2, the second wrong try invalidates the code, so even the right code
        // then fails as not requested.
        m_service->setState({{"loginSmsMaxAttempts", 2}});
        await(LoginService::instance().fetchSendCodeOrvanta(params({{"userPhone", kPhone}})));
        const QString second = m_service->smsCodeFor(kPhone);
        const QString wrong2 = second == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        QCOMPARE(failureText(login(wrong2)), QStringLiteral("验证码错误"));
        QCOMPARE(failureText(login(wrong2)), QStringLiteral("验证码错误次数过多，请重新获取"));
        QCOMPARE(failureText(login(second)), QStringLiteral("请先获取验证码"));

        // A TTL of zero makes the freshly issued code expire at once.
        m_service->setState({{"loginSmsTtlSeconds", 0}});
        await(LoginService::instance().fetchSendCodeOrvanta(params({{"userPhone", kPhone}})));
        QCOMPARE(failureText(login(m_service->smsCodeFor(kPhone))), QStringLiteral("验证码已过期，请重新获取"));
    }

    void qrTokenOnlyForTheConfirmedCodeAndPhoneOnce()
    {
        const Json qr = await(LoginService::instance().fetchWechatQRCode());
        const std::string id = qr["data"]["webQrCode"].get<std::string>();
        auto allow = [&id](const char *phone) {
            return LoginService::instance().allowLogin(params({{"userPhone", phone}, {"webQrCode", id}}));
        };
        // Before the code is confirmed, allowLogin gives no token.
        QCOMPARE(failureText(allow(kPhone)), QStringLiteral("二维码未确认或已使用"));
        // The control endpoint confirms the QR code for kPhone; the status call then reports state
        // 2 and that phone.
        m_service->control(QStringLiteral("/__control/login/qr"), {{"action", "confirm"}, {"userPhone", kPhone}});
        const Json status = await(LoginService::instance().fetchWechatLoginStatus(params({{"webQrCode", id}})));
        QCOMPARE(json::textAt(status["data"], "webQrCodeStatus"), QStringLiteral("2"));
        QCOMPARE(json::textAt(status["data"], "userPhone"), QString::fromLatin1(kPhone));
        // A different phone cannot use the confirmed code. The confirming phone gets a token once,
        // and a second try fails.
        QCOMPARE(failureText(allow("13900139000")), QStringLiteral("二维码未确认或已使用"));
        QVERIFY(!json::textAt(await(allow(kPhone))["data"], "token").isEmpty());
        QCOMPARE(failureText(allow(kPhone)), QStringLiteral("二维码未确认或已使用"));

        // The picture is a PNG served for the code.
        const QUrl picture(QString::fromStdString(qr["data"]["webQrCodeUrl"].get<std::string>()));
        // The picture URL's path and query are requested straight from the service. The leading
        // \x89PNG bytes are the PNG file signature.
        const auto png = m_service->send("GET", picture.path() + QLatin1Char('?') + picture.query());
        QCOMPARE(png.status, 200);
        QVERIFY(png.body.startsWith("\x89PNG"));
    }

    void readLoginToken_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("token");
        // When tokenType and token are both present they are used, and accessToken is ignored.
        QTest::newRow("type and token win over accessToken")
            << R"({"tokenType":"Bearer","token":"t1","accessToken":"Other t2"})"
            << "Bearer"
            << "t1";
        // An accessToken with no type word is taken as a Bearer token, trimmed.
        QTest::newRow("bare accessToken is a Bearer token") << R"({"accessToken":" abc "})"
                                                            << "Bearer"
                                                            << "abc";
        // With a type word, accessToken splits on runs of blanks into type and token.
        QTest::newRow("typed accessToken with blanks") << R"({"accessToken":"  Token    xyz  "})"
                                                       << "Token"
                                                       << "xyz";
        // When only a type is given, accessToken supplies both parts, and its type Mac replaces
        // Bearer.
        QTest::newRow("accessToken completes a lone type") << R"({"tokenType":"Bearer","accessToken":"Mac q"})"
                                                           << "Mac"
                                                           << "q";
        QTest::newRow("numeric token as digits") << R"({"tokenType":"Bearer","token":123456})"
                                                 << "Bearer"
                                                 << "123456";
        QTest::newRow("type alone") << R"({"tokenType":"Bearer"})"
                                    << "Bearer"
                                    << "";
        // null means the reply has no data member at all, and both results are empty.
        QTest::newRow("no data") << "null"
                                 << ""
                                 << "";
        // A blank accessToken is ignored: token t is used and the type stays empty.
        QTest::newRow("empty accessToken") << R"({"token":"t","accessToken":"  "})"
                                           << ""
                                           << "t";
    }
    void readLoginToken()
    {
        QFETCH(QString, data);
        QFETCH(QString, type);
        QFETCH(QString, token);
        Json reply = Json{{"code", "10000"}};
        const Json parsed = *json::parse(data);
        // The data member is added only when the row is not null, matching the absent-data case in
        // persistLoginResponse.
        if (!parsed.is_null())
            reply["data"] = parsed;
        const auto read = login_session::readLoginToken(reply);
        QCOMPARE(read.type, type);
        QCOMPARE(read.token, token);
    }

    void persistStoresTokenInTheCredentialStoreOnly()
    {
        // The token is kept only in the credential store. token_type is a preference, but the
        // settings file on disk must not contain the token text.
        await(login_session::persistLoginResponse(loginReply(R"({"accessToken":"Bearer tok-5c0a9d"})")));
        QCOMPARE(storedToken(), QStringLiteral("tok-5c0a9d"));
        QCOMPARE(Preferences::string(QStringLiteral("token_type")), QStringLiteral("Bearer"));
        // The profile was fetched with the new header and stored whole.
        const auto info = m_service->arrivedAt(kUserInfoPath);
        QCOMPARE(info.size(), size_t(1));
        QCOMPARE(header(info[0], "authorization"), QStringLiteral("Bearer tok-5c0a9d"));
        const auto stored = json::parse(Preferences::string(QStringLiteral("user_info")));
        QVERIFY(stored);
        QCOMPARE(json::textAt(*stored, "code"), QStringLiteral("10000"));
        QCOMPARE(json::textAt((*stored)["data"], "userId"), QStringLiteral("u-00000000"));
        // sync writes the preferences to the file, so the raw-byte search below sees the current
        // contents.
        Preferences::sync();
        QFile settings(Preferences::filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("tok-5c0a9d"));
    }

    void replyWithoutUsableTokenStoresNothing_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("no data") << "null";
        QTest::newRow("type alone") << R"({"tokenType":"Bearer"})";
        QTest::newRow("blank accessToken") << R"({"accessToken":"   "})";
    }
    // A reply without a usable token fails with the missing-credential message before any profile
    // request. Nothing is stored, and later calls carry no Authorization header.
    void replyWithoutUsableTokenStoresNothing()
    {
        QFETCH(QString, data);
        Json reply = Json{{"code", "10000"}};
        if (data != QLatin1String("null"))
            reply["data"] = *json::parse(data);
        QCOMPARE(failureOf(login_session::persistLoginResponse(reply)), QStringLiteral("登录凭证缺失，请重试"));
        QVERIFY(m_service->arrivedAt(kUserInfoPath).empty());
        expectNothingStored();
        QCOMPARE(authorizationSentNow(*m_service), QString());
    }

    void failedProfileLeavesNothingAndRollbackDropsTheHeader()
    {
        // A scripted error on the profile call makes persist fail with that message. Nothing is
        // stored, but the header set before the profile call stays until rollbackLoginSession
        // clears it.
        m_service->scriptReply(kUserInfoPath, {{"code", "50001"}, {"msg", "用户服务繁忙"}});
        QCOMPARE(failureOf(login_session::persistLoginResponse(loginReply(R"({"tokenType":"Bearer","token":"t9"})"))),
                 QStringLiteral("用户服务繁忙"));
        expectNothingStored();
        QCOMPARE(authorizationSentNow(*m_service), QStringLiteral("Bearer t9")); // set before the profile call
        await(login_session::rollbackLoginSession());
        QCOMPARE(authorizationSentNow(*m_service), QString());
        // Rollback writes is_logged_in as false instead of removing the key, so both the value and
        // the key's presence are checked.
        QCOMPARE(Preferences::value(QStringLiteral("is_logged_in")).toBool(), false);
        QVERIFY(Preferences::contains(QStringLiteral("is_logged_in")));
    }

    void logOutSendsAnEmptyBodyAndRevokesTheToken()
    {
        // Logout is sealed and carries the session's header. Its opened body holds only timeStamp.
        await(login_session::persistLoginResponse(loginReply(R"({"tokenType":"Bearer","token":"lt-gone"})")));
        await(LoginService::instance().logOut());
        const auto sent = m_service->arrivedAt(QStringLiteral("/digitalUser/logOut"));
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent[0]["sealed"].get<bool>());
        const Json body = opened(sent[0]);
        QCOMPARE(body.size(), 1u); // only the time stamp: no "data" wrapper, no members
        QVERIFY(body.contains("timeStamp"));
        QCOMPARE(header(sent[0], "authorization"), QStringLiteral("Bearer lt-gone"));
    }

    void everyLoginPathArrivesSealed()
    {
        await(LoginService::instance().fetchWechatQRCode());
        const Json qr = await(LoginService::instance().fetchWechatQRCode());
        const Json id = qr["data"]["webQrCode"];
        await(LoginService::instance().fetchWechatLoginStatus(params({{"webQrCode", id}})));
        // Marking the code expired makes the next status read report state 4.
        await(LoginService::instance().updateWechatStatusByExpired(params({{"webQrCode", id}})));
        QCOMPARE(
            json::textAt(await(LoginService::instance().fetchWechatLoginStatus(params({{"webQrCode", id}})))["data"],
                         "webQrCodeStatus"),
            QStringLiteral("4"));
        for (const Json &r : m_service->requests()) {
            // Paths starting with /__ are control calls made by the test, and non-POST requests
            // such as the PNG fetch are skipped.
            if (r.value("path", std::string()).rfind("/__", 0) == 0 || r.value("method", std::string()) != "POST")
                continue;
            // Parsing without exceptions: a body that is not JSON becomes a discarded value that
            // fails the check, and the path is shown as the message.
            const Json wire = Json::parse(r["body"].get<std::string>(), nullptr, false);
            QVERIFY2(wire.is_object() && wire.size() == 1 && wire.contains("requestData"),
                     r["path"].get<std::string>().c_str());
        }
    }
};

ORVANTA_TEST_MAIN(TestLoginServices)
#include "test_login_services.moc"
