/*
 * Calls one tool on an MCP server over HTTP. Each call builds a fresh Session and posts
 * initialize, the initialized notification and tools/call in that order. Every request carries the
 * Mcp-Session-Id the server last returned. Each post runs a nested Qt event loop on the calling
 * thread, checking the cancel callback every 50 ms. The reply is read as plain JSON or as an event
 * stream, and the tool result is reduced to text.
 */
#include "mcp_client.h"

#include "ids.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace gavrin {
namespace {

struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray sessionId;
    QByteArray body;
    bool cancelled = false;
    bool failed = false;
};

class Session {
public:
    // The timeout is given in seconds: 2.5 gives 2500 ms. A missing, non-numeric or non-positive
    // value keeps the 30000 ms default.
    Session(const Json &service, const std::function<bool()> &cancelled) : cancelled_(cancelled)
    {
        url_ = QUrl(QString::fromStdString(textAt(service, "url")));
        const auto timeout = service.find("timeout");
        if (timeout != service.end() && timeout->is_number() && timeout->get<double>() > 0)
            timeoutMs_ = static_cast<int>(timeout->get<double>() * 1000);
        const std::string token = textAt(service, "auth_token");
        if (!token.empty())
            authorization_ = "Bearer " + QByteArray::fromStdString(token);
    }

    HttpAnswer post(const Json &message)
    {
        QNetworkRequest request(url_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Accept", "application/json, text/event-stream");
        if (!authorization_.isEmpty())
            request.setRawHeader("Authorization", authorization_);
        if (!sessionId_.isEmpty())
            request.setRawHeader("Mcp-Session-Id", sessionId_);
        // Qt aborts the request when no data moves for this long.
        request.setTransferTimeout(timeoutMs_);
        const QByteArray body = QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));

        HttpAnswer answer;
        QNetworkReply *reply = nam_.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer poll; // a stop of the turn aborts the request
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancelled_()) {
                answer.cancelled = true;
                reply->abort();
            }
        });
        poll.start(50);
        // The reply may have finished already, and waiting on the loop then would never see the
        // finished signal.
        if (!reply->isFinished())
            loop.exec();
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A request counts as failed only when no HTTP status came back at all. An HTTP error
        // status still counts as an answer.
        answer.failed = reply->error() != QNetworkReply::NoError && answer.status == 0;
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.sessionId = reply->rawHeader("Mcp-Session-Id");
        answer.body = reply->readAll();
        delete reply;
        // A reply without the header keeps the earlier session id.
        if (!answer.sessionId.isEmpty())
            sessionId_ = answer.sessionId;
        return answer;
    }

private:
    QNetworkAccessManager nam_;
    QUrl url_;
    int timeoutMs_ = 30000;
    QByteArray authorization_;
    QByteArray sessionId_;
    // The callback is held by reference, so it must outlive the Session. Here it does, because the
    // Session lives inside callMcpTool, whose parameter it refers to.
    const std::function<bool()> &cancelled_;
};

// The JSON-RPC answer in a reply body: plain JSON, or the first data line of an event stream.
Json rpcAnswer(const HttpAnswer &answer)
{
    // The first data line that parses to an object wins. Lines such as event: or id: are skipped.
    if (answer.contentType.startsWith("text/event-stream")) {
        for (const QByteArray &line : answer.body.split('\n')) {
            if (line.startsWith("data:")) {
                Json parsed = Json::parse(line.mid(5).trimmed().toStdString(), nullptr, false);
                if (parsed.is_object())
                    return parsed;
            }
        }
        return nullptr;
    }
    Json parsed = Json::parse(answer.body.toStdString(), nullptr, false);
    // Parsing does not throw, and a body that is not valid JSON yields null.
    return parsed.is_discarded() ? Json(nullptr) : parsed;
}

std::string describe(const HttpAnswer &answer)
{
    if (answer.cancelled)
        return "MCP call cancelled";
    // A status of 0 means nothing answered over HTTP.
    if (answer.failed || answer.status == 0)
        return "MCP server not reachable";
    return "MCP server answered HTTP " + std::to_string(answer.status);
}

// The text parts of a tools/call result, joined by line breaks.
std::string resultText(const Json &result)
{
    std::string text;
    const auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
        for (const Json &part : *content) {
            if (part.is_object() && textAt(part, "type") == "text")
                text += (text.empty() ? "" : "\n") + textAt(part, "text");
        }
    }
    // When there are no text parts, the whole result is returned as JSON text.
    return text.empty() ? result.dump(-1, ' ', false, Json::error_handler_t::replace) : text;
}

} // namespace

McpCallResult callMcpTool(const Json &service, const std::string &tool, const Json &arguments,
                          const std::function<bool()> &cancelled)
{
    // QNetworkAccessManager and the nested event loop both need an application object.
    if (!QCoreApplication::instance())
        return {false, "MCP client needs a running application"};
    Session session(service, cancelled);
    const HttpAnswer init = session.post({{"jsonrpc", "2.0"},
                                          {"id", 1},
                                          {"method", "initialize"},
                                          {"params",
                                           {{"protocolVersion", "2024-11-05"},
                                            {"capabilities", Json::object()},
                                            {"clientInfo", {{"name", "gavrin-standin"}, {"version", "0.1.0"}}}}}});
    if (init.status < 200 || init.status >= 300)
        return {false, describe(init)};
    const HttpAnswer initialized = session.post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    // The notification's HTTP status is ignored; only a cancel ends the call here.
    if (initialized.cancelled)
        return {false, describe(initialized)};
    const HttpAnswer call = session.post({{"jsonrpc", "2.0"},
                                          {"id", 2},
                                          {"method", "tools/call"},
                                          {"params", {{"name", tool}, {"arguments", arguments}}}});
    if (call.status < 200 || call.status >= 300)
        return {false, describe(call)};
    const Json answer = rpcAnswer(call);
    if (!answer.is_object())
        return {false, "MCP server sent no JSON-RPC answer"};
    if (answer.contains("error") && answer["error"].is_object()) {
        const Json &error = answer["error"];
        const auto code = error.find("code");
        // The code is shown as JSON, so code 5 gives "MCP error 5: " plus the message. A missing
        // code shows as "?".
        return {false, "MCP error " + (code != error.end() ? code->dump() : std::string("?")) + ": " +
                           textAt(error, "message")};
    }
    if (!answer.contains("result") || !answer["result"].is_object())
        return {false, "MCP server sent no result"};
    const Json &result = answer["result"];
    const auto isError = result.find("isError");
    // The call succeeds unless isError is the boolean true. The text is returned in both cases.
    return {!(isError != result.end() && isError->is_boolean() && isError->get<bool>()), resultText(result)};
}

} // namespace gavrin
