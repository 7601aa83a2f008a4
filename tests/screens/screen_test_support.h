#pragma once
// Shared pieces of the root view's tests: the host side of the lifecycle
// channel, the stored login, and the application log and engine trace.
#include "core/host/host_bridge.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/json.h"
#include "lifecycle_channel.h"
#include "main_window.h"
#include "orvanta/host_context.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/test_main.h"

#include <QFile>
#include <memory>

namespace screentest {

inline QString tracePath() { return testsupport::processHome() + QStringLiteral("/gavrin-calls.jsonl"); }

// The engine calls traced so far, oldest first, by C function name.
inline QStringList tracedCallNames()
{
    QStringList names;
    QFile file(tracePath());
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        std::optional<Json> entry = json::parse(line);
        if (entry)
            names.append(json::textAt(*entry, "call"));
    }
    return names;
}

// What the logger printed so far, every level.
inline QString clientLog() { return QString::fromUtf8(testsupport::consoleLog()); }

// The host's window and lifecycle channel, attached to App's side as the host does.
struct Host {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    LocalMethodChannel channel{QStringLiteral(ORVANTA_LIFECYCLE_CHANNEL)};
    OrvantaHostContext context{ORVANTA_HOST_ABI_VERSION, nullptr, nullptr, nullptr, 0};

    Host()
    {
        window->attachLifecycleChannel(channel.hostEnd());
        context.mainWindow = window.get();
        context.lifecycle = channel.appEnd();
        HostBridge::instance().attach(&context);
    }
};

// A login as the login screen stores it; "token" in the credential store.
inline void seedLogin(const QString &tokenType,
                      const QString &userInfo = QStringLiteral(R"({"data":{"userId":null,"id":42}})"))
{
    Preferences::setValue(QStringLiteral("user_storage_version"), QStringLiteral("202606221024"));
    Preferences::setValue(QStringLiteral("is_logged_in"), true);
    Preferences::setValue(QStringLiteral("token_type"), tokenType);
    Preferences::setValue(QStringLiteral("user_info"), userInfo);
    testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("abc")));
}

inline std::optional<QString> storedSecret(const QString &key) { return testsupport::await(SecretStore::read(key)); }

} // namespace screentest
