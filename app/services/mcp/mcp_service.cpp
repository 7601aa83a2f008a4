/*
 * Speaks JSON-RPC over the local HTTP server. start() builds a LocalHttpServer with judge() as its
 * gate and handleRequest() as its handler, binds a port chosen by the system and makes a fresh
 * access key. judge() decides on the head alone: route, Host and Origin, then the key or an open
 * session id, then the stream cap. A GET opens an event stream that announces a session endpoint.
 * A POST body is decoded and dispatched message by message, and its answer goes either to the
 * stream of the session it names, with 202 to the POST, or in the POST's own reply. Sessions live
 * in m_sseSessions and m_sessionOrder until their responder finishes.
 */
#include "services/mcp/mcp_service.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/json_depth.h"
#include "services/mcp/local_http_server.h"
#include "services/mcp/tools/get_workspace_knowledge_status_service.h"
#include "services/mcp/tools/search_workspace_service.h"
#include "services/mcp/tools/upload_file_service.h"
#include "services/mcp/tools/web_search_service.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <stdexcept>

namespace {

const QByteArray kJsonType = "application/json; charset=utf-8";
const QByteArray kTextType = "text/plain; charset=utf-8";

Json resultEnvelope(const Json &id, Json result)
{
    Json env = Json::object();
    env["jsonrpc"] = "2.0";
    env["id"] = id;
    env["result"] = std::move(result);
    return env;
}

Json errorEnvelope(const Json &id, int code, const QString &message)
{
    Json error = Json::object();
    error["code"] = code;
    error["message"] = json::toStd(message);
    Json env = Json::object();
    env["jsonrpc"] = "2.0";
    env["id"] = id;
    env["error"] = std::move(error);
    return env;
}

// Each byte becomes two lowercase hex digits padded with '0', so 16 bytes give 32 characters and a
// byte of 10 gives "0a"; the source is the system random generator.
QString randomHex(int bytes)
{
    QString out;
    out.reserve(bytes * 2);
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i)
        out += QStringLiteral("%1").arg(random->bounded(256), 2, 16, QLatin1Char('0'));
    return out;
}

// The event stream is opened by a GET on /mcp or on the root.
bool isGetStream(const HttpRequest &r)
{
    return r.method == "GET" && (r.path == QLatin1String("/mcp") || r.path == QLatin1String("/"));
}

// POSTs are accepted on /messages, /mcp and the root; a GET on /messages matches neither route and
// is refused with 404.
bool isPost(const HttpRequest &r)
{
    return r.method == "POST" &&
           (r.path == QLatin1String("/messages") || r.path == QLatin1String("/mcp") || r.path == QLatin1String("/"));
}

// Every byte is visited without an early exit, so the time taken does not depend on where the
// first difference lies; only a length mismatch returns early.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

McpService &McpService::instance()
{
    // Deliberately never deleted.
    static McpService *service = new McpService(); // lives as long as the process
    return *service;
}

McpService::McpService()
    : m_tools{WebSearchService::instance(), UploadFileService::instance(), SearchWorkspaceService::instance(),
              GetWorkspaceKnowledgeStatusService::instance()}
{}

// Empty before start() and after stop(), because stop() resets m_server.
std::optional<QString> McpService::sseUri() const
{
    if (!m_server || !m_server->isListening())
        return std::nullopt;
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_server->port());
}

std::optional<QString> McpService::authorizedUri() const
{
    const auto uri = sseUri();
    if (!uri)
        return std::nullopt;
    return *uri + QStringLiteral("?key=") + QString::fromLatin1(m_accessKey);
}

QCoro::Task<QString> McpService::start()
{
    // A second start() hands back the same address and keeps the existing key.
    if (m_server && m_server->isListening())
        co_return *authorizedUri();
    auto *server = new LocalHttpServer(
        [this](const HttpRequest &request, HttpResponder *responder) { handleRequest(request, responder); },
        [this](const HttpRequest &head) { return judge(head); }, this);
    // On a bind failure the new server is deleted and m_server is left as it was.
    if (!server->listen(0)) {
        const QString error = server->errorString();
        delete server;
        throw std::runtime_error("MCP server bind failed: " + error.toStdString());
    }
    m_server = server;
    // A fresh 128-bit key every run: only the engine we register with learns it.
    m_accessKey = randomHex(16).toLatin1();
    const auto uri = sseUri();
    if (!uri)
        throw std::logic_error("Bad state: MCP service failed to start");
    AppLogger::info(QStringLiteral("[MCP] orvanta listening at ") + *uri);
    co_return *authorizedUri();
}

QCoro::Task<void> McpService::stop()
{
    // Works on a copy, because ending a stream may run the finished handler, which removes its id
    // from m_sessionOrder; the clears afterwards cover any entry that is still left.
    const QStringList order = m_sessionOrder;
    for (const QString &id : order) {
        if (QPointer<HttpResponder> stream = m_sseSessions.value(id))
            stream->endStream();
    }
    m_sseSessions.clear();
    m_sessionOrder.clear();
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    co_return;
}

QString McpService::newSessionId() const { return randomHex(16); }

bool McpService::isAllowed(const HttpRequest &request, bool namesOpenSession) const
{
    // With no server the port is 0, and no Host value ends in ":0" as a running server would.
    const QByteArray port = QByteArray::number(m_server ? m_server->port() : 0);
    // Only this machine's loopback names, so a page that rebinds a DNS name to 127.0.0.1 is refused.
    if (request.headerCount("host") != 1)
        return false;
    const QByteArray host = request.header("host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
        return false;
    const QByteArray origin = request.header("origin");
    // A request with no Origin passes; when an Origin is present it must be the http loopback
    // origin with this port.
    if (!origin.isEmpty() && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
        return false;
    // A POST that names an open session needs no key; its session id is sent only over a stream,
    // and opening a stream needs the key.
    if (namesOpenSession)
        return true;
    return constantTimeEquals(request.query.queryItemValue(QStringLiteral("key")).toLatin1(), m_accessKey);
}

// Checks run in order: several Origin headers give 400, an unknown route 404, a failed caller
// check 403, and a stream over the cap 503.
std::optional<HttpRefusal> McpService::judge(const HttpRequest &head) const
{
    // Origin names one origin (RFC 6454 7): two of them cannot be judged as one.
    if (head.headerCount("origin") > 1)
        return HttpRefusal{400, kTextType, "Bad request"};
    if (!isGetStream(head) && !isPost(head))
        return HttpRefusal{404, kTextType, "Not found"};
    const QString sessionId = head.query.queryItemValue(QStringLiteral("sessionId"));
    // value() yields a null QPointer both for an unknown id and for a session whose responder was
    // deleted, so either case counts as not open.
    const bool namesOpenSession = isPost(head) && !sessionId.isEmpty() && m_sseSessions.value(sessionId);
    if (!isAllowed(head, namesOpenSession))
        return HttpRefusal{403, kTextType, "Forbidden"};
    // The cap applies only to new streams; POSTs are never limited by it.
    if (isGetStream(head) && m_sseSessions.size() >= kMaxStreams)
        return HttpRefusal{503, kTextType, "Too many streams"};
    return std::nullopt;
}

void McpService::handleRequest(const HttpRequest &request, HttpResponder *responder)
{
    // Route and caller were judged on the head (judge) before the body was read.
    if (isGetStream(request)) {
        handleSse(responder);
        return;
    }
    // The answer may come only after the client has gone, so the coroutine holds the responder
    // through a QPointer and checks it before replying.
    async::detach(handleJsonRpcPost(request, QPointer<HttpResponder>(responder)), QStringLiteral("[MCP] request"));
}

void McpService::handleSse(HttpResponder *responder)
{
    const QString id = newSessionId();
    // The session is registered before the stream begins, and the finished handler removes it
    // again whichever side ends the stream.
    m_sseSessions.insert(id, responder);
    m_sessionOrder.append(id);
    connect(responder, &HttpResponder::finished, this, [this, id] {
        m_sseSessions.remove(id);
        m_sessionOrder.removeAll(id);
    });
    responder->beginStream(200, {{"Content-Type", "text/event-stream"},
                                 {"cache-control", "no-cache"},
                                 {"connection", "keep-alive"},
                                 {"X-Accel-Buffering", "no"}});
    // The endpoint event tells the client where to POST; the path carries the session id but no
    // key, which isAllowed() accepts for an open session.
    responder->writeToStream("event: endpoint\ndata: /messages?sessionId=" + id.toLatin1() + "\n\n");
}

// The request is taken by value so that the coroutine owns its body and query across every
// suspension.
QCoro::Task<> McpService::handleJsonRpcPost(HttpRequest request, QPointer<HttpResponder> responder)
{
    QPointer<McpService> self(this);
    std::optional<Json> answer;
    try {
        // A body that is not valid UTF-8 is rejected with a 500 reply before any JSON parsing.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(request.body);
        if (decoder.hasError())
            throw std::runtime_error("request body is not valid UTF-8");
        std::optional<Json> payload;
        bool tooDeep = false;
        // An empty or whitespace-only body leaves payload empty; handleJsonRpc() then passes a
        // null Json on, and that is answered with -32600 "Invalid Request".
        if (!text.trimmed().isEmpty()) {
            // The error starts out as Syntax, so a failed parse is treated as a syntax error
            // unless the parser reports excess depth.
            json::ParseError error = json::ParseError::Syntax;
            payload = json::parse(request.body, &error);
            tooDeep = !payload && error == json::ParseError::TooDeep;
            if (!payload && !tooDeep)
                throw std::runtime_error("request body is not valid JSON");
        }
        // Nesting past the limit is refused as unparsable (its "id" cannot be read).
        if (tooDeep)
            answer = errorEnvelope(nullptr, -32700, QStringLiteral("Parse error: nested too deeply"));
        else
            answer = co_await handleJsonRpc(std::move(payload));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[MCP] request failed: ") + QString::fromUtf8(e.what()));
        // Any failure here is answered only in the POST's reply with 500; nothing is written to a
        // session stream.
        if (responder)
            responder->respond(500, kJsonType, R"({"error":"Internal MCP service error"})");
        co_return;
    }
    if (!self)
        co_return;
    const QString sessionId = request.query.queryItemValue(QStringLiteral("sessionId"));
    QPointer<HttpResponder> stream = sessionId.isEmpty() ? nullptr : m_sseSessions.value(sessionId);
    // The answer belongs to the stream even when the POST's own client has
    // gone meanwhile; only the POST's reply is then dropped.
    if (stream && answer)
        stream->writeToStream("event: message\ndata: " + json::dump(*answer) + "\n\n");
    if (!responder)
        co_return;
    // When a stream is named the POST gets 202 even if there is no answer (a notification); with
    // no stream and no answer it gets 204; otherwise 200 with the JSON, which for a batch of
    // notifications alone is an empty array "[]".
    if (stream) {
        responder->respond(202, kTextType, "Accepted");
    } else if (!answer) {
        responder->respond(204, QByteArray(), QByteArray());
    } else {
        responder->respond(200, kJsonType, json::dump(*answer));
    }
}

QCoro::Task<std::optional<Json>> McpService::handleJsonRpc(std::optional<Json> payload)
{
    // In a batch each notification contributes no entry, and a non-object element gets its own
    // -32600 entry; even an empty batch yields an array and so counts as an answer.
    if (payload && payload->is_array()) {
        Json answers = Json::array();
        // One after another, each finished before the next starts.
        for (const Json &element : *payload) {
            auto answer = co_await handleJsonRpcMessage(element);
            if (answer)
                answers.push_back(std::move(*answer));
        }
        co_return answers;
    }
    // Kept out of the co_await expression: g++ 12 mishandles temporaries there.
    Json single;
    if (payload)
        single = std::move(*payload);
    auto answer = co_await handleJsonRpcMessage(std::move(single));
    co_return answer;
}

QCoro::Task<std::optional<Json>> McpService::handleJsonRpcMessage(Json message)
{
    // Any non-object (a number, a string, or the null produced for an empty body) gets -32600 with
    // a null id.
    if (!message.is_object())
        co_return errorEnvelope(nullptr, -32600, QStringLiteral("Invalid Request"));
    // With no "id" the answer carries a null id.
    const Json id = message.contains("id") ? message["id"] : Json(nullptr);
    QString method;
    // A missing or null method leaves it empty, which ends in -32601. A non-text method throws
    // before the try below, so it escapes to handleJsonRpcPost(), and the whole POST, a batch
    // included, is answered with 500.
    if (const Json *m = json::find(message, "method"); m && !m->is_null()) {
        if (!m->is_string())
            throw std::runtime_error("method is not a text");
        method = json::toQString(m->get_ref<const std::string &>());
    }
    const Json *paramsValue = json::find(message, "params");
    // Params that are missing or not an object become an empty object.
    Json params = paramsValue && paramsValue->is_object() ? *paramsValue : Json::object();

    // Notifications never get an answer, even when they carry an id.
    if (method.startsWith(QLatin1String("notifications/")))
        co_return std::nullopt;
    try {
        if (method == QLatin1String("initialize")) {
            Json result = Json::object();
            result["protocolVersion"] = "2024-11-05";
            result["capabilities"] = {{"tools", Json::object()}};
            result["serverInfo"] = {{"name", "orvanta"}, {"version", "0.1.0"}};
            co_return resultEnvelope(id, std::move(result));
        }
        if (method == QLatin1String("ping"))
            co_return resultEnvelope(id, Json::object());
        if (method == QLatin1String("tools/list")) {
            Json list = Json::array();
            for (const auto &tool : m_tools)
                list.push_back(tool->definition());
            co_return resultEnvelope(id, {{"tools", std::move(list)}});
        }
        if (method == QLatin1String("tools/call")) {
            // Errors from the tool are turned into answers by the handlers below:
            // McpInvalidArgument gives -32602 with its text, and any other exception is logged and
            // gives -32000.
            Json result = co_await callTool(std::move(params));
            co_return resultEnvelope(id, std::move(result));
        }
        co_return errorEnvelope(id, -32601, QStringLiteral("Method not found: ") + method);
    } catch (const McpInvalidArgument &e) {
        co_return errorEnvelope(id, -32602, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        AppLogger::error(QStringLiteral("[MCP] method %1 failed: %2").arg(method, text));
        co_return errorEnvelope(id, -32000, text);
    }
}

McpTool *McpService::findTool(const QString &name) const
{
    // Tools are searched in m_tools order and the first whose name or alias matches wins.
    for (const auto &tool : m_tools) {
        if (tool->name() == name || tool->aliases().contains(name))
            return tool.get();
    }
    return nullptr;
}

QCoro::Task<Json> McpService::callTool(Json params)
{
    const QString name = json::textAt(params, "name");
    const Json *args = json::find(params, "arguments");
    // Arguments that are missing or not an object become an empty object.
    Json arguments = args && args->is_object() ? *args : Json::object();
    McpTool *tool = findTool(name);
    // An unknown name throws McpInvalidArgument, which handleJsonRpcMessage() answers as -32602
    // "Unknown tool: <name>".
    if (!tool)
        throw McpInvalidArgument(json::toStd(QStringLiteral("Unknown tool: ") + name));
    Json result = co_await tool->execute(std::move(arguments));
    co_return result;
}
