#include "standin_service.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

std::vector<std::function<void(StandinService &)>> &installers()
{
    static std::vector<std::function<void(StandinService &)>> list;
    return list;
}

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

std::optional<Json> parseJson(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    Json v = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

QByteArray dump(const Json &v)
{
    const std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

StandinReply StandinReply::json(const Json &value, int status)
{
    StandinReply r;
    r.status = status;
    r.body = dump(value);
    return r;
}

StandinReply StandinReply::envelope(const Json &data, const std::string &code, const std::string &msg)
{
    Json env = Json::object();
    env["code"] = code;
    env["msg"] = msg;
    env["data"] = data;
    return json(env);
}

StandinReply StandinReply::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    StandinReply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

bool registerStandinRoutes(std::function<void(StandinService &)> installer)
{
    installers().push_back(std::move(installer));
    return true;
}

void installRegisteredRoutes(StandinService &service)
{
    for (auto &install : installers())
        install(service);
}

StandinService::StandinService(Options options) : m_options(std::move(options))
{
    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    m_server = new QHttpServer();
    m_server->setMissingHandler([this](const QHttpServerRequest &req, QHttpServerResponder &&responder) {
        StandinRequest request;
        request.method = methodName(req.method());
        request.path = req.url().path();
        request.query = req.url().query(QUrl::FullyEncoded);
        for (const auto &h : req.headers())
            request.headers.insert(h.first.toLower(), h.second);
        request.body = req.body();
        request.json = parseJson(request.body);
        StandinReply reply = dispatch(request);

        auto write = [reply](QHttpServerResponder &r) {
            r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
            r.writeHeader("Content-Type", reply.contentType);
            r.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
            for (const auto &h : reply.headers)
                r.writeHeader(h.first, h.second);
            r.writeBody(reply.body);
        };
        if (reply.delayMs <= 0) {
            write(responder);
            return;
        }
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(reply.delayMs, [held, write] { write(*held); });
    });
    installRegisteredRoutes(*this);
}

StandinService::~StandinService() { delete m_server; }

quint16 StandinService::listen(quint16 port)
{
    const int bound = m_server->listen(QHostAddress::LocalHost, port);
    return bound < 0 ? 0 : static_cast<quint16>(bound);
}

void StandinService::on(const QByteArray &method, const QString &path, StandinHandler handler)
{
    m_routes[{method, path}] = std::move(handler);
}

void StandinService::onPrefix(const QByteArray &method, const QString &prefix, StandinHandler handler)
{
    m_prefixRoutes.push_back({{method, prefix}, std::move(handler)});
}

StandinReply StandinService::dispatch(StandinRequest &request)
{
    if (request.path.startsWith(QLatin1String("/__control/")))
        return control(request);

    // A sealed body {"requestData": "..."} is opened before handlers see it.
    if (request.json && request.json->is_object() && request.json->contains("requestData") && openSealed) {
        const Json &sealed = (*request.json)["requestData"];
        if (sealed.is_string()) {
            const std::string &s = sealed.get_ref<const std::string &>();
            if (auto opened = openSealed(QByteArray(s.data(), static_cast<qsizetype>(s.size())))) {
                request.json = parseJson(*opened);
                request.sealed = true;
            }
        }
    }
    logRequest(request);

    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if ((!it->method.isEmpty() && it->method != request.method) || it->path != request.path)
            continue;
        StandinReply reply = it->reply;
        if (it->times > 0 && --it->times == 0)
            m_scripts.erase(it);
        return reply;
    }

    StandinReply reply;
    auto route = m_routes.find({request.method, request.path});
    if (route != m_routes.end()) {
        reply = route->second(*this, request);
    } else {
        bool found = false;
        for (auto &[key, handler] : m_prefixRoutes) {
            if (key.first == request.method && request.path.startsWith(key.second)) {
                reply = handler(*this, request);
                found = true;
                break;
            }
        }
        if (!found)
            return StandinReply::envelope(nullptr, "40400", "not found: " + request.path.toStdString());
    }
    if ((reply.seal || request.sealed) && seal && reply.contentType.startsWith("application/json"))
        reply.body = seal(reply.body);
    return reply;
}

StandinReply StandinService::control(const StandinRequest &request)
{
    const Json body = request.json.value_or(Json::object());
    if (request.path == QLatin1String("/__control/reset")) {
        m_scripts.clear();
        m_state = Json::object();
        return StandinReply::json({{"ok", true}});
    }
    if (request.path == QLatin1String("/__control/state")) {
        if (request.method == "POST" && body.is_object())
            for (auto it = body.begin(); it != body.end(); ++it)
                m_state[it.key()] = it.value();
        return StandinReply::json(m_state);
    }
    if (request.path == QLatin1String("/__control/script")) {
        // {"method","path","status","body" (JSON) | "bodyText", "times", "delayMs", "contentType", "seal"}
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string())
            return StandinReply::json({{"ok", false}, {"error", "path required"}}, 400);
        Script s;
        s.method = QByteArray::fromStdString(body.value("method", std::string()));
        s.path = QString::fromStdString(body["path"].get<std::string>());
        s.times = body.value("times", 1);
        s.reply.status = body.value("status", 200);
        s.reply.delayMs = body.value("delayMs", 0);
        s.reply.seal = body.value("seal", false);
        if (body.contains("bodyText") && body["bodyText"].is_string())
            s.reply.body = QByteArray::fromStdString(body["bodyText"].get<std::string>());
        else if (body.contains("body"))
            s.reply.body = dump(body["body"]);
        if (body.contains("contentType") && body["contentType"].is_string())
            s.reply.contentType = QByteArray::fromStdString(body["contentType"].get<std::string>());
        m_scripts.push_back(std::move(s));
        return StandinReply::json({{"ok", true}});
    }
    return StandinReply::json({{"ok", false}, {"error", "unknown control"}}, 404);
}

void StandinService::logRequest(const StandinRequest &request)
{
    if (!m_log.isOpen())
        return;
    Json line = Json::object();
    line["method"] = request.method.toStdString();
    line["path"] = request.path.toStdString();
    line["query"] = request.query.toStdString();
    Json headers = Json::object();
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers[it.key().toStdString()] = it.value().toStdString();
    line["headers"] = headers;
    line["body"] = request.body.toStdString();
    line["json"] = request.json ? *request.json : Json(nullptr);
    line["sealed"] = request.sealed;
    m_log.write(dump(line) + '\n');
    m_log.flush();
}
