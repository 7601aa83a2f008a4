/*
 * Decides which root state the application shows and runs the signed-in lifecycle around it.
 * start() registers the host, tray and unauthorized handlers, then begins either a login check or
 * a bootstrap run. Every state edit goes through change(), which copies the current AppRootState,
 * applies the edit and publishes one new value. setSessionFuture tags each detached login check
 * with a generation number, so only the newest check's answer sets signedIn or signedOut. Logout,
 * expiry and exit run their steps in a fixed order, and the exit ends with an "exitApp" request to
 * the host or a direct quit.
 */
#include "screens/app_root_controller.h"

#include "core/host/host_bridge_provider.h"
#include "core/logging/app_logger.h"
#include "core/network/request_provider.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"
#include "core/util/json.h"
#include "core/util/user_failure.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "lumeo_sdk/lumeo_runtime.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "services/mcp/mcp_providers.h"
#include "services/startup/startup_sequence.h"
#include "services/startup/startup_trace.h"
#include "services/tray/tray_providers.h"
#include "services/user/user_service_provider.h"
#include "services/vantry/vantry_providers.h"
#include "services/window/window_providers.h"
#include "ui/look/face_warm_up.h"
#include "ui/shell/shell_providers.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Turns an exception's what() text, read as UTF-8, into the QString that the log lines append.
QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Runs one step of a path whose later steps must run whatever happens to it.
QCoro::Task<> guarded(const QString &failureLine, std::function<QCoro::Task<>()> step)
{
    // A std::exception from the step is logged with failureLine as prefix and swallowed, so the
    // caller's next co_await still runs; other exception types still propagate.
    try {
        co_await step();
    } catch (const std::exception &e) {
        AppLogger::error(failureLine + errorText(e));
    }
}

} // namespace

AppRootController::AppRootController(bool runtimeReady, QObject *parent)
    : QObject(parent), m_state([runtimeReady] {
          AppRootState initial;
          initial.runtimeReady = runtimeReady;
          return initial;
      }()),
      m_bootstrap(std::make_unique<RuntimeBootstrapService>())
{
    // The default process end, used by sendExitApp when the host cannot take the exit request;
    // tests replace it through setQuitForTesting.
    m_quit = [] { QCoreApplication::quit(); };
}

AppRootController::~AppRootController()
{
    // Stops the polling first so this object starts no more user-info refreshes, then shuts down
    // the tray and token-refresh services whose callbacks this controller registered.
    stopUserInfoTimer();
    appTrayServiceProvider().get().dispose();
    vantryServiceProvider().get().stopAutoRefresh();
}

void AppRootController::start()
{
    // Callbacks handed to long-lived services hold this QPointer, so a call that comes after the
    // controller is destroyed does nothing instead of touching a dead object.
    QPointer<AppRootController> self(this);
    // Replaces the handler main.cpp installed, so from now on close and quit go through
    // handleLifecycleCall.
    hostBridgeProvider().get().setLifecycleHandler([self](const QString &method) {
        if (self)
            self->handleLifecycleCall(method);
    });
    // The first callback is the tray's exit, the second its show-window action.
    appTrayServiceProvider().get().initialize(
        [self]() -> QCoro::Task<> {
            if (self)
                co_await self->exitAppFromTray();
        },
        []() -> QCoro::Task<> {
            windowModeServiceProvider().get().showAndFocusWindow();
            co_return;
        });
    // Any request answered as unauthorized leads to handleUnauthorized, which ignores calls while
    // one is already being handled.
    requestProvider().get().setOnUnauthorized([self]() -> QCoro::Task<> {
        if (self)
            co_await self->handleUnauthorized();
    });
    // A ready runtime goes straight to checking; otherwise the bootstrap screen shows first, and
    // the login check starts only after runBootstrapTask succeeds.
    if (m_state.value().runtimeReady) {
        setSessionFuture(checkLoginStatus());
    } else {
        change([](AppRootState &s) { s.root = RootState::bootstrapping; });
        runBootstrap();
    }
}

void AppRootController::change(const std::function<void(AppRootState &)> &edit)
{
    // Edits a copy, so the provider sees one whole new value per call and never a half-applied
    // edit.
    AppRootState next = m_state.value();
    edit(next);
    // Only a change of root is traced; progress updates during bootstrap publish new states
    // without a trace mark.
    if (next.root != m_state.value().root) {
        // Indexed by the enum's underlying value, so this list must follow RootState's declaration
        // order: signedOut (2) maps to "signedOut".
        static const char *const kNames[] = {"bootstrapping", "checking", "signedOut", "signedIn"};
        startup_trace::mark(QStringLiteral("根状态 ") + QLatin1String(kNames[static_cast<int>(next.root)]));
    }
    m_state.set(std::move(next));
}

// False both when no timer exists and when one exists but is stopped.
bool AppRootController::isUserInfoTimerActive() const { return m_userInfoTimer && m_userInfoTimer->isActive(); }

// ---- bootstrap -------------------------------------------------------------

void AppRootController::runBootstrap()
{
    // The retry can be pressed again while a run is going; the flag that runBootstrapTask sets
    // makes those later presses return here.
    if (m_state.value().bootstrapRunning)
        return;
    async::detach(runBootstrapTask(), QStringLiteral("[Bootstrap]"));
}

QCoro::Task<> AppRootController::runBootstrapTask()
{
    QPointer<AppRootController> self(this);
    // Resets progress to its defaults, so a retry after an error does not show the previous run's
    // error or percentages.
    change([](AppRootState &s) {
        s.bootstrapRunning = true;
        s.bootstrapProgress = RuntimeBootstrapProgress{};
    });
    try {
        // The callback and the tasks are named, not temporaries of the co_await:
        // g++ 12 destroyed the callback (and its QPointer) twice, so each run
        // took one reference too many from the controller's guard.
        const RuntimeBootstrapService::ProgressCallback onProgress = [self](const RuntimeBootstrapProgress &p) {
            if (self)
                self->change([&p](AppRootState &s) { s.bootstrapProgress = p; });
        };
        // Progress reports arrive through onProgress while this awaits; each one publishes a state
        // in which only bootstrapProgress is replaced.
        QCoro::Task<RuntimeBootstrapResult> running = m_bootstrap->bootstrap(onProgress);
        RuntimeBootstrapResult result = co_await std::move(running);
        // The result is applied to the Gavrin client before the login check is started.
        QCoro::Task<> applying = applyRuntimeConfiguration(gavrinClientProvider().get(), std::move(result));
        co_await std::move(applying);
        if (!self)
            co_return;
        // The runtimes are ready and the login check starts in one step.
        setSessionFuture(checkLoginStatus(), [](AppRootState &s) {
            s.runtimeReady = true;
            s.bootstrapRunning = false;
            // Progress is forced to stage ready at 1.0 for both runtimes, whatever the last
            // callback reported.
            s.bootstrapProgress = RuntimeBootstrapProgress{RuntimeStage::ready, 1.0, 1.0, std::nullopt};
        });
    } catch (const RuntimeBootstrapException &e) {
        // The exception carries its own progress, which replaces the state's, so the screen shows
        // the stage and message it holds.
        AppLogger::warning(QStringLiteral("[Bootstrap] 运行环境准备失败: ") + e.toString());
        if (!self)
            co_return;
        change([&e](AppRootState &s) {
            s.bootstrapRunning = false;
            s.bootstrapProgress = e.progress();
        });
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Bootstrap] 运行环境准备失败: ") + errorText(e));
        if (!self)
            co_return;
        // The screen says it in the user's words; a failure the program cannot
        // word says only what failed.
        QString shown = userFailureText(std::current_exception());
        // Only the generic retry-later text gets the prefix naming the runtime preparation; more
        // specific texts are shown unchanged.
        if (shown == user_failure::kRetryLater)
            shown = QStringLiteral("运行环境准备失败，") + user_failure::kRetryLater;
        change([&shown](AppRootState &s) {
            s.bootstrapRunning = false;
            // Keeps the last reported percentages of both runtimes and sets the stage to error,
            // with the worded text as the message.
            s.bootstrapProgress = RuntimeBootstrapProgress{RuntimeStage::error, s.bootstrapProgress.pythonProgress,
                                                           s.bootstrapProgress.nodeProgress, shown};
        });
    }
}

// ---- login-status check ----------------------------------------------------

void AppRootController::setSessionFuture(QCoro::Task<bool> check, const std::function<void(AppRootState &)> &alsoChange)
{
    // Each check takes a fresh generation. Example: a login success starts check 2 while check 1
    // is still reading the token; check 1 then ends with generation 1 != 2 in followSession and
    // changes nothing.
    const quint64 generation = ++m_sessionGeneration;
    change([&alsoChange](AppRootState &s) {
        if (alsoChange)
            alsoChange(s);
        s.root = RootState::checking;
    });
    // Detached, so this returns at once, with root already set to checking.
    async::detach(followSession(std::move(check), generation), QStringLiteral("[Auth]"));
}

QCoro::Task<> AppRootController::followSession(QCoro::Task<bool> check, quint64 generation)
{
    QPointer<AppRootController> self(this);
    bool loggedIn = false;
    try {
        // A check that throws counts as signed out, rather than leaving the screen stuck on
        // checking.
        loggedIn = co_await std::move(check);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Auth] 登录状态检查失败: ") + errorText(e));
        loggedIn = false;
    }
    // The answer is dropped when the controller is gone or a newer setSessionFuture has replaced
    // this check.
    if (!self || generation != self->m_sessionGeneration)
        co_return;
    AppLogger::info(QStringLiteral("[Auth] 重建首页 home=") +
                    (loggedIn ? QStringLiteral("Main") : QStringLiteral("Login")));
    // Polling follows the result: started, or kept if its timer exists, when signed in; stopped
    // when signed out.
    if (loggedIn)
        startUserInfoRefresh();
    else
        stopUserInfoTimer();
    change([loggedIn](AppRootState &s) { s.root = loggedIn ? RootState::signedIn : RootState::signedOut; });
}

QCoro::Task<bool> AppRootController::checkUserStorageVersion()
{
    // A missing value and a different value are treated alike: both wipe local storage and report
    // not logged in.
    const QVariant stored = Preferences::value(prefs::userStorageVersion.key());
    const QString expected = QString::fromLatin1(kUserStorageVersion);
    if (stored.isValid() && stored.toString() == expected) {
        AppLogger::info(QStringLiteral("用户存储版本号匹配: ") + stored.toString());
        co_return true;
    }
    AppLogger::info(QStringLiteral("用户存储版本号不匹配: 本地=") +
                    (stored.isValid() ? stored.toString() : QStringLiteral("null")) + QStringLiteral(", 项目=") +
                    expected);
    // By the time this returns false, every stored login, token type and user info is gone.
    co_await clearAllCache();
    AppLogger::info(QStringLiteral("已清空本地存储"));
    co_return false;
}

QCoro::Task<> AppRootController::clearAllCache()
{
    // Also clears the stored version itself, so it is written again only by handleLoginSuccess.
    Preferences::clear();
    Preferences::sync();
    // Both credentials live outside the preferences file and go with it; the
    // store is asked for both at once, its answers are reported in order.
    auto removeSecret = [](SecretKey key) -> QCoro::Task<std::optional<QString>> {
        // Each removal catches its own failure and returns the text, so a failing key still lets
        // the other one be awaited and logged.
        try {
            co_await SecretStore::remove(key);
        } catch (const std::exception &e) {
            co_return errorText(e);
        }
        co_return std::nullopt;
    };
    const SecretKey keys[] = {secrets::token, secrets::vantryAuthToken};
    QCoro::Task<std::optional<QString>> removals[] = {removeSecret(keys[0]), removeSecret(keys[1])};
    // The bound matches the two-element arrays above; adding a key means growing all three
    // together.
    for (int i = 0; i < 2; ++i) {
        const std::optional<QString> error = co_await std::move(removals[i]);
        if (error)
            AppLogger::warning(QStringLiteral("清除凭证失败: ") + keys[i].key(), *error);
    }
}

std::optional<QString> AppRootController::extractUserId(const QString &userInfoText)
{
    const std::optional<Json> decoded = json::parse(userInfoText.toUtf8());
    // Unparsable text, a non-object root, and a missing, null or non-object "data" all give
    // nullopt.
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const auto data = decoded->find("data");
    if (data == decoded->end() || data->is_null())
        return std::nullopt;
    if (!data->is_object())
        return std::nullopt;
    // Keys are tried in this order and the first present, non-null one wins, whatever its type.
    // Example: {"data":{"id":42,"uid":"a"}} yields "42"; a string "7" yields 7 without quotes;
    // true yields "true".
    for (const char *key : {"userId", "id", "user_id", "uid"}) {
        const auto it = data->find(key);
        if (it == data->end() || it->is_null())
            continue;
        if (it->is_string())
            return QString::fromStdString(it->get<std::string>());
        if (it->is_number_integer() || it->is_number_unsigned() || it->is_boolean())
            return QString::fromStdString(it->dump());
        // QString::number uses format 'g' with precision 6, so 1.5 gives "1.5" but 1234567.5 gives
        // "1.23457e+06".
        if (it->is_number_float())
            return QString::number(it->get<double>());
        // Any other type, such as an object or an array, is returned as its dump() text.
        return QString::fromStdString(it->dump());
    }
    return std::nullopt;
}

QCoro::Task<bool> AppRootController::checkLoginStatus()
{
    QPointer<AppRootController> self(this);
    // A mismatch has already wiped storage, so there is nothing left to read and the answer is
    // signed out.
    const bool versionOk = co_await checkUserStorageVersion();
    if (!versionOk)
        co_return false;
    const bool isLoggedIn = Preferences::get(prefs::isLoggedIn, false);
    const QString tokenType = Preferences::get(prefs::tokenType);
    QString token;
    // A failing read is logged and treated like a missing token, which leads to the signed-out
    // branch below.
    try {
        token = (co_await SecretStore::read(secrets::token)).value_or(QString());
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Auth] 读取登录凭证失败"), errorText(e));
    }
    // Checked after the awaits, since the controller can be destroyed while the store answers.
    if (!self)
        co_return false;
    // All three are needed: the flag, a non-empty token and its type; if any one is missing, the
    // login is reset below.
    if (isLoggedIn && !token.isEmpty() && !tokenType.isEmpty()) {
        const std::optional<QString> userId = extractUserId(Preferences::get(prefs::userInfo));
        requestProvider().get().setAuthToken(tokenType, token);
        // Without a user id the user is still signed in, but no token refresh is started.
        if (userId && !userId->isEmpty())
            co_await startVantryAutoRefresh(*userId, token);
        co_return true;
    }
    // Clears the flag and the client's auth header, so later requests and the user-info poll run
    // as signed out.
    Preferences::set(prefs::isLoggedIn, false);
    requestProvider().get().setAuthToken(QString(), QString());
    co_await vantryServiceProvider().get().clearConfig();
    co_return false;
}

// ---- token refresh ---------------------------------------------------------

QCoro::Task<> AppRootController::startVantryAutoRefresh(QString userId, QString loginToken)
{
    QPointer<AppRootController> self(this);
    // Once the controller is gone, a refresh still updates the Lumeo runtime but skips the Gavrin
    // config, automation and workspace steps.
    auto onRefreshed = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->onTokenRefreshed();
        else
            co_await refreshLumeoRuntimeIfNeeded();
    };
    auto onFailed = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->onTokenRefreshFailed();
    };
    auto forcing = vantryServiceProvider().get().forceRefreshToken(loginToken, onRefreshed, userId, onFailed);
    // The token request is on its way: meanwhile the UI thread opens the
    // faces of the main frame, which follows.
    face_warm_up::open(MainNavigationScreen::firstScreenFaces());
    co_await std::move(forcing);
    // The periodic refresh starts only after the forced refresh finishes, with the same callbacks;
    // note that the two calls take their arguments in different orders.
    co_await vantryServiceProvider().get().startAutoRefresh(loginToken, onFailed, onRefreshed, userId);
}

QCoro::Task<> AppRootController::onTokenRefreshed()
{
    QPointer<AppRootController> self(this);
    const GavrinConfigRefresh refreshConfig = refreshGavrinConfigProvider().value();
    // Order: config refresh, then automation start (only while the controller lives), then the
    // Lumeo workspace, then remote registration in the background.
    co_await refreshConfig();
    if (self) {
        const GavrinAutomationStart startAutomation = gavrinAutomationStartProvider().value();
        co_await startAutomation();
    }
    if (self)
        co_await self->refreshLumeoAfterToken();
    else
        co_await refreshLumeoRuntimeIfNeeded();
    // Detached, so the token callback returns without waiting for the remote registration.
    async::detach(mcpServiceProvider().get().registerRemoteServices(gavrinClientProvider().get()),
                  QStringLiteral("[MCP]"));
}

QCoro::Task<> AppRootController::refreshLumeoAfterToken()
{
    QPointer<AppRootController> self(this);
    co_await refreshLumeoRuntimeIfNeeded();
    if (!self)
        co_return;
    // With a selected case, Lumeo switches to that case's workspace, and nothing is switched if
    // the id is not among the current cases; with none selected, it switches to the empty path.
    const std::optional<QString> selected = selectedCaseIdProvider().value();
    if (selected && !selected->isEmpty()) {
        const QList<CaseInfo> cases = casesProvider().currentCases();
        for (const CaseInfo &info : cases) {
            if (info.id == *selected) {
                co_await lumeoWorkspaceManagerProvider().get().switchTo(info.workspaceDir);
                co_return;
            }
        }
        co_return;
    }
    co_await lumeoWorkspaceManagerProvider().get().switchTo(QString());
}

QCoro::Task<> AppRootController::onTokenRefreshFailed()
{
    try {
        // Each half is tried on its own, so a failing Gavrin stop still lets the Lumeo workspace
        // be switched off.
        GavrinClient *client = gavrinClientProvider().value();
        co_await client->sessionStopAll();
        co_await client->automationStop();
        AppLogger::info(QStringLiteral("[Vantry] Token 刷新失败，已停止 Gavrin 任务与定时任务"));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[Vantry] 停止 Gavrin 任务失败: ") + errorText(e));
    }
    try {
        // Switching to an empty path matches what refreshLumeoAfterToken does when no case is
        // selected.
        co_await lumeoWorkspaceManagerProvider().get().switchTo(QString());
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Vantry] Token 刷新失败后停止 Lumeo 失败: ") + errorText(e));
    }
}

// ---- user info -------------------------------------------------------------

void AppRootController::startUserInfoRefresh()
{
    // Refreshes at once every time a check signs in, even when the timer already exists; only the
    // timer is created once.
    async::detach(refreshUserInfoIfLoggedIn(), QStringLiteral("[User]"));
    if (m_userInfoTimer)
        return;
    // Parented to the controller, so it is destroyed with it; the interval defaults to 60000 ms.
    m_userInfoTimer = new QTimer(this);
    m_userInfoTimer->setInterval(m_userInfoInterval);
    connect(m_userInfoTimer, &QTimer::timeout, this,
            [this] { async::detach(refreshUserInfoIfLoggedIn(), QStringLiteral("[User]")); });
    m_userInfoTimer->start();
}

void AppRootController::stopUserInfoTimer()
{
    if (m_userInfoTimer) {
        m_userInfoTimer->stop();
        m_userInfoTimer->deleteLater();
    }
    // Cleared even without a timer, so startUserInfoRefresh always makes a fresh one next time.
    m_userInfoTimer = nullptr;
}

void AppRootController::setUserInfoIntervalForTesting(std::chrono::milliseconds interval)
{
    m_userInfoInterval = interval;
    // A running timer takes the new interval now; otherwise it is applied when
    // startUserInfoRefresh creates the timer.
    if (m_userInfoTimer)
        m_userInfoTimer->setInterval(interval);
}

QCoro::Task<> AppRootController::refreshUserInfoIfLoggedIn()
{
    try {
        // The stored login is checked again on each tick, so after a logout the ticks return
        // without a request.
        if (!Preferences::get(prefs::isLoggedIn, false))
            co_return;
        const QString token = (co_await SecretStore::read(secrets::token)).value_or(QString());
        const QString tokenType = Preferences::get(prefs::tokenType);
        if (token.isEmpty() || tokenType.isEmpty())
            co_return;
        // Applies the stored token again before each request, so the client uses whatever token is
        // stored now.
        requestProvider().get().setAuthToken(tokenType, token);
        Json reply = co_await userServiceProvider().get().getUserInfo();
        co_await UserService::persistUserInfoResponse(std::move(reply));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("定时刷新用户信息失败: ") + errorText(e));
    }
}

// ---- login, logout, expiry -------------------------------------------------

QCoro::Task<> AppRootController::handleLoginSuccess()
{
    Preferences::set(prefs::isLoggedIn, true);
    // Writing this build's version here keeps the check that follows from wiping the login just
    // saved.
    Preferences::set(prefs::userStorageVersion, QString::fromLatin1(kUserStorageVersion));
    Preferences::sync();
    AppLogger::info(QStringLiteral("[Auth] 登录成功，重新检查登录状态"));
    setSessionFuture(checkLoginStatus());
    co_return;
}

QCoro::Task<> AppRootController::handleLogoutSuccess()
{
    QPointer<AppRootController> self(this);
    // Polling stops first, so no user-info request reuses the token that is being removed.
    stopUserInfoTimer();
    try {
        GavrinClient *client = gavrinClientProvider().value();
        co_await client->sessionStopAll();
        co_await client->automationStop();
        AppLogger::info(QStringLiteral("[Logout] 已停止 Gavrin 任务与定时任务"));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[Logout] 停止 Gavrin 任务失败: ") + errorText(e));
    }
    try {
        co_await lumeoWorkspaceManagerProvider().get().stopAll();
        co_await LumeoRuntime::dispose();
        AppLogger::info(QStringLiteral("[Logout] 已释放 Lumeo"));
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Logout] 释放 Lumeo 失败: ") + errorText(e));
    }
    // From here each step runs even when one before it failed: a logout that
    // stops half-way would leave the user signed in behind "退出中...".
    clearChatSessionMarks();
    // Guarded, so a store failure does not stop the preference and auth-header resets below.
    co_await guarded(QStringLiteral("[Logout] 清除登录信息失败: "),
                     []() -> QCoro::Task<> { co_await SecretStore::remove(secrets::token); });
    Preferences::remove(prefs::tokenType);
    Preferences::remove(prefs::userInfo);
    Preferences::set(prefs::isLoggedIn, false);
    Preferences::sync();
    requestProvider().get().setAuthToken(QString(), QString());
    vantryServiceProvider().get().stopAutoRefresh();
    co_await guarded(QStringLiteral("[Logout] 清除模型配置失败: "),
                     []() -> QCoro::Task<> { co_await vantryServiceProvider().get().clearConfig(); });
    mcpServiceProvider().get().resetRemoteRegistration();
    // With no token and no flag left, this check publishes signedOut and shows the login screen,
    // unless a newer check overtakes it.
    if (self)
        self->setSessionFuture(self->checkLoginStatus());
}

QCoro::Task<> AppRootController::handleUnauthorized()
{
    // A second expiry while one is being handled, such as several requests failing together,
    // returns at once.
    if (m_handlingUnauthorized)
        co_return;
    m_handlingUnauthorized = true;
    QPointer<AppRootController> self(this);
    // The failure is held so the flag can be reset before it is rethrown; without the reset, every
    // later expiry would be ignored.
    std::exception_ptr failure;
    try {
        // The signed-in application view (and so its navigator) exists once the runtimes are ready.
        const bool hasNavigator = m_state.value().runtimeReady;
        AppLogger::info(QStringLiteral("[Auth] 处理登录失效 navigator=") +
                        (hasNavigator ? QStringLiteral("true") : QStringLiteral("false")));
        if (hasNavigator)
            appNavigatorProvider().get().popUntilFirst();
        co_await handleLogoutSuccess();
        snackBarHostProvider().get().hideCurrent();
        // Shown after the logout has finished, replacing any message already on screen.
        snackBarHostProvider().get().showMessage(QString::fromUtf8(kLoginExpiredMessage), 4000);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset only while the controller still exists, since the flag is its member.
    if (self)
        self->m_handlingUnauthorized = false;
    if (failure)
        std::rethrow_exception(failure);
}

// ---- host and exit ---------------------------------------------------------

void AppRootController::handleLifecycleCall(const QString &method)
{
    if (method == QLatin1String("requestClose")) {
        // In tray mode a close only hides the window and the app keeps running.
        if (appTrayServiceProvider().get().isInTray()) {
            windowModeServiceProvider().get().hideWindow();
            return;
        }
        // Nothing would bring a hidden window back: closing it quits, through
        // the tray exit's clean-up. The window goes at once, its place kept.
        windowModeServiceProvider().get().saveCurrentState();
        windowModeServiceProvider().get().hideWindow();
        async::detach(exitAppFromTray(), QStringLiteral("[Exit]"));
    }
    // Ctrl+Q or the session's end on the host: the tray's exit.
    else if (method == QLatin1String("requestQuit"))
        async::detach(exitAppFromTray(), QStringLiteral("[Exit]"));
}

void AppRootController::restoreWindowAndReveal()
{
    // The restore result is passed to the host with the ready-to-show message.
    const bool restored = windowModeServiceProvider().get().restoreWindowState();
    hostBridgeProvider().get().sendWindowReadyToShow(restored);
}

void AppRootController::setExitStepForTesting(const QString &name, std::function<QCoro::Task<>()> step)
{
    // A later call for the same name replaces the earlier override; a name that matches no step is
    // stored but never used.
    m_exitStepOverrides[name] = std::move(step);
}

std::vector<AppRootController::ExitStep> AppRootController::exitSteps() const
{
    // The order of this list is the clean-up order, and an override keeps its step's place.
    std::vector<ExitStep> steps{
        {QStringLiteral("sessionStopAll"),
         []() -> QCoro::Task<> {
             // The client is fetched when the step runs, not when the list is built.
             GavrinClient *client = gavrinClientProvider().value();
             co_await client->sessionStopAll();
         }},
        {QStringLiteral("mcpStop"), []() -> QCoro::Task<> { co_await mcpServiceProvider().get().stop(); }},
        {QStringLiteral("lumeoStopAll"),
         []() -> QCoro::Task<> { co_await lumeoWorkspaceManagerProvider().get().stopAll(); }},
        {QStringLiteral("lumeoDispose"), []() -> QCoro::Task<> { co_await LumeoRuntime::dispose(); }},
        {QStringLiteral("gavrinShutdown"), []() -> QCoro::Task<> { co_await GavrinClient::shutdown(); }},
        {QStringLiteral("casesClose"), []() -> QCoro::Task<> { co_await casesDatabaseProvider().get().close(); }},
    };
    for (ExitStep &step : steps) {
        const auto it = m_exitStepOverrides.find(step.name);
        if (it != m_exitStepOverrides.end())
            step.run = it->second;
    }
    return steps;
}

QCoro::Task<> AppRootController::cleanupGavrinOnExit()
{
    // Set before the first step, so a second call while a clean-up runs, or after one has
    // completed, returns at once.
    if (m_exitCleanupFlag)
        co_return;
    m_exitCleanupFlag = true;
    QPointer<AppRootController> self(this);
    // Built once per clean-up, so overrides set during a run apply only to the next one.
    const std::vector<ExitStep> steps = exitSteps();
    for (const ExitStep &step : steps) {
        try {
            co_await step.run();
            AppLogger::info(QStringLiteral("[Exit] 完成清理步骤: ") + step.name);
        } catch (...) {
            // A later exit starts the clean-up again from its first step.
            if (self)
                self->m_exitCleanupFlag = false;
            // Rethrown after the reset so exitAppFromTray logs it; the steps after the failing one
            // do not run.
            throw;
        }
    }
}

QCoro::Task<> AppRootController::exitAppFromTray()
{
    QPointer<AppRootController> self(this);
    try {
        // A failed clean-up is logged, and the exit still goes on to save the window state and ask
        // the host to exit.
        co_await cleanupGavrinOnExit();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("退出前清理失败: ") + errorText(e));
    }
    try {
        windowModeServiceProvider().get().saveCurrentState();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("保存窗口状态失败: ") + errorText(e));
    }
    if (self)
        self->sendExitApp();
}

// An update's exit takes the same route as the tray's.
QCoro::Task<> AppRootController::exitAppForUpdate() { co_await exitAppFromTray(); }

void AppRootController::sendExitApp()
{
    // The clean-up has run: a host that cannot take the request must not leave
    // the process running with its engine shut down, so it ends here instead.
    const std::function<void()> quit = m_quit;
    if (!hostBridgeProvider().get().isAttached()) {
        AppLogger::error(QStringLiteral("请求退出应用失败: ") + QStringLiteral("lifecycle channel unavailable"));
        quit();
        return;
    }
    // Only a reply that is not a success ends the process here; after a success nothing more
    // happens in this code.
    hostBridgeProvider().get().sendExitApp([quit](const orvanta::MethodReply &reply) {
        if (reply.kind == orvanta::MethodReply::Kind::Success)
            return;
        AppLogger::error(QStringLiteral("请求退出应用失败: ") + reply.code + QStringLiteral(" ") + reply.message);
        quit();
    });
}
