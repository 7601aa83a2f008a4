#pragma once
// The two steps around every login: turning a login reply into the stored
// login, and undoing a login that failed on the way.
#include "core/util/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace login_session {

// The token type and token a login reply carries: "tokenType" and "token",
// else "accessToken" ("<type> <token>", or a bare token meaning "Bearer").
// Empty texts when the reply carries no usable pair.
struct LoginToken {
    QString type;
    QString token;
};
LoginToken readLoginToken(const Json &reply);

// Sets the Authorization header, fetches the profile with it, then stores the
// token (credential store only), "token_type" and "user_info". Throws
// RequestException("登录凭证缺失，请重试") before anything is set or stored
// when the reply has no usable token; any later failure propagates with
// nothing stored.
QCoro::Task<> persistLoginResponse(Json reply);

// Removes the Authorization header, the stored token, "token_type" and
// "user_info", and stores "is_logged_in" = false. Never throws.
QCoro::Task<> rollbackLoginSession();

} // namespace login_session
