/*
 * Fetches the signed-in user's profile over the shared Request client and writes a reply into the
 * preferences. The two steps are separate calls, so the caller decides whether a fetched reply
 * gets kept.
 */
#include "services/user/user_service.h"

#include "core/network/request.h"
#include "core/storage/preferences.h"

UserService &UserService::instance()
{
    static UserService service;
    return service;
}

QCoro::Task<Json> UserService::getUserInfo()
{
    Json body = Json::object();
    body["data"] = Json::object();
    QString url = QStringLiteral("/digitalUser/getUserInfo");
    const RequestConfig config{false};
    co_return co_await Request::instance().post(std::move(url), std::move(body), config);
}

QCoro::Task<> UserService::persistUserInfoResponse(Json reply)
{
    Preferences::set(prefs::userInfo, json::dumpString(reply));
    // Synced right after the write, so the stored profile does not wait for a later flush.
    Preferences::sync();
    co_return;
}
