// The model-access token: POST /orvanta/v1/auth/token trades the login token
// for a model token, its expiry, the public key for model calls and the model
// list. Its envelope carries a numeric "code" and a "message", as the real
// endpoint does. Tests steer it through the shared state:
//   "vantryTokenTtlSeconds": N       lifetime of the next tokens (default 7200)
//   "vantryExpiredAt": "text"        the expiry text as given (a broken date, a zone)
//   "vantryModelList": [...]         the "modelList" as given (repeats, empty ids, wrong kinds)
//   "vantryAuthToken": "text"        a fixed token instead of a fresh random one
//   "vantryPublicKey": "text"        the public key text
#include "standin_service.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

const char kPublicKey[] = "-----BEGIN PUBLIC KEY-----\n"
                          "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAK2vx6ZqYl1bdjP3tiz1cJ8wWmC7Wn0d\n"
                          "0YIqGk1qjV1Yt9yHUnVw8mDg5cfkqCP3PZ0zQmOXuZr0nO2oH8Dc7V0CAwEAAQ==\n"
                          "-----END PUBLIC KEY-----";

Json defaultModelList()
{
    return Json::array({
        Json{{"modelId", "orvanta-chat"},
             {"modelName", "Orvanta 对话"},
             {"modelIconUrl", "https://static.orvanta.test/icons/chat.png"},
             {"input", Json::array({"text", "image"})},
             {"contextWindow", 131072},
             {"maxTokens", 8192},
             {"temperature", 0.7}},
        Json{{"modelId", "orvanta-reasoner"},
             {"modelName", "Orvanta 推理"},
             {"modelIconUrl", ""},
             {"input", Json::array({"text"})},
             {"contextWindow", 65536},
             {"maxTokens", 16384},
             {"temperature", 0.3}},
    });
}

std::string randomToken()
{
    static const char kHex[] = "0123456789abcdef";
    std::string token = "mt-";
    for (int i = 0; i < 32; ++i)
        token += kHex[QRandomGenerator::global()->bounded(16)];
    return token;
}

template <typename T>
T stateValue(const Json &state, const char *key, T fallback)
{
    const auto it = state.find(key);
    if (it == state.end() || it->is_null())
        return fallback;
    try {
        return it->get<T>();
    } catch (const Json::exception &) {
        return fallback;
    }
}

StandinReply refused(int code, const std::string &message)
{
    return StandinReply::json(Json{{"code", code}, {"message", message}, {"data", nullptr}});
}

StandinReply issueToken(StandinService &svc, const StandinRequest &req)
{
    // The login travels twice: as the Authorization header and inside the body.
    const QByteArray authorization = req.headers.value("authorization");
    const Json body = req.json.value_or(Json::object());
    const Json authInfo = body.is_object() ? body.value("auth_info", Json::object()) : Json::object();
    const std::string loginToken = authInfo.is_object() ? authInfo.value("token", std::string()) : std::string();
    if (authorization.isEmpty() || loginToken.empty())
        return refused(40101, "缺少登录凭据");
    if (!authorization.endsWith(" " + QByteArray::fromStdString(loginToken)))
        return refused(40102, "登录凭据不一致");

    const Json &state = svc.state();
    const qint64 ttl = stateValue<qint64>(state, "vantryTokenTtlSeconds", 7200);
    const std::string expiredAt = stateValue<std::string>(
        state, "vantryExpiredAt",
        QDateTime::currentDateTime().addSecs(ttl).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
    const auto models = state.find("vantryModelList");

    Json data = Json::object();
    data["authToken"] = stateValue<std::string>(state, "vantryAuthToken", randomToken());
    data["expireDuration"] = std::to_string(ttl);
    data["expiredAt"] = expiredAt;
    data["modelList"] = models != state.end() ? *models : defaultModelList();
    data["publicKey"] = stateValue<std::string>(state, "vantryPublicKey", kPublicKey);
    return StandinReply::json(Json{{"code", 10000}, {"message", "success"}, {"data", std::move(data)}});
}

} // namespace

static const bool registered = registerStandinRoutes(
    [](StandinService &s) { s.on("POST", QStringLiteral("/orvanta/v1/auth/token"), issueToken); });
