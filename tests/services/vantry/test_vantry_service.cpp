// The model-access token service against the stand-in service (token
// endpoint) and the stand-in engine (model configuration, scheduler, turns).
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "services/gavrin_config/engine_config_test_support.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "services/vantry/vantry_service.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QRegularExpression>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using engineconfigtest::logText;
using engineconfigtest::startEngine;
using testsupport::await;

namespace {

constexpr char kLoginToken[] = "login-7c1f0e2d9b8a4635";
constexpr char kUserId[] = "u-1024";
const QString kTokenPath = QStringLiteral("/orvanta/v1/auth/token");

// Syncs Preferences first so pending writes reach the file, then returns the raw file bytes, or
// empty bytes if the file cannot be opened; tests search this text for keys and secrets that must
// not be stored there.
QByteArray settingsText()
{
    Preferences::sync();
    QFile file(Preferences::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keys come back in the order the map iterates them, so comparing the result with a fixed
// QStringList checks that order as well as the set of keys.
QStringList keysOf(const Json &map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Sends this process's standard output to a file until finish().
class StdoutCapture {
public:
    // Flushes stdout before redirecting, so output buffered earlier still goes to the real
    // console; the saved descriptor restores it later, and O_TRUNC makes the file hold only this
    // capture's output.
    StdoutCapture() : m_path(testsupport::processHome() + QStringLiteral("/stdout-capture.txt"))
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Restores stdout even when a failed QVERIFY returns from the test early.
    ~StdoutCapture() { finish(); }

    // Can be called more than once: m_saved is set to -1 after the first restore, so the
    // destructor's call after an explicit finish() only rereads the file.
    QByteArray finish()
    {
        if (m_saved >= 0) {
            // Flushes before restoring, so output still in the stdio buffer lands in the file and
            // not on the console.
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_path;
    // -1 means stdout is not redirected.
    int m_saved = -1;
};

// Counts the calls of a refresh callback.
struct Counter {
    int calls = 0;
    // The lambda captures this, so the Counter must outlive any refresh that may still call it.
    VantryService::Callback callback()
    {
        return [this]() -> QCoro::Task<> {
            ++calls;
            co_return;
        };
    }
};

} // namespace

class TestVantryService : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // One singleton is shared by every test, so init() and cleanup() reset its clock, stored
    // config and auto-refresh between tests.
    VantryService &m_vantry = VantryService::instance();

    size_t m_logStart = 0; // the stand-in's request log is never emptied

    // Token requests since the last mark.
    std::vector<Json> tokenRequests() const
    {
        // m_logStart is clamped to the log size, so a log shorter than the mark yields an empty
        // list instead of an iterator past the end.
        const std::vector<Json> all = m_service->requestsTo(kTokenPath);
        return std::vector<Json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_logStart, all.size())),
                                 all.end());
    }
    void markRequestLog() { m_logStart = m_service->requestsTo(kTokenPath).size(); }

    // Returns forceRefreshToken's result; with the default empty failure callback a refused
    // refresh calls nothing.
    QCoro::Task<bool> forceRefresh(Counter &refreshed, VantryService::Callback onRefreshFailed = {})
    {
        co_return co_await m_vantry.forceRefreshToken(QString::fromLatin1(kLoginToken), refreshed.callback(),
                                                      QString::fromLatin1(kUserId), std::move(onRefreshFailed));
    }

    QCoro::Task<> startRefresh(Counter &failed, Counter &refreshed)
    {
        // The failure callback comes before the refresh callback here, the reverse of
        // forceRefresh.
        co_await m_vantry.startAutoRefresh(QString::fromLatin1(kLoginToken), failed.callback(), refreshed.callback(),
                                           QString::fromLatin1(kUserId));
    }

    // done turns true only once startAutoRefresh has returned, which lets a test wait for the
    // first check to end while it holds the task.
    QCoro::Task<> startRefreshThenMark(Counter &failed, Counter &refreshed, bool &done)
    {
        co_await startRefresh(failed, refreshed);
        done = true;
    }

    // An absent secret reads as an empty QString.
    QString storedToken() { return await(SecretStore::read(secrets::vantryAuthToken)).value_or(QString()); }

private Q_SLOTS:
    void initTestCase()
    {
        engineconfigtest::useOwnKeyringEntries();
        gavrintest::enableTrace();
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl().toUtf8());
        await(SecretStore::write(secrets::token, QString::fromLatin1(kLoginToken)));
        Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
        m_vantry.setRefreshIntervalForTesting(std::chrono::milliseconds(50));
    }

    // Clears the service's stored config and any test clock, then marks the request log so
    // tokenRequests() counts only this test's requests.
    void init()
    {
        m_service->reset();
        m_vantry.setClockForTesting({});
        await(m_vantry.clearConfig());
        markRequestLog();
    }

    void cleanup()
    {
        // Nothing may tick or store into the next test, or read a finished test's clock.
        m_vantry.stopAutoRefresh();
        QVERIFY(QTest::qWaitFor([this] { return !m_vantry.isCheckRunning(); }, 30000));
        m_vantry.setClockForTesting({});
    }

    // Removes both secrets written during the run, then shuts down the client.
    void cleanupTestCase()
    {
        m_vantry.stopAutoRefresh();
        await(SecretStore::remove(secrets::vantryAuthToken));
        await(SecretStore::remove(secrets::token));
        await(GavrinClient::shutdown());
    }

    void requestCarriesLoginAndTraceId()
    {
        const VantryTokenResponse first =
            await(m_vantry.fetchToken(QString::fromLatin1(kLoginToken), QString::fromLatin1(kUserId)));
        QCOMPARE(first.code, 10000);
        (void)await(m_vantry.fetchToken(QString::fromLatin1(kLoginToken), QString::fromLatin1(kUserId)));

        const std::vector<Json> sent = tokenRequests();
        QCOMPARE(sent.size(), 2u);
        const Json &body = sent[0]["json"];
        // The body must carry exactly these four keys in this order.
        QCOMPARE(keysOf(body), (QStringList{"userId", "auth_info", "traceId", "timeStamp"}));
        QCOMPARE(body["userId"], kUserId);
        QCOMPARE(body["auth_info"], (Json{{"token", kLoginToken}}));
        QVERIFY(json::isInteger(body["timeStamp"]));
        QCOMPARE(sent[0]["headers"]["authorization"], std::string("Bearer ") + kLoginToken);
        QCOMPARE(sent[0]["sealed"], false);
        // A trace id is 16 lowercase hex characters, and each request gets a fresh one.
        static const QRegularExpression traceForm(QStringLiteral("^[0-9a-f]{16}$"));
        const QString trace = json::textAt(body, "traceId");
        QVERIFY2(traceForm.match(trace).hasMatch(), qPrintable(trace));
        QVERIFY(trace != json::textAt(sent[1]["json"], "traceId"));
    }

    // Across 200 ids (3200 characters) every id must be distinct and each of the 16 hex digits
    // must appear at least once.
    void traceIdsAreLowerHex()
    {
        static const QRegularExpression traceForm(QStringLiteral("^[0-9a-f]{16}$"));
        QSet<QString> seen;
        QSet<QChar> digits;
        for (int i = 0; i < 200; ++i) {
            const QString id = VantryService::generateTraceId();
            QVERIFY2(traceForm.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            for (QChar c : id)
                digits.insert(c);
        }
        QCOMPARE(seen.size(), 200);
        QCOMPARE(digits.size(), 16);
    }

    void tokenReplyParse_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The other rows hold the normalised form that tokenReplyParse() builds from the parsed
        // response.
        QTest::addColumn<QByteArray>("expected"); // empty: the parse fails

        // Entries with no modelId, an empty modelId, or that are not a map (the 7) are dropped,
        // while the duplicate "a" is kept, giving ["a","a","b"]. Icon URLs are trimmed; blank ones
        // are left out, and the second "a" with "" keeps the icon of the first. The first model's
        // maxTokens of 100 shows up in the expected form.
        QTest::newRow("full")
            << QByteArray(
                   R"({"code":10000,"message":"ok","data":{"authToken":"t","expireDuration":"7200","expiredAt":"2026-03-01 12:00:00","publicKey":"k",)"
                   R"("modelList":[{"modelId":"a","modelName":"A","modelIconUrl":" icons/a.png ","maxTokens":100},{"modelId":"a","modelIconUrl":""},{"modelName":"no id"},{"modelId":"","modelIconUrl":"icons/x.png"},7,{"modelId":"b","modelIconUrl":"  "}]}})")
            << QByteArray(
                   R"({"code":10000,"message":"ok","authToken":"t","expireDuration":"7200","expiredAt":"2026-03-01 12:00:00","publicKey":"k","models":["a","a","b"],"maxTokens":100,"icons":{"a":"icons/a.png"}})");
        // Without data the code is kept and every other field takes its default, with
        // expireDuration as the text "0".
        QTest::newRow("no data")
            << QByteArray(R"({"code":50005})")
            << QByteArray(
                   R"({"code":50005,"message":"","authToken":"","expireDuration":"0","expiredAt":"","publicKey":"","models":[],"icons":{}})");
        // A missing code becomes -1, and a data value that is not a map is read as empty.
        QTest::newRow("data not a map, no code")
            << QByteArray(R"({"msg":"x","data":[1]})")
            << QByteArray(
                   R"({"code":-1,"message":"","authToken":"","expireDuration":"0","expiredAt":"","publicKey":"","models":[],"icons":{}})");
        // A modelList that is not a list yields no models rather than an error.
        QTest::newRow("modelList not a list")
            << QByteArray(R"({"code":10000,"data":{"modelList":{"modelId":"a"}}})")
            << QByteArray(
                   R"({"code":10000,"message":"","authToken":"","expireDuration":"0","expiredAt":"","publicKey":"","models":[],"icons":{}})");
        // These rows show that a wrong type is rejected, not converted: a text code, a real
        // 10000.0, a numeric authToken, and a text contextWindow or maxTokens all make fromJson
        // throw std::invalid_argument.
        QTest::newRow("text code") << QByteArray(R"({"code":"10000","data":{}})") << QByteArray();
        QTest::newRow("real code") << QByteArray(R"({"code":10000.0})") << QByteArray();
        QTest::newRow("number token") << QByteArray(R"({"code":10000,"data":{"authToken":5}})") << QByteArray();
        QTest::newRow("text contextWindow")
            << QByteArray(R"({"code":10000,"data":{"modelList":[{"modelId":"a","contextWindow":"128k"}]}})")
            << QByteArray();
        QTest::newRow("text maxTokens")
            << QByteArray(R"({"code":10000,"data":{"modelList":[{"modelId":"a","maxTokens":"8192"}]}})")
            << QByteArray();
    }

    void tokenReplyParse()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        // Each row's reply is valid JSON, so the parse result is dereferenced without a check.
        const Json map = *json::parse(reply);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, VantryTokenResponse::fromJson(map));
            return;
        }
        const VantryTokenResponse r = VantryTokenResponse::fromJson(map);
        Json got{{"code", r.code},
                 {"message", json::toStd(r.message)},
                 {"authToken", json::toStd(r.authToken)},
                 {"expireDuration", json::toStd(r.expireDuration)},
                 {"expiredAt", json::toStd(r.expiredAt)},
                 {"publicKey", json::toStd(r.publicKey)},
                 {"models", Json::array()}};
        for (const GavrinModelDefinition &m : r.models)
            got["models"].push_back(json::toStd(m.id));
        // maxTokens is recorded only when it differs from 8192, so rows that leave it out expect
        // that value; "full" records its 100.
        if (!r.models.isEmpty() && r.models.front().maxTokens != 8192)
            got["maxTokens"] = r.models.front().maxTokens;
        got["icons"] = Json::object();
        for (auto it = r.modelIconUrls.cbegin(); it != r.modelIconUrls.cend(); ++it)
            got["icons"][json::toStd(it.key())] = json::toStd(it.value());
        // Both sides go through dumpString, so spacing in the expected text does not matter.
        QCOMPARE(json::dumpString(got), json::dumpString(*json::parse(expected)));
    }

    void replyLogLeavesTokensOut()
    {
        const std::string echoed = std::string("Bearer ") + kLoginToken;
        // The authToken appears at the top level, nested, deeper inside "session" and inside a
        // list. Its value is also copied under another key and embedded inside a string, and the
        // echoed Authorization header carries the login token. The logged reply must hide every
        // one of these, not only the authToken keys.
        m_service->script({{"path", kTokenPath.toStdString()},
                           {"body",
                            {{"code", 10000},
                             {"message", "success"},
                             {"authToken", "top-level-secret-1a"},
                             {"data",
                              {{"authToken", "nested-secret-2b"},
                               {"expiredAt", "2026-03-01 12:00:00"},
                               {"session", {{"authToken", "deep-secret-3c"}, {"copy", "nested-secret-2b"}}},
                               {"history", Json::array({"x nested-secret-2b y", {{"authToken", "listed-secret-4d"}}})},
                               {"echo", echoed},
                               {"modelList", Json::array({{{"modelId", "m1"}}})}}}}}});
        // Only log text written after this point is examined.
        const qsizetype logStart = logText().size();
        StdoutCapture capture;
        const VantryTokenResponse r =
            await(m_vantry.fetchToken(QString::fromLatin1(kLoginToken), QString::fromLatin1(kUserId)));
        // The capture is ended before any assertion, so the console text covers exactly this
        // fetch.
        const QByteArray console = capture.finish();
        QCOMPARE(r.authToken, QStringLiteral("nested-secret-2b"));

        const QByteArray log = logText().mid(logStart);
        const qsizetype at = log.indexOf("[Vantry] Token 响应: ");
        QVERIFY(at >= 0);
        // The reply line runs from its prefix to the next newline. It must keep non-secret fields
        // such as expiredAt and modelId while dropping every authToken key.
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        QVERIFY2(line.contains("\"expiredAt\":\"2026-03-01 12:00:00\"") && line.contains("\"modelId\":\"m1\""),
                 line.constData());
        QVERIFY(!line.contains("authToken"));
        for (const QByteArray &secret :
             {QByteArray("top-level-secret-1a"), QByteArray("nested-secret-2b"), QByteArray("deep-secret-3c"),
              QByteArray("listed-secret-4d"), QByteArray(kLoginToken)}) {
            QVERIFY2(!log.contains(secret), secret.constData());
            QVERIFY2(!console.contains(secret), secret.constData());
        }
        QVERIFY(log.contains("[Vantry] 请求 token, userId: u-1024"));
        // The reply stays on the console: the log file that goes out with
        // feedback never holds it.
        logger::flush();
        // A client log file that cannot be opened also passes.
        QFile file(AppLogger::clientLogFilePath());
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("[Vantry] Token 响应"));
    }

    void modelTokenOnlyInKeyring()
    {
        // The process id makes the token unique, so a match cannot come from an earlier run's
        // leftovers.
        const QString token = QStringLiteral("mt-keyring-only-%1").arg(QCoreApplication::applicationPid());
        m_service->setState({{"vantryAuthToken", token.toStdString()}});
        const qsizetype logStart = logText().size();
        StdoutCapture capture;
        Counter refreshed;
        QVERIFY(await(forceRefresh(refreshed)));
        QVERIFY(await(m_vantry.shouldRefreshToken()) == false);
        const QByteArray console = capture.finish();

        QCOMPARE(refreshed.calls, 1);
        QCOMPARE(storedToken(), token);
        const QByteArray settings = settingsText();
        // The settings file holds the expiry but neither the token nor the key name it would be
        // stored under, so the token lives only in the secret store.
        QVERIFY(settings.contains("vantry_expired_at"));
        QVERIFY(!settings.contains(token.toUtf8()));
        QVERIFY(!settings.contains("vantry_auth_token"));
        QVERIFY(!Preferences::contains(secrets::vantryAuthToken.key()));
        const QByteArray log = logText().mid(logStart);
        QVERIFY(log.contains("[Vantry] 模型配置已保存，过期时间: "));
        QVERIFY(!log.contains(token.toUtf8()));
        QVERIFY(!console.contains(token.toUtf8()));
        // The console still gets the reply line; the token is missing from it only through
        // redaction.
        QVERIFY(console.contains("[Vantry] Token 响应: "));

        // What the stand-in offered, as stored: definitions with the icon only where one was given.
        QCOMPARE(Preferences::get(prefs::vantryExpireDuration), QStringLiteral("7200"));
        QCOMPARE(Preferences::get(prefs::vantrySelectedModelId), QStringLiteral("orvanta-chat"));
        QVERIFY(Preferences::get(prefs::vantryPublicKey).startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----")));
        const Json models = *json::parse(Preferences::get(prefs::vantryModelList));
        QCOMPARE(models.size(), 2u);
        QCOMPARE(keysOf(models[0]), (QStringList{"id", "name", "reasoning", "input", "contextWindow", "maxTokens",
                                                 "temperature", "thinking", "modelIconUrl"}));
        QCOMPARE(models[0]["input"], Json::array({"text", "image"}));
        QVERIFY(!models[1].contains("modelIconUrl"));
    }

    void shouldRefreshToken_data()
    {
        // The clock in shouldRefreshToken() is fixed at 2026-03-01 12:00 local time, and a refresh
        // is due once the expiry is under an hour away: 59 minutes gives true and 61 gives false.
        QTest::addColumn<QString>("stored"); // empty: absent
        QTest::addColumn<bool>("refresh");
        QTest::newRow("absent") << "" << true;
        // An expiry that cannot be read as a date counts as due.
        QTest::newRow("not a date") << "next tuesday" << true;
        QTest::newRow("59 minutes ahead") << "2026-03-01 12:59:00" << true;
        QTest::newRow("61 minutes ahead") << "2026-03-01 13:01:00" << false;
        // The ISO form with a T and fractional seconds is read as well.
        QTest::newRow("61 minutes ahead, ISO form") << "2026-03-01T13:01:00.250" << false;
        QTest::newRow("passed") << "2026-03-01 11:00:00" << true;
        QTest::newRow("a day ahead") << "2026-03-02 12:00:00" << false;
        // A text naming its zone is read in that zone, not as local time.
        const QDateTime utcNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0)).toUTC();
        // The text ends with its zone, so reading it as local time would put it off by the local
        // UTC offset on any machine not running in UTC.
        QTest::newRow("59 minutes ahead, UTC") << utcNow.addSecs(59 * 60).toString(Qt::ISODate) << true;
        QTest::newRow("61 minutes ahead, UTC") << utcNow.addSecs(61 * 60).toString(Qt::ISODate) << false;
        // The same instant written with a +08:00 offset must give the same answer.
        QTest::newRow("61 minutes ahead, offset")
            << utcNow.addSecs(61 * 60).toOffsetFromUtc(8 * 3600).toString(Qt::ISODate) << false;
    }

    void shouldRefreshToken()
    {
        QFETCH(QString, stored);
        QFETCH(bool, refresh);
        m_vantry.setClockForTesting([] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0)); });
        // An empty row stores nothing, so the expiry stays absent as init() left it.
        if (!stored.isEmpty())
            Preferences::set(prefs::vantryExpiredAt, stored);
        QCOMPARE(await(m_vantry.shouldRefreshToken()), refresh);
    }

    void refreshFollowsTheExpiry()
    {
        // Both locals are captured by reference; cleanup() drops this clock before the test's
        // frame is gone.
        int clockReads = 0;
        qint64 shiftSecs = 0; // how far the clock runs ahead of the real time
        m_vantry.setClockForTesting([&] {
            ++clockReads;
            return QDateTime::currentDateTime().addSecs(shiftSecs);
        });

        // 59 minutes ahead: the next check fetches again.
        m_service->setState({{"vantryTokenTtlSeconds", 59 * 60}});
        Counter failed, refreshed;
        // startAutoRefresh returns after its first check, which made exactly one request.
        await(startRefresh(failed, refreshed));
        QCOMPARE(tokenRequests().size(), 1u);
        QVERIFY(m_vantry.isAutoRefreshRunning());
        QVERIFY(QTest::qWaitFor([&] { return tokenRequests().size() >= 2 && refreshed.calls >= 2; }, 10000));
        m_vantry.stopAutoRefresh();
        QVERIFY(!m_vantry.isAutoRefreshRunning());
        // A tick's check may still be on the wire; it must not count below.
        QVERIFY(QTest::qWaitFor([this] { return !m_vantry.isCheckRunning(); }, 10000));
        QCOMPARE(failed.calls, 0);

        // Two hours ahead: checks run but fetch nothing, until the clock passes the hour mark.
        await(m_vantry.clearConfig());
        markRequestLog();
        m_service->setState({{"vantryTokenTtlSeconds", 2 * 60 * 60}});
        Counter failed2, refreshed2;
        await(startRefresh(failed2, refreshed2));
        QCOMPARE(tokenRequests().size(), 1u);
        const int readsAfterStart = clockReads;
        // Three more clock reads show that ticks ran, and the request count staying at 1 shows
        // that they fetched nothing.
        QVERIFY(QTest::qWaitFor([&] { return clockReads >= readsAfterStart + 3; }, 10000));
        QCOMPARE(tokenRequests().size(), 1u);
        QCOMPARE(refreshed2.calls, 1);

        // Moving the clock 61 minutes ahead leaves the two-hour expiry 59 minutes away, under the
        // hour, so the next tick fetches.
        shiftSecs = 61 * 60;
        QVERIFY(QTest::qWaitFor([&] { return tokenRequests().size() >= 2; }, 10000));
        m_vantry.stopAutoRefresh();
    }

    void selectionFollowsTheOfferedModels()
    {
        Counter refreshed;
        Preferences::set(prefs::vantrySelectedModelId, QStringLiteral(" orvanta-reasoner "));
        QVERIFY(await(forceRefresh(refreshed)));
        QCOMPARE(Preferences::get(prefs::vantrySelectedModelId), QStringLiteral("orvanta-reasoner"));

        // Once the stored choice is no longer offered, the first offered model, "fresh", is
        // selected.
        m_service->setState({{"vantryModelList", Json::array({{{"modelId", "fresh"}}, {{"modelId", "other"}}})}});
        QVERIFY(await(forceRefresh(refreshed)));
        QCOMPARE(Preferences::get(prefs::vantrySelectedModelId), QStringLiteral("fresh"));

        // An empty offer removes the selection entirely and stores the list as "[]".
        m_service->setState({{"vantryModelList", Json::array()}});
        QVERIFY(await(forceRefresh(refreshed)));
        QVERIFY(!Preferences::contains(prefs::vantrySelectedModelId));
        QCOMPARE(Preferences::get(prefs::vantryModelList), QStringLiteral("[]"));
    }

    void refusedAndBrokenRepliesKeepTheStoredConfig()
    {
        Counter refreshed;
        QVERIFY(await(forceRefresh(refreshed)));
        const QString token = storedToken();
        const QString expiry = Preferences::get(prefs::vantryExpiredAt);
        const qsizetype logStart = logText().size();

        // A code the API client passes on is a refused refresh.
        m_service->script(
            {{"path", kTokenPath.toStdString()}, {"body", {{"code", 50005}, {"message", "账户受限"}}}, {"times", 2}});
        QVERIFY(!await(forceRefresh(refreshed))); // no failure callback: nothing is called
        Counter refreshFailed;
        QVERIFY(!await(forceRefresh(refreshed, refreshFailed.callback())));
        QCOMPARE(refreshFailed.calls, 1);

        // A text "code" and a text "maxTokens" fail the parse.
        m_service->script({{"path", kTokenPath.toStdString()},
                           {"body", {{"code", "10000"}, {"data", {{"authToken", "never-stored-1"}}}}}});
        QVERIFY(!await(forceRefresh(refreshed, refreshFailed.callback())));
        // From here on every reply carries a text maxTokens and cannot be parsed.
        m_service->setState({{"vantryAuthToken", "never-stored-2"},
                             {"vantryModelList", Json::array({{{"modelId", "a"}, {"maxTokens", "8192"}}})}});
        Counter failed;
        await(startRefresh(failed, refreshed)); // the stored expiry is far: nothing to do
        QCOMPARE(failed.calls, 0);
        // An expiry that cannot be read as a date forces a fetch on the next start, and that fetch
        // fails the parse, so failed reaches 1.
        Preferences::set(prefs::vantryExpiredAt, QStringLiteral("soon"));
        await(startRefresh(failed, refreshed));
        m_vantry.stopAutoRefresh();
        QCOMPARE(failed.calls, 1);
        QCOMPARE(refreshFailed.calls, 2);
        // The only successful refresh is the first one in this test.
        QCOMPARE(refreshed.calls, 1);

        // The token and expiry from the first refresh survive every failure; the expiry differs
        // only because the test set "soon" itself.
        QCOMPARE(storedToken(), token);
        QCOMPARE(Preferences::get(prefs::vantryExpiredAt), QStringLiteral("soon"));
        QVERIFY(expiry != QStringLiteral("soon"));
        // Each failure path leaves its own log line, the refused reply's message among them, and
        // no token from a rejected reply reaches the log.
        const QByteArray log = logText().mid(logStart);
        QVERIFY(log.contains("[Vantry] 强制刷新 token 失败: 账户受限"));
        QVERIFY(log.contains("[Vantry] 强制刷新 token 异常: "));
        QVERIFY(log.contains("[Vantry] 获取 token 失败: "));
        QVERIFY(log.contains("[Vantry] Token 刷新异常: "));
        QVERIFY(!log.contains("never-stored"));
    }

    // As at logout: a reply that lands after the stop stores nothing and calls
    // no callback, so a gone login's token never comes back.
    void stopDuringTheFirstCheckLeavesNoTimerAndStoresNothing()
    {
        // The 300 ms delay keeps the reply on the wire long enough to stop the refresh before it
        // arrives.
        m_service->script({{"path", kTokenPath.toStdString()},
                           {"body", {{"code", 10000}, {"data", {{"authToken", "late"}, {"expiredAt", "x"}}}}},
                           {"delayMs", 300}});
        Counter failed, refreshed;
        bool done = false;
        // The task stays held in running while the test waits on done.
        auto running = startRefreshThenMark(failed, refreshed, done);
        QVERIFY(QTest::qWaitFor([&] { return !tokenRequests().empty(); }, 5000));
        m_vantry.stopAutoRefresh();
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QCOMPARE(refreshed.calls, 0);
        QCOMPARE(failed.calls, 0);
        QVERIFY(!m_vantry.isAutoRefreshRunning());
        QCOMPARE(storedToken(), QString());
        QVERIFY(!Preferences::contains(prefs::vantryExpiredAt));
    }

    void clearConfigRemovesEverything()
    {
        Counter failed, refreshed;
        // A key the service does not own must survive clearConfig.
        Preferences::setValue(QStringLiteral("unrelated"), 1);
        await(startRefresh(failed, refreshed));
        QVERIFY(m_vantry.isAutoRefreshRunning());
        QVERIFY(!storedToken().isEmpty());

        await(m_vantry.clearConfig());
        // clearConfig also stops auto-refresh.
        QVERIFY(!m_vantry.isAutoRefreshRunning());
        QCOMPARE(await(SecretStore::read(secrets::vantryAuthToken)), std::nullopt);
        for (const PreferenceKey<QString> &key :
             {prefs::vantryExpiredAt, prefs::vantryExpireDuration, prefs::vantryModelList, prefs::vantrySelectedModelId,
              prefs::vantryPublicKey})
            QVERIFY2(!Preferences::contains(key), key.name);
        QVERIFY(Preferences::contains(QStringLiteral("unrelated")));
    }

    void refreshedModelsReachTheEngine()
    {
        QVERIFY(startEngine());
        ProviderScope::current().reset();
        // The empty id and the repeated "law-pro" are dropped before the list reaches the engine,
        // and the first "law-pro" keeps its name. The 2 is removed from input, and the fractional
        // contextWindow is sent as 32768.
        m_service->setState(
            {{"vantryModelList",
              Json::array({{{"modelId", "law-pro"}, {"modelName", "法律专业版"}, {"contextWindow", 32768.9}},
                           {{"modelId", ""}, {"modelName", "empty"}},
                           {{"modelId", "law-pro"}, {"modelName", "repeat"}},
                           {{"modelId", "law-lite"}, {"input", Json::array({"text", 2, "image"})}}})}});
        // Traced-call counts are taken before the refresh, so only the calls it causes are
        // compared.
        const qsizetype configsBefore = gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config")).size();
        const qsizetype startsBefore = gavrintest::tracedCalls(QStringLiteral("gavrin_automation_start")).size();

        // What the root view does after each successful refresh.
        bool configured = false;
        const VantryService::Callback onRefreshed = [&configured]() -> QCoro::Task<> {
            configured = co_await refreshGavrinConfigProvider().value()();
            co_await gavrinAutomationStartProvider().value()();
        };
        QVERIFY(await(
            m_vantry.forceRefreshToken(QString::fromLatin1(kLoginToken), onRefreshed, QString::fromLatin1(kUserId))));
        QVERIFY(configured);

        const QList<Json> configs = gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config"));
        QCOMPARE(configs.size(), configsBefore + 2); // the refresh, then the scheduler's first application
        const Json sent = configs.last()["args"]["modelProvider"];
        QVERIFY(json::textAt(sent, "baseUrl").endsWith(QStringLiteral("/orvanta/v1")));
        QCOMPARE(json::textAt(sent, "baseUrl"), m_service->baseUrl() + QStringLiteral("orvanta/v1"));
        QCOMPARE(sent["timeout"], 30);
        QVERIFY(!sent.contains("extra"));
        QCOMPARE(sent["models"].size(), 2u);
        QCOMPARE(sent["models"][0]["id"], "law-pro");
        QCOMPARE(sent["models"][0]["name"], "法律专业版");
        QCOMPARE(sent["models"][0]["contextWindow"], 32768);
        QCOMPARE(sent["models"][1]["id"], "law-lite");
        QCOMPARE(sent["models"][1]["input"], Json::array({"text", "image"}));
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_automation_start")).size(), startsBefore + 1);

        // A turn asks for the selected model by its engine string.
        const std::optional<QString> model = await(loadGavrinRuntimeModel());
        // init() cleared the selection, so the first offered model, "law-pro", is used, prefixed
        // for the engine.
        QCOMPARE(model.value_or(QString()), QStringLiteral("openai-compatible/law-pro"));
        const GavrinAgentResponse reply =
            await(GavrinClient::instance().sessionProcessMessage(QStringLiteral("你好"), *model, QString()));
        QCOMPARE(reply.status, QStringLiteral("completed"));
        const QList<Json> turns = gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message"));
        QVERIFY(!turns.isEmpty());
        QCOMPARE(turns.last()["args"]["model"], "openai-compatible/law-pro");
    }

    void textMaxTokensConfiguresNothing()
    {
        QVERIFY(startEngine());
        Counter refreshed;
        // A stored model token has to exist first so that only the bad model list is at fault
        // below.
        QVERIFY(await(forceRefresh(refreshed))); // a stored model token first
        const qsizetype configsBefore = gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config")).size();

        // From the service: the reply is refused as a whole and nothing changes.
        m_service->setState({{"vantryModelList", Json::array({{{"modelId", "a"}, {"maxTokens", "8192"}}})}});
        bool configured = false;
        const VantryService::Callback apply = [&configured]() -> QCoro::Task<> {
            configured = co_await refreshGavrinConfigProvider().value()();
        };
        QVERIFY(
            !await(m_vantry.forceRefreshToken(QString::fromLatin1(kLoginToken), apply, QString::fromLatin1(kUserId))));

        // Stored: the model list does not parse, and no configuration is sent.
        Preferences::set(prefs::vantryModelList, QStringLiteral(R"([{"id":"a"},{"id":"b","maxTokens":"8192"}])"));
        const qsizetype logStart = logText().size();
        QVERIFY(!await(refreshGavrinConfigProvider().value()()));
        QVERIFY(!configured);
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config")).size(), configsBefore);
        QVERIFY(logText().mid(logStart).contains("[GavrinProvider] 解析模型列表失败: "));
    }
};

ORVANTA_TEST_MAIN(TestVantryService)
#include "test_vantry_service.moc"
