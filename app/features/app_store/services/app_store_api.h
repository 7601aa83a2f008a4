#pragma once
// The app store's list from the service API.
#include "core/state/provider.h"
#include "features/app_store/models/store_app_item.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class AppStoreApi {
public:
    static AppStoreApi &instance();

    // The offered apps in the service's order; elements that do not parse are
    // dropped, a "data" that is not an array gives an empty list. A failing
    // request fails the call.
    QCoro::Task<QList<StoreAppItem>> fetchStoreApps();

    static QString listPath() { return QStringLiteral("/orvanta/apps/list"); }
};

// The process's one AppStoreApi, for the controllers (a test may set another).
ServiceProvider<AppStoreApi> &appStoreApiProvider();
