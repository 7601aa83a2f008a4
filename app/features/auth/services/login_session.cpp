/*
 * Turns a login reply into the stored session and undoes one. readLoginToken picks the type and
 * token out of the reply's "data" object. persistLoginResponse installs them, fetches the profile
 * with them and stores the result. rollbackLoginSession clears the header and the stored values
 * again.
 */
#include "features/auth/services/login_session.h"

#include "core/logging/app_logger.h"
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "services/user/user_service.h"

namespace login_session {

LoginToken readLoginToken(const Json &reply)
{
    const Json *data = reply.is_object() ? json::find(reply, "data") : nullptr;
    const Json empty = Json::object();
    // A missing or non-object "data" falls back to an empty object, so each textAt below reads
    // empty text instead of failing.
    const Json &d = data && data->is_object() ? *data : empty;

    LoginToken out{json::textAt(d, "tokenType"), json::textAt(d, "token")};
    const QString access = json::textAt(d, "accessToken").trimmed();
    // "accessToken" is read only when tokenType or token is missing, and then it replaces both.
    // For example, "Bearer abc" gives type "Bearer" and token "abc", and a bare "abc" also gets
    // type "Bearer".
    if ((out.type.isEmpty() || out.token.isEmpty()) && !access.isEmpty()) {
        const qsizetype space = access.indexOf(QLatin1Char(' '));
        if (space < 0) {
            out.token = access;
            out.type = QStringLiteral("Bearer");
        } else {
            out.type = access.left(space).trimmed();
            out.token = access.mid(space + 1).trimmed();
        }
    }
    return out;
}

QCoro::Task<> persistLoginResponse(Json reply)
{
    const LoginToken login = readLoginToken(reply);
    if (login.type.isEmpty() || login.token.isEmpty())
        throw RequestException(QStringLiteral("登录凭证缺失，请重试"));

    // The header is set before the profile request so that request carries the new token.
    Request::instance().setAuthToken(login.type, login.token);
    Json userInfo = co_await UserService::instance().getUserInfo();
    // Storage begins only after the profile came back, so a failed profile fetch leaves nothing
    // stored.
    co_await SecretStore::write(secrets::token, login.token);
    Preferences::set(prefs::tokenType, login.type);
    co_await UserService::persistUserInfoResponse(std::move(userInfo));
}

QCoro::Task<> rollbackLoginSession()
{
    Request::instance().setAuthToken(QString(), QString());
    try {
        // A failure here is only logged, so the preference clearing below still runs.
        co_await SecretStore::remove(secrets::token);
    } catch (const SecretStoreException &e) {
        AppLogger::warning(QStringLiteral("[Login] 清除登录凭据失败"), QString::fromUtf8(e.what()));
    }
    Preferences::remove(prefs::tokenType);
    Preferences::remove(prefs::userInfo);
    Preferences::set(prefs::isLoggedIn, false);
}

} // namespace login_session
