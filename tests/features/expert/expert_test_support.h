#pragma once
// Shared steps of the expert tests: a login for the service calls and what
// the logger printed so far.
#include "core/logging/app_logger.h"
#include "core/state/provider.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/chat/public/start_chat.h"
#include "features/expert/models/expert.h"
#include "features/expert/services/expert_paths.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/standin_service_process.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

namespace experttest {

inline void logIn()
{
    testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("expert-test-token")));
    Preferences::setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
}

// Starts the stand-in service, points the client at it and logs in.
inline void startService(std::unique_ptr<testsupport::StandinServiceProcess> &service)
{
    service = std::make_unique<testsupport::StandinServiceProcess>();
    QVERIFY(service->isRunning());
    qputenv("ORVANTA_API_BASE", service->baseUrl(QStringLiteral("localhost")).toUtf8());
    logIn();
}

// A clean start for each test: the service's scripts and state, the
// providers and the role files on disk.
inline void resetAll(testsupport::StandinServiceProcess &service)
{
    service.reset();
    ProviderScope::current().reset();
    QDir(ExpertPaths::expertsRootPath().value()).removeRecursively();
}

inline QByteArray logText() { return testsupport::consoleLog(); }

inline Expert expert(const QString &id, const QString &roleFileUrl, const QString &version = QString())
{
    Expert e;
    e.expertId = id;
    e.expertName = id;
    e.roleFileUrl = roleFileUrl;
    e.version = version;
    return e;
}

// What the frame hands the expert store: a summon opens a plain chat.
inline void startChatWithExpert(const Expert &expert, const std::optional<QString> &prompt)
{
    startChat(ChatStart::plainChat().withExpert(expert, prompt));
}

} // namespace experttest
