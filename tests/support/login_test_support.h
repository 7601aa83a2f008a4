#pragma once
// The login tests' stand-in: the service reached as 127.0.0.1 (every login
// call sealed) with the app pointed at it, a clean start for each test case
// (no scripted replies, no stored login, requests counted from there), the
// console's codes, and what the tests read back of the stored login.
#include "core/storage/secret_store.h"
#include "core/util/json.h"
#include "features/auth/services/login_session.h"
#include "services/user/user_service.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"

#include <QString>
#include <vector>

namespace logintest {

// The phone number and the service paths the login tests look at.
inline constexpr char kPhone[] = "13800138000";
inline const QString kQrPath = QStringLiteral("/digitalUser/wechat/generateQrCode");
inline const QString kStatusPath = QStringLiteral("/digitalUser/wechat/qrCodeStatus");
inline const QString kAllowLoginPath = QStringLiteral("/digitalUser/wechat/allowLogin");
inline const QString kExpiredPath = QStringLiteral("/digitalUser/wechat/qrCode/expired");
inline const QString kSmsPath = QStringLiteral("/orvanta/digitalUser/sendSms");
inline const QString kCheckLoginPath = QStringLiteral("/digitalUser/checkLogin");
inline const QString kUserInfoPath = QStringLiteral("/digitalUser/getUserInfo");

class LoginStandin : public testsupport::StandinServiceProcess {
public:
    LoginStandin()
    {
        if (isRunning())
            qputenv("ORVANTA_API_BASE", baseUrl(QStringLiteral("127.0.0.1")).toUtf8());
    }

    // Before each test case; the service's request log outlives a case.
    void startCase()
    {
        reset();
        testsupport::await(login_session::rollbackLoginSession());
        m_logStart = requests().size();
    }

    // The requests of this test case: all of them, or those to `path`.
    std::vector<Json> arrived() const
    {
        std::vector<Json> all = requests();
        return std::vector<Json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_logStart, all.size())),
                                 all.end());
    }
    std::vector<Json> arrivedAt(const QString &path) const { return requestsTo(path, m_logStart); }

    // One scripted reply at `path`.
    void scriptReply(const QString &path, const Json &body, int status = 200)
    {
        script({{"path", path.toStdString()}, {"status", status}, {"body", body}});
    }

    // A console control call ("/__control/login/qr", "/__control/login/sms").
    Json control(const QString &path, const Json &body) const
    {
        return json::parse(send("POST", path, json::dump(body)).body).value_or(Json());
    }
    // The text code the service sent to `phone`.
    QString smsCodeFor(const char *phone) const
    {
        return json::textAt(control(QStringLiteral("/__control/login/sms"), Json{{"userPhone", phone}}), "code");
    }

private:
    size_t m_logStart = 0;
};

inline QString header(const Json &logged, const char *name)
{
    return json::textAt(logged.value("headers", Json::object()), name);
}

inline QString storedToken()
{
    return testsupport::await(SecretStore::read(QStringLiteral("token"))).value_or(QString());
}

// The Authorization header a call made now carries ("" without one).
inline QString authorizationSentNow(const testsupport::StandinServiceProcess &service)
{
    const QString path = kUserInfoPath;
    const size_t before = service.requestsTo(path).size();
    try {
        testsupport::await(UserService::instance().getUserInfo());
    } catch (...) {
    }
    const auto after = service.requestsTo(path);
    return after.size() > before ? header(after.back(), "authorization") : QStringLiteral("<no request>");
}

} // namespace logintest
