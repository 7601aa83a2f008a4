#pragma once
#include "core/util/json.h"
#include "services/mcp/mcp_tool.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class GavrinClient;
class HttpResponder;
class LocalHttpServer;
struct HttpRefusal;
struct HttpRequest;

// The single tool service: the local MCP server (HTTP + server-sent events,
// JSON-RPC 2.0) the agent engine calls, and the registration of the local and
// remote tool services with the engine.
class McpService : public QObject {
    Q_OBJECT
public:
    static McpService &instance();

    // Binds 127.0.0.1 on a port the system picks and yields the address to
    // register (it carries this run's access key). A second start binds nothing.
    QCoro::Task<QString> start();
    // "http://127.0.0.1:<port>/mcp" while bound, none otherwise (no key: safe to log).
    std::optional<QString> sseUri() const;
    // The address with the access key, as registered with the engine.
    std::optional<QString> authorizedUri() const;
    QCoro::Task<void> stop();

    // The tools in their fixed order (replaced only by tests).
    const std::vector<std::shared_ptr<McpTool>> &tools() const { return m_tools; }
    void setToolsForTesting(std::vector<std::shared_ptr<McpTool>> tools) { m_tools = std::move(tools); }

    int openSessionCount() const { return static_cast<int>(m_sessionOrder.size()); }
    // Open event streams at most; the engine needs one.
    static constexpr int kMaxStreams = 16;
    // The bound HTTP server (tests shorten its limits); null while unbound.
    LocalHttpServer *httpServerForTesting() const { return m_server; }

    // Starts the local server and registers it with the engine as "orvanta";
    // yields the engine's answer. Start and engine failures propagate.
    QCoro::Task<bool> startAndRegister(GavrinClient &client);
    // Registers the remote tool services not yet registered, with the login
    // token; up to three attempts each. Never fails; one run at a time.
    QCoro::Task<> registerRemoteServices(GavrinClient &client);
    // Forgets which remote services were registered.
    void resetRemoteRegistration();
    QStringList registeredRemoteServices() const { return m_registeredRemoteServices; }
    bool isRemoteRegistrationRunning() const { return m_remoteRegistrationRunning; }
    // The wait between attempts is attempt × this (2 s); tests shorten it.
    void setRetryDelayUnitForTesting(std::chrono::milliseconds unit) { m_retryDelayUnit = unit; }

    // The JSON-RPC dispatch of one payload (object, batch or none); none when nothing is answered.
    QCoro::Task<std::optional<Json>> handleJsonRpc(std::optional<Json> payload);

private:
    McpService();
    std::optional<HttpRefusal> judge(const HttpRequest &head) const;
    void handleRequest(const HttpRequest &request, HttpResponder *responder);
    bool isAllowed(const HttpRequest &request, bool namesOpenSession) const;
    void handleSse(HttpResponder *responder);
    QCoro::Task<> handleJsonRpcPost(HttpRequest request, QPointer<HttpResponder> responder);
    QCoro::Task<std::optional<Json>> handleJsonRpcMessage(Json message);
    QCoro::Task<Json> callTool(Json params);
    McpTool *findTool(const QString &name) const;
    QString newSessionId() const;

    std::vector<std::shared_ptr<McpTool>> m_tools;
    LocalHttpServer *m_server = nullptr;
    QByteArray m_accessKey;
    QMap<QString, QPointer<HttpResponder>> m_sseSessions;
    QStringList m_sessionOrder;             // insertion order of m_sseSessions
    QStringList m_registeredRemoteServices; // in registration order
    bool m_remoteRegistrationRunning = false;
    std::chrono::milliseconds m_retryDelayUnit{2000};
};
