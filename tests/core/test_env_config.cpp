/*
 * Checks how EnvConfig derives its production flag, environment label and page addresses from the
 * ORVANTA_API_BASE and ORVANTA_WEB_HOST variables, and what it uses with neither set. Each test
 * unsets what it set before it returns, so the last test sees only the built-in defaults.
 */
#include "core/config/env_config.h"
#include "support/test_main.h"

class TestEnvConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void environmentOfTheBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("prod");
        QTest::addColumn<QString>("label");
        QTest::newRow("localhost") << "http://localhost:18480/" << false << "本地";
        // Only the name localhost counts as local; the loopback address reads as production, with
        // the same empty label as the production row.
        QTest::newRow("loopback address") << "http://127.0.0.1:18480/" << true << "";
        QTest::newRow("-dev") << "https://api-dev.example.test/" << false << "测试";
        QTest::newRow("-pre") << "https://api-pre.example.test/" << false << "预发";
        QTest::newRow("production") << "https://api.example.test/" << true << "";
    }
    void environmentOfTheBase()
    {
        QFETCH(QString, base);
        QFETCH(bool, prod);
        QFETCH(QString, label);
        // The rows give different answers for different values set here, so the base is read at
        // call time and not kept from an earlier call.
        qputenv("ORVANTA_API_BASE", base.toUtf8());
        QCOMPARE(EnvConfig::isProd(), prod);
        QCOMPARE(EnvConfig::envLabel(), label);
        qunsetenv("ORVANTA_API_BASE");
    }

    void pageAddresses()
    {
        qputenv("ORVANTA_WEB_HOST", "https://web.example.test/");
        QCOMPARE(EnvConfig::legalConsultationUrl(), QStringLiteral("https://web.example.test/ai-law"));
        QCOMPARE(EnvConfig::similarCaseSearchUrl(), QStringLiteral("https://web.example.test/ai-case"));
        QCOMPARE(EnvConfig::legalSearchUrl(), QStringLiteral("https://web.example.test/legal-home"));
        QCOMPARE(EnvConfig::contractReviewUrl(), QStringLiteral("https://web.example.test/contract-review"));
        QCOMPARE(EnvConfig::intelligentDocumentUrl(), QStringLiteral("https://web.example.test/intelligent-document"));
        // Without the trailing slash the joined address comes out the same, with exactly one slash
        // between host and path.
        qputenv("ORVANTA_WEB_HOST", "https://web.example.test");
        QCOMPARE(EnvConfig::legalConsultationUrl(), QStringLiteral("https://web.example.test/ai-law"));
        qputenv("ORVANTA_API_BASE", "https://api.example.test/");
        // The agreement page is built on the API base, not on the web host.
        QCOMPARE(EnvConfig::userAgreementUrl(), QStringLiteral("https://api.example.test/orvanta/agreement/user.html"));
        qunsetenv("ORVANTA_WEB_HOST");
        qunsetenv("ORVANTA_API_BASE");
    }

    void compiledDefaultsPointAtTheLocalStandin()
    {
        // With both variables unset, the API base falls back to a localhost address that ends in a
        // slash.
        QVERIFY(EnvConfig::apiBase().startsWith(QStringLiteral("http://localhost:")));
        QVERIFY(EnvConfig::apiBase().endsWith(QLatin1Char('/')));
        QCOMPARE(EnvConfig::aesKey().size(), 16);
        QCOMPARE(EnvConfig::smsSignKey().size(), 27);
    }
};

ORVANTA_TEST_MAIN(TestEnvConfig)
#include "test_env_config.moc"
