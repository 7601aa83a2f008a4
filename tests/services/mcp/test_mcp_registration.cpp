/*
 * Checks which service configurations McpService hands to the Gavrin client, reading them back
 * from the client's trace of gavrin_mcp_register_service calls. registrations() rebuilds each
 * traced call's serviceConfig with the call's status added as __status, and newRegistrations()
 * moves the m_seen cursor so each slot sees only what it caused. The slots run in order and share
 * state: the stored login token, the GAVRIN_STANDIN_REFUSE_MCP variable naming the service whose
 * registrations the slots expect to fail, and the services McpService remembers as registered.
 */
#include "core/storage/secret_store.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "mcp_test_client.h"
#include "services/mcp/mcp_service.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>

using testsupport::await;

namespace {
// Written as the login token so that the logs can be searched for it.
const char kLoginToken[] = "login-token-for-registration";

QList<Json> registrations()
{
    QList<Json> out;
    for (const Json &call : gavrintest::tracedCalls(QStringLiteral("gavrin_mcp_register_service"))) {
        const Json *args = json::find(call, "args");
        const Json *config = args ? json::find(*args, "serviceConfig") : nullptr;
        if (config) {
            // A config traced as a JSON string is parsed, and one that fails to parse becomes an
            // empty Json; a missing status reads as 0.
            Json entry = config->is_string() ? json::parse(json::text(*config)).value_or(Json()) : *config;
            entry["__status"] = call.value("status", 0);
            out.append(entry);
        }
    }
    return out;
}

QStringList names(const QList<Json> &list)
{
    QStringList out;
    for (const Json &j : list)
        out << json::textAt(j, "name");
    return out;
}
} // namespace

class TestMcpRegistration : public QObject {
    Q_OBJECT
private:
    // Count of traced registrations already handed out by newRegistrations.
    qsizetype m_seen = 0;
    // The registrations since the last call.
    QList<Json> newRegistrations()
    {
        const QList<Json> all = registrations();
        const QList<Json> fresh = all.mid(m_seen);
        m_seen = all.size();
        return fresh;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With this base, each remote service is expected at the base, then orvanta/mcp/, then its
        // name.
        qputenv("ORVANTA_API_BASE", "https://api.example.test/");
        qputenv("GAVRIN_STANDIN_REFUSE_MCP", "docWriting");
        gavrintest::enableTrace();
        const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(base);
        QVERIFY(await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))));
        // Retries wait in steps of 100 ms, short enough for the suite yet long enough for
        // oneRunAtATime to catch a run between attempts.
        McpService::instance().setRetryDelayUnitForTesting(std::chrono::milliseconds(100));
        // There is no login token at the start, which nothingWithoutALogin relies on.
        await(SecretStore::remove(secrets::token));
    }

    void localServerRegisteredWithItsAddress()
    {
        QVERIFY(await(McpService::instance().startAndRegister(GavrinClient::instance())));
        const QList<Json> sent = newRegistrations();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(json::textAt(sent[0], "name"), QStringLiteral("orvanta"));
        // The trace cuts the query (the access key) off the address.
        QCOMPARE(json::textAt(sent[0], "url"), *McpService::instance().sseUri() + QStringLiteral("?***"));
        QCOMPARE(sent[0]["timeout"].get<int>(), 30);
        QVERIFY(!sent[0].contains("auth_token"));
        // The dumped object begins with its name key.
        QCOMPARE(json::dump(sent[0]).left(8), QByteArray(R"({"name":)"));
    }

    void nothingWithoutALogin()
    {
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        QVERIFY(newRegistrations().isEmpty());
        QVERIFY(!McpService::instance().isRemoteRegistrationRunning());
    }

    void remoteServicesInOrderWithRetries()
    {
        await(SecretStore::write(secrets::token, QLatin1String(kLoginToken)));
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        const QList<Json> sent = newRegistrations();
        // docWriting is refused and tried three times, while every other service succeeds on its
        // first attempt, so there are nine calls in all.
        QCOMPARE(names(sent), (QStringList{"factorSearch", "contractReview", "docWriting", "docWriting", "docWriting",
                                           "caseSearch", "legalConsult", "omniparser", "expertConsult"}));
        const QMap<QString, int> timeouts{{"factorSearch", 30}, {"contractReview", 600}, {"docWriting", 30},
                                          {"caseSearch", 30},   {"legalConsult", 300},   {"omniparser", 30},
                                          {"expertConsult", 30}};
        for (const Json &config : sent) {
            const QString name = json::textAt(config, "name");
            QCOMPARE(json::textAt(config, "url"), QStringLiteral("https://api.example.test/orvanta/mcp/") + name);
            QCOMPARE(config["timeout"].get<int>(), timeouts.value(name));
            QCOMPARE(json::textAt(config, "auth_token"), QStringLiteral("***")); // present, and never traced
            // A refused call is traced with status -1 and an accepted one with 0.
            QCOMPARE(config["__status"].get<int>(), name == QLatin1String("docWriting") ? -1 : 0);
        }
        // Six of the seven services are remembered; the refused one is not.
        QCOMPARE(McpService::instance().registeredRemoteServices().size(), 6);
        QVERIFY(!McpService::instance().isRemoteRegistrationRunning());
        // One line per attempt; the login token is never written out.
        const QString log = QString::fromUtf8(mcptest::logText());
        for (int attempt = 1; attempt <= 3; ++attempt)
            QVERIFY(log.contains(QStringLiteral("[MCP] 注册远程服务 docWriting => 失败（第 %1/3 次）").arg(attempt)));
        QVERIFY(!log.contains(QStringLiteral("[MCP] 注册远程服务 docWriting => 失败（第 4/3 次）")));
        QVERIFY(log.contains(QStringLiteral("[MCP] 注册远程服务 factorSearch => 成功（第 1 次）")));
        QVERIFY(log.contains(QStringLiteral("[MCP] 注册远程服务 caseSearch => 成功（第 1 次）")));
        QVERIFY(!log.contains(QLatin1String(kLoginToken)));

        // The next refresh sends only what is missing.
        qunsetenv("GAVRIN_STANDIN_REFUSE_MCP");
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        // Only docWriting is sent, now that it is no longer refused.
        QCOMPARE(names(newRegistrations()), QStringList{"docWriting"});
        // All registered: nothing is sent.
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        QVERIFY(newRegistrations().isEmpty());
    }

    void oneRunAtATime()
    {
        McpService::instance().resetRemoteRegistration();
        qputenv("GAVRIN_STANDIN_REFUSE_MCP", "factorSearch");
        // The first run is kept, not awaited, so the second call below starts while it waits
        // between factorSearch attempts.
        auto first = McpService::instance().registerRemoteServices(GavrinClient::instance());
        QTRY_VERIFY(McpService::instance().isRemoteRegistrationRunning());
        // A refresh that ends while a run waits between attempts registers nothing.
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        await(std::move(first));
        qunsetenv("GAVRIN_STANDIN_REFUSE_MCP");
        const QStringList sent = names(newRegistrations());
        QCOMPARE(sent.count(QStringLiteral("factorSearch")), 3);
        // There are nine calls: three refused factorSearch attempts from the first run and six
        // other services once each; the second call added none.
        QCOMPARE(sent.size(), 9);
    }

    void resetRegistersAllAgain()
    {
        // Clearing the remembered services makes the next run send all seven, in the same order as
        // before.
        McpService::instance().resetRemoteRegistration();
        QVERIFY(McpService::instance().registeredRemoteServices().isEmpty());
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        QCOMPARE(names(newRegistrations()), (QStringList{"factorSearch", "contractReview", "docWriting", "caseSearch",
                                                         "legalConsult", "omniparser", "expertConsult"}));
    }

    void engineNotRunning()
    {
        await(GavrinClient::shutdown());
        // With the engine shut down every attempt fails, and a 1 ms step keeps the three tries per
        // service quick.
        McpService::instance().resetRemoteRegistration();
        McpService::instance().setRetryDelayUnitForTesting(std::chrono::milliseconds(1));
        await(McpService::instance().registerRemoteServices(GavrinClient::instance()));
        // Every attempt fails, is logged twice and retried; nothing is remembered.
        const QString log = QString::fromUtf8(mcptest::logText());
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // expertConsult is the last service in order, so finding all its attempts shows the
            // run reached the end of the list despite failures.
            QVERIFY(log.contains(QStringLiteral("[MCP] 注册远程服务 expertConsult 异常（第 %1/3 次）: ").arg(attempt)));
            QVERIFY(
                log.contains(QStringLiteral("[MCP] 注册远程服务 expertConsult => 失败（第 %1/3 次）").arg(attempt)));
        }
        QVERIFY(McpService::instance().registeredRemoteServices().isEmpty());
        QVERIFY(!McpService::instance().isRemoteRegistrationRunning());
    }

    void cleanupTestCase()
    {
        // The token is removed again so that it does not remain in the store after the suite.
        await(SecretStore::remove(secrets::token));
        await(McpService::instance().stop());
        await(GavrinClient::shutdown());
    }
};

ORVANTA_TEST_MAIN(TestMcpRegistration)
#include "test_mcp_registration.moc"
