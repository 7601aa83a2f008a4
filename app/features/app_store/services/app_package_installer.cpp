/*
 * Locates each store app's install folder under <home>/.orvanta/apps and reports whether it
 * exists, which is what the controller uses to split the list. The apps root is read from the
 * environment and cached in the process-wide instance once it is found. Install, launch and
 * uninstall each return a task that fails on the next event-loop turn with an UnsupportedOperation
 * carrying the message the user sees.
 */
#include "features/app_store/services/app_package_installer.h"

#include "core/util/async.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The operations answer after the caller's turn of the event loop, as a real
// install would: a second tap meanwhile meets the running one.
QCoro::Task<> unsupported(QString message)
{
    // A zero delay still yields to the event loop, so the caller's busy state is published before
    // the failure arrives.
    const std::chrono::milliseconds nextTurn(0);
    co_await async::delay(nextTurn);
    throw UnsupportedOperation(message);
}

} // namespace

AppPackageInstaller &AppPackageInstaller::instance()
{
    static AppPackageInstaller installer;
    return installer;
}

ORVANTA_PROVIDER(ServiceProvider<AppPackageInstaller>, appPackageInstallerProvider, &AppPackageInstaller::instance())

std::optional<QString> AppPackageInstaller::findAppsRoot()
{
    // A USERPROFILE that is set but blank gives no root; HOME is read only when USERPROFILE is
    // unset.
    const QString home = qEnvironmentVariableIsSet("USERPROFILE") ? qEnvironmentVariable("USERPROFILE").trimmed()
                                                                  : qEnvironmentVariable("HOME").trimmed();
    if (home.isEmpty())
        return std::nullopt;
    return QDir(home).filePath(QStringLiteral(".orvanta/apps"));
}

std::optional<QString> AppPackageInstaller::appsRoot()
{
    // Only a found root is cached; while none is found, every call reads the environment again.
    if (!m_appsRoot)
        m_appsRoot = findAppsRoot();
    return m_appsRoot;
}

QString AppPackageInstaller::installDirName(const StoreAppItem &app)
{
    QString name = app.appId;
    for (QChar &c : name)
        if (QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("app") : name;
}

std::optional<QString> AppPackageInstaller::installBasePath(const StoreAppItem &app)
{
    const std::optional<QString> root = appsRoot();
    if (!root)
        return std::nullopt;
    return QDir(*root).filePath(installDirName(app));
}

bool AppPackageInstaller::hasInstallFolder(const StoreAppItem &app)
{
    const std::optional<QString> path = installBasePath(app);
    // Without a root there is no folder, so every app then counts as available.
    return path && QFileInfo(*path).isDir();
}

QCoro::Task<> AppPackageInstaller::installStoreApp(StoreAppItem)
{
    return unsupported(QStringLiteral("应用商店安装目前仅支持 Windows"));
}

QCoro::Task<> AppPackageInstaller::launchInstalledApp(StoreAppItem)
{
    return unsupported(QStringLiteral("应用商店启动目前仅支持 Windows"));
}

QCoro::Task<> AppPackageInstaller::uninstallStoreApp(StoreAppItem)
{
    return unsupported(QStringLiteral("应用商店卸载目前仅支持 Windows"));
}
