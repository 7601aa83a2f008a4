#pragma once
// Shared steps of the expert tests: a login for the service calls and the
// client log as written so far.
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/expert/models/expert.h"
#include "support/async_wait.h"

#include <QFile>

namespace experttest {

inline void logIn()
{
    testsupport::await(SecretStore::write(QStringLiteral("token"), QStringLiteral("expert-test-token")));
    Preferences::setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
}

inline QByteArray logText()
{
    logger::flush();
    QFile file(AppLogger::clientLogFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline Expert expert(const QString &id, const QString &roleFileUrl, const QString &version = QString())
{
    Expert e;
    e.expertId = id;
    e.expertName = id;
    e.roleFileUrl = roleFileUrl;
    e.version = version;
    return e;
}

} // namespace experttest
