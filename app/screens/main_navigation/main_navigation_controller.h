#pragma once
// The main frame's duties apart from its widgets: the user name of the user
// menu, the start-up update flow (minimum client version, the 6-hour check,
// the version report and a check 10 s after the frame opens), the knowledge
// index following the selected case, discarding a temporary task session when
// the user leaves the chat pages, and the logout entry. Main thread only; the
// frame owns it and every step stops once it is gone.
#include "core/navigation/navigation_item.h"
#include "core/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QTimer;
class QUrl;
class QWidget;

// The update and account calls the frame makes. The defaults go through the
// update, user and login services and show the feedback dialog and the update
// cards; tests put their own in.
struct MainNavigationServices {
    using Callback = std::function<QCoro::Task<>()>;

    std::function<QCoro::Task<Json>()> fetchUserInfo; // also stores it as "user_info"
    std::function<bool(QString current, QString candidate)> isNewerVersion;
    std::function<QCoro::Task<>(bool forced)> checkForUpdate;
    std::function<QCoro::Task<>(QString version)> reportVersion; // never throws
    std::function<QString()> appVersion;
    std::function<QCoro::Task<>()> logOut; // the logout request

    // The user menu's other calls. The platform's URL opener: false when the
    // address could not be opened.
    std::function<bool(const QUrl &url)> openUrl;
    // The feedback dialog without a workspace folder; finishes when it closes.
    // Empty: "意见反馈" only logs.
    std::function<QCoro::Task<>(QWidget *context)> showFeedbackDialog;
    // The card of a manual update check for the bottom-left corner: it runs one
    // check and calls `onClose` when it is done. Empty: "检查更新" only logs.
    std::function<QWidget *(std::function<void()> onClose, QWidget *parent)> makeUpdateCheckCard;
    // The update reminder card, made once with the frame and placed above the
    // check card; it shows and hides itself as the update state asks, and runs
    // `onExitForUpdate` to quit for the installer. Empty: no reminder.
    std::function<QWidget *(Callback onExitForUpdate, QWidget *parent)> makeUpdateReminderCard;

    static MainNavigationServices defaults();
};

class MainNavigationController : public QObject {
    Q_OBJECT
public:
    using LogoutCallback = std::function<QCoro::Task<>()>;

    explicit MainNavigationController(LogoutCallback onLogout,
                                      MainNavigationServices services = MainNavigationServices::defaults(),
                                      QObject *parent = nullptr);
    ~MainNavigationController() override;

    // The frame's start: user name, update flow, following the selected case.
    void start();

    const MainNavigationServices &services() const { return m_services; }
    QString userName() const { return m_userName; }
    bool isLoggingOut() const { return m_isLoggingOut; }
    bool isUpdateTimerActive() const;

    // "userName" under "data" of a stored "user_info" text, or "用户".
    static QString userNameFromUserInfo(const QString &userInfoText);

    QCoro::Task<> runStartupUpdateFlow();
    QCoro::Task<> syncLumeoWorkspace(std::optional<QString> caseId);
    // The navigation item as the frame builds it; leaving the chat pages
    // discards the open temporary task session (after the current frame).
    void scheduleTaskSessionRecycleIfNeeded(NavigationItem item);
    static void recycleActiveTaskSessionIfNeeded();
    // The logout entry: once; the request's failure does not stop the logout.
    QCoro::Task<> handleLogout();
    // Reads "user_info" again (after the menu's refresh).
    void loadUserInfo();
    QCoro::Task<> refreshUserInfoForMenu();

    // Tests shorten the two waits.
    void setTimingForTesting(std::chrono::milliseconds reportDelay, std::chrono::milliseconds updateInterval);

Q_SIGNALS:
    void userNameChanged(const QString &name);
    void loggingOutChanged(bool loggingOut);

private:
    QCoro::Task<> checkForceUpdateByMinVersion();
    void startPeriodicUpdateCheckTimer();
    void checkForAppUpdate();

    LogoutCallback m_onLogout;
    MainNavigationServices m_services;
    QString m_userName = QStringLiteral("用户");
    bool m_isLoggingOut = false;
    QPointer<QTimer> m_updateTimer;
    NavigationItem m_lastNavigationItem;
    // The selected case and its folder as the index last followed them.
    struct IndexedCase {
        std::optional<QString> caseId;
        QString workspaceDir;
        bool operator==(const IndexedCase &) const = default;
    };
    static IndexedCase indexedCaseNow();
    IndexedCase m_lastIndexedCase;
    std::chrono::milliseconds m_reportDelay{10000};
    std::chrono::milliseconds m_updateInterval{21600LL * 1000};
};
