#include "standin_service.h"

#include "standin_cipher.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <set>

namespace {

// A function-local static, so routes registered from other files' static initialisers find the
// list already built, whatever order those files start in.
std::vector<std::function<void(StandinService &)>> &installers()
{
    static std::vector<std::function<void(StandinService &)>> list;
    return list;
}

// Gives the upper-case names that routes and scripts are keyed by; any method not listed becomes
// "OTHER", so a route would have to be keyed "OTHER" to see it.
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// Writes the reply straight to the socket: the head without a length, then
// the body in pieces, each once the socket has room, so a reader that stops
// taking bytes holds the sender back; closes after the last byte.
void stream(QTcpSocket *socket, const StandinReply &reply)
{
    // Pieces are written only while fewer than 256 KiB wait in the socket, which bounds how much
    // one slow reader keeps queued in memory.
    constexpr qint64 kPiece = 64 * 1024;
    constexpr qint64 kQueued = 256 * 1024;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " OK\r\nContent-Type: " + reply.contentType +
                      "\r\nConnection: close\r\n";
    for (const auto &h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    socket->write(head + "\r\n");
    // An empty body streams 'x' bytes. A short body is doubled until it reaches 64 KiB: a 10-byte
    // body grows 10, 20, … 40960, which is still short, then 81920, so one write may exceed
    // kPiece.
    QByteArray piece = reply.body.isEmpty() ? QByteArray(kPiece, 'x') : reply.body;
    while (piece.size() < kPiece)
        piece += piece;
    // The count sits in shared storage because the lambda is copied into the connection and must
    // keep its progress from one call to the next.
    auto sent = std::make_shared<qint64>(0);
    auto feed = [socket, sent, piece, total = reply.streamBytes] {
        while (*sent < total && socket->bytesToWrite() < kQueued) {
            const qint64 n = std::min<qint64>(piece.size(), total - *sent);
            socket->write(piece.constData(), n);
            *sent += n;
        }
        // The close waits until every queued byte has left, so the reader gets the whole total
        // before the close marks the end.
        if (*sent >= total && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    // Each bytesWritten signal means room has freed and calls feed again; the direct call below
    // queues the first pieces.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
}

std::optional<Json> parseJson(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // Parsing without exceptions yields a discarded value on malformed input, so a form or any
    // other non-JSON body gives nullopt instead of throwing.
    Json v = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (v.is_discarded())
        return std::nullopt;
    return v;
}

QByteArray dump(const Json &v)
{
    // Compact output; invalid UTF-8 inside strings is replaced rather than throwing, so a value
    // built from raw bytes can still be dumped.
    const std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A parameter of a header value such as `form-data; name="x"`, quoted or not.
QByteArray headerParameter(const QByteArray &header, const char *name)
{
    // The name must follow the start or a semicolon, which keeps "name" from matching inside
    // "filename". Group 1 is the raw value and group 2 the inside of quotes, so boundary="ab;c"
    // yields ab;c and boundary=ab yields ab.
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|[^;]*)").arg(QLatin1String(name)),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromUtf8(header));
    if (!m.hasMatch())
        return {};
    return (m.captured(1).startsWith(QLatin1Char('"')) ? m.captured(2) : m.captured(1).trimmed()).toUtf8();
}

// The parts of a multipart/form-data body in the order they arrived.
std::vector<StandinFormPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    std::vector<StandinFormPart> parts;
    if (!contentType.toLower().startsWith("multipart/form-data"))
        return parts;
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return parts;
    // Parts follow "--boundary", and the body ends with "--boundary--"; the loop stops on the two
    // dashes right after a delimiter.
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return parts;
    pos += delimiter.size();
    while (body.mid(pos, 2) != "--") {
        // The line break after a delimiter is skipped; a part's headers end at the first blank
        // line.
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        // A part's data stops at the CRLF before the next delimiter, so that CRLF is framing, not
        // data. A part missing its headers' end or a following delimiter stops the parse, and the
        // parts found so far are kept.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            break;
        StandinFormPart part;
        // Lines are split on LF only; trimmed() removes the CR left at each end.
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(headerParameter(value, "name"));
                // A part counts as a file whenever filename= appears, even when the file name is
                // empty.
                part.isFile = value.contains("filename=");
                part.fileName = QString::fromUtf8(headerParameter(value, "filename"));
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.push_back(std::move(part));
        // Steps over the CRLF and the delimiter, landing on the end marker's dashes or the line
        // break before the next part's headers.
        pos = next + 2 + delimiter.size();
    }
    return parts;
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

// Returns a bool so an endpoint file can call it from a static initialiser, as the header's
// example shows.
bool registerStandinRoutes(std::function<void(StandinService &)> installer)
{
    installers().push_back(std::move(installer));
    return true;
}

// Installers run in registration order, so a later on() for the same method and path replaces an
// earlier one.
void installRegisteredRoutes(StandinService &service)
{
    for (auto &install : installers())
        install(service);
}

StandinService::StandinService(Options options) : m_options(std::move(options))
{
    // With no log path, or if opening fails, the file stays closed and logRequest writes nothing.
    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    // Both closures read the key at each call; they are public members, and openBody and sealReply
    // skip sealing when either one is empty.
    openSealed = [this](const QByteArray &text) { return standin::openText(text, m_options.aesKey); };
    seal = [this](const QByteArray &plain) { return standin::sealText(plain, m_options.aesKey); };
    m_server = new QHttpServer();
    // Every request lands here, because no routes are added to the QHttpServer itself.
    m_server->setMissingHandler([this](const QHttpServerRequest &req, QHttpServerResponder &&responder) {
        StandinRequest request;
        request.method = methodName(req.method());
        request.path = req.url().path();
        request.query = req.url().query(QUrl::FullyEncoded);
        // With a repeated header name, the later value replaces the earlier one.
        for (const auto &h : req.headers())
            request.headers.insert(h.first.toLower(), h.second);
        request.body = req.body();
        request.json = parseJson(request.body);
        request.form = parseMultipart(request.headers.value("content-type"), request.body);
        StandinReply reply = dispatch(request);
        // A streamed reply bypasses the responder and takes over the socket from here on.
        if (reply.streamBytes >= 0) {
            stream(responder.socket(), reply);
            return;
        }

        // The reply is captured by value, so the delayed write below still has it after this
        // handler returns.
        auto write = [reply](QHttpServerResponder &r) {
            r.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
            r.writeHeader("Content-Type", reply.contentType);
            r.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
            // QHttpServer 6.4 may drop a kept-alive connection under a reused request.
            r.writeHeader("Connection", "close");
            for (const auto &h : reply.headers)
                r.writeHeader(h.first, h.second);
            r.writeBody(reply.body);
        };
        if (reply.delayMs <= 0) {
            write(responder);
            return;
        }
        // The responder is moved into shared storage so the single-shot timer can answer later
        // through it.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(reply.delayMs, [held, write] { write(*held); });
    });
    // Routes are installed last, once the server and the sealing functions exist, so an installer
    // may use them.
    installRegisteredRoutes(*this);
}

StandinService::~StandinService() { delete m_server; }

quint16 StandinService::listen(quint16 port)
{
    const int bound = m_server->listen(QHostAddress::LocalHost, port);
    // Port 0 asks for any free port. The port actually bound is returned, and a negative result
    // becomes 0.
    return bound < 0 ? 0 : static_cast<quint16>(bound);
}

// Exact routes are keyed by method and path; registering the same pair again replaces the handler.
void StandinService::on(const QByteArray &method, const QString &path, StandinHandler handler)
{
    m_routes[{method, path}] = std::move(handler);
}

// Prefix routes are tried in registration order and the first match wins, so a narrower prefix
// must come before a wider one.
void StandinService::onPrefix(const QByteArray &method, const QString &prefix, StandinHandler handler)
{
    m_prefixRoutes.push_back({{method, prefix}, std::move(handler)});
}

void StandinService::onControl(const QString &path, StandinHandler handler)
{
    m_controlRoutes[path] = std::move(handler);
}

void StandinService::onReset(std::function<void(StandinService &)> handler)
{
    m_resetHandlers.push_back(std::move(handler));
}

StandinReply StandinService::dispatch(StandinRequest &request)
{
    // Control requests skip body opening, logging, scripts and sealing.
    if (request.path.startsWith(QLatin1String("/__control/")))
        return control(request);

    openBody(request);
    logRequest(request);

    int heldMs = 0;
    // Scripts are matched in the order they were queued, and only the first match counts. An empty
    // script method matches any method; the path must match exactly.
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if ((!it->method.isEmpty() && it->method != request.method) || it->path != request.path)
            continue;
        if (it->passThrough) {
            // A pass-through script lends only its delay to the routed reply; its status and body
            // are ignored.
            heldMs = it->reply.delayMs;
            // Only a positive times counts down to removal; 0 or -1 is never decremented, so such
            // a script stays until reset.
            if (it->times > 0 && --it->times == 0)
                m_scripts.erase(it);
            break;
        }
        // The reply and the seal choice are taken before erase, which invalidates the iterator.
        StandinReply reply = it->reply;
        // An unset seal follows the request: a scripted 200 to a sealed request is sealed, a 400
        // is not. A set seal overrides this, whatever the content type.
        const bool sealIt = it->seal.value_or(request.sealed && reply.status >= 200 && reply.status < 300);
        if (it->times > 0 && --it->times == 0)
            m_scripts.erase(it);
        if (sealIt)
            sealReply(reply);
        return reply;
    }

    // The real service rejects a sealed body it cannot open.
    if (request.sealBroken)
        return StandinReply::envelope(nullptr, "40001", "requestData 无法解密");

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
    // A held delay can only lengthen the handler's own: 100 ms from the handler with 500 held
    // gives 500.
    reply.delayMs = std::max(reply.delayMs, heldMs);
    // Routed replies are sealed only when the status is 2xx and the content type is JSON, whether
    // the handler or the sealed request asked for it.
    if ((reply.seal || request.sealed) && reply.status >= 200 && reply.status < 300 &&
        reply.contentType.startsWith("application/json"))
        sealReply(reply);
    return reply;
}

// Only an object with a requestData member counts as sealed; any other body is left as parsed.
void StandinService::openBody(StandinRequest &request)
{
    // A sealed body {"requestData": "..."} is opened before handlers see it.
    if (!request.json || !request.json->is_object() || !request.json->contains("requestData") || !openSealed)
        return;
    const Json &sealed = (*request.json)["requestData"];
    // A non-string requestData, Base64 that does not decode, bytes that do not open under the key,
    // or opened text that is not JSON all mark the seal broken, and json keeps the outer body.
    if (!sealed.is_string()) {
        request.sealBroken = true;
        return;
    }
    const std::string &s = sealed.get_ref<const std::string &>();
    const auto opened = openSealed(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
    auto parsed = opened ? parseJson(*opened) : std::nullopt;
    if (!parsed) {
        request.sealBroken = true;
        return;
    }
    // On success, json becomes the inner document, so handlers see the opened body while body
    // keeps the wire bytes for the log.
    request.opened = *opened;
    request.json = std::move(parsed);
    request.sealed = true;
}

void StandinService::sealReply(StandinReply &reply) const
{
    // The sealed reply is the bare Base64 text of the AES output.
    if (!seal || reply.body.isEmpty())
        return;
    // sealText returns empty when the key is not 16 bytes, and the body then goes out empty with
    // the text content type.
    reply.body = seal(reply.body);
    reply.contentType = "text/plain; charset=utf-8";
}

StandinReply StandinService::control(const StandinRequest &request)
{
    // A missing or non-JSON body is treated as an empty object.
    const Json body = request.json.value_or(Json::object());
    if (request.path == QLatin1String("/__control/reset")) {
        // Scripts and state are cleared before the reset handlers run in registration order;
        // routes and the log are kept.
        m_scripts.clear();
        m_state = Json::object();
        for (auto &handler : m_resetHandlers)
            handler(*this);
        return StandinReply::json({{"ok", true}});
    }
    if (request.path == QLatin1String("/__control/state")) {
        // POST merges top-level keys into the state, replacing same-named keys wholesale without
        // merging deeper; any other method only reads it.
        if (request.method == "POST" && body.is_object())
            for (auto it = body.begin(); it != body.end(); ++it)
                m_state[it.key()] = it.value();
        return StandinReply::json(m_state);
    }
    if (request.path == QLatin1String("/__control/script")) {
        // {"method","path","status","body" (JSON) | "bodyText", "times", "delayMs", "contentType", "seal",
        //  "headers" (object of reply headers)}; {"path", "delayMs", "passThrough": true} only holds
        //  the route's own answer back that long (what a page shows while it waits).
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string())
            return StandinReply::json({{"ok", false}, {"error", "path required"}}, 400);
        Script s;
        s.method = QByteArray::fromStdString(body.value("method", std::string()));
        s.path = QString::fromStdString(body["path"].get<std::string>());
        // Defaults are times 1, status 200 and no delay.
        s.times = body.value("times", 1);
        s.reply.status = body.value("status", 200);
        s.reply.delayMs = body.value("delayMs", 0);
        s.passThrough = body.value("passThrough", false);
        if (body.contains("seal") && body["seal"].is_boolean())
            s.seal = body["seal"].get<bool>();
        if (body.contains("headers") && body["headers"].is_object())
            for (auto h = body["headers"].begin(); h != body["headers"].end(); ++h)
                if (h.value().is_string())
                    s.reply.headers.append(
                        {QByteArray::fromStdString(h.key()), QByteArray::fromStdString(h.value().get<std::string>())});
        // bodyText is sent verbatim and wins over body, which is dumped as compact JSON; with
        // neither, the reply body is empty.
        if (body.contains("bodyText") && body["bodyText"].is_string())
            s.reply.body = QByteArray::fromStdString(body["bodyText"].get<std::string>());
        else if (body.contains("body"))
            s.reply.body = dump(body["body"]);
        // Without contentType, the script answers as JSON, the StandinReply default.
        if (body.contains("contentType") && body["contentType"].is_string())
            s.reply.contentType = QByteArray::fromStdString(body["contentType"].get<std::string>());
        m_scripts.push_back(std::move(s));
        return StandinReply::json({{"ok", true}});
    }
    // Endpoint-file control routes are looked up only after reset, state and script, so they
    // cannot replace those three.
    if (auto route = m_controlRoutes.find(request.path); route != m_controlRoutes.end())
        return route->second(*this, request);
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
    // For a sealed body this is the opened document, while body above stays the Base64 wire text.
    line["json"] = request.json ? *request.json : Json(nullptr);
    line["sealed"] = request.sealed;
    if (request.sealed)
        line["opened"] = request.opened.toStdString();
    if (request.sealBroken)
        line["sealBroken"] = true;
    if (!request.form.empty()) {
        Json form = Json::array();
        for (const StandinFormPart &part : request.form) {
            Json p = Json::object();
            p["name"] = part.name.toStdString();
            if (part.isFile) {
                p["fileName"] = part.fileName.toStdString();
                p["contentType"] = part.contentType.toStdString();
                // File parts are logged by size and SHA-256 hex rather than content; text fields
                // are logged by value.
                p["size"] = part.data.size();
                p["sha256"] = QCryptographicHash::hash(part.data, QCryptographicHash::Sha256).toHex().toStdString();
            } else {
                p["value"] = part.data.toStdString();
            }
            form.push_back(std::move(p));
        }
        line["form"] = std::move(form);
    }
    // One compact JSON object per line, flushed at once so a reader of the file sees each request
    // as soon as it is handled.
    m_log.write(dump(line) + '\n');
    m_log.flush();
}

std::optional<StandinReply> refuseUnknownPlatform(const StandinRequest &request)
{
    if (!request.json || !request.json->is_object())
        return std::nullopt;
    const auto it = request.json->find("platform");
    if (it == request.json->end())
        return std::nullopt;
    // A missing platform passes. A present one must be a string naming one of the three, so null,
    // a number or "Linux" is refused.
    static const std::set<std::string> known{"linux", "macos", "windows"};
    if (it->is_string() && known.count(it->get<std::string>()))
        return std::nullopt;
    return StandinReply::envelope(nullptr, "40032", "不支持的平台");
}
