// The application-wide update state against the stand-in service's version
// answer: what each check outcome records, the checks that are skipped, and
// the reminder's percentage text. The cards themselves: test_update_cards.
#include "features/update/controllers/update_reminder_controller.h"
#include "services/update/app_version_provider.h"
#include "services/update/update_notifier.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <memory>

using testsupport::await;

class TestUpdateFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;

    // notifier() hands back the application-wide update provider itself; init() resets the current
    // ProviderScope before each test, so no state carries over from one test to the next.
    UpdateNotifier &notifier() { return updateStateProvider(); }
    void offerVersion(const char *version) { m_service->setState({{"latestVersion", version}}); }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl().toUtf8());
    }

    void init()
    {
        // The order matters here: the service script and the providers are cleared first, and only
        // then is the installed version set to 1.0.0. Every offered version is compared against
        // that 1.0.0.
        m_service->reset();
        ProviderScope::current().reset();
        appVersionProvider().setData(QStringLiteral("1.0.0"));
    }

    void checksUpdateTheState()
    {
        offerVersion("1.1.0");
        await(notifier().checkForUpdate());
        UpdateState s = notifier().value();
        QVERIFY(!s.isChecking);
        QVERIFY(s.showReminder);
        QVERIFY(!s.forced);
        // 1.1.0 is newer than the installed 1.0.0, so the reminder shows and is not forced.
        QCOMPARE(s.updateInfo->info.version, QStringLiteral("1.1.0"));

        notifier().dismissReminder();
        QVERIFY(!notifier().value().showReminder);
        // Dismissing hides the reminder but keeps the update it found.
        QVERIFY(notifier().value().updateInfo);
        await(notifier().checkForUpdate()); // the next periodic check shows it again
        QVERIFY(notifier().value().showReminder);

        offerVersion("1.0.0");
        await(notifier().checkForUpdate());
        s = notifier().value();
        QVERIFY(!s.showReminder);
        // Offering the installed version clears the found update and records no error.
        QVERIFY(!s.updateInfo);
        QVERIFY(!s.checkError);

        m_service->script({{"path", "/orvanta/version/latestVersion"}, {"status", 500}, {"body", Json::object()}});
        await(notifier().checkForUpdate());
        // A scripted 500 on the version path is recorded as a check error with this fixed message.
        QCOMPARE(notifier().value().checkError.value_or(QString()), QStringLiteral("网络连接失败，请检查网络"));
    }

    void checksThatAreSkipped()
    {
        const auto checksSoFar = [this] {
            return m_service->requestsTo(QStringLiteral("/orvanta/version/latestVersion")).size();
        };
        const size_t before = checksSoFar();
        // A check while another runs leaves the state as it is.
        m_service->script(
            {{"path", "/orvanta/version/latestVersion"},
             {"delayMs", 300},
             {"body", {{"code", "10000"}, {"data", {{"version", "1.0.0"}, {"downloadUrl", "https://h/i"}}}}}});
        // delayMs holds the first answer for 300 ms, so the second check starts while the first is
        // still checking.
        auto first = notifier().checkForUpdate();
        QVERIFY(notifier().value().isChecking);
        const UpdateState during = notifier().value();
        await(notifier().checkForUpdate());
        QCOMPARE(notifier().value(), during);
        await(std::move(first));
        // The overlapping check sent no request: only the first one was counted.
        QCOMPARE(checksSoFar(), before + 1);

        // With a forced reminder showing, unforced checks change nothing.
        offerVersion("2.0.0");
        await(notifier().checkForUpdate(true));
        QVERIFY(notifier().value().forced);
        offerVersion("1.0.0");
        await(notifier().checkForUpdate());
        QVERIFY(notifier().value().showReminder);
        QVERIFY(notifier().value().forced);
        // The unforced check did reach the service (the count is before + 2), yet the forced
        // reminder stays as it was.
        QCOMPARE(checksSoFar(), before + 2);
    }

    void percentText_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet") << 0.0 << "0.0%";
        // 0.4235 is 42.35 percent, which prints with one decimal as 42.4%.
        QTest::newRow("rounded to one decimal") << 0.4235 << "42.4%";
        QTest::newRow("done") << 1.0 << "100.0%";
    }
    void percentText()
    {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(UpdateReminderController::formatPercent(fraction), text);
    }
};

ORVANTA_TEST_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
