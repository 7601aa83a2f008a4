#pragma once
// Shared by the model configuration and token service tests: what the logger
// printed so far, and the stand-in engine started once per process.
#include "core/logging/app_logger.h"
#include "core/storage/secret_store.h"
#include "gavrin_sdk/gavrin_client.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/test_main.h"

namespace engineconfigtest {

inline QByteArray logText() { return testsupport::consoleLog(); }

// True once the engine client runs on the stand-in engine (started on first call).
inline bool startEngine()
{
    if (GavrinClient::isInitialized())
        return true;
    const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
    QDir().mkpath(base);
    return testsupport::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db")));
}

// A keyring entry name of this process's own, so tests running side by side never share entries.
inline void useOwnKeyringEntries()
{
    SecretStore::setServiceNameForTesting(QStringLiteral("Miravel-test-%1").arg(QCoreApplication::applicationPid()));
}

} // namespace engineconfigtest
