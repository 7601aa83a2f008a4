// The registration half of McpService: the local server once at start-up, the
// remote tool services of the service API after every model-token refresh.
#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/mcp/mcp_service.h"

#include <exception>

namespace {

// The name is both the name registered with the client and the last path segment of the service
// URL; the timeout is sent unchanged as the registration's "timeout" field.
struct RemoteService {
    const char *name;
    int timeout;
};

// Registered in this order.
constexpr RemoteService kRemoteServices[] = {
    {"factorSearch", 30},  {"contractReview", 600}, {"docWriting", 30},    {"caseSearch", 30},
    {"legalConsult", 300}, {"omniparser", 30},      {"expertConsult", 30},
};

// Each pending service is tried at most this many times; after attempt n a failure waits
// m_retryDelayUnit * n, so one unit and then two units, with no wait after the last attempt.
constexpr int kAttempts = 3;

// Removes at most one trailing slash, so that appending "/orvanta/mcp/<name>" never produces a
// double slash.
QString normalizedApiBase()
{
    QString base = EnvConfig::apiBase();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Clears the running flag however the run ends.
struct RunningFlag {
    // Refers to a member of McpService, so the guard must not outlive the service; the destructor
    // clears it on every exit, including the early co_returns taken when the service has gone.
    bool &flag;
    explicit RunningFlag(bool &f) : flag(f) { flag = true; }
    ~RunningFlag() { flag = false; }
};

} // namespace

// If the server already listens, start() returns the current address and key; a bind failure
// throws out of start() and is never caught here.
QCoro::Task<bool> McpService::startAndRegister(GavrinClient &client)
{
    const QString address = co_await start();
    // The registered address carries this run's access key (the server refuses calls without it).
    Json config = Json::object();
    config["name"] = "orvanta";
    config["url"] = json::toStd(address);
    config["timeout"] = 30;
    const bool registered = co_await client.registerMcpService(std::move(config));
    co_return registered;
}

// With the list empty, the next registerRemoteServices() treats all seven remote services as
// pending again.
void McpService::resetRemoteRegistration() { m_registeredRemoteServices.clear(); }

QCoro::Task<> McpService::registerRemoteServices(GavrinClient &client)
{
    // A call made while a run is in progress returns at once and is not queued.
    if (m_remoteRegistrationRunning)
        co_return;
    // Checked after every co_await, so nothing on the service is touched once it has been
    // destroyed during a wait.
    QPointer<McpService> self(this);
    QString token;
    // A failure to read the stored token ends the whole run with a warning, before any service is
    // tried.
    try {
        token = (co_await SecretStore::read(secrets::token)).value_or(QString());
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[MCP] 读取登录凭证失败，跳过远程服务注册"), QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;
    if (token.isEmpty()) {
        AppLogger::warning(QStringLiteral("[MCP] 未登录，跳过远程服务注册"));
        co_return;
    }
    // Only services not yet confirmed are tried, so a run after a partial success retries only the
    // ones that failed.
    QList<RemoteService> pending;
    for (const RemoteService &service : kRemoteServices) {
        if (!m_registeredRemoteServices.contains(QLatin1String(service.name)))
            pending.append(service);
    }
    // The flag is checked again because another run may have started while the secret read was
    // awaited.
    if (pending.isEmpty() || m_remoteRegistrationRunning)
        co_return;

    // The flag is set only from here on, so a run that stops before this point never blocks later
    // runs.
    RunningFlag running(m_remoteRegistrationRunning);
    const QString base = normalizedApiBase();
    for (const RemoteService &service : pending) {
        const QString name = QLatin1String(service.name);
        // A thrown exception is logged and counts as a failed attempt, just like a false
        // confirmation; after three failures the service stays off the list and the next run tries
        // it again.
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            Json config = Json::object();
            config["name"] = service.name;
            config["url"] = json::toStd(base + QStringLiteral("/orvanta/mcp/") + name);
            config["auth_token"] = json::toStd(token);
            config["timeout"] = service.timeout;
            bool confirmed = false;
            try {
                confirmed = co_await client.registerMcpService(std::move(config));
            } catch (const std::exception &e) {
                AppLogger::error(QStringLiteral("[MCP] 注册远程服务 %1 异常（第 %2/%3 次）: %4")
                                     .arg(name)
                                     .arg(attempt)
                                     .arg(kAttempts)
                                     .arg(QString::fromUtf8(e.what())));
            }
            if (!self)
                co_return;
            if (confirmed) {
                m_registeredRemoteServices.append(name);
                AppLogger::info(QStringLiteral("[MCP] 注册远程服务 %1 => 成功（第 %2 次）").arg(name).arg(attempt));
                break;
            }
            AppLogger::warning(
                QStringLiteral("[MCP] 注册远程服务 %1 => 失败（第 %2/%3 次）").arg(name).arg(attempt).arg(kAttempts));
            if (attempt < kAttempts) {
                co_await async::delay(m_retryDelayUnit * attempt);
                if (!self)
                    co_return;
            }
        }
    }
}
