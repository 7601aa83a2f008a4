#pragma once
// What the login tests ask of the stand-in and the credential store.
#include "core/storage/secret_store.h"
#include "core/util/json.h"
#include "services/user/user_service.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"

namespace loginprobe {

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
    const QString path = QStringLiteral("/digitalUser/getUserInfo");
    const size_t before = service.requestsTo(path).size();
    try {
        testsupport::await(UserService::instance().getUserInfo());
    } catch (...) {
    }
    const auto after = service.requestsTo(path);
    return after.size() > before ? header(after.back(), "authorization") : QStringLiteral("<no request>");
}

} // namespace loginprobe
