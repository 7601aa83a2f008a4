#pragma once
// The account endpoints of sign-in: QR code login, the signed SMS code, the
// phone login and logout. Each call hands back the normalised reply unread and
// fails as Request::post does (RequestException, HttpClientException).
#include "core/util/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

class LoginService {
public:
    static LoginService &instance();

    // {"data": {"webQrCode", "webQrCodeUrl"}}
    QCoro::Task<Json> fetchWechatQRCode(Json params = Json::object());
    // params {"webQrCode"}; {"data": {"webQrCodeStatus", "userPhone"}}
    QCoro::Task<Json> fetchWechatLoginStatus(Json params);
    // params {"userPhone", "webQrCode"}: the code id travels with the phone so
    // the service issues a token only for the code it saw confirmed.
    QCoro::Task<Json> allowLogin(Json params);
    // params {"webQrCode"}
    QCoro::Task<Json> updateWechatStatusByExpired(Json params);
    // params {"userPhone"}; sent signed (see signSmsParams) with the current time.
    QCoro::Task<Json> fetchSendCodeOrvanta(Json params);
    // params {"userPhone", "verificationCode"}
    QCoro::Task<Json> fetchAccountLogin(Json params);
    // Authenticated; an empty body without the "data" wrapper.
    QCoro::Task<Json> logOut();

    static constexpr const char *clientId() { return "orvanta-desktop"; }
    // A copy of `params` with "userPhone" as text in its place, then "clientId",
    // "clientTimestamp" = ms and "clientSign" = lower-case hex HMAC-SHA256 of
    // "orvanta-desktop|<phone>|<ms>" under `key`.
    static Json signSmsParams(const Json &params, qint64 ms, const QString &key);

private:
    LoginService() = default;
};
