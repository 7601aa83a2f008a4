#pragma once
// The install folders of store apps under <home>/.orvanta/apps. An app counts
// as installed exactly when its folder exists. Installing, launching and
// uninstalling are not available on this platform: each fails with its own
// message and changes nothing on disk.
#include "core/state/provider.h"
#include "core/util/user_failure.h"
#include "features/app_store/models/store_app_item.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// An operation this platform does not offer; `message` is shown to the user.
class UnsupportedOperation : public UserFacingError {
public:
    explicit UnsupportedOperation(const QString &message) : UserFacingError(message), message(message) {}
    QString message;
};

class AppPackageInstaller {
public:
    static AppPackageInstaller &instance();

    // The apps root from the environment ("USERPROFILE" when set, else
    // "HOME", trimmed); none when that is empty. Not remembered.
    static std::optional<QString> findAppsRoot();
    // The apps root, remembered once found (an absent one is looked up again).
    std::optional<QString> appsRoot();

    // The id with each of <>:"/\|?* replaced by "_", trimmed; "app" when empty.
    static QString installDirName(const StoreAppItem &app);
    std::optional<QString> installBasePath(const StoreAppItem &app);
    bool hasInstallFolder(const StoreAppItem &app);

    QCoro::Task<> installStoreApp(StoreAppItem app);
    QCoro::Task<> launchInstalledApp(StoreAppItem app);
    QCoro::Task<> uninstallStoreApp(StoreAppItem app);

private:
    std::optional<QString> m_appsRoot;
};

// The process's one AppPackageInstaller, for the controllers (a test may set another).
ServiceProvider<AppPackageInstaller> &appPackageInstallerProvider();
