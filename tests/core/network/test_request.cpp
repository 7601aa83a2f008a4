/*
 * Exercises the Request singleton against a scripted HTTP service process started with the same
 * AES key as the client. It covers body preparation and stamping, sealing of listed paths on
 * production bases, opening of sealed replies, reply normalisation, the Authorization header and
 * its redirect rule, and the unauthorized handler running once. It also covers multipart upload,
 * transport failures and preconnection. init records where the service's request log stands, so
 * arrivedAt sees only the current test's requests. logsCarryNoSecrets checks the console log and
 * relies on running after every other test function.
 */
#include "core/logging/app_logger.h"
#include "core/network/body_encryption.h"
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/next_signal.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

using testsupport::await;

namespace {

// The same key is passed to the service at start, so each side can open what the other sealed.
constexpr char kKey[] = "0123456789abcdef";
constexpr char kToken[] = "tok-9f8e7d6c5b4a";
constexpr char kPhone[] = "13812345678";
// Appears only inside reply bodies; logsCarryNoSecrets checks it never reaches the log.
constexpr char kReplySecret[] = "reply-secret-5e1d";
// Sealed under kKey (openssl enc -aes-128-ecb): "hello", and {"a":1} under another key.
constexpr char kSealedHello[] = "Z0x+8454yr2c7JwSWCOmOQ==";
constexpr char kSealedUnderOtherKey[] = "inY6q3mqemPPUffAO94bqQ==";

// Unlike the downloader test's helper, success yields nullopt, so QVERIFY(failure) asserts the
// call threw E; exceptions of other types propagate.
template <typename E>
std::optional<E> failureOf(QCoro::Task<Json> task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

QString header(const Json &logged, const char *name)
{
    // A request without a headers object is looked up in an empty object, so an absent header
    // reads as an empty string.
    return json::textAt(logged.value("headers", Json::object()), name);
}

// A gate the unauthorized handler waits at until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Resumes a handler suspended in nextSignal on this gate.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

} // namespace

class TestRequest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // Size of the service's request log right after init's reset, since the log keeps requests
    // from earlier test functions.
    size_t m_logStart = 0;
    // Counts runs of the unauthorized handler installed in init; most tests assert it stays 0.
    int m_handlerRuns = 0;

    void useBase(const QString &host) { qputenv("ORVANTA_API_BASE", m_service->baseUrl(host).toUtf8()); }
    // mid(1) drops the path's leading slash because the base URL already ends with one.
    QString url(const QString &host, const QString &path) const { return m_service->baseUrl(host) + path.mid(1); }

    // The token goes to the secret store and the type to preferences; Request reads both afresh
    // for each request, as authorizationHeader shows.
    void storeLogin(const QString &token = QString::fromLatin1(kToken))
    {
        await(SecretStore::write(secrets::token, token));
        Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
    }

    // Requests that reached the stand-in during this test function.
    std::vector<Json> arrivedAt(const QString &path) const { return m_service->requestsTo(path, m_logStart); }

    // Replies are served once by default; callers pass -1 where the same reply must serve repeated
    // calls.
    void script(const QString &path, const Json &body, int status = 200, int times = 1)
    {
        m_service->script({{"path", path.toStdString()}, {"status", status}, {"body", body}, {"times", times}});
    }
    // With seal false the service returns the text as it stands, even to a sealed request, so a
    // test can hand in its own ciphertext or text that will not open.
    void scriptText(const QString &path, const QString &text)
    {
        m_service->script({{"path", path.toStdString()}, {"bodyText", text.toStdString()}, {"seal", false}});
    }

    // Points the API base at `server` and preconnects: the connection it accepted, or null.
    static std::unique_ptr<QTcpSocket> preconnectTo(QTcpServer &server, const QString &scheme)
    {
        // Without a port Qt picks a free one, which serverPort reports for the API base.
        if (!server.listen(QHostAddress::LocalHost))
            return nullptr;
        qputenv("ORVANTA_API_BASE", QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(server.serverPort()).toUtf8());
        // preconnect uses the API base set just above, so its connection goes to this server.
        Request::instance().preconnect();
        // Waits up to 5 s for the connection; null then makes the caller's QVERIFY fail.
        if (!QTest::qWaitFor([&server] { return server.hasPendingConnections(); }, 5000))
            return nullptr;
        return std::unique_ptr<QTcpSocket>(server.nextPendingConnection());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The client reads the key from the environment; the service receives the same key through
        // --aes-key.
        qputenv("ORVANTA_AES_KEY", kKey);
        m_service = std::make_unique<testsupport::StandinServiceProcess>(
            QStringList{QStringLiteral("--aes-key"), QString::fromLatin1(kKey)});
        QVERIFY(m_service->isRunning());
    }

    void init()
    {
        m_service->reset();
        // Taken after reset, so requests left by earlier test functions are excluded.
        m_logStart = m_service->requests().size();
        await(SecretStore::remove(secrets::token));
        Preferences::remove(prefs::tokenType);
        // Clears any default token an earlier test set.
        Request::instance().setAuthToken(QString(), QString());
        m_handlerRuns = 0;
        // Replaces any handler an earlier test installed, such as the gated or throwing ones in
        // http403LogsOutOnce.
        Request::instance().setOnUnauthorized([this]() -> QCoro::Task<> {
            ++m_handlerRuns;
            co_return;
        });
        useBase(QStringLiteral("localhost"));
    }

    void sealedBodyWithLoopbackAddress()
    {
        useBase(QStringLiteral("127.0.0.1"));
        const QString path = QStringLiteral("/orvanta/digitalUser/sendSms");
        const Json envelope = Json::parse(R"({"code":"10000","msg":"ok","data":{"sent":true,"note":"短信"}})");
        script(path, envelope); // sealed by the stand-in because the request was

        const Json reply = await(Request::instance().post(path, {{"data", {{"userPhone", kPhone}}}}));
        // The client opened the sealed reply, so the caller sees the envelope exactly as scripted.
        QCOMPARE(json::dumpString(reply), json::dumpString(envelope));

        const auto arrived = arrivedAt(path);
        QCOMPARE(arrived.size(), size_t(1));
        // The wire body is a single requestData string; the data wrapper and the phone number
        // travel only inside it.
        const Json wire = Json::parse(arrived[0]["body"].get<std::string>());
        QCOMPARE(wire.size(), 1u);
        QVERIFY(wire["requestData"].is_string());
        QVERIFY(arrived[0]["sealed"].get<bool>());
        const QString opened = decryptBody(QString::fromStdString(wire["requestData"].get<std::string>()));
        QCOMPARE(opened, QString::fromStdString(arrived[0]["opened"].get<std::string>()));
        // The opened text is compact JSON with userPhone first and a 13-digit millisecond
        // timeStamp appended last.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\{\"userPhone\":\"%1\",\"timeStamp\":\\d{13}\\}$").arg(kPhone))
                     .match(opened)
                     .hasMatch(),
                 qPrintable(opened));
    }

    void standinSealsRepliesToSealedRequests()
    {
        // The reply of a sealed call is the bare Base64 text of the sealed envelope.
        const QString path = QStringLiteral("/digitalUser/getUserInfo");
        script(path, {{"code", "10000"}, {"data", {{"name", "张三"}}}});
        // Sealed directly with bodyAesEncrypt and sent without Request, so this checks the service
        // alone.
        const Json sealedBody = bodyAesEncrypt({{"k", "v"}}, true);
        const auto raw = m_service->send("POST", path, json::dump(sealedBody));
        QCOMPARE(raw.status, 200);
        // The raw reply is bare Base64, so it does not parse as JSON.
        QVERIFY(!json::parse(raw.body));
        QCOMPARE(decryptBody(QString::fromLatin1(raw.body)),
                 QStringLiteral(R"({"code":"10000","data":{"name":"张三"}})"));

        // A requestData that does not open under the key is refused.
        const auto refused = m_service->send("POST", path, R"({"requestData":"AAAA"})");
        // A requestData of three decoded bytes cannot be opened, and the service answers with its
        // refusal code instead.
        QCOMPARE(json::textAt(*json::parse(refused.body), "code"), QStringLiteral("40001"));
    }

    void clientOpensSealedReplies()
    {
        useBase(QStringLiteral("127.0.0.1"));
        const QString path = QStringLiteral("/v2/legalSearch/getAllLegalContent"); // listed path inside a longer one
        const Json envelope = {{"code", 10000}, {"data", {{"z", 1}, {"a", kReplySecret}}}};
        // The test seals the reply itself, and scriptText keeps the service from sealing it again,
        // so the client must open exactly this text.
        scriptText(path, encryptBody(envelope));
        storeLogin();
        const Json reply = await(Request::instance().post(path, {{"data", {{"id", 7}}}}));
        // Key order z before a survives sealing and opening.
        QCOMPARE(json::dumpString(reply), json::dumpString(envelope));
        QVERIFY(arrivedAt(path).at(0)["sealed"].get<bool>());
    }

    void plainBodyWithLocalhost()
    {
        const QString path = QStringLiteral("/orvanta/digitalUser/sendSms");
        script(path, {{"code", "10000"}, {"msg", "ok"}});
        const Json reply = await(Request::instance().post(path, {{"data", {{"userPhone", kPhone}}}}));
        // On localhost the same listed path goes plain.
        QCOMPARE(json::textAt(reply, "code"), QStringLiteral("10000"));

        const auto arrived = arrivedAt(path);
        QCOMPARE(arrived.size(), size_t(1));
        QVERIFY(!arrived[0]["sealed"].get<bool>());
        const Json wire = Json::parse(arrived[0]["body"].get<std::string>());
        // Exactly two fields: the data wrapper is unwrapped to userPhone and a timeStamp is
        // appended.
        QCOMPARE(wire.size(), 2u);
        QCOMPARE(wire.begin().key(), std::string("userPhone"));
        QCOMPARE(wire["userPhone"].get<std::string>(), std::string(kPhone));
        QVERIFY(wire["timeStamp"].is_number_integer());
    }

    void bodyPreparation_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sent"); // "timeStamp":0 stands for the stamp
        // notime is removed from the body but does not suppress the stamp.
        QTest::newRow("data unwrapped, notime dropped") << R"({"notime":true,"data":{"b":1,"a":"x"}})"
                                                        << R"({"b":1,"a":"x","timeStamp":0})";
        QTest::newRow("notime without data") << R"({"q":"文书","notime":1})"
                                             << R"({"q":"文书","timeStamp":0})";
        QTest::newRow("existing stamp overwritten in place") << R"({"timeStamp":5,"k":"v"})"
                                                             << R"({"timeStamp":0,"k":"v"})";
        QTest::newRow("empty map") << R"({})"
                                   << R"({"timeStamp":0})";
        // A list under data is sent unchanged and unstamped; only an object gets timeStamp.
        QTest::newRow("list under data goes as it is") << R"({"data":[1,2]})"
                                                       << R"([1,2])";
        // A null under data is stamped as if it were an empty object.
        QTest::newRow("null under data is stamped") << R"({"data":null})"
                                                    << R"({"timeStamp":0})";
    }
    void bodyPreparation()
    {
        QFETCH(QString, body);
        QFETCH(QString, sent);
        const QString path = QStringLiteral("/orvanta/test/prepare");
        script(path, {{"code", "10000"}});
        // needAuth is false, so these calls need no stored login.
        await(Request::instance().post(path, *json::parse(body), RequestConfig{false}));

        const auto arrived = arrivedAt(path);
        QCOMPARE(arrived.size(), size_t(1));
        QCOMPARE(header(arrived[0], "content-type"), QStringLiteral("application/json"));
        QCOMPARE(header(arrived[0], "x-client-type"), QStringLiteral("desktop"));
        Json wire = Json::parse(arrived[0]["body"].get<std::string>());
        // After checking the stamp, it is set to 0 so each row compares exactly against its
        // expected text.
        if (wire.is_object() && wire.contains("timeStamp")) {
            QVERIFY(wire["timeStamp"].is_number_integer());
            // A millisecond epoch value, far above any count in seconds, so a stamp in seconds
            // would fail here.
            QVERIFY(wire["timeStamp"].get<qint64>() > 1'600'000'000'000);
            wire["timeStamp"] = 0;
        }
        QCOMPARE(json::dumpString(wire), sent);
    }

    void normalisation_data()
    {
        QTest::addColumn<QString>("replyText");
        QTest::addColumn<QString>("result"); // empty: the call fails
        QTest::addColumn<QString>("error");
        // Replies that are not objects, and an empty body, are wrapped as data under code "10000".
        QTest::newRow("list") << "[1,2]"
                              << R"({"code":"10000","data":[1,2]})"
                              << "";
        QTest::newRow("text") << "plain text"
                              << R"({"code":"10000","data":"plain text"})"
                              << "";
        QTest::newRow("empty body") << ""
                                    << R"({"code":"10000","data":""})"
                                    << "";
        // Object replies with a numeric 10000, an empty code, no code, or a null code beside
        // status "10000" come back unchanged.
        QTest::newRow("numeric 10000") << R"({"code":10000,"data":{"k":"v"}})"
                                       << R"({"code":10000,"data":{"k":"v"}})"
                                       << "";
        QTest::newRow("empty code") << R"({"code":"","data":1})"
                                    << R"({"code":"","data":1})"
                                    << "";
        QTest::newRow("no code") << R"({"data":1})"
                                 << R"({"data":1})"
                                 << "";
        QTest::newRow("null code, status 10000") << R"({"code":null,"status":"10000"})"
                                                 << R"({"code":null,"status":"10000"})"
                                                 << "";
        // Codes such as 403 or 50006 inside an HTTP 200 reply are not errors here; the caller
        // reads them.
        QTest::newRow("code 403 in a 200 reply") << R"({"code":"403","msg":"无权限"})"
                                                 << R"({"code":"403","msg":"无权限"})"
                                                 << "";
        QTest::newRow("code 50006 read by the caller") << R"({"code":"50006","msg":"m"})"
                                                       << R"({"code":"50006","msg":"m"})"
                                                       << "";
        // Error rows: the call throws RequestException whose message is taken from msg, then
        // message, then a fixed default.
        QTest::newRow("500 with message") << R"({"code":500,"message":"x"})"
                                          << ""
                                          << "x";
        QTest::newRow("msg before message") << R"({"code":"500","msg":"m","message":"x"})"
                                            << ""
                                            << "m";
        // With no code, the status field decides, and with neither text the fixed default message
        // is used.
        QTest::newRow("status 10001 without texts") << R"({"status":10001})"
                                                    << ""
                                                    << "请求失败";
        // A null msg is skipped, so message supplies the text.
        QTest::newRow("null msg falls back") << R"({"code":"1","msg":null,"message":"y"})"
                                             << ""
                                             << "y";
    }
    void normalisation()
    {
        QFETCH(QString, replyText);
        QFETCH(QString, result);
        QFETCH(QString, error);
        const QString path = QStringLiteral("/orvanta/test/reply");
        m_service->script({{"path", json::toStd(path)}, {"bodyText", json::toStd(replyText)}});
        if (result.isEmpty()) {
            // An empty body is sent; the expected error message is compared exactly.
            const auto failure = failureOf<RequestException>(Request::instance().post(path, {}, RequestConfig{false}));
            QVERIFY(failure);
            QCOMPARE(failure->message, error);
        } else {
            const Json reply = await(Request::instance().post(path, {}, RequestConfig{false}));
            QCOMPARE(json::dumpString(reply), result);
        }
        // Only an HTTP 403 logs out; a following round trip lets a queued handler run.
        script(QStringLiteral("/orvanta/test/after"), {{"code", "10000"}});
        await(Request::instance().post(QStringLiteral("/orvanta/test/after"), {}, RequestConfig{false}));
        // No reply in this table may run the handler, whatever its code.
        QCOMPARE(m_handlerRuns, 0);
    }

    void sealedReplyThatCannotBeOpenedFails_data()
    {
        QTest::addColumn<QString>("replyText");
        QTest::newRow("not Base64") << "garbled!!";
        QTest::newRow("not a whole block") << "AAAA";
        QTest::newRow("sealed under another key") << kSealedUnderOtherKey;
        // Opens under the key but to text that is not JSON, and still gives the same decryption
        // failure.
        QTest::newRow("opens to text that is not JSON") << kSealedHello;
    }
    void sealedReplyThatCannotBeOpenedFails()
    {
        QFETCH(QString, replyText);
        useBase(QStringLiteral("127.0.0.1"));
        const QString path = QStringLiteral("/digitalUser/getUserInfo");
        scriptText(path, replyText);
        const auto failure = failureOf<RequestException>(Request::instance().post(path, {}, RequestConfig{false}));
        QVERIFY(failure);
        // All four rows fail with one fixed message, which logsCarryNoSecrets later finds in the
        // log with its URL.
        QCOMPARE(failure->message, QStringLiteral("响应解密失败"));
    }

    void emptySealedReplyPassesThrough()
    {
        useBase(QStringLiteral("127.0.0.1"));
        const QString path = QStringLiteral("/digitalUser/getUserInfo");
        // An empty reply on a sealed path is not a decryption failure; it is wrapped like any
        // plain empty body.
        scriptText(path, QString());
        const Json reply = await(Request::instance().post(path, {}, RequestConfig{false}));
        QCOMPARE(json::dumpString(reply), QStringLiteral(R"({"code":"10000","data":""})"));
    }

    void withoutStoredLoginNothingIsSent()
    {
        const QString path = QStringLiteral("/orvanta/skills/list");
        // A default token alone does not satisfy a call that needs a login; the call is refused
        // locally.
        Request::instance().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("default-only"));
        const auto failure = failureOf<HttpClientException>(Request::instance().post(path));
        QVERIFY(failure);
        // The refusal carries status 403 and a fixed expiry body, and the service receives
        // nothing.
        QCOMPARE(failure->message, QStringLiteral("登录失效"));
        QCOMPARE(failure->statusCode, 403);
        QCOMPARE(json::dumpString(failure->responseBody),
                 QStringLiteral(R"({"status":"403","msg":"登录已过期","success":false})"));
        QVERIFY(arrivedAt(path).empty());

        // The upload needs a login as well.
        MultipartForm form;
        form.addField(QStringLiteral("businessType"), QStringLiteral("feedback"));
        // upload is refused in the same way when no login is stored.
        QVERIFY(failureOf<HttpClientException>(Request::instance().upload(form)));
        QVERIFY(arrivedAt(Request::uploadPath()).empty());

        // The refusal does not log out.
        script(QStringLiteral("/orvanta/test/after"), {{"code", "10000"}});
        await(Request::instance().post(QStringLiteral("/orvanta/test/after"), {}, RequestConfig{false}));
        // A local refusal never runs the unauthorized handler.
        QCOMPARE(m_handlerRuns, 0);
    }

    void authorizationHeader()
    {
        const QString path = QStringLiteral("/digitalUser/getUserInfo");
        // Served any number of times, since sendOnce posts here repeatedly.
        script(path, {{"code", "10000"}}, 200, -1);
        const auto sendOnce = [&](RequestConfig config) {
            await(Request::instance().post(path, {}, config));
            return header(arrivedAt(path).back(), "authorization");
        };

        // needAuth false without a login: sent, without Authorization.
        QCOMPARE(sendOnce(RequestConfig{false}), QString());
        QCOMPARE(header(arrivedAt(path).back(), "x-client-type"), QStringLiteral("desktop"));
        // A public path goes without a login even with the default config.
        script(QStringLiteral("/digitalUser/wechat/generateQrCode"), {{"code", "10000"}});
        await(Request::instance().post(QStringLiteral("/digitalUser/wechat/generateQrCode")));
        QCOMPARE(arrivedAt(QStringLiteral("/digitalUser/wechat/generateQrCode")).size(), size_t(1));

        // The default header applies while nothing is stored; a blank half removes it.
        Request::instance().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("default-token"));
        QCOMPARE(sendOnce(RequestConfig{false}), QStringLiteral("Bearer default-token"));
        // A blank token removes the header entirely rather than sending the type alone.
        Request::instance().setAuthToken(QStringLiteral("Bearer"), QString());
        QCOMPARE(sendOnce(RequestConfig{false}), QString());

        // The stored login is read afresh for every request and wins over the default.
        Request::instance().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("default-token"));
        storeLogin();
        // The stored login wins over the default token.
        QCOMPARE(sendOnce(RequestConfig{}), QStringLiteral("Bearer ") + QLatin1String(kToken));
        storeLogin(QStringLiteral("second-token"));
        // A new stored token is used at once, so nothing is cached between requests.
        QCOMPARE(sendOnce(RequestConfig{}), QStringLiteral("Bearer second-token"));
    }

    void http403LogsOutOnce()
    {
        storeLogin();
        Gate gate;
        // This handler stays suspended until the gate opens, which keeps isHandlingUnauthorized
        // true meanwhile.
        Request::instance().setOnUnauthorized([this, &gate]() -> QCoro::Task<> {
            ++m_handlerRuns;
            co_await nextSignal(&gate, &Gate::opened);
        });
        const QString path = QStringLiteral("/orvanta/test/expired");
        // Three HTTP 403 replies, one for each concurrent call.
        script(path, {{"code", "401"}}, 403, 3);

        const auto threeCalls = [&]() -> QCoro::Task<std::vector<Json>> {
            // Tasks start at once: the three requests are in flight together.
            auto a = Request::instance().post(path);
            auto b = Request::instance().post(path);
            auto c = Request::instance().post(path);
            std::vector<Json> replies;
            replies.push_back(co_await std::move(a));
            replies.push_back(co_await std::move(b));
            replies.push_back(co_await std::move(c));
            co_return replies;
        };
        const std::vector<Json> replies = await(threeCalls());
        // Each caller receives the fixed expiry body instead of an exception.
        for (const Json &reply : replies)
            QCOMPARE(json::dumpString(reply), QStringLiteral(R"({"status":"403","msg":"登录已过期","success":false})"));
        QCOMPARE(arrivedAt(path).size(), size_t(3));
        // Three concurrent 403 replies run the handler only once.
        QTRY_COMPARE(m_handlerRuns, 1);
        QVERIFY(Request::instance().isHandlingUnauthorized());

        gate.open();
        QTRY_VERIFY(!Request::instance().isHandlingUnauthorized());
        // Opening the gate clears the flag without running the handler again.
        QCOMPARE(m_handlerRuns, 1);

        // A handler that fails still clears the flag, so a later expiry runs it again.
        Request::instance().setOnUnauthorized([this]() -> QCoro::Task<> {
            ++m_handlerRuns;
            throw std::runtime_error("handler failed");
            // The co_return makes the lambda a coroutine, so the throw happens inside the task the
            // handler returns.
            co_return;
        });
        script(path, {{"code", "401"}}, 403);
        await(Request::instance().post(path));
        QTRY_COMPARE(m_handlerRuns, 2);
        QTRY_VERIFY(!Request::instance().isHandlingUnauthorized());
        // triggerUnauthorized runs the handler without a request; a third run shows the throw left
        // the flag cleared.
        Request::instance().triggerUnauthorized();
        QTRY_COMPARE(m_handlerRuns, 3);
    }

    // A 403 ends only the login its call carried: a late one to a call made
    // with an earlier login, or to a call made without one, ends nothing.
    void a403EndsOnlyTheLoginItCarried()
    {
        const QString path = QStringLiteral("/orvanta/test/late");
        storeLogin(QStringLiteral("earlier-token"));
        m_service->script(
            {{"path", json::toStd(path)}, {"status", 403}, {"body", {{"code", "401"}}}, {"delayMs", 800}});
        auto late = Request::instance().post(path);
        // Once the request has arrived it has gone out with earlier-token, so the newer login is
        // stored only afterwards.
        QTRY_COMPARE(arrivedAt(path).size(), size_t(1));
        storeLogin(QStringLiteral("newer-token"));
        // The late 403 still yields the expiry body to its caller, but it must not end the newer
        // login, as checked below.
        QCOMPARE(json::dumpString(await(std::move(late))),
                 QStringLiteral(R"({"status":"403","msg":"登录已过期","success":false})"));

        await(SecretStore::remove(secrets::token));
        script(path, {{"code", "401"}}, 403);
        // A 403 on a call made without any login ends nothing either.
        await(Request::instance().post(path, {}, RequestConfig{false}));
        // A following round trip lets a queued handler run.
        script(QStringLiteral("/orvanta/test/after"), {{"code", "10000"}});
        await(Request::instance().post(QStringLiteral("/orvanta/test/after"), {}, RequestConfig{false}));
        // Gives a queued handler time to run before the count is checked.
        QTest::qWait(100);
        QCOMPARE(m_handlerRuns, 0);

        // The stored login's own 403 ends it.
        storeLogin(QStringLiteral("newer-token"));
        script(path, {{"code", "401"}}, 403);
        await(Request::instance().post(path));
        // A 403 on a call that carried the current stored login runs the handler.
        QTRY_COMPARE(m_handlerRuns, 1);
    }

    void multipartUpload()
    {
        useBase(QStringLiteral("127.0.0.1")); // production: still neither stamped nor sealed
        storeLogin();
        script(Request::uploadPath(), {{"code", "10000"}, {"msg", "ok"}, {"data", "files/k1"}});
        QByteArray content("line one\nline two\n");
        // A NUL byte and bytes 0xFF 0xFE show the file part is sent byte for byte, checked through
        // its SHA-256.
        content.append('\0').append("\xff\xfe", 2);
        MultipartForm form;
        form.addField(QStringLiteral("businessType"), QStringLiteral("feedback"));
        form.addField(QStringLiteral("folderName"), QStringLiteral("日志"));
        form.addFile(QStringLiteral("file"), QStringLiteral("报告.log"), content, "text/plain");

        const Json reply = await(Request::instance().upload(form));
        QCOMPARE(json::textAt(reply, "data"), QStringLiteral("files/k1"));

        const auto arrived = arrivedAt(Request::uploadPath());
        QCOMPARE(arrived.size(), size_t(1));
        QVERIFY(header(arrived[0], "content-type").startsWith(QStringLiteral("multipart/form-data")));
        QCOMPARE(header(arrived[0], "authorization"), QStringLiteral("Bearer ") + QLatin1String(kToken));
        // The upload path is not sealed even though the base counts as production.
        QVERIFY(!arrived[0]["sealed"].get<bool>());
        const Json &parts = arrived[0]["form"];
        // The parts arrive in the order they were added: two fields, then the file.
        QCOMPARE(parts.size(), 3u);
        QCOMPARE(json::dumpString(parts[0]), QStringLiteral(R"({"name":"businessType","value":"feedback"})"));
        QCOMPARE(json::dumpString(parts[1]), QStringLiteral(R"({"name":"folderName","value":"日志"})"));
        QCOMPARE(json::textAt(parts[2], "name"), QStringLiteral("file"));
        QCOMPARE(json::textAt(parts[2], "fileName"), QStringLiteral("报告.log"));
        QCOMPARE(json::textAt(parts[2], "contentType"), QStringLiteral("text/plain"));
        QCOMPARE(json::textAt(parts[2], "sha256"),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        // Nothing is stamped into the multipart body.
        QVERIFY(!QString::fromStdString(arrived[0]["body"].get<std::string>()).contains(QStringLiteral("timeStamp")));
    }

    void transportFailures()
    {
        storeLogin();
        const QString path = QStringLiteral("/orvanta/test/broken");
        // An HTTP 500 fails with HttpClientException BadResponse carrying the status, not with a
        // RequestException.
        script(path, {{"code", "500"}, {"msg", kReplySecret}}, 500);
        auto failure = failureOf<HttpClientException>(Request::instance().post(path));
        QVERIFY(failure);
        QCOMPARE(failure->kind, HttpClientException::Kind::BadResponse);
        QCOMPARE(failure->statusCode, 500);

        // Nothing answers on this loopback port, so the call fails with ConnectionError.
        qputenv("ORVANTA_API_BASE", "http://127.0.0.1:1/");
        failure = failureOf<HttpClientException>(Request::instance().post(path));
        QVERIFY(failure);
        QCOMPARE(failure->kind, HttpClientException::Kind::ConnectionError);
        // Neither a bad status nor a failed connection runs the handler.
        QCOMPARE(m_handlerRuns, 0);
    }

    // The connection opened ahead of time carries the first call: no second
    // connection is made for it.
    void preconnectedConnectionCarriesTheFirstCall()
    {
        QTcpServer server;
        std::unique_ptr<QTcpSocket> socket = preconnectTo(server, QStringLiteral("http"));
        QVERIFY(socket);
        QTest::qWait(50);
        QCOMPARE(socket->bytesAvailable(), 0); // nothing is sent until a call is made

        QCoro::Task<Json> call = Request::instance().post(QStringLiteral("/orvanta/test/first"), Json::object(),
                                                          RequestConfig{.needAuth = false});
        QTRY_VERIFY(socket->bytesAvailable() > 0);
        QVERIFY(socket->readAll().startsWith("POST /orvanta/test/first"));
        // No second connection was opened; the call reused the preconnected socket.
        QVERIFY(!server.hasPendingConnections());
        // Content-Length 29 is the exact length of the JSON body that follows.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 29\r\n\r\n"
                      "{\"code\":10000,\"data\":{\"a\":1}}");
        const Json reply = await(std::move(call));
        QCOMPARE(reply["data"]["a"].get<int>(), 1);
    }

    // Over TLS the connection still opens ahead of the first call, its
    // handshake begun.
    void preconnectOverTlsOpensTheConnection()
    {
        QTcpServer server;
        std::unique_ptr<QTcpSocket> socket = preconnectTo(server, QStringLiteral("https"));
        QVERIFY(socket);
        QTRY_VERIFY(socket->bytesAvailable() > 0);
        QCOMPARE(socket->read(1), QByteArray(1, '\x16')); // a TLS handshake record: the client's hello
    }

    void authorizationNeverFollowsAnotherHost()
    {
        useBase(QStringLiteral("127.0.0.1"));
        storeLogin();
        const QString moved = QStringLiteral("/orvanta/test/moved");
        const QString target = QStringLiteral("/orvanta/test/target");
        // Served any number of times, since both redirect checks below point here.
        script(target, {{"code", "10000"}}, 200, -1);
        // Redirects to localhost, which names the same service under another host.
        m_service->script({{"path", json::toStd(moved)},
                           {"status", 307},
                           {"headers", {{"Location", json::toStd(url(QStringLiteral("localhost"), target))}}},
                           {"times", -1}});
        // A redirect to another host makes the call fail, so the stored token never reaches the
        // target.
        QVERIFY(failureOf<HttpClientException>(Request::instance().post(moved)));
        QCOMPARE(arrivedAt(moved).size(), size_t(1));
        QVERIFY(arrivedAt(target).empty());

        // The same host may redirect, and keeps the login.
        m_service->script({{"path", "/orvanta/test/same"},
                           {"status", 307},
                           {"headers", {{"Location", json::toStd(url(QStringLiteral("127.0.0.1"), target))}}}});
        await(Request::instance().post(QStringLiteral("/orvanta/test/same")));
        // A redirect within the same host is followed, and the Authorization header goes with it.
        QCOMPARE(header(arrivedAt(target).at(0), "authorization"), QStringLiteral("Bearer ") + QLatin1String(kToken));
    }

    // Runs last: every call above has written its lines by now.
    void logsCarryNoSecrets()
    {
        // consoleLog returns the console output of the whole run, including lines from earlier
        // test functions.
        const QString log = QString::fromUtf8(testsupport::consoleLog());
        QVERIFY(log.contains(
            QStringLiteral("[HTTP] POST http://127.0.0.1:%1/orvanta/digitalUser/sendSms").arg(m_service->port())));
        QVERIFY(log.contains(QStringLiteral("[HTTP] RESPONSE POST ")));
        QVERIFY(log.contains(QStringLiteral("[HTTP] ERROR POST ")));
        QVERIFY(log.contains(
            QStringLiteral("[HTTP] 响应解密失败 http://127.0.0.1:%1/digitalUser/getUserInfo").arg(m_service->port())));
        // The header name and token type are also banned, so no header line may be logged at all,
        // and requestData must never appear.
        for (const char *secret : {kToken, "second-token", "default-token", kPhone, kReplySecret, kKey, "requestData",
                                   "Authorization", "Bearer"})
            QVERIFY2(!log.contains(QLatin1String(secret)), secret);
    }

    void cleanupTestCase()
    {
        // Removes the stored token so the run leaves no login behind in the secret store.
        await(SecretStore::remove(secrets::token));
        qunsetenv("ORVANTA_API_BASE");
        qunsetenv("ORVANTA_AES_KEY");
    }
};

ORVANTA_TEST_MAIN(TestRequest)
#include "test_request.moc"
