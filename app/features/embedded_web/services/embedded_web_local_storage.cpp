/*
 * Builds the local-storage items handed to every embedded page from the stored login.
 * readDefaultLocalStorageItems reads the token type and user info from the preferences and the
 * token from the credential store. defaultLocalStorageItems then turns these into the ordered
 * "token", "user" and "source" pairs.
 */
#include "features/embedded_web/services/embedded_web_local_storage.h"

#include "core/logging/app_logger.h"
#include "core/storage/preference_keys.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/json.h"

namespace embedded_web {
namespace {

// A member of the user's data as text, or null when it is absent or null.
Json textOrNull(const Json &data, const char *key)
{
    const auto it = data.find(key);
    // An absent key and an explicit JSON null both give null, so the page sees null rather than a
    // missing member; any other value is turned into text by json::text.
    if (it == data.end() || it->is_null())
        return nullptr;
    return json::toStd(json::text(*it));
}

} // namespace

LocalStorageItems defaultLocalStorageItems(const QString &tokenType, const QString &token, const QString &userInfoText)
{
    LocalStorageItems items;
    // Both parts are needed. "Bearer" with "abc" gives "Bearer abc", while "Bearer" with an empty
    // token gives an empty string, so there is no "token" item and accessToken is "".
    const QString authorization =
        tokenType.isEmpty() || token.isEmpty() ? QString() : tokenType + QLatin1Char(' ') + token;
    if (!authorization.isEmpty())
        items.append({QStringLiteral("token"), authorization});
    // User info that is not JSON, or not an object whose "data" is an object, adds no "user" item;
    // the other items are still set.
    if (const std::optional<Json> info = json::parse(userInfoText); info && info->is_object()) {
        if (const Json *data = json::find(*info, "data"); data && data->is_object()) {
            Json user = Json::object();
            user["accessToken"] = json::toStd(authorization);
            user["userId"] = textOrNull(*data, "userId");
            user["userName"] = textOrNull(*data, "userName");
            user["account"] = textOrNull(*data, "account");
            items.append({QStringLiteral("user"), json::dumpString(user)});
        }
    }
    // Added last in every case, whatever the login state.
    items.append({QStringLiteral("source"), QStringLiteral("orvanta")});
    return items;
}

QStringList loginLocalStorageKeys() { return {QStringLiteral("token"), QStringLiteral("user")}; }

QCoro::Task<LocalStorageItems> readDefaultLocalStorageItems()
{
    const QString tokenType = Preferences::get(prefs::tokenType);
    const QString userInfo = Preferences::get(prefs::userInfo);
    QString token;
    // A read that throws is logged and leaves the token empty, so the items come out as if signed
    // out.
    try {
        const std::optional<QString> stored = co_await SecretStore::read(secrets::token);
        token = stored.value_or(QString());
    } catch (const SecretStoreException &e) {
        AppLogger::warning(QStringLiteral("[EmbeddedWeb] 读取登录凭据失败"), QString::fromUtf8(e.what()));
    }
    co_return defaultLocalStorageItems(tokenType, token, userInfo);
}

} // namespace embedded_web
