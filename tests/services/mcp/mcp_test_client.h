#pragma once
// What the tool tests share: JSON-RPC calls to the local tool server over
// real HTTP, a stored login for the service calls the tools make, and the
// tool list the agent must see.
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/json.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/test_paths.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace mcptest {

inline QCoro::Task<Json> postJson(QUrl url, QByteArray body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = nam.post(request, body);
    co_await reply;
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    co_return json::parse(answer).value_or(Json());
}

// One JSON-RPC message to the server's keyed address; the answer envelope.
inline Json rpc(const QString &uri, const Json &message)
{
    return testsupport::await(postJson(QUrl(uri), json::dump(message)));
}

inline Json callTool(const QString &uri, const QString &name, const Json &arguments)
{
    Json params = Json::object();
    params["name"] = json::toStd(name);
    params["arguments"] = arguments;
    return rpc(uri, {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", std::move(params)}});
}

inline void logIn()
{
    testsupport::await(SecretStore::write(secrets::token, QStringLiteral("tool-test-token")));
    Preferences::set(prefs::tokenType, QStringLiteral("Bearer"));
}

// What the logger printed so far, every level.
inline QByteArray logText() { return testsupport::consoleLog(); }

// The four tool definitions exactly as "tools/list" must give them.
inline Json expectedToolList()
{
    QFile file(testsupport::testDataDir() + QStringLiteral("/mcp/tools_list.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return json::parse(file.readAll()).value_or(Json());
}

} // namespace mcptest
