/*
 * Fetches the app list by posting an empty JSON object to listPath and parsing the reply's "data"
 * array element by element.
 */
#include "features/app_store/services/app_store_api.h"

#include "core/network/request.h"

AppStoreApi &AppStoreApi::instance()
{
    static AppStoreApi api;
    return api;
}

ORVANTA_PROVIDER(ServiceProvider<AppStoreApi>, appStoreApiProvider, &AppStoreApi::instance())

QCoro::Task<QList<StoreAppItem>> AppStoreApi::fetchStoreApps()
{
    const QString path = listPath();
    Json body = Json::object();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    QList<StoreAppItem> apps;
    // A reply without an array "data" gives an empty list rather than a failure; a failed post
    // throws out of the co_await to the caller.
    const Json *data = json::find(reply, "data");
    if (!data || !data->is_array())
        co_return apps;
    for (const Json &element : *data)
        if (std::optional<StoreAppItem> app = StoreAppItem::tryParse(element))
            apps << std::move(*app);
    co_return apps;
}
