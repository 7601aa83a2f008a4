// The main frame's logic: the start-up update flow against the stand-in
// service, the user name, task-session recycling and the logout entry.
#include "core/config/env_config.h"
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "screens/main_navigation/main_navigation_controller.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

const QString kUserInfoPath = QStringLiteral("/digitalUser/getUserInfo");
// Path of the version report, which the first test expects about 10 s after the controller starts,
// carrying platform and version.
const QString kReportPath = QStringLiteral("/orvanta/clientVersion/report");

} // namespace

class TestMainNavigationController : public QObject {
    Q_OBJECT
private:
    // Started once for the whole class in initTestCase and reset before each test in init, so
    // request logs and scripted replies do not leak between tests.
    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    QList<bool> m_updateChecks; // the forced flag of each update check asked for

    // Default services with checkForUpdate replaced, so no real update check runs; each call only
    // records its forced flag. For example, a newer minimum version followed by the report leaves
    // m_updateChecks as {true, false}.
    MainNavigationServices services()
    {
        MainNavigationServices s = MainNavigationServices::defaults();
        s.checkForUpdate = [this](bool forced) -> QCoro::Task<> {
            m_updateChecks.append(forced);
            co_return;
        };
        return s;
    }

    // Scripts a successful account reply: the envelope's code is "10000" and `data` is the
    // account. The minimum-version tests put orvantaMinClientVersion into `data`.
    void answerUserInfo(const Json &data)
    {
        m_service->script({{"path", kUserInfoPath.toStdString()}, {"body", {{"code", "10000"}, {"data", data}}}});
    }

    // Paths of the requests since `from`, in arrival order.
    QStringList pathsSince(size_t from) const
    {
        // `from` is an index into the whole request log. Callers take requests().size() before
        // they build the controller, so only that test's own requests are returned.
        QStringList paths;
        const std::vector<Json> all = m_service->requests();
        for (size_t i = from; i < all.size(); ++i)
            paths.append(QString::fromStdString(all[i].value("path", std::string())));
        return paths;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl(QStringLiteral("localhost")).toUtf8());
        // A signed-in user: the version report and the logout need the stored login.
        Preferences::setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
        testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("abc")));
        // The request layer also gets the token directly, so the report and logout requests are
        // sent authorised without reading the credential store first.
        Request::instance().setAuthToken(QStringLiteral("Bearer"), QStringLiteral("abc"));
    }

    // Clears the request log, the scripts and the recorded update checks, so each test sees only
    // what its own controller did.
    void init()
    {
        m_service->reset();
        m_updateChecks.clear();
    }

    // A newer minimum version: the account check first, one forced update check,
    // then the timer, and the version report about 10 s after the frame opened.
    void newerMinimumVersionForcesACheckThenReportsAfterTenSeconds()
    {
        // 99.0.0 is above the app's version, so the minimum forces one update check before the
        // timer starts.
        answerUserInfo({{"userName", "张律师"}, {"orvantaMinClientVersion", "99.0.0"}});
        const size_t from = m_service->requests().size();
        // The logout callback does nothing; logout plays no part in this test.
        MainNavigationController controller([]() -> QCoro::Task<> { co_return; }, services());
        QElapsedTimer opened;
        opened.start();
        controller.start();
        // The forced check is recorded once the account check has been answered; QTRY_COMPARE
        // waits for it.
        QTRY_COMPARE(m_updateChecks, QList<bool>{true});
        QVERIFY(controller.isUpdateTimerActive());
        // Until the report is due, the account check is the only request the controller has made.
        QCOMPARE(pathsSince(from), QStringList{kUserInfoPath});
        // The 15 s timeout leaves room for the 10 s delay before the report.
        QTRY_VERIFY_WITH_TIMEOUT(pathsSince(from).contains(kReportPath), 15000);
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(opened.elapsed() >= 9500, qPrintable(QString::number(opened.elapsed())));
        // Exactly two requests, in this order: the account check, then the report.
        QCOMPARE(pathsSince(from), (QStringList{kUserInfoPath, kReportPath}));
        const Json report = m_service->requestsTo(kReportPath).back().value("json", Json::object());
        QCOMPARE(json::textAt(report, "platform"), QStringLiteral("linux"));
        QCOMPARE(json::textAt(report, "version"), EnvConfig::appVersion());
        // The unforced check follows the report.
        QTRY_COMPARE(m_updateChecks, (QList<bool>{true, false}));
        // The check stored the account as "user_info".
        QVERIFY(Preferences::string(QStringLiteral("user_info")).contains(QStringLiteral("99.0.0")));
    }

    // None of the three rows is newer than the app: a blank value, an older version and the app's
    // own version. Each should therefore give only the unforced check after the timer.
    void minimumVersionThatForcesNothing_data()
    {
        QTest::addColumn<QString>("minimum");
        QTest::newRow("blank") << "  ";
        QTest::newRow("older") << "0.1.0";
        QTest::newRow("same") << EnvConfig::appVersion();
    }
    void minimumVersionThatForcesNothing()
    {
        QFETCH(QString, minimum);
        answerUserInfo({{"orvantaMinClientVersion", minimum.toStdString()}});
        MainNavigationController controller({}, services());
        // The 100 ms replaces the 10 s wait before the first timed step, so the unforced check
        // comes quickly. The 6 h keeps any later firing out of the test's time.
        controller.setTimingForTesting(std::chrono::milliseconds(100), std::chrono::hours(6));
        controller.start();
        // Exactly one check is recorded, and it is unforced; a forced one would have put true
        // first.
        QTRY_COMPARE(m_updateChecks, QList<bool>{false});
    }

    // Closed before the report is due: no report, no check.
    void closingBeforeTheReportSendsNothing()
    {
        // An empty account has no minimum version, so no forced check is expected.
        answerUserInfo(Json::object());
        const size_t from = m_service->requests().size();
        auto controller =
            std::make_unique<MainNavigationController>(MainNavigationController::LogoutCallback{}, services());
        // A 1.5 s delay, with a 2.5 s wait after destruction: a timer that outlived the controller
        // would have fired within that wait.
        controller->setTimingForTesting(std::chrono::milliseconds(1500), std::chrono::hours(6));
        controller->start();
        QTRY_VERIFY(controller->isUpdateTimerActive());
        // The controller is destroyed while its timer is still pending.
        controller.reset();
        QTest::qWait(2500);
        QVERIFY(!pathsSince(from).contains(kReportPath));
        // No forced check (the account was empty) and no unforced one (the timer died with the
        // controller).
        QVERIFY(m_updateChecks.isEmpty());
    }

    // A failing account check is logged and the flow goes on.
    void failingMinimumVersionCheckStillStartsTheTimer()
    {
        // The account check fails with status 500 and a plain-text body, not the JSON envelope.
        m_service->script({{"path", kUserInfoPath.toStdString()}, {"status", 500}, {"bodyText", "down"}});
        MainNavigationController controller({}, services());
        controller.setTimingForTesting(std::chrono::milliseconds(50), std::chrono::hours(6));
        controller.start();
        // Even after the failure, the timer still fires and brings the unforced check.
        QTRY_COMPARE(m_updateChecks, QList<bool>{false});
        QVERIFY(controller.isUpdateTimerActive());
    }

    // Only a string userName under "data" is used. Every other shape gives the fallback "用户": a
    // missing name, a null name, no "data", text that is not JSON, and an empty string.
    void userName_data()
    {
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << R"({"data":{"userName":"张三"}})"
                              << "张三";
        QTest::newRow("no name") << R"({"data":{}})"
                                 << "用户";
        QTest::newRow("null name") << R"({"data":{"userName":null}})"
                                   << "用户";
        QTest::newRow("no data") << R"({"code":"10000"})"
                                 << "用户";
        QTest::newRow("not json") << "{oops"
                                  << "用户";
        QTest::newRow("empty") << ""
                               << "用户";
    }
    void userName()
    {
        QFETCH(QString, userInfo);
        QFETCH(QString, expected);
        // The name is read by a static function, so no controller is needed.
        QCOMPARE(MainNavigationController::userNameFromUserInfo(userInfo), expected);
    }

    // Leaving the chat pages discards the open temporary task session, and only that.
    void taskSessionRecycling_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("openKey");
        QTest::addColumn<bool>("recycled");
        // The enums go into the data columns as ints and are turned back into NavigationItem in
        // the test.
        const int chat = int(NavigationItem::chat), caseChat = int(NavigationItem::caseChat);
        const int store = int(NavigationItem::skillStore), tasks = int(NavigationItem::tasks);
        // A session is recycled only when the user leaves chat or case chat for another page and
        // the open key is in the set of temporary task sessions. Staying within chat, starting
        // from elsewhere, or having the draft or an ordinary session open recycles nothing.
        QTest::newRow("chat to store, task session open") << chat << store << "task-1" << true;
        QTest::newRow("case chat to tasks") << caseChat << tasks << "task-1" << true;
        QTest::newRow("chat to case chat") << chat << caseChat << "task-1" << false;
        QTest::newRow("store to tasks") << store << tasks << "task-1" << false;
        QTest::newRow("draft open") << chat << store << "__draft__" << false;
        QTest::newRow("ordinary session open") << chat << store << "plain-1" << false;
    }
    void taskSessionRecycling()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, openKey);
        QFETCH(bool, recycled);
        // The shared providers are set before the controller is built. Then the from-page, the
        // temporary set {"task-1"} and the open key are all in place when the recycle check runs.
        currentNavigationProvider().set(NavigationItem(from));
        chatEphemeralTaskSessionsProvider().set({QStringLiteral("task-1")});
        chatSessionKeyProvider().set(openKey);
        // The spies watch the global chat events object, which the controller signals through.
        QSignalSpy newSignals(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        QSignalSpy recycleSignals(&chatEventsProvider().get(), &ChatEvents::taskSessionsRecycled);
        MainNavigationController controller({}, services());
        controller.scheduleTaskSessionRecycleIfNeeded(NavigationItem(to));
        // The recycle is scheduled rather than done inside the call, so the event loop must run
        // before the outcome shows.
        QTest::qWait(20);
        // Recycling opens a new draft, so the key becomes "__draft__" and newChatStarted fires
        // once.
        QCOMPARE(chatSessionKeyProvider().value(), recycled ? QStringLiteral("__draft__") : openKey);
        QCOMPARE(chatEphemeralTaskSessionsProvider().value().contains(QStringLiteral("task-1")), !recycled);
        QCOMPARE(newSignals.count(), recycled ? 1 : 0);
        QCOMPARE(recycleSignals.count(), recycled ? 1 : 0);
    }

    // A failed logout request still logs out; a second tap while logging out does nothing.
    void logoutRunsOnceAndSurvivesAFailedRequest()
    {
        // The logout request fails with 500; the callback must still run.
        m_service->script({{"path", "/digitalUser/logOut"}, {"status", 500}, {"bodyText", "down"}});
        int loggedOut = 0;
        MainNavigationController controller(
            [&]() -> QCoro::Task<> {
                ++loggedOut;
                co_return;
            },
            services());
        // The first logout is not awaited, so it is still in flight when the second tap comes.
        auto first = controller.handleLogout();
        QVERIFY(controller.isLoggingOut());
        // The second call, made while isLoggingOut() is true, finishes without sending a request
        // or calling the callback.
        testsupport::await(controller.handleLogout());
        testsupport::await(std::move(first));
        QCOMPARE(loggedOut, 1);
        // Only one logout request reached the service, even though the first one failed.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/digitalUser/logOut")).size(), size_t(1));
    }
};

// Defines the test executable's main for this class.
ORVANTA_TEST_MAIN(TestMainNavigationController)
#include "test_main_navigation_controller.moc"
