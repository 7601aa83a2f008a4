/*
 * Posts the sign-in requests to the account service. Every call except logOut goes through
 * postPublic, which wraps the parameters as {"data": params} and uses a RequestConfig built with
 * false. logOut posts an empty object with Request's default config. The SMS code request is
 * signed by signSmsParams first.
 */
#include "services/login/login_service.h"

#include "core/config/env_config.h"
#include "core/network/request.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace {

Json wrapped(Json params)
{
    Json body = Json::object();
    body["data"] = std::move(params);
    return body;
}

// Paths and bodies are named before the co_await: g++ 12 mishandles
// temporaries inside an awaited expression.
QCoro::Task<Json> postPublic(const char *path, Json params)
{
    QString url = QString::fromLatin1(path);
    Json body = wrapped(std::move(params));
    const RequestConfig config{false};
    co_return co_await Request::instance().post(std::move(url), std::move(body), config);
}

} // namespace

LoginService &LoginService::instance()
{
    // Built on the first call and kept for the life of the process.
    static LoginService service;
    return service;
}

QCoro::Task<Json> LoginService::fetchWechatQRCode(Json params)
{
    co_return co_await postPublic("/digitalUser/wechat/generateQrCode", std::move(params));
}

QCoro::Task<Json> LoginService::fetchWechatLoginStatus(Json params)
{
    co_return co_await postPublic("/digitalUser/wechat/qrCodeStatus", std::move(params));
}

QCoro::Task<Json> LoginService::allowLogin(Json params)
{
    co_return co_await postPublic("/digitalUser/wechat/allowLogin", std::move(params));
}

QCoro::Task<Json> LoginService::updateWechatStatusByExpired(Json params)
{
    co_return co_await postPublic("/digitalUser/wechat/qrCode/expired", std::move(params));
}

QCoro::Task<Json> LoginService::fetchSendCodeOrvanta(Json params)
{
    // The timestamp is taken once and used both in the signed text and in "clientTimestamp", so
    // the two agree.
    Json signedParams = signSmsParams(params, QDateTime::currentMSecsSinceEpoch(), EnvConfig::smsSignKey());
    co_return co_await postPublic("/orvanta/digitalUser/sendSms", std::move(signedParams));
}

QCoro::Task<Json> LoginService::fetchAccountLogin(Json params)
{
    co_return co_await postPublic("/digitalUser/checkLogin", std::move(params));
}

QCoro::Task<Json> LoginService::logOut()
{
    QString url = QStringLiteral("/digitalUser/logOut");
    Json body = Json::object();
    co_return co_await Request::instance().post(std::move(url), std::move(body));
}

Json LoginService::signSmsParams(const Json &params, qint64 ms, const QString &key)
{
    const QString phone = json::textAt(params, "userPhone");
    // For phone "123" at ms 1000 the signed text is "orvanta-desktop|123|1000". The 32-byte digest
    // becomes 64 lower-case hex characters.
    const QString signedText =
        QLatin1String(clientId()) + QLatin1Char('|') + phone + QLatin1Char('|') + QString::number(ms);
    const QByteArray sign =
        QMessageAuthenticationCode::hash(signedText.toUtf8(), key.toUtf8(), QCryptographicHash::Sha256).toHex();

    // A params value that is not a map is replaced, so the result then holds only the four signed
    // fields.
    Json out = params.is_object() ? params : Json::object();
    out["userPhone"] = json::toStd(phone); // replaced in its place, or appended when missing
    out["clientId"] = clientId();
    out["clientTimestamp"] = ms;
    out["clientSign"] = sign.toStdString();
    return out;
}
