#include "features/app_store/controllers/app_store_controller.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/app_store/services/app_package_installer.h"
#include "features/app_store/services/app_store_api.h"

#include <QPointer>
#include <QTimer>

namespace {

const QString kOnlyWindows = QStringLiteral("应用商店当前仅支持 Windows 平台");

QSet<QString> with(QSet<QString> ids, const QString &id)
{
    ids.insert(id);
    return ids;
}

QSet<QString> without(QSet<QString> ids, const QString &id)
{
    ids.remove(id);
    return ids;
}

} // namespace

AppStoreController::AppStoreController(NavigationItem currentItem, QObject *parent)
    : QObject(parent), m_item(currentItem)
{
    if (currentItem == NavigationItem::appStore)
        QTimer::singleShot(0, this, [this] { async::detach(syncAppsWithRemoteAndDisk(), QStringLiteral("[AppStore] 同步")); });
}

void AppStoreController::setCurrentNavigationItem(NavigationItem item)
{
    const NavigationItem old = m_item;
    m_item = item;
    // Every activation syncs, so folders made or removed meanwhile show.
    if (old != NavigationItem::appStore && item == NavigationItem::appStore)
        async::detach(syncAppsWithRemoteAndDisk(), QStringLiteral("[AppStore] 同步"));
}

void AppStoreController::repartitionAppsByDisk()
{
    QList<StoreAppItem> installed;
    QList<StoreAppItem> available;
    for (const StoreAppItem &app : m_state.apps)
        (AppPackageInstaller::instance().hasInstallFolder(app) ? installed : available) << app;
    m_state.installedApps = installed;
    m_state.availableApps = available;
}

void AppStoreController::applyList(const QList<StoreAppItem> &apps)
{
    m_state.apps = apps;
    m_state.message = apps.isEmpty() ? std::optional<QString>(kOnlyWindows) : std::nullopt;
    repartitionAppsByDisk();
}

QCoro::Task<> AppStoreController::syncAppsWithRemoteAndDisk()
{
    if (m_state.apps.isEmpty()) {
        co_await loadApps();
        co_return;
    }
    QPointer<AppStoreController> self(this);
    repartitionAppsByDisk();
    Q_EMIT stateChanged();
    try {
        const QList<StoreAppItem> apps = co_await AppStoreApi::instance().fetchStoreApps();
        if (!self)
            co_return;
        applyList(apps);
        Q_EMIT stateChanged();
    } catch (...) {
        AppLogger::warning(QStringLiteral("刷新应用列表失败，沿用本地磁盘比对结果: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<> AppStoreController::loadApps()
{
    QPointer<AppStoreController> self(this);
    m_state.loading = true;
    m_state.message.reset();
    Q_EMIT stateChanged();
    try {
        const QList<StoreAppItem> apps = co_await AppStoreApi::instance().fetchStoreApps();
        if (!self)
            co_return;
        m_state.loading = false;
        applyList(apps);
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        if (!self)
            co_return;
        m_state.loading = false;
        m_state.message = QStringLiteral("加载应用列表失败：") + text;
    }
    Q_EMIT stateChanged();
}

QCoro::Task<> AppStoreController::installApp(StoreAppItem app)
{
    if (m_state.installingIds.contains(app.appId) || AppPackageInstaller::instance().hasInstallFolder(app))
        co_return;
    QPointer<AppStoreController> self(this);
    m_state.installingIds = with(m_state.installingIds, app.appId);
    Q_EMIT stateChanged();
    try {
        co_await AppPackageInstaller::instance().installStoreApp(app);
        if (self) {
            repartitionAppsByDisk();
            Q_EMIT stateChanged();
        }
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("安装应用失败: ") + text, text);
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("安装应用失败：") + text);
    }
    if (!self)
        co_return;
    m_state.installingIds = without(m_state.installingIds, app.appId);
    Q_EMIT stateChanged();
}

QCoro::Task<> AppStoreController::openApp(StoreAppItem app)
{
    QPointer<AppStoreController> self(this);
    try {
        co_await AppPackageInstaller::instance().launchInstalledApp(app);
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("启动应用失败: ") + text, text);
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("启动应用失败：") + text);
    }
}

QCoro::Task<> AppStoreController::confirmAndUninstallApp(StoreAppItem app)
{
    QPointer<AppStoreController> self(this);
    bool confirmed = false;
    if (m_confirmUninstall)
        confirmed = co_await m_confirmUninstall(app);
    if (!self || !confirmed)
        co_return;
    co_await uninstallApp(app);
}

QCoro::Task<> AppStoreController::uninstallApp(StoreAppItem app)
{
    if (m_state.uninstallingIds.contains(app.appId))
        co_return;
    QPointer<AppStoreController> self(this);
    m_state.uninstallingIds = with(m_state.uninstallingIds, app.appId);
    Q_EMIT stateChanged();
    try {
        co_await AppPackageInstaller::instance().uninstallStoreApp(app);
        if (self) {
            repartitionAppsByDisk();
            Q_EMIT stateChanged();
        }
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("卸载应用失败: ") + text, text);
        if (self)
            Q_EMIT snackBarRequested(QStringLiteral("卸载应用失败：") + text);
    }
    if (!self)
        co_return;
    m_state.uninstallingIds = without(m_state.uninstallingIds, app.appId);
    Q_EMIT stateChanged();
}
