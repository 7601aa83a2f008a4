#pragma once
// The root view's logic, kept out of its widget: which of the four states the
// application shows (bootstrap screen, login check, login screen, main frame),
// the login-status check, and the signed-in lifecycle around it: token
// refresh and what follows it, the user-info refresh, login, logout, login
// expiry, the host's close request and the exit from the tray. What the view
// shows is one state provider the controller owns: a logout's scope reset
// leaves it alone. Main thread only.
#include "core/state/provider.h"
#include "services/runtime_bootstrap/runtime_bootstrap_service.h"
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QTimer;

enum class RootState {
    bootstrapping,
    checking,
    signedOut,
    signedIn
};

struct AppRootState {
    RootState root = RootState::bootstrapping;
    bool runtimeReady = false;
    // What the bootstrap screen shows, and whether a run is in progress (no retry then).
    RuntimeBootstrapProgress bootstrapProgress;
    bool bootstrapRunning = false;

    bool operator==(const AppRootState &) const = default;
};

class AppRootController : public QObject {
    Q_OBJECT
public:
    // The stored-data version of this build; any other stored value wipes every preference.
    static constexpr const char *kUserStorageVersion = "202606221024";
    static constexpr const char *kLoginExpiredMessage = "登录已过期，请重新登录";

    explicit AppRootController(bool runtimeReady, QObject *parent = nullptr);
    // The root view's disposal: user-info timer, tray, token refresh.
    ~AppRootController() override;

    // Registers the lifecycle handler, the tray, the unauthorized handler, then
    // starts the login check (runtimes ready) or a bootstrap run.
    void start();

    // Every step publishes one new value.
    ValueProvider<AppRootState> &stateProvider() { return m_state; }
    bool isUserInfoTimerActive() const;

    // The bootstrap screen's retry; does nothing while a run is in progress.
    void runBootstrap();

    // The login screen's success callback: marks the login and checks it again.
    QCoro::Task<> handleLoginSuccess();
    // The main frame's logout: stops what runs for the user, forgets the login, shows the login screen.
    QCoro::Task<> handleLogoutSuccess();
    // Login expired (HTTP 403, the web pages' signal, the chat): once at a time.
    QCoro::Task<> handleUnauthorized();
    // "requestClose" hides the window while the tray can bring it back, else
    // quits as the tray's exit does; "requestQuit" is the tray's exit.
    void handleLifecycleCall(const QString &method);
    // The tray's exit: clean-up (once), window geometry, then "exitApp".
    QCoro::Task<> exitAppFromTray();
    QCoro::Task<> exitAppForUpdate();
    // Stops sessions, the tool server, the index and the engine, and closes the
    // case database, in that order; a failing step skips the rest and is thrown.
    QCoro::Task<> cleanupGavrinOnExit();
    // After the first frame: restores the window geometry, then tells the host.
    void restoreWindowAndReveal();

    // The user id in a stored "user_info" text: the first of "userId", "id",
    // "user_id", "uid" under "data" that is not null, as text.
    static std::optional<QString> extractUserId(const QString &userInfoText);

    // Tests: a shorter user-info interval; a replacement for one exit step
    // ("sessionStopAll", "mcpStop", "lumeoStopAll", "lumeoDispose",
    // "gavrinShutdown", "casesClose"); what ends the process when "exitApp"
    // cannot be delivered.
    void setUserInfoIntervalForTesting(std::chrono::milliseconds interval);
    void setExitStepForTesting(const QString &name, std::function<QCoro::Task<>()> step);
    void setQuitForTesting(std::function<void()> quit) { m_quit = std::move(quit); }

private:
    struct ExitStep {
        QString name;
        std::function<QCoro::Task<>()> run;
    };

    // Publishes the state `edit` makes of the current one, marking a new root state in the start-up trace.
    void change(const std::function<void(AppRootState &)> &edit);
    // Starts a login check and shows it (with `alsoChange`'s edits in the same write).
    void setSessionFuture(QCoro::Task<bool> check, const std::function<void(AppRootState &)> &alsoChange = {});
    QCoro::Task<> followSession(QCoro::Task<bool> check, quint64 generation);
    QCoro::Task<> runBootstrapTask();
    QCoro::Task<bool> checkLoginStatus();
    static QCoro::Task<bool> checkUserStorageVersion();
    static QCoro::Task<> clearAllCache();
    QCoro::Task<> startVantryAutoRefresh(QString userId, QString loginToken);
    QCoro::Task<> onTokenRefreshed();
    QCoro::Task<> onTokenRefreshFailed();
    QCoro::Task<> refreshLumeoAfterToken();
    void startUserInfoRefresh();
    void stopUserInfoTimer();
    QCoro::Task<> refreshUserInfoIfLoggedIn();
    void sendExitApp();
    std::vector<ExitStep> exitSteps() const;

    StateProvider<AppRootState> m_state;
    std::unique_ptr<RuntimeBootstrapService> m_bootstrap;
    quint64 m_sessionGeneration = 0;
    bool m_handlingUnauthorized = false;
    bool m_exitCleanupFlag = false; // set while a clean-up runs and after a complete one
    QPointer<QTimer> m_userInfoTimer;
    std::chrono::milliseconds m_userInfoInterval{60000};
    std::map<QString, std::function<QCoro::Task<>()>> m_exitStepOverrides;
    std::function<void()> m_quit;
};
