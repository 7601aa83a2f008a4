#pragma once
// The app store tab without its widgets: the list from the service split by
// what exists on disk, the sync on every activation of the tab, and the
// card actions with their busy guards. Its state is a provider the screen
// watches; failures of the actions are announced by snackBarRequested.
#include "core/navigation/navigation_item.h"
#include "core/state/provider.h"
#include "features/app_store/models/store_app_item.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct AppStoreState {
    QList<StoreAppItem> apps;
    QList<StoreAppItem> installedApps; // with an install folder, in list order
    QList<StoreAppItem> availableApps;
    bool loading = true;
    std::optional<QString> message; // shown instead of the sections
    QSet<QString> installingIds;
    QSet<QString> uninstallingIds;
};

class AppStoreController : public QObject {
    Q_OBJECT
public:
    explicit AppStoreController(NavigationItem currentItem, QObject *parent = nullptr);

    // The uninstall confirmation; the screen sets its dialog, tests script it.
    // Unset: no.
    void setConfirmUninstall(std::function<QCoro::Task<bool>(StoreAppItem)> confirm)
    {
        m_confirmUninstall = std::move(confirm);
    }
    void setCurrentNavigationItem(NavigationItem item);

    const AppStoreState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<AppStoreState> &stateProvider() { return m_state; }

    QCoro::Task<> syncAppsWithRemoteAndDisk();
    QCoro::Task<> loadApps();
    void repartitionAppsByDisk();

    QCoro::Task<> installApp(StoreAppItem app);
    QCoro::Task<> openApp(StoreAppItem app);
    QCoro::Task<> confirmAndUninstallApp(StoreAppItem app);
    QCoro::Task<> uninstallApp(StoreAppItem app);

Q_SIGNALS:
    void snackBarRequested(const QString &text);

private:
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(AppStoreState &)> &edit);

    NavigationItem m_item;
    StateProvider<AppStoreState> m_state;
    std::function<QCoro::Task<bool>(StoreAppItem)> m_confirmUninstall;
};
