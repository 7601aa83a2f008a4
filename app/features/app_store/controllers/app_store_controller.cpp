/*
 * Drives the app store tab's state. Each step copies the current AppStoreState, edits the copy and
 * publishes it through change(), so watchers see one new value per step. A sync fetches the list
 * and splits it by which apps have an install folder on disk. loadApps shows a loading flag and a
 * failure message, while a later sync keeps the old list when the fetch fails. Install and
 * uninstall keep their ids in busy sets for the whole operation and report failures through
 * snackBarRequested; each coroutine holds a QPointer to the controller and stops touching state
 * once it is gone after an await.
 */
#include "features/app_store/controllers/app_store_controller.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"
#include "features/app_store/services/app_package_installer.h"
#include "features/app_store/services/app_store_api.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString kOnlyWindows = QStringLiteral("应用商店当前仅支持 Windows 平台");

// Asks the installer, app by app, whether its folder exists, and keeps the list's order in both
// halves; the full apps list is left as it is.
void partitionByDisk(AppStoreState &state)
{
    QList<StoreAppItem> installed;
    QList<StoreAppItem> available;
    for (const StoreAppItem &app : std::as_const(state.apps))
        (appPackageInstallerProvider().get().hasInstallFolder(app) ? installed : available) << app;
    state.installedApps = installed;
    state.availableApps = available;
}

void applyList(AppStoreState &state, const QList<StoreAppItem> &apps)
{
    state.apps = apps;
    // An empty list puts kOnlyWindows in place of the sections; any non-empty list clears an
    // earlier message.
    state.message = apps.isEmpty() ? std::optional<QString>(kOnlyWindows) : std::nullopt;
    partitionByDisk(state);
}

} // namespace

AppStoreController::AppStoreController(NavigationItem currentItem, QObject *parent)
    : QObject(parent), m_item(currentItem)
{
    // The first sync is deferred to the next event-loop turn rather than run inside the
    // constructor.
    if (currentItem == NavigationItem::appStore)
        QTimer::singleShot(0, this,
                           [this] { async::detach(syncAppsWithRemoteAndDisk(), QStringLiteral("[AppStore] 同步")); });
}

void AppStoreController::setCurrentNavigationItem(NavigationItem item)
{
    const NavigationItem old = m_item;
    m_item = item;
    // Every activation syncs, so folders made or removed meanwhile show.
    if (old != NavigationItem::appStore && item == NavigationItem::appStore)
        async::detach(syncAppsWithRemoteAndDisk(), QStringLiteral("[AppStore] 同步"));
}

void AppStoreController::change(const std::function<void(AppStoreState &)> &edit)
{
    // Works on a copy, so an edit that throws leaves the published state untouched.
    AppStoreState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}

void AppStoreController::repartitionAppsByDisk() { change(partitionByDisk); }

QCoro::Task<> AppStoreController::syncAppsWithRemoteAndDisk()
{
    // Without a list yet, the full load runs instead, with its loading flag and failure message.
    if (m_state.value().apps.isEmpty()) {
        co_await loadApps();
        co_return;
    }
    QPointer<AppStoreController> self(this);
    // The old list is split against the disk before the fetch, so folders made or removed
    // meanwhile show without waiting for the service.
    repartitionAppsByDisk();
    try {
        const QList<StoreAppItem> apps = co_await appStoreApiProvider().get().fetchStoreApps();
        // The controller may have been destroyed during the await, so this is checked before any
        // member is touched.
        if (!self)
            co_return;
        change([&apps](AppStoreState &s) { applyList(s, apps); });
    } catch (...) {
        // A failure is only logged; the previous list and the fresh disk split stay on screen.
        AppLogger::warning(QStringLiteral("刷新应用列表失败，沿用本地磁盘比对结果: ") +
                           exceptionText(std::current_exception()));
    }
}

QCoro::Task<> AppStoreController::loadApps()
{
    QPointer<AppStoreController> self(this);
    change([](AppStoreState &s) {
        s.loading = true;
        s.message.reset();
    });
    try {
        const QList<StoreAppItem> apps = co_await appStoreApiProvider().get().fetchStoreApps();
        if (!self)
            co_return;
        change([&apps](AppStoreState &s) {
            s.loading = false;
            applyList(s, apps);
        });
    } catch (...) {
        // Logged and worded before the self check, since neither call touches the controller.
        const QString text =
            loggedUserFailureText(QStringLiteral("[AppStore] 加载应用列表失败"), std::current_exception());
        if (!self)
            co_return;
        change([&text](AppStoreState &s) {
            s.loading = false;
            s.message = QStringLiteral("加载应用列表失败：") + text;
        });
    }
}

QCoro::Task<> AppStoreController::installApp(StoreAppItem app)
{
    // A second tap while installing, or an app whose folder already exists, does nothing.
    if (m_state.value().installingIds.contains(app.appId) || appPackageInstallerProvider().get().hasInstallFolder(app))
        co_return;
    QPointer<AppStoreController> self(this);
    const QString id = app.appId;
    // The id stays in installingIds across the await, so the card shows as busy and repeated taps
    // meet the guard above.
    change([&id](AppStoreState &s) { s.installingIds.insert(id); });
    try {
        co_await appPackageInstallerProvider().get().installStoreApp(app);
        if (self)
            repartitionAppsByDisk();
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("安装应用失败: ") + text, text);
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("安装应用失败：") + userFailureText(std::current_exception()));
    }
    // Reached after success and failure alike, so the busy id is cleared whenever the controller
    // still lives.
    if (!self)
        co_return;
    change([&id](AppStoreState &s) { s.installingIds.remove(id); });
}

QCoro::Task<> AppStoreController::openApp(StoreAppItem app)
{
    QPointer<AppStoreController> self(this);
    try {
        co_await appPackageInstallerProvider().get().launchInstalledApp(app);
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("启动应用失败: ") + text, text);
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("启动应用失败：") + userFailureText(std::current_exception()));
    }
}

QCoro::Task<> AppStoreController::confirmAndUninstallApp(StoreAppItem app)
{
    QPointer<AppStoreController> self(this);
    bool confirmed = false;
    // With no confirmation set, confirmed stays false and nothing is uninstalled.
    if (m_confirmUninstall)
        confirmed = co_await m_confirmUninstall(app);
    if (!self || !confirmed)
        co_return;
    co_await uninstallApp(app);
}

QCoro::Task<> AppStoreController::uninstallApp(StoreAppItem app)
{
    // Unlike installApp, there is no folder check here; only the busy set guards against a repeat.
    if (m_state.value().uninstallingIds.contains(app.appId))
        co_return;
    QPointer<AppStoreController> self(this);
    const QString id = app.appId;
    change([&id](AppStoreState &s) { s.uninstallingIds.insert(id); });
    try {
        co_await appPackageInstallerProvider().get().uninstallStoreApp(app);
        if (self)
            repartitionAppsByDisk();
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("卸载应用失败: ") + text, text);
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("卸载应用失败：") + userFailureText(std::current_exception()));
    }
    if (!self)
        co_return;
    change([&id](AppStoreState &s) { s.uninstallingIds.remove(id); });
}
