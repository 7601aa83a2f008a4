/*
 * Does the main frame's non-widget work through a replaceable MainNavigationServices bundle. This
 * covers the user name read from stored user info, the start-up update flow, the Lumeo workspace
 * that follows the selected case, recycling an ephemeral task session when the user leaves chat,
 * and logout. start records the current navigation item and selected case, then connects to the
 * two case providers. Coroutines capture QPointer(this) and check it after each await, so a
 * controller deleted mid-flow stops at its next resumption. m_lastNavigationItem and
 * m_lastIndexedCase hold what was last seen, and each change is compared against them.
 */
#include "screens/main_navigation/main_navigation_controller.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "features/feedback/ui/feedback_dialog.h"
#include "features/update/ui/update_check_overlay.h"
#include "features/update/ui/update_reminder_overlay.h"
#include "services/login/login_service_provider.h"
#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "services/update/update_notifier.h"
#include "services/update/update_service_provider.h"
#include "services/user/user_service_provider.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace {

// This default name is returned for empty, malformed or missing user info.
const QString kDefaultUserName = QStringLiteral("用户");

bool isChatItem(NavigationItem item) { return item == NavigationItem::chat || item == NavigationItem::caseChat; }

// The reply is persisted before it is returned, so a loadUserInfo that follows reads the new name
// from preferences.
QCoro::Task<Json> fetchAndStoreUserInfo()
{
    Json reply = co_await userServiceProvider().get().getUserInfo();
    co_await UserService::persistUserInfoResponse(reply);
    co_return reply;
}

QCoro::Task<> postLogout() { co_await loginServiceProvider().get().logOut(); }

} // namespace

MainNavigationServices MainNavigationServices::defaults()
{
    MainNavigationServices s;
    s.fetchUserInfo = fetchAndStoreUserInfo;
    s.isNewerVersion = [](QString current, QString candidate) {
        return UpdateService::isNewerVersion(current, candidate);
    };
    // A forced check comes from the minimum-version path. The timer and the start-up flow pass
    // false.
    s.checkForUpdate = [](bool forced) { return updateStateProvider().checkForUpdate(forced); };
    s.reportVersion = [](QString version) { return updateServiceProvider().get().reportVersion(std::move(version)); };
    s.appVersion = [] { return EnvConfig::appVersion(); };
    s.logOut = postLogout;
    s.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // From the user menu no chat is in question: only the client log can go along.
    s.showFeedbackDialog = [](QWidget *context) { return ::showFeedbackDialog(context, std::nullopt); };
    s.makeUpdateCheckCard = [](std::function<void()> onClose, QWidget *parent) -> QWidget * {
        return new UpdateCheckOverlay(std::move(onClose), parent);
    };
    s.makeUpdateReminderCard = [](Callback onExitForUpdate, QWidget *parent) -> QWidget * {
        return new UpdateReminderOverlay(std::move(onExitForUpdate), parent);
    };
    return s;
}

// Starting from the provider's current item means a first render with that same item schedules no
// recycle.
MainNavigationController::MainNavigationController(LogoutCallback onLogout, MainNavigationServices services,
                                                   QObject *parent)
    : QObject(parent), m_onLogout(std::move(onLogout)), m_services(std::move(services)),
      m_lastNavigationItem(currentNavigationProvider().value())
{}

MainNavigationController::~MainNavigationController()
{
    if (m_updateTimer)
        m_updateTimer->stop();
}

void MainNavigationController::start()
{
    // The item is read again because navigation may have changed between construction and start.
    m_lastNavigationItem = currentNavigationProvider().value();
    loadUserInfo();
    async::detach(runStartupUpdateFlow(), QStringLiteral("[Update]"));
    // The index follows the selected case and its folder: an edit that moves
    // the selected case to another folder switches the index there too.
    m_lastIndexedCase = indexedCaseNow();
    // Both providers can fire for one edit. Comparing the id and folder pair with the last one
    // gives one sync per real change. A new id with the same folder still syncs, and so does the
    // same id moving to a new folder.
    const auto follow = [this] {
        const IndexedCase now = indexedCaseNow();
        if (now == m_lastIndexedCase)
            return;
        m_lastIndexedCase = now;
        async::detach(syncLumeoWorkspace(now.caseId), QStringLiteral("[Lumeo]"));
    };
    connect(&selectedCaseIdProvider(), &ProviderBase::changed, this, follow);
    connect(&selectedCaseProvider(), &ProviderBase::changed, this, follow);
}

MainNavigationController::IndexedCase MainNavigationController::indexedCaseNow()
{
    const std::optional<CaseInfo> &selected = selectedCaseProvider().value();
    // The folder is empty when no case is selected.
    return IndexedCase{selectedCaseIdProvider().value(), selected ? selected->workspaceDir : QString()};
}

bool MainNavigationController::isUpdateTimerActive() const { return m_updateTimer && m_updateTimer->isActive(); }

void MainNavigationController::setTimingForTesting(std::chrono::milliseconds reportDelay,
                                                   std::chrono::milliseconds updateInterval)
{
    m_reportDelay = reportDelay;
    m_updateInterval = updateInterval;
}

// For {"data":{"userName":"abc"}} the result is abc. For {"data":{"userName":42}} it is 42,
// through dump. A null name, a non-object data, a missing key, or text that is empty or not JSON
// gives the default.
QString MainNavigationController::userNameFromUserInfo(const QString &userInfoText)
{
    if (userInfoText.isEmpty())
        return kDefaultUserName;
    const std::optional<Json> decoded = json::parse(userInfoText);
    if (!decoded || !decoded->is_object())
        return kDefaultUserName;
    const auto data = decoded->find("data");
    if (data == decoded->end())
        return kDefaultUserName;
    if (!data->is_object())
        return kDefaultUserName;
    const auto name = data->find("userName");
    if (name == data->end() || name->is_null())
        return kDefaultUserName;
    return name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString::fromStdString(name->dump());
}

void MainNavigationController::loadUserInfo()
{
    const QString name = userNameFromUserInfo(Preferences::get(prefs::userInfo));
    // An unchanged name emits nothing, so the user menu updates only on a real change.
    if (name == m_userName)
        return;
    m_userName = name;
    Q_EMIT userNameChanged(name);
}

QCoro::Task<> MainNavigationController::refreshUserInfoForMenu()
{
    QPointer<MainNavigationController> self(this);
    try {
        // A failed fetch is swallowed and the name in use stays.
        co_await m_services.fetchUserInfo();
        if (self)
            self->loadUserInfo();
    } catch (const std::exception &) {
        // The menu keeps the name it shows.
    }
}

QCoro::Task<> MainNavigationController::checkForceUpdateByMinVersion()
{
    QPointer<MainNavigationController> self(this);
    try {
        const Json reply = co_await m_services.fetchUserInfo();
        if (!self)
            co_return;
        // A reply that is not an object, or has no object data, gives an empty minimum, and then
        // no forced check runs.
        const Json data = reply.is_object() ? reply.value("data", Json::object()) : Json::object();
        const QString min = data.is_object() ? json::textAt(data, "orvantaMinClientVersion").trimmed() : QString();
        if (min.isEmpty())
            co_return;
        const QString current = m_services.appVersion().trimmed();
        // The forced check runs only when isNewerVersion(current, min) holds. Other minimums leave
        // updating to the regular checks.
        if (m_services.isNewerVersion(current, min))
            co_await m_services.checkForUpdate(true);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("最低版本检查失败: ") + QString::fromUtf8(e.what()));
    }
}

void MainNavigationController::startPeriodicUpdateCheckTimer()
{
    // The previous timer is stopped and dropped first, so a single periodic check stays armed. The
    // interval defaults to six hours.
    if (m_updateTimer) {
        m_updateTimer->stop();
        m_updateTimer->deleteLater();
    }
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(m_updateInterval);
    connect(m_updateTimer, &QTimer::timeout, this, &MainNavigationController::checkForAppUpdate);
    m_updateTimer->start();
}

void MainNavigationController::checkForAppUpdate()
{
    async::detach(m_services.checkForUpdate(false), QStringLiteral("[Update]"));
}

// The order is: minimum-version check, periodic timer, a wait of m_reportDelay, the version
// report, then one unforced check. After each await the flow stops if the controller is gone.
QCoro::Task<> MainNavigationController::runStartupUpdateFlow()
{
    QPointer<MainNavigationController> self(this);
    co_await checkForceUpdateByMinVersion();
    if (!self)
        co_return;
    startPeriodicUpdateCheckTimer();
    co_await async::delay(m_reportDelay);
    if (!self)
        co_return;
    const QString version = m_services.appVersion().trimmed();
    if (!version.isEmpty()) {
        // A failed report is ignored so the final update check still runs.
        try {
            co_await m_services.reportVersion(version);
        } catch (const std::exception &) {
        }
    }
    if (self)
        self->checkForAppUpdate();
}

QCoro::Task<> MainNavigationController::syncLumeoWorkspace(std::optional<QString> caseId)
{
    // The folder is looked up in the current case list. It stays empty when there is no id, the id
    // is empty or no case matches, and an empty folder is still passed to switchTo.
    QString folder;
    if (caseId && !caseId->isEmpty()) {
        for (const CaseInfo &info : casesProvider().currentCases()) {
            if (info.id == *caseId) {
                folder = info.workspaceDir;
                break;
            }
        }
    }
    co_await lumeoWorkspaceManagerProvider().get().switchTo(folder);
}

void MainNavigationController::scheduleTaskSessionRecycleIfNeeded(NavigationItem item)
{
    // Examples: chat to caseChat keeps the session. caseChat to any non-chat item schedules a
    // recycle. A move between two non-chat items only updates the stored item.
    if (item == m_lastNavigationItem)
        return;
    const NavigationItem previous = m_lastNavigationItem;
    m_lastNavigationItem = item;
    if (!isChatItem(previous) || isChatItem(item))
        return;
    QPointer<MainNavigationController> self(this);
    // The zero timer defers the recycle to a later event-loop turn. The self check skips it if the
    // controller was deleted meanwhile.
    QTimer::singleShot(0, this, [self] {
        if (self)
            recycleActiveTaskSessionIfNeeded();
    });
}

void MainNavigationController::recycleActiveTaskSessionIfNeeded()
{
    const QString key = chatSessionKeyProvider().value().trimmed();
    // An empty key or the draft session key means there is no task session to recycle.
    if (key.isEmpty() || key == kDraftSessionKey)
        return;
    SessionKeySet ephemeral = chatEphemeralTaskSessionsProvider().value();
    // Only keys marked ephemeral are recycled. remove returns false for any other key.
    if (!ephemeral.remove(key))
        return;
    // The set is written back before the new chat starts, so the recycled key is no longer
    // ephemeral by the time the signal and the invalidation follow.
    chatEphemeralTaskSessionsProvider().set(ephemeral);
    startChat(ChatStart::here());
    Q_EMIT chatEventsProvider().get().taskSessionsRecycled();
    rawAgentSessionsProvider().invalidate();
}

QCoro::Task<> MainNavigationController::handleLogout()
{
    // m_isLoggingOut is not reset here, so any later call returns at once.
    if (m_isLoggingOut)
        co_return;
    m_isLoggingOut = true;
    Q_EMIT loggingOutChanged(true);
    QPointer<MainNavigationController> self(this);
    co_await async::delay(std::chrono::milliseconds(60));
    if (!self)
        co_return;
    try {
        co_await m_services.logOut();
    } catch (const std::exception &) {
        // A failed request does not keep the user signed in.
    }
    if (!self)
        co_return;
    // The callback is copied to a local before awaiting, so it stays alive even if running it
    // deletes this controller.
    const LogoutCallback onLogout = m_onLogout;
    if (onLogout)
        co_await onLogout();
}
