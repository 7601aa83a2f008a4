// The root view's logic against the real parts: the stand-in engine, the
// stand-in service on loopback, the credential store and the preferences.
#include "core/network/request.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "screen_test_support.h"
#include "screens/app_root_controller.h"
#include "screens/app_root_view.h"
#include "services/runtime_bootstrap/runtime_platform_catalog.h"
#include "services/startup/startup_sequence.h"
#include "services/tray/tray_providers.h"
#include "services/vantry/vantry_service.h"
#include "services/window/window_mode_service.h"
#include "support/login_test_support.h"
#include "support/screenshot.h"
#include "support/standin_service_process.h"
#include "support/test_files.h"
#include "ui/dialogs/dialog.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/network_image.h"

#include <QDateTime>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>

using screentest::clientLog;
using screentest::seedLogin;
using screentest::storedSecret;
using screentest::tracedCallNames;

namespace {

const QString kTokenPath = QStringLiteral("/orvanta/v1/auth/token");

// A token reply as the service gives it.
Json tokenReply()
{
    // The expiry is two hours after now, in local time, written as "yyyy-MM-dd HH:mm:ss", so the
    // reply carries a token that has not run out; the 7200 s offset matches the "7200" given as
    // expireDuration.
    const QString expiry = QDateTime::currentDateTime().addSecs(7200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The token, expiry and a one-entry model list sit under "data"; the cases script this body
    // with delayMs so that a login check is still waiting on it while the test acts.
    return Json{{"code", 10000},
                {"message", "success"},
                {"data",
                 {{"authToken", "mt-delayed"},
                  {"expireDuration", "7200"},
                  {"expiredAt", expiry.toStdString()},
                  {"modelList", Json::array({Json{{"modelId", "orvanta-chat"}, {"modelName", "对话"}}})},
                  {"publicKey", "key"}}}};
}

// Takes a fresh copy of the published state on each call, so the QTRY loops that use it see each
// new value the provider publishes.
RootState rootOf(AppRootController &controller) { return controller.stateProvider().value().root; }

// The client log is shared by all cases and only grows, so callers take a count before acting and
// compare the difference.
int countOf(const QString &haystack, const QString &needle) { return static_cast<int>(haystack.count(needle)); }

// One call to the service whose end (answer or failure) is counted in `answered`.
QCoro::Task<> postCounted(QString path, int &answered)
{
    // Any exception from the post is swallowed, so a failing call such as a 403 still reaches the
    // increment; `answered` therefore counts calls that have ended, not calls that succeeded. The
    // counter is taken by reference, so the caller's int must outlive the task.
    try {
        co_await Request::instance().post(path);
    } catch (const std::exception &) {
    }
    ++answered;
}

} // namespace

class TestAppRootController : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    std::unique_ptr<screentest::Host> m_host;
    // The controller of the running case; cleanup destroys it so that no timer or check from one
    // case runs into the next.
    std::unique_ptr<AppRootController> m_controller;

    // The controller as the root view starts it with the runtimes ready; waits for its first check.
    AppRootController &startController()
    {
        // With true the controller starts with the runtimes ready; only the set-up failure case
        // passes false and so gets a bootstrap run.
        m_controller = std::make_unique<AppRootController>(true);
        // The quit callback becomes a no-op, so no path that would quit the application ends the
        // test process.
        m_controller->setQuitForTesting([] {});
        m_controller->start();
        // The QTRY macro returns from the enclosing function on failure, which a function
        // returning a reference cannot do, so it runs inside a void lambda; the first check may
        // take up to 20 s.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(rootOf(*m_controller) != RootState::checking, 20000); }();
        return *m_controller;
    }

    // Counts every request the service recorded to the token path since its last reset; cases
    // compare this before and after starting a controller.
    size_t tokenRequestCount() const { return m_service->requestsTo(kTokenPath).size(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        qputenv("ORVANTA_API_BASE", m_service->baseUrl(QStringLiteral("localhost")).toUtf8());
        qputenv("GAVRIN_STANDIN_TRACE", QFile::encodeName(screentest::tracePath()));
        m_host = std::make_unique<screentest::Host>();
        WindowModeService::instance().initialize(m_host->window.get());
        const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
        // The engine is initialised once for every case and shut down only in cleanupTestCase;
        // several cases check that a login expiry leaves it running.
        QVERIFY(testsupport::await(GavrinClient::initialize(base, gavrinDatabasePath(base))));
    }

    void init()
    {
        // Resets the service between cases, so scripted replies and recorded requests from one
        // case cannot affect the counts of the next.
        m_service->reset();
        Preferences::clear();
        // Both credentials are removed, so a case without seedLogin starts with no stored login at
        // all.
        testsupport::await(SecretStore::remove(QStringLiteral("token")));
        testsupport::await(SecretStore::remove(QStringLiteral("vantry_auth_token")));
    }

    void cleanup()
    {
        // The controller goes first, then the auto refresh is stopped and any snack bar hidden, so
        // no message or timer left over can reach the next case's spies or screenshots.
        m_controller.reset();
        VantryService::instance().stopAutoRefresh();
        SnackBarHost::instance().hideCurrent();
    }

    // Paired with the single engine initialisation in initTestCase.
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    void extractUserId_data()
    {
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QString>("expected"); // "<none>" when absent
        // userId is tried first and, when it is null, the lookup moves on to id; the number 42
        // comes back as the text "42".
        QTest::newRow("id after a null userId") << R"({"data":{"userId":null,"id":42}})"
                                                << "42";
        QTest::newRow("userId first") << R"({"data":{"userId":"u-7","id":42}})"
                                      << "u-7";
        // user_id and uid are also accepted, so a numeric 9 gives "9".
        QTest::newRow("user_id") << R"({"data":{"user_id":9}})"
                                 << "9";
        QTest::newRow("uid") << R"({"data":{"uid":"x"}})"
                             << "x";
        QTest::newRow("all null") << R"({"data":{"userId":null,"id":null}})"
                                  << "<none>";
        QTest::newRow("no data") << R"({"code":"10000"})"
                                 << "<none>";
        QTest::newRow("data not an object") << R"({"data":[1]})"
                                            << "<none>";
        QTest::newRow("not json") << "not json"
                                  << "<none>";
        QTest::newRow("empty") << ""
                               << "<none>";
    }
    void extractUserId()
    {
        QFETCH(QString, userInfo);
        QFETCH(QString, expected);
        QCOMPARE(AppRootController::extractUserId(userInfo).value_or(QStringLiteral("<none>")), expected);
    }

    // What a stored login leads to at start.
    void storedLogin_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("tokenType");
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tokenFetched");
        const QString user42 = QStringLiteral(R"({"data":{"userId":null,"id":42}})");
        // The matching version with a full login: signed in, and a token request made for user 42.
        QTest::newRow("complete") << "202606221024"
                                  << "Bearer" << user42 << true << true;
        // An empty token type counts as no login: signed out, with no token request.
        QTest::newRow("empty token type") << "202606221024"
                                          << "" << user42 << false << false;
        // Unreadable user info still signs the user in, but no token is fetched, since no user id
        // can be read for the request.
        QTest::newRow("user info not json") << "202606221024"
                                            << "Bearer"
                                            << "{broken" << true << false;
        // A storage version other than 202606221024 wipes everything stored, as checked below.
        QTest::newRow("older storage version") << "202501010000"
                                               << "Bearer" << user42 << false << false;
    }
    void storedLogin()
    {
        QFETCH(QString, version);
        QFETCH(QString, tokenType);
        QFETCH(QString, userInfo);
        QFETCH(bool, signedIn);
        QFETCH(bool, tokenFetched);
        seedLogin(tokenType, userInfo);
        Preferences::setValue(QStringLiteral("user_storage_version"), version);
        // window_x is an unrelated preference; its absence afterwards shows the wipe reaches
        // beyond the login keys.
        Preferences::setValue(QStringLiteral("window_x"), 10);
        // A model token is stored beforehand, so the version wipe can be seen removing it and the
        // complete row can be seen keeping one.
        testsupport::await(SecretStore::write(QStringLiteral("vantry_auth_token"), QStringLiteral("model-token")));
        const size_t before = tokenRequestCount();

        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), signedIn ? RootState::signedIn : RootState::signedOut);
        // The user info timer runs exactly when the outcome is signed in.
        QCOMPARE(controller.isUserInfoTimerActive(), signedIn);
        QCOMPARE(tokenRequestCount() > before, tokenFetched);
        if (tokenFetched) {
            // The token request body carries userId "42", taken from id because userId is null, as
            // in extractUserId's first row.
            QCOMPARE(json::textAt(m_service->requestsTo(kTokenPath)[before]["json"], "userId"), QStringLiteral("42"));
            QVERIFY(storedSecret(QStringLiteral("vantry_auth_token")).has_value());
        }
        const bool versionMatches = version == QLatin1String("202606221024");
        // The default of true makes a missing key fail this comparison; only a stored false
        // passes.
        if (!signedIn && versionMatches)
            QCOMPARE(Preferences::boolean(QStringLiteral("is_logged_in"), true), false);
        if (!versionMatches) {
            // Everything stored goes, the credentials with it.
            QVERIFY(!Preferences::contains(QStringLiteral("window_x")));
            QVERIFY(!Preferences::contains(QStringLiteral("is_logged_in")));
            QVERIFY(!Preferences::contains(QStringLiteral("user_info")));
            QVERIFY(!storedSecret(QStringLiteral("token")).has_value());
            QVERIFY(!storedSecret(QStringLiteral("vantry_auth_token")).has_value());
            // The log names both versions, the stored one and the one the code expects.
            QVERIFY(clientLog().contains(QStringLiteral("用户存储版本号不匹配: 本地=202501010000, 项目=202606221024")));
        }
    }

    // A login check overtaken by a later one: only the later one decides.
    void laterLoginCheckWins()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        // The next token request answers after 1.5 s; the logout's check needs none.
        m_service->script({{"path", kTokenPath.toStdString()}, {"body", tokenReply()}, {"delayMs", 1500}});
        // The task is kept but not awaited, so its check is still pending when the logout starts;
        // the state turns to checking at once.
        auto login = controller.handleLoginSuccess();
        QCOMPARE(rootOf(controller), RootState::checking);
        testsupport::await(controller.handleLogoutSuccess());
        QTRY_COMPARE(rootOf(controller), RootState::signedOut);
        QVERIFY(!controller.isUserInfoTimerActive());
        // 2.5 s is longer than the 1.5 s delay, so the stale reply has arrived and its result must
        // have been dropped for the state to stay signed out.
        QTest::qWait(2500); // the overtaken check has completed by now
        QCOMPARE(rootOf(controller), RootState::signedOut);
        QVERIFY(!controller.isUserInfoTimerActive());
    }

    // What the provider publishes: one value per step, a login check as
    // "checking" then its outcome, each outcome with its one home line.
    void eachStepPublishesOneValue()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        // The watcher is the connection's context object; when it goes out of scope at the end of
        // the case, the connection ends with it.
        QObject watcher;
        std::vector<AppRootState> published;
        connect(&controller.stateProvider(), &ProviderBase::changed, &watcher,
                [&] { published.push_back(controller.stateProvider().value()); });
        const QString home = QStringLiteral("[Auth] 重建首页 home=");
        const int homesBefore = countOf(clientLog(), home);

        testsupport::await(controller.handleLoginSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedIn, 20000);
        testsupport::await(controller.handleLogoutSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
        // Gives a late duplicate publish time to appear before the list is checked.
        QTest::qWait(300);
        std::vector<RootState> roots;
        for (const AppRootState &state : published) {
            roots.push_back(state.root);
            QVERIFY(state.runtimeReady);
            QVERIFY(!state.bootstrapRunning);
        }
        // Exactly four values: checking then signed in for the login, checking then signed out for
        // the logout, with no repeats.
        QCOMPARE(roots,
                 (std::vector{RootState::checking, RootState::signedIn, RootState::checking, RootState::signedOut}));
        const QString log = clientLog();
        // Two home rebuilds, one per outcome; the last one, from the logout, names a home starting
        // with "Login".
        QCOMPARE(countOf(log, home) - homesBefore, 2);
        QCOMPARE(log.mid(log.lastIndexOf(home) + home.size(), 5), QStringLiteral("Login"));
    }

    // A set-up run that fails ends on the set-up screen with the failure in the
    // user's words, retry offered; the cause goes to the log.
    void failedSetUpTellsTheUserWhatToDo_data()
    {
        QTest::addColumn<bool>("cacheBlocked");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        QTest::newRow("downloads refused")
            << false
            << "Python: 安装包下载失败：服务器上暂时没有可用的安装包，请稍后重试，多次失败请联系客服; "
               "Node: 安装包下载失败：服务暂时不可用，请稍后重试"
            << "Node: 下载失败（HTTP 状态码 503）";
        QTest::newRow("record cannot be saved") << true << "无法保存运行环境记录，请检查磁盘空间和文件夹权限后重试"
                                                << "Cannot create folder ";
    }
    void failedSetUpTellsTheUserWhatToDo()
    {
        QFETCH(bool, cacheBlocked);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        // No archive is served: the Node one answers 503, the Python one is not found.
        qputenv("ORVANTA_OBJECT_STORAGE_BASE", (m_service->baseUrl() + QStringLiteral("storage/")).toUtf8());
        const QString node = RuntimePlatformCatalog::current().node.archiveUrl;
        // Only the Node archive's path is scripted, to answer 503; the Python one gets a not-found
        // reply.
        m_service->setState(Json{{"storageFail", {{QUrl(node).path().toStdString(), 503}}}});
        const QString cache = testsupport::processHome() + QStringLiteral("/.orvanta/binaries/.cache");
        // The cache folder is removed, so the set-up has to recreate it.
        QDir(cache).removeRecursively();
        // The guard removes the blocking file and unsets the storage base even when a QVERIFY
        // returns early.
        const auto unblock = qScopeGuard([&] {
            QFile::remove(cache);
            qunsetenv("ORVANTA_OBJECT_STORAGE_BASE");
        });
        if (cacheBlocked)
            testsupport::writeFile(cache, "a file where the folder belongs");

        // false means the runtimes are not ready, so start() runs the set-up; the run may take up
        // to 60 s to end.
        m_controller = std::make_unique<AppRootController>(false);
        m_controller->setQuitForTesting([] {});
        const qsizetype logBefore = clientLog().size();
        m_controller->start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->stateProvider().value().bootstrapRunning, 60000);
        const AppRootState state = m_controller->stateProvider().value();
        // After a failed run the root stays on the set-up screen, with the stage set to error and
        // the message meant for the user.
        QCOMPARE(state.root, RootState::bootstrapping);
        QCOMPARE(state.bootstrapProgress.stage, RuntimeStage::error);
        QCOMPARE(state.bootstrapProgress.error.value_or(QString()), shown);
        const QString log = clientLog().mid(logBefore);
        // On failure the whole log of the run is printed.
        QVERIFY2(log.contains(QStringLiteral("[Bootstrap] 运行环境准备失败: ")) && log.contains(logged),
                 qPrintable(log));
    }

    // Three 403 replies at once: one expiry run, one login screen, one message.
    void concurrentExpiryRunsOnce()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        // A streaming session is marked, so clearing the streaming sessions on expiry can be
        // checked.
        markChatSessionStreaming(QStringLiteral("s1"));
        const int linesBefore = countOf(clientLog(), QStringLiteral("[Auth] 处理登录失效"));
        const qsizetype traceBefore = tracedCallNames().size();
        QSignalSpy messages(&SnackBarHost::instance(), &SnackBarHost::messageShown);

        const QString path = QStringLiteral("/orvanta/v1/probe");
        // The next three calls to the probe path get 403.
        m_service->script({{"path", path.toStdString()}, {"status", 403}, {"body", {{"msg", "no"}}}, {"times", 3}});
        int answered = 0;
        auto call = [&] { return postCounted(path, answered); };
        // The three tasks run at the same time and are not awaited; `answered` tells when all have
        // ended.
        auto a = call();
        auto b = call();
        auto c = call();
        QTRY_COMPARE(answered, 3);
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
        QTRY_COMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("登录已过期，请重新登录"));
        // A short wait lets a second expiry run or message show, if one were started.
        QTest::qWait(300);
        // Exactly one new expiry run line, with navigator=true.
        QCOMPARE(countOf(clientLog(), QStringLiteral("[Auth] 处理登录失效 navigator=true")), linesBefore + 1);
        QCOMPARE(messages.count(), 1);

        QVERIFY(!storedSecret(QStringLiteral("token")).has_value());
        QVERIFY(!storedSecret(QStringLiteral("vantry_auth_token")).has_value());
        QVERIFY(!Preferences::contains(QStringLiteral("user_info")));
        QVERIFY(chatStreamingSessionsProvider().value().isEmpty());
        QVERIFY(!LumeoRuntime::isInitialized());
        const QStringList after = tracedCallNames().mid(traceBefore);
        const qsizetype stopAll = after.indexOf(QStringLiteral("gavrin_session_stop_all"));
        QVERIFY(stopAll >= 0);
        // Automation is stopped after the sessions, and the sessions are stopped only once.
        QVERIFY(after.indexOf(QStringLiteral("gavrin_automation_stop"), stopAll) > stopAll);
        QCOMPARE(after.count(QStringLiteral("gavrin_session_stop_all")), 1);
        // The engine stays up.
        QVERIFY(GavrinClient::isInitialized());
    }

    // A storm of 403s (200 calls in flight, answered a few at a time over
    // seconds) ends the login once: one expiry run, one engine stop, one message.
    void a403StormEndsTheLoginOnce()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        const int runsBefore = countOf(clientLog(), QStringLiteral("[Auth] 处理登录失效"));
        const qsizetype traceBefore = tracedCallNames().size();
        QSignalSpy messages(&SnackBarHost::instance(), &SnackBarHost::messageShown);

        const QString path = QStringLiteral("/orvanta/v1/storm");
        constexpr int kCalls = 200;
        // 200 scripted 403 replies, each delayed 200 ms, so replies keep arriving while the first
        // expiry is being handled.
        m_service->script({{"path", path.toStdString()},
                           {"status", 403},
                           {"body", {{"msg", "no"}}},
                           {"times", kCalls},
                           {"delayMs", 200}});
        int answered = 0;
        auto call = [&] { return postCounted(path, answered); };
        std::vector<QCoro::Task<>> calls;
        for (int i = 0; i < kCalls; ++i)
            calls.push_back(call());
        QTRY_COMPARE_WITH_TIMEOUT(answered, kCalls, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
        QTest::qWait(500);
        const int runs = countOf(clientLog(), QStringLiteral("[Auth] 处理登录失效")) - runsBefore;
        const int stops =
            static_cast<int>(tracedCallNames().mid(traceBefore).count(QStringLiteral("gavrin_session_stop_all")));
        // The counts are printed before the comparisons, so a failing run still shows how many
        // runs, stops and messages there were.
        qInfo("403 storm of %d calls: %d expiry runs, %d engine stops, %d messages", kCalls, runs, stops,
              static_cast<int>(messages.count()));
        QCOMPARE(runs, 1);
        QCOMPARE(stops, 1);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(rootOf(controller), RootState::signedOut);
    }

    // A 403 that arrives late, to a call made with an earlier login, leaves
    // the login made since signed in.
    void late403LeavesANewerLoginSignedIn()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        const QString path = QStringLiteral("/orvanta/v1/late");
        // A single 403 held back for 3 s.
        m_service->script(
            {{"path", path.toStdString()}, {"status", 403}, {"body", {{"msg", "no"}}}, {"delayMs", 3000}});
        bool lateAnswered = false;
        auto callLate = [&]() -> QCoro::Task<> {
            // No try block: lateAnswered is set only when the post returns normally, and the late
            // 403 is expected to do so.
            co_await Request::instance().post(path);
            lateAnswered = true;
        };
        auto late = callLate();
        // Waits until the service has received the call, so it was sent with the earlier login's
        // token.
        QTRY_COMPARE(m_service->requestsTo(path).size(), size_t(1));

        // The user signs out and in again, with a new token, while that call is out.
        testsupport::await(controller.handleLogoutSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
        seedLogin(QStringLiteral("Bearer"));
        // The new login's token differs from the one the late call carried.
        testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("newer-login")));
        testsupport::await(controller.handleLoginSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedIn, 20000);
        // The relogin has to end within the 3 s delay for this to hold.
        QVERIFY(!lateAnswered);

        const int runsBefore = countOf(clientLog(), QStringLiteral("[Auth] 处理登录失效"));
        QTRY_VERIFY_WITH_TIMEOUT(lateAnswered, 10000);
        QTest::qWait(500);
        // No expiry run for the late 403, and the newer token is left in place.
        QCOMPARE(countOf(clientLog(), QStringLiteral("[Auth] 处理登录失效")) - runsBefore, 0);
        QCOMPARE(rootOf(controller), RootState::signedIn);
        QCOMPARE(storedSecret(QStringLiteral("token")), std::optional<QString>(QStringLiteral("newer-login")));

        // A 403 to a call of the newer login does end it.
        m_service->script({{"path", path.toStdString()}, {"status", 403}, {"body", {{"msg", "no"}}}});
        testsupport::await(Request::instance().post(path));
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
    }

    // At login expiry an open dialog closes before the logout waits on the
    // engine and the index; its caller sees it cancelled.
    void expiryClosesAnOpenDialogFirst()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        // The window has to be shown for the confirm dialog to open on it.
        m_host->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host->window.get()));
        std::optional<bool> confirmed;
        auto ask = [&]() -> QCoro::Task<> {
            ui::ConfirmOptions options;
            options.title = QStringLiteral("删除案件");
            options.message = QStringLiteral("确定删除？");
            confirmed = co_await ui::confirm(m_host->window.get(), options);
        };
        // Not awaited: the dialog stays open while the expiry runs.
        auto asking = ask();
        // A QPointer turns null once the dialog is deleted, which is checked below.
        QPointer<ui::DialogShell> dialog =
            m_host->window->findChild<ui::DialogShell *>(QStringLiteral("confirmDialog"));
        QVERIFY(dialog && dialog->isVisible());
        const qsizetype traceBefore = tracedCallNames().size();
        qsizetype traceAtClose = -1;
        // Records how far the engine trace had got when the dialog finished.
        connect(dialog, &ui::DialogShell::finished, this, [&] { traceAtClose = tracedCallNames().size(); });

        const QString path = QStringLiteral("/orvanta/v1/probe");
        m_service->script({{"path", path.toStdString()}, {"status", 403}, {"body", {{"msg", "no"}}}});
        testsupport::await(Request::instance().post(path));
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
        QTRY_VERIFY(confirmed.has_value());
        // The caller sees false, the same as a cancel.
        QCOMPARE(*confirmed, false);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(!m_host->window->findChild<QWidget *>(QStringLiteral("dialogOverlay")));
        // Closed before the engine was told to stop.
        QVERIFY(traceAtClose >= traceBefore);
        const QStringList calls = tracedCallNames();
        QVERIFY(
            !calls.mid(traceBefore, traceAtClose - traceBefore).contains(QStringLiteral("gavrin_session_stop_all")));
        QVERIFY(calls.mid(traceAtClose).contains(QStringLiteral("gavrin_session_stop_all")));
        m_host->window->hide();
    }

    // A failed token refresh stops the engine's work and the index; the user stays signed in.
    void failedTokenRefreshKeepsTheUserSignedIn()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        const qsizetype traceBefore = tracedCallNames().size();
        // Five token replies with code 50000 and null data, so the refresh fails.
        m_service->script({{"path", kTokenPath.toStdString()},
                           {"body", {{"code", 50000}, {"message", "busy"}, {"data", nullptr}}},
                           {"times", 5}});
        testsupport::await(controller.handleLoginSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedIn, 20000);
        const QStringList after = tracedCallNames().mid(traceBefore);
        const qsizetype stopAll = after.indexOf(QStringLiteral("gavrin_session_stop_all"));
        QVERIFY(stopAll >= 0);
        QVERIFY(after.indexOf(QStringLiteral("gavrin_automation_stop"), stopAll) > stopAll);
        // Sessions and automation are stopped, and automation is not started again, while the root
        // ends signed in.
        QVERIFY(!after.contains(QStringLiteral("gavrin_automation_start")));
    }

    // A credential store that stops answering cannot leave the user half signed out.
    void logoutFinishesWhenTheCredentialStoreFails()
    {
        seedLogin(QStringLiteral("Bearer"));
        AppRootController &controller = startController();
        QCOMPARE(rootOf(controller), RootState::signedIn);
        // With a 1 ms timeout the credential store calls in the logout fail.
        SecretStore::setTimeoutForTesting(std::chrono::milliseconds(1));
        testsupport::await(controller.handleLogoutSuccess());
        // Reset right after the logout, before any comparison can return early, so later cases get
        // a 10 s timeout.
        SecretStore::setTimeoutForTesting(std::chrono::milliseconds(10000));
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(controller), RootState::signedOut, 20000);
        // The preference side of the logout is done even though the credential store failed.
        QCOMPARE(Preferences::boolean(QStringLiteral("is_logged_in"), true), false);
        QVERIFY(!Preferences::contains(QStringLiteral("token_type")));
        QVERIFY(!VantryService::instance().isAutoRefreshRunning());
        QVERIFY(clientLog().contains(QStringLiteral("[Logout] 清除登录信息失败: ")));
    }

    // The root view's own pages: the centred spinner while a stored login is
    // checked, then, when a call meets an expired login, the login screen
    // under the snack bar that says why.
    void rootViewWhileCheckingAndAfterExpiry()
    {
        seedLogin(QStringLiteral("Bearer"));
        // The check waits for the token; the login screen gets a fixed QR code.
        m_service->script({{"path", kTokenPath.toStdString()}, {"body", tokenReply()}, {"delayMs", 1500}});
        const QString qrPicture =
            m_service->baseUrl() + QStringLiteral("digitalUser/wechat/qrImage?code=qr-screenshot");
        // A fixed QR code and picture address on the service keep the login-screen capture the
        // same from run to run.
        m_service->script({{"path", logintest::kQrPath.toStdString()},
                           {"body",
                            {{"code", "10000"},
                             {"data", {{"webQrCode", "qr-screenshot"}, {"webQrCodeUrl", qrPicture.toStdString()}}}}}});
        auto *controller = new AppRootController(true);
        controller->setQuitForTesting([] {});
        AppRootView view(controller);
        // The view's size matches the 1280×800 size given to the screenshot checks.
        view.resize(1280, 800);
        view.show();
        controller->start();
        QTRY_COMPARE(rootOf(*controller), RootState::checking);
        QCOMPARE(view.currentPage()->objectName(), QStringLiteral("loginCheckPage"));
        ORVANTA_VERIFY_SCREENSHOT(view, QSize(1280, 800), "app_root", "checking");
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(*controller), RootState::signedIn, 20000);

        const QString path = QStringLiteral("/orvanta/v1/probe");
        m_service->script({{"path", path.toStdString()}, {"status", 403}, {"body", {{"msg", "no"}}}});
        int answered = 0;
        // Not awaited; the 403 reply starts the expiry.
        auto call = postCounted(path, answered);
        QTRY_COMPARE_WITH_TIMEOUT(rootOf(*controller), RootState::signedOut, 20000);
        QTRY_COMPARE(view.currentPage()->objectName(), QStringLiteral("loginScreen"));
        // The picture is built once the code's address is in.
        ui::NetworkImage *qr = nullptr;
        // The assignment inside QTRY repeats the lookup until the picture widget exists.
        QTRY_VERIFY_WITH_TIMEOUT((qr = view.findChild<ui::NetworkImage *>(QStringLiteral("loginQrPicture"))), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(qr->state(), ui::NetworkImage::State::loaded, 10000);
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("登录已过期，请重新登录"));
        // The message is shown before the login page is; it stays on top of it.
        auto *snack = view.findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(snack && snack->isVisible());
        QCOMPARE(snack->text(), QStringLiteral("登录已过期，请重新登录"));
        // The widget at the snack bar's centre is the snack bar itself, so the login page does not
        // cover it.
        QCOMPARE(view.childAt(snack->geometry().center()), snack);
        ORVANTA_VERIFY_SCREENSHOT(view, QSize(1280, 800), "app_root", "login_expired");
    }

    // Closing the window hides it while the tray can bring it back; without a
    // tray nothing could, so the close quits through the tray exit's clean-up.
    void requestClose_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false;
    }
    void requestClose()
    {
        QFETCH(bool, tray);
        AppRootController &controller = startController();
        // Every clean-up step is replaced by a stub that records its name, so the order can be
        // checked without stopping anything real.
        const QStringList cleanUp{"sessionStopAll", "mcpStop",        "lumeoStopAll",
                                  "lumeoDispose",   "gavrinShutdown", "casesClose"};
        QStringList steps;
        for (const QString &name : cleanUp)
            controller.setExitStepForTesting(name, [&steps, name]() -> QCoro::Task<> {
                steps << name;
                co_return;
            });
        // The tray's availability is forced; the guard hands the question back to the desktop at
        // the end of the case.
        appTrayServiceProvider().get().setSystemTrayAvailableForTesting(tray);
        const auto askTheDesktopAgain =
            qScopeGuard([] { appTrayServiceProvider().get().setSystemTrayAvailableForTesting(std::nullopt); });
        QSignalSpy exit(m_host->window.get(), &MainWindow::exitRequested);
        m_host->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host->window.get()));
        // The close is asked for from the host's end of the channel.
        m_host->channel.hostEnd()->invokeMethod(QStringLiteral("requestClose"));
        QTRY_VERIFY(!m_host->window->isVisible());
        if (tray) {
            // Gives a wrongly started exit time to show before checking that nothing ran.
            QTest::qWait(300);
            QCOMPARE(exit.count(), 0);
            QVERIFY(steps.isEmpty());
        } else {
            QTRY_COMPARE(exit.count(), 1);
            // Without a tray all six steps run in order and one exit request goes to the host.
            QCOMPARE(steps, cleanUp);
        }
    }
};

ORVANTA_TEST_MAIN(TestAppRootController)
#include "test_app_root_controller.moc"
